// The worked example of src/vorn/engine/README.md ("Declaring it from a module"), compiled
// and checked here so the document cannot drift from the code.
#include <gtest/gtest.h>

#include "vorn/core/mathx/vec.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/registry.hpp"
#include "vorn/modules/scripting/methods.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::camera {
namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;
namespace module = vorn::engine::module;
namespace bind = vorn::script::bind;
namespace errs = vorn::core::errs;

// Declares a small camera module and checks what the registry makes of it. The component lists its
// fields in vorn_fields, and Register adds a system, the component and one script method. The test
// adds the module to a registry, builds the manifest and follows each declaration to its result:
// the type, the system, the template and finally the bound script function.
struct VirtualCamera2D {
  float fov;
  int32_t priority;
  mathx::Vec2 offset;
  float shake;
  static void vorn_fields(schema::FieldList<VirtualCamera2D>& f) {
    VORN_FIELD(fov, "fov,min=1,max=179,unit=deg");
    VORN_FIELD(priority);
    VORN_FIELD(offset, "offset,gizmo=vector,gizmospace=local");
    // noscript hides the field from scripts, which the test confirms with Scripted. They change it
    // through the Shake method instead.
    VORN_FIELD(shake, "shake,transient,noscript");
  }
};

// Fades every camera's shake once per frame.
struct settleShake final : engine::System {
  void Run(engine::Context&) override {}
};

class Module final : public module::Module {
 public:
  module::Info Info() const override { return {.ID = "camera", .Version = "1.0.0"}; }

  errs::Status Register(module::Registry& r) override {
    r.System({.ID = "camera.settle", .Phase = engine::Phase::PostUpdate, .System = std::make_shared<settleShake>()});
    auto b = module::Component<VirtualCamera2D>(r, schema::Doc("A virtual 2D camera"));
    // The lambda takes the component after the context, so a script passes only the amount; the
    // bound signature has the receiver as its first parameter.
    b.Category("Camera").Icon("camera").Template().Proc1<float>(
        "Shake", [](bind::Ctx&, VirtualCamera2D* c, float amount) { c->shake += amount; },
        bind::Doc("Shakes the camera"), bind::Params("amount"));
    // The chained calls return the builder and not a status, so their errors are collected in b
    // and must be read after the last one.
    if (b.Err()) return std::unexpected(b.Err());
    return {};
  }
};

}  // namespace vorn::modules::camera

namespace {

namespace abi = vorn::script::abi;
namespace bind = vorn::script::bind;
namespace mod = vorn::engine::module;
namespace camera = vorn::modules::camera;

TEST(DeclaringFromAModule, TheRegistrySeesTypeSystemAndScriptMethod) {
  auto types = vorn::scene::NewTypes(vorn::schema::NewRegistry());
  auto table = std::make_shared<bind::Registry>();
  mod::Registry r(types, table);
  // The component asks for the icon "camera", so the registry has to know that name before the
  // module is added.
  r.useBuiltinIcons({"camera"});
  ASSERT_TRUE(r.Add(std::make_shared<camera::Module>()));
  auto manifest = r.Build();
  ASSERT_TRUE(manifest) << manifest.error().Text();

  const auto* t = types->Schema()->ByNativeType<camera::VirtualCamera2D>();
  ASSERT_NE(t, nullptr);
  // The full name joins the module's ID and the struct's name with a dot.
  EXPECT_EQ(t->FullName, "camera.VirtualCamera2D");
  EXPECT_EQ(t->Owner, "camera");
  EXPECT_EQ(t->Category, "Camera");
  EXPECT_FALSE(t->Scripted(*t->Field("shake")));
  // The size is asserted before the element is read, so a missing method ends the test instead of
  // indexing an empty list.
  ASSERT_EQ(t->ScriptMethods.size(), 1u);
  EXPECT_EQ(t->ScriptMethods[0].Name, "Shake");
  ASSERT_EQ((*manifest)->Systems.size(), 1u);
  EXPECT_EQ((*manifest)->Systems[0].ID, "camera.settle");
  ASSERT_EQ((*manifest)->Templates.size(), 1u);
  // The template carries the bare type name, without the module prefix.
  EXPECT_EQ((*manifest)->Templates[0].Name, "VirtualCamera2D");

  // The scripting module binds the method on the type's script module.
  ASSERT_TRUE(vorn::modules::scripting::bindMethods(r));
  const abi::TypeRef recv{abi::Kind::ComponentRef, "VirtualCamera2D", nullptr};
  // The script module's name is "#" followed by the full type name.
  EXPECT_TRUE(table->Resolve("#camera.VirtualCamera2D", "Shake",
                             abi::Sig(abi::T(abi::Kind::Void), {recv, abi::T(abi::Kind::Float)})));
}

}  // namespace

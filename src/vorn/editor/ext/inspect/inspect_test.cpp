/*
 * Runs the inspector registry against a schema registry and scene type table that hold three small
 * component types. Tests that need them build their own Rig, edit descriptors or declare hooks,
 * and then query. The edits go straight into the registered descriptors and their timing matters:
 * hooks are read only during Load, and a type's category, icon and badge are settled by its first
 * Meta call.
 */
#include "vorn/editor/ext/inspect/inspect.hpp"

#include <gtest/gtest.h>

#include "vorn/engine/module/hooks.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace inspecttest {
namespace schema = vorn::schema;
// The tests index these fields in the order listed below: volume is Fields[0] with default 0.5,
// loops is Fields[1] with default 3.
struct SourceComp {
  float volume = 0.5f;
  int32_t loops = 3;
  static void vorn_fields(schema::FieldList<SourceComp>& f) {
    VORN_FIELD(volume);
    VORN_FIELD(loops);
  }
};
struct CamComp {
  float fov = 60;
  static void vorn_fields(schema::FieldList<CamComp>& f) { VORN_FIELD(fov); }
};
struct OddComp {
  int32_t n = 0;
  static void vorn_fields(schema::FieldList<OddComp>& f) { VORN_FIELD(n); }
};
}  // namespace inspecttest

namespace vorn::editor::ext::inspect {
namespace {

using namespace inspecttest;

// Derives from the base alone, so Load's cast to Custom fails on it.
struct NotACustom : engine::module::Inspector {};
// Hides loops and reports an error on any field, both unlike the neutral answers, so disabling it
// shows. NormalizedCurve is left to the base class.
struct Hooked : Custom {
  void Draw(EditorCtx*, Nodes, const Done&) const override {}
  bool FieldVisible(EditorCtx*, Nodes, const schema::FieldDescriptor& f) const override { return f.Name != "loops"; }
  std::string FieldError(EditorCtx*, Nodes, const schema::FieldDescriptor&) const override { return "too loud"; }
};

struct Rig {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  engine::module::Hooks hooks;
  Registry r;

  Rig() {
    EXPECT_TRUE(scene::RegisterComponent<SourceComp>(*types, {schema::Name("audio.AudioSource2D")}));
    EXPECT_TRUE(scene::RegisterComponent<CamComp>(*types, {schema::Name("camera.VirtualCamera2D")}));
    EXPECT_TRUE(scene::RegisterComponent<OddComp>(*types, {schema::Name("odd.Thing")}));
  }
  // Casts const away so that a test can alter the descriptor in place; the registry under test
  // reads the same object.
  schema::TypeDescriptor* type(const char* name) { return const_cast<schema::TypeDescriptor*>(reg->ByName(name)); }
  void declare(const char* name, std::shared_ptr<const engine::module::Inspector> v) {
    // Hooks are stored by the scene table's component index, not by type ID; load() passes the
    // same mapping as IndexOf.
    hooks.Edit(types->IndexOf(type(name)->ID)).Inspector = std::move(v);
  }
  errs::Status load() {
    return r.Load(reg.get(), Declared{&hooks, [this](TypeID id) { return types->IndexOf(id); }});
  }
};

TEST(Inspect, ModuleOfAFullName) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"camera.VirtualCamera2D", "camera"}, {"Plain", ""}, {".hidden", ""}, {"a.b.c", "a"}};
  for (const auto& c : cases) EXPECT_EQ(Module(c.in), c.want) << c.in;
}

TEST(Inspect, MetaFallbacksAndRank) {
  Rig g;
  auto* src = g.type("audio.AudioSource2D");
  // With no owner the badge falls back to the module part of the full name. This must precede the
  // first Meta call, whose result is cached.
  src->Owner.clear();
  Meta m = g.r.Meta(*src);
  EXPECT_EQ(m.Category, "audio");
  EXPECT_EQ(m.Badge, "audio");
  EXPECT_EQ(m.Icon, "cat.audio");

  auto* cam = g.type("camera.VirtualCamera2D");
  cam->Builtin = true;
  cam->Owner = "camera";
  cam->Category = "Cameras";
  EXPECT_EQ(g.r.Meta(*cam).Badge, "");
  EXPECT_EQ(g.r.Meta(*cam).Icon, "cat.cameras");

  EXPECT_EQ(g.r.Rank(*cam), 0) << "without module order every rank is 0";
  // audio gets 0 and camera 1; odd is not listed, so it ranks at the list's size, 2.
  const std::vector<std::string> mods = {"audio", "camera"};
  g.r.SetModules(mods);
  EXPECT_EQ(g.r.Rank(*cam), 1);
  auto* odd = g.type("odd.Thing");
  odd->Owner = "odd";
  EXPECT_EQ(g.r.Rank(*odd), 2);
}

TEST(Inspect, LoadKeepsUsableInspectorsAndJoinsErrors) {
  Rig g;
  g.type("odd.Thing")->Owner = "odd";
  g.type("camera.VirtualCamera2D")->Owner = "camera";
  g.declare("audio.AudioSource2D", std::make_shared<Hooked>());
  g.declare("camera.VirtualCamera2D", std::make_shared<NotACustom>());
  g.declare("odd.Thing", std::make_shared<NotACustom>());
  auto st = g.load();
  ASSERT_FALSE(st);
  const std::string text = st.error().Text();
  // Two unsupported inspectors give two lines of text, joined by a single newline.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("custom inspector of camera.VirtualCamera2D has the unsupported type"), std::string::npos);
  EXPECT_NE(text.find("module=odd"), std::string::npos);
  EXPECT_TRUE(g.r.Custom(g.type("audio.AudioSource2D")->ID).second);
  EXPECT_FALSE(g.r.Custom(g.type("odd.Thing")->ID).second);
}

TEST(Inspect, DisabledInspectorGivesNeutralAnswers) {
  Rig g;
  g.declare("audio.AudioSource2D", std::make_shared<Hooked>());
  ASSERT_TRUE(g.load());
  const TypeID id = g.type("audio.AudioSource2D")->ID;
  const auto& fields = g.type("audio.AudioSource2D")->Fields;
  // fields[1] is loops, the one Hooked hides. The empty node list is enough because Hooked ignores
  // the selection.
  EXPECT_FALSE(g.r.FieldVisible(id, {}, fields[1]));
  EXPECT_EQ(g.r.FieldError(id, {}, fields[0]), "too loud");
  EXPECT_FALSE(g.r.NormalizedCurve(id, {}, fields[0]));

  g.r.Disable(id, "crashed");
  EXPECT_FALSE(g.r.Custom(id).second);
  EXPECT_TRUE(g.r.FieldVisible(id, {}, fields[1]));
  EXPECT_EQ(g.r.FieldError(id, {}, fields[0]), "");
  // The entry stays, so a second registration is still refused.
  EXPECT_EQ(g.r.RegisterCustomID(id, std::make_shared<Hooked>()).error().Text(),
            "editor.panel: custom inspector is already registered");
  // A fresh type registers and clears an old mark.
  const TypeID cam = g.type("camera.VirtualCamera2D")->ID;
  // Marked before it has an inspector, so the lookup below succeeds only if registering erases the
  // mark.
  g.r.Disable(cam, "old");
  ASSERT_TRUE(g.r.RegisterCustomID(cam, std::make_shared<Hooked>()));
  EXPECT_TRUE(g.r.Custom(cam).second);
}

TEST(Inspect, Defaults) {
  Rig g;
  ASSERT_TRUE(g.load());
  auto* src = g.type("audio.AudioSource2D");
  EXPECT_TRUE(g.r.Defaults(src->ID).empty()) << "no default constructor";
  // Takes effect without another Load, because Defaults looks the descriptor up on each call.
  src->Default = [] { return std::make_shared<SourceComp>(); };
  auto d = g.r.Defaults(src->ID);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].Field, src->Fields[0].ID);
  EXPECT_FLOAT_EQ(float(d[0].Value.F), 0.5f);
  EXPECT_EQ(d[1].Value.I, 3);
  src->Default = nullptr;
  EXPECT_TRUE(DefaultValues(*src).empty());
  EXPECT_TRUE(g.r.Defaults(12345).empty());
  // Without Load its schema pointer is null, so even an ID known elsewhere gives nothing.
  Registry unloaded;
  EXPECT_TRUE(unloaded.Defaults(src->ID).empty());
}

}  // namespace
}  // namespace vorn::editor::ext::inspect

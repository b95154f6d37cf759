// Camera post-processing: the PostProcess component with its effect stack, the access to
// one field of one effect, the component's declaration with its script methods and
// check, and the per-frame plan of each camera output. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::schema {
template <class T>
class FieldList;
}
namespace vorn::scene {
class Scene;
struct PropertyBinding;
}  // namespace vorn::scene
namespace vorn::scene::frame {
class Runner;
struct PostPreview;
}  // namespace vorn::scene::frame
namespace vorn::asset {
class Resolver;
class MaterialSource;
}
namespace vorn::engine {
class World;
}
namespace vorn::engine::module {
class Registry;
struct ValidateContext;
}  // namespace vorn::engine::module
namespace vorn::engine::problems {
struct Diagnostic;
}

namespace vorn::modules::render2d {

struct Camera2D;
class lightingState;

// A camera's effect stack ("render2d.PostProcess").
struct PostProcess {
  bool Enabled;
  std::vector<render::postfx::Instance> Effects;  // in the order they apply
  static void vorn_fields(schema::FieldList<PostProcess>& f);

  // The first effect with exactly this instance id, or null.
  render::postfx::Instance* Effect(std::string_view id);
  const render::postfx::Instance* Effect(std::string_view id) const;
  PostProcess Clone() const;
};

PostProcess DefaultPostProcess();

// One field of one effect: its explicit value, else the field's default.
schema::Value EffectValue(const render::postfx::Instance& in, const render::postfx::Field& f);
// Checks v against the field and stores it as the effect's explicit value; the effect is
// unchanged on failure.
core::errs::Status SetEffectValue(render::postfx::Instance& in, const render::postfx::Field& f,
                                  const schema::Value& v);
// The property "instanceID:Field" of a node's PostProcess.
core::errs::Result<scene::PropertyBinding> resolvePostProperty(const render::postfx::Registry& reg, scene::Scene& s,
                                                               scene::NodeHandle n, std::string_view key);

// The component's check: PFX001 when its camera is missing or its stack does not
// compile or resolve.
std::vector<engine::problems::Diagnostic> validatePostProcess(const render::postfx::Registry& reg,
                                                              const engine::module::ValidateContext& ctx,
                                                              const PostProcess& pp);

// The post-processing share of the module's registration.
core::errs::Status registerPostProcess(engine::module::Registry& r, std::shared_ptr<render::postfx::Registry> effects);

// Whether the camera's output will be opaque, judged from the scene alone.
bool authoredOutputOpaque(scene::Scene& s, scene::NodeHandle n, const Camera2D& cam);
// The runtime loader's materials as the effect compiler asks for them; the material
// cache keeps each material alive past the frame. Without a source no material is found.
struct EffectMaterials final : render::postfx::MaterialSource {
  asset::MaterialSource* Src = nullptr;
  render::material::Material* Material(core::ids::AssetID id) override;
};

// Resolves the lookup tables and effect materials of a compiled plan in place.
core::errs::Status resolvePostAssets(render::postfx::Plan& plan, asset::Resolver* res, bool ready);
// A stack compiled into a caller's plan, for previews.
core::errs::Status PreparePostProcess(const render::postfx::Registry& reg, render::postfx::Plan& plan,
                                      const PostProcess& stack, asset::Resolver* res, bool ready);
// What happened to one effect of one camera in the world's last rendered frame.
std::optional<render::postfx::Status> ObservedPostEffect(const engine::World* w, render::view::ID output,
                                                         core::ids::NodeID camera, std::string_view instanceID,
                                                         const scene::frame::PostPreview& preview);

// The frame's post-processing: owners, plans and PFX001/PFX002.
void preparePostProcess(lightingState& st, scene::frame::Runner& r, const render::postfx::Registry* reg);

}  // namespace vorn::modules::render2d

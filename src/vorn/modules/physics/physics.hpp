// The physics module ("physics"): registers the physics enumerations and component types
// with their checks, the "physics" project section, the script library and its events,
// the templates and the six systems; attaches one simulation to every play world.
#pragma once

#include <memory>
#include <string>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/modules/physics/settings/settings.hpp"
#include "vorn/modules/physics/stdlib/stdlib.hpp"

namespace vorn::engine {
class World;
}
namespace vorn::engine::module {
class Sections;
struct AttachContext;
struct AddContext;
}
namespace vorn::engine::problems {
class Service;
}
namespace vorn::vfs {
class FS;
}

namespace vorn::modules::physics {

namespace components {
struct BoxCollider2D;
struct CircleCollider2D;
struct CapsuleCollider2D;
}  // namespace components
namespace systems {
class Sim;
}

class Module final : public engine::module::Module,
                     public engine::module::Initer,
                     public engine::module::WorldAttacher,
                     public engine::module::Reconfigurer,
                     public engine::module::IconSourced,
                     public engine::module::Packaged {
 public:
  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  core::errs::Status Init(engine::module::InitContext& ctx) override;
  core::errs::Status AttachWorld(const engine::module::AttachContext& ctx) override;
  void DetachWorld(const engine::module::AttachContext& ctx) override;
  core::errs::Status Reconfigure(const engine::module::AttachContext& ctx) override;
  std::string IconDir() const override { return "modules/physics/res/icons/src"; }
  std::string PackagePath() const override { return "vorn/modules/physics"; }

  // The current physics project record; a zero record without sections or a value.
  std::shared_ptr<const settings::Project> Project() const;

 private:
  std::shared_ptr<engine::module::Sections> sections;
  std::shared_ptr<engine::problems::Service> problems;
  std::shared_ptr<stdlib::Lib> lib;
  stdlib::EventIDs events;
};

std::shared_ptr<Module> New();

// The play world's simulation, or null.
systems::Sim* SimOf(engine::World* w);

// The collider outline provider ("shapes2d.geometry") of every world with a scene.
core::errs::Status attachShapes(const engine::module::AttachContext& ctx);
void detachShapes(const engine::module::AttachContext& ctx);

// The five templates of the Create menu's "Physics" section.
void registerTemplates(engine::module::Registry& r);
// Add hooks: a new box, circle or capsule collider covers the node's visual rectangle.
void fitBox(const engine::module::AddContext& ctx, components::BoxCollider2D* c);
void fitCircle(const engine::module::AddContext& ctx, components::CircleCollider2D* c);
void fitCapsule(const engine::module::AddContext& ctx, components::CapsuleCollider2D* c);

// Registers the enumerations and the eight component types; the joined errors of the
// types that failed. project gives the collider checks the project's linear slop.
core::errs::Status registerTypes(engine::module::Registry& r, const Module* project);

}  // namespace vorn::modules::physics

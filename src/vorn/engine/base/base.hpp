// The engine's own module, "engine": what belongs to no optional module. It declares the
// Tags component that the scene's tag index reads, two empty node templates, two anchor
// systems that other modules order their fixed-step systems against, and the project
// section "engine" with the clock settings of the frame loop and two crash-report
// settings. The hosts' module catalogue lists it first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/problems/problems.hpp"

namespace vorn::scene {
class Types;
struct Tags;
}  // namespace vorn::scene
namespace vorn::schema {
template <class T>
class FieldList;
}
namespace vorn::engine {
struct Config;
}
namespace vorn::engine::module {
struct ValidateContext;
}

namespace vorn::engine::base {

// The value of the project section "engine". Zero clock values keep the engine's own
// defaults (60 Hz, 0.1 s, 4 steps); this record never stores those.
struct Settings {
  double FixedHz;
  double MaxFrameDelta;
  int32_t MaxFixedSteps;
  bool CrashScene;  // crash bundles include the play scene
  double SpikeMs;   // frame time above which the editor writes a spike bundle; 0 is off

  // Copies the positive clock values into the engine configuration.
  void Apply(engine::Config& c) const;
  static void vorn_fields(schema::FieldList<Settings>& f);
};

Settings DefaultSettings();
// The section's range checks, the first failure only ("project.bad_file").
core::errs::Status validate(const Settings& s);

// The module.
class Core final : public module::Module {
 public:
  module::Info Info() const override;
  core::errs::Status Register(module::Registry& r) override;
};

// The Tags component's check: malformed tags (TAG001) and repeated well-formed ones
// (TAG002), in list order.
std::vector<problems::Diagnostic> validateTags(const module::ValidateContext& ctx, const scene::Tags& t);

// Registers the built-in types that belong to no module: the frame runner's enumerations,
// then the scene documents' "engine.Unknown" and "engine.PrefabInstance".
core::errs::Status RegisterTypes(scene::Types& types);
// A fresh pair of type tables (schema registry and component type table) with the
// built-in types in them.
core::errs::Result<std::shared_ptr<scene::Types>> NewTypes();

}  // namespace vorn::engine::base

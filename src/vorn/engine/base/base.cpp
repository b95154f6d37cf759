/*
 * Registers the engine's built-in module: two empty node templates, two systems that only mark a
 * place in the order, the project settings section and the tags component. Core::Register drives
 * this and stops at the first failure it checks. Settings pass through validate as a project
 * section, and Apply copies the timing values into an engine config, with zero meaning "keep what
 * the config has". Separately, NewTypes builds a scene type table over a fresh schema registry and
 * fills it through RegisterTypes.
 */
#include "vorn/engine/base/base.hpp"

#include <cmath>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/components.hpp"
#include "vorn/scene/tags.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::engine::base {

namespace errs = vorn::core::errs;
namespace schema = vorn::schema;

// The quoted names are also the keys of the FieldDoc entries in coreRegisterSettings, so a renamed
// field has to change in both places.
void Settings::vorn_fields(schema::FieldList<Settings>& f) {
  VORN_FIELD(FixedHz, "fixedHz");
  VORN_FIELD(MaxFrameDelta, "maxFrameDelta");
  VORN_FIELD(MaxFixedSteps, "maxFixedSteps");
  VORN_FIELD(CrashScene, "crashScene");
  VORN_FIELD(SpikeMs, "spikeMs");
}

// The zeros are not usable rates or limits themselves: Apply skips them and the config's own
// values stay in force.
Settings DefaultSettings() { return Settings{.FixedHz = 0, .MaxFrameDelta = 0, .MaxFixedSteps = 0, .CrashScene = true, .SpikeMs = 0}; }

// Overrides only what is above zero: FixedHz 120 with the other two at 0 changes the step rate and
// leaves both limits as they were. CrashScene and SpikeMs are not carried into the config here.
void Settings::Apply(engine::Config& c) const {
  if (FixedHz > 0) c.FixedHz = FixedHz;
  if (MaxFrameDelta > 0) c.MaxFrameDelta = MaxFrameDelta;
  if (MaxFixedSteps > 0) c.MaxFixedSteps = int64_t(MaxFixedSteps);
}

// Returns at the first failed check, so settings with two bad values report only the earlier one.
// Each failure has the code "project.bad_file" and differs in its message. Zero passes all four
// checks, which DefaultSettings relies on.
errs::Status validate(const Settings& s) {
  auto bad = [](const char* msg) { return errs::Status(std::unexpected(errs::New("project.bad_file", msg))); };
  // Written so that a NaN fails every check.
  if (!(s.FixedHz >= 0 && s.FixedHz <= 1000)) return bad("engine: fixedHz must be between 0 and 1000");
  if (!(s.MaxFrameDelta >= 0 && s.MaxFrameDelta <= 1)) return bad("engine: maxFrameDelta must be between 0 and 1 second");
  // The unsigned cast covers both ends in one comparison: -1 becomes 4294967295 and is refused
  // like 65, while 0 and 64 pass.
  if (uint32_t(s.MaxFixedSteps) > 64) return bad("engine: maxFixedSteps must be between 0 and 64");
  if (!(s.SpikeMs >= 0)) return bad("engine: spikeMs must not be negative");
  return {};
}

namespace {

// An ordering point: it does no work.
struct coreAnchor final : engine::System {
  void Run(engine::Context&) override {}
};

// The setup of both empty templates: the node the template layer makes is the result.
void coreEmpty(scene::Scene&, scene::NodeHandle) {}

errs::Status coreRegisterSettings(module::Registry& r) {
  // The struct is declared before the section that uses it, and a failure here returns before the
  // section is added.
  if (auto ok = module::Struct<Settings>(
          r, schema::Name("engine.Settings"), schema::FieldDoc("fixedHz", "Fixed steps per second. Zero uses 60."),
          schema::FieldDoc("maxFrameDelta",
                           "Longest frame the clock accepts, in seconds; longer frames are cut. Zero uses 0.1."),
          schema::FieldDoc("maxFixedSteps", "Most fixed steps per frame; extra steps are dropped and counted. Zero uses 4."),
          schema::FieldDoc("crashScene", "Crash bundles include the play scene."),
          schema::FieldDoc("spikeMs",
                           "The editor writes a bundle when a frame takes longer than this, at most once per 10 "
                           "seconds. Zero turns it off."));
      !ok)
    return ok;
  module::ProjectSection<Settings>(r, module::SectionDesc<Settings>{
                                          .ID = "engine",
                                          .Former = {},
                                          .Title = "Engine",
                                          .Order = 50,
                                          .Version = 0,
                                          .Default = DefaultSettings,
                                          .Decode = {},
                                          .Encode = {},
                                          .Validate = [](Settings* s) { return validate(*s); },
                                          .Migrate = {},
                                          .Names = {},
                                      });
  return {};
}

}  // namespace

module::Info Core::Info() const {
  return module::Info{.ID = "engine",
                      .Version = std::string(engine::Version),
                      .Requires = {},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Core",
                      .DocsOrder = 0,
                      .DocsIcon = "cat.node",
                      .DocsGroup = "",
                      .Codes = {}};
}

errs::Status Core::Register(module::Registry& r) {
  // Both templates share everything but id, node and space, so they are built in one place. The
  // strings are taken by value and moved into the description.
  auto empty = [](std::string id, std::string node, schema::SpaceKind space) {
    module::TemplateDesc t;
    t.ID = std::move(id);
    t.Name = "Empty";
    t.Node = std::move(node);
    t.Icon = "node.empty";
    t.Space = space;
    t.Setup = module::TemplateSetup(coreEmpty);
    return t;
  };
  r.Template(empty("engine.empty", "Node", schema::SpaceKind::Any));
  r.Template(empty("engine.empty3d", "", schema::SpaceKind::ThreeD));
  // Before places this anchor ahead of "engine.motion" in the same phase. That gives PrePhysics
  // two fixed marks, intents first and motion second, and the constraint is stated on this side
  // only. Renaming the motion id means changing it here too.
  r.System(engine::SystemDesc{.ID = "engine.intents",
                              .Phase = engine::Phase::PrePhysics,
                              .Scope = ScopeGame,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {"engine.motion"},
                              .System = std::make_shared<coreAnchor>()});
  r.System(engine::SystemDesc{.ID = "engine.motion",
                              .Phase = engine::Phase::PrePhysics,
                              .Scope = ScopeGame,
                              .Pause = engine::PauseMode::PauseNormal,
                              .System = std::make_shared<coreAnchor>()});
  // The templates and systems above have already been handed to the registry when this fails; only
  // the tags component is left out.
  if (auto ok = coreRegisterSettings(r); !ok) return ok;

  auto tags = module::Component<scene::Tags>(
      r, schema::Name("engine.Tags"),
      schema::Doc("Tags names groups this node belongs to; scripts find them with scene.WithTag."),
      schema::FieldDoc("tags", "Dot-separated names like Enemy.Flying; a node tagged Enemy.Flying is also found by Enemy."));
  tags.Category("Engine").Display("Tags").Icon("comp.tags").Validate(
      [](const module::ValidateContext& ctx, scene::Tags* t) { return validateTags(ctx, *t); });
  // The builder's error is read once, after the whole chain, so this check has to stay behind the
  // last call on it.
  if (tags.Err()) return std::unexpected(tags.Err());
  return {};
}

// Findings are warnings and come out in list order, at most one for each entry. An empty result
// means that every tag is well formed and listed once.
std::vector<problems::Diagnostic> validateTags(const module::ValidateContext&, const scene::Tags& t) {
  std::vector<problems::Diagnostic> out;
  for (size_t i = 0; i < t.List.size(); ++i) {
    const std::string& tag = t.List[i];
    problems::Diagnostic d{.Severity = problems::Warning};
    if (!scene::ValidTag(tag)) {
      d.Code = "TAG001";
      d.Message = "tag " + core::strs::Quote(tag) + " is malformed and ignored; use letters, digits and _ joined by dots";
      out.push_back(std::move(d));
      // A malformed tag skips the duplicate search, so writing it twice gives two TAG001 and no
      // TAG002.
      continue;
    }
    // Looks only at earlier entries, so the first occurrence is not reported. For A, B, A, A the
    // third and fourth entries each give one TAG002; the break keeps the fourth from being
    // reported again for matching the third.
    for (size_t j = 0; j < i; ++j) {
      if (t.List[j] != tag) continue;
      d.Code = "TAG002";
      d.Message = "tag " + core::strs::Quote(tag) + " is listed twice";
      out.push_back(std::move(d));
      break;
    }
  }
  return out;
}

// The frame types go in first, and the sceneio registration is not attempted if they fail.
errs::Status RegisterTypes(scene::Types& types) {
  if (auto ok = scene::frame::RegisterTypes(types); !ok) return ok;
  return scene::sceneio::RegisterUnknown(types);
}

errs::Result<std::shared_ptr<scene::Types>> NewTypes() {
  auto types = scene::NewTypes(schema::NewRegistry());
  // On failure the partly filled table is dropped with the local pointer, and the caller gets only
  // the error.
  if (auto ok = RegisterTypes(*types); !ok) return std::unexpected(ok.error());
  return types;
}

}  // namespace vorn::engine::base

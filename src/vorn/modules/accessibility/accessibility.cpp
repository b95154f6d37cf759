/*
 * Declares five player settings and hands cameras the ids of the two they need. Register builds a
 * descriptor for each setting through one helper, adjusts the shake range and the palette choices
 * before moving those descriptors into the registry, and finally publishes the camera provision.
 * Nothing is stored in the module itself, so the ids are the only link between a setting and its
 * readers.
 */
#include "vorn/modules/accessibility/accessibility.hpp"

#include <memory>
#include <utility>

#include "vorn/contracts/camera2d/camera2d.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/settings/desc.hpp"
#include "vorn/engine/version.hpp"

namespace vorn::modules::accessibility {

namespace module = vorn::engine::module;
namespace settings = vorn::engine::settings;

namespace accessibilitydetail {

// Fills the parts the five settings share, so a caller adds only a range or choices. The kind
// inside def has to agree with k, because nothing here compares them.
settings::Desc setting(std::string id, schema::Kind k, schema::Value def, std::string title, int64_t order,
                       std::string doc = "") {
  settings::Desc d;
  d.ID = std::move(id);
  d.Kind = k;
  d.Default = def;
  d.Title = std::move(title);
  d.Doc = std::move(doc);
  d.Category = "Accessibility";
  d.Order = order;
  d.Flags = settings::FlagUser | settings::FlagProject;
  return d;
}

}  // namespace accessibilitydetail

module::Info Module::Info() const {
  return module::Info{.ID = "accessibility",
                      .Version = std::string(engine::Version),
                      .Requires = {},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Accessibility",
                      .DocsOrder = 140,
                      .DocsIcon = "help.about",
                      .DocsGroup = "",
                      .Codes = {}};
}

// The ids in the provision at the end repeat two ids registered above it; renaming a setting means
// changing both places.
core::errs::Status Module::Register(module::Registry& r) {
  using accessibilitydetail::setting;
  using schema::Kind;
  r.Setting(setting("accessibility.reducedMotion", Kind::Bool, {.Kind = Kind::Bool, .I = 0}, "Reduce Motion", 10,
                    "Cameras, particles and transitions cut large or fast motion."));
  auto shake = setting("accessibility.screenShake", Kind::Float64, {.Kind = Kind::Float64, .F = 1.0}, "Screen Shake",
                       20, "Scales camera shake; 0 turns it off.");
  // The limits count only together with their Has flags. With a step of 0.05 the range from 0 to 1
  // has 20 increments.
  shake.Min = 0, shake.HasMin = true;
  shake.Max = 1, shake.HasMax = true;
  shake.Step = 0.05;
  r.Setting(std::move(shake));
  r.Setting(setting("accessibility.highContrast", Kind::Bool, {.Kind = Kind::Bool, .I = 0}, "High Contrast", 30));
  auto palette = setting("accessibility.colorblindPalette", Kind::Enum, {.Kind = Kind::Enum, .I = 0},
                         "Colorblind Palette", 40);
  // Row order fixes each stored number: none 0, protanopia 1, deuteranopia 2, tritanopia 3. The
  // default is 0, so none has to stay first, and inserting a row renumbers those after it.
  int64_t v = 0;
  for (auto [name, label] : {std::pair{"none", "None"},
                             {"protanopia", "Protanopia"},
                             {"deuteranopia", "Deuteranopia"},
                             {"tritanopia", "Tritanopia"}})
    palette.Choices.push_back(settings::Choice{name, label, {.Kind = Kind::Enum, .I = v++}});
  r.Setting(std::move(palette));
  r.Setting(setting("accessibility.subtitles", Kind::Bool, {.Kind = Kind::Bool, .I = 0}, "Subtitles", 50));
  // Cameras scale their shake and cut motion by these two settings.
  r.Provide(std::string(contracts::camera2d::AccessibilityKind),
            engine::ServiceValue(std::make_shared<contracts::camera2d::Accessibility>(
                contracts::camera2d::Accessibility{"accessibility.screenShake", "accessibility.reducedMotion"})));
  return {};
}

}  // namespace vorn::modules::accessibility

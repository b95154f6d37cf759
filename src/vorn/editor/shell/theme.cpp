// The editor's theme: the saved mode, the environment's override and the Theme commands.
#include <cstdlib>
#include <strings.h>
#include <tuple>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/prefs/prefs.hpp"
#include "vorn/editor/shell/theme.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/editor/shell/launcher/launcher.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/theme/theme.hpp"

namespace vorn::editor::shell {

// Only the mode is set here; the UI context gets its colours when Apply runs. An override is not
// written to the preferences, since only choosing a Theme command saves.
Theme::Theme(Deps d, uint8_t saved) : d_(std::move(d)), mode_(saved) {
  // The environment's choice for this run replaces the saved one.
  if (int o = launcher::ThemeOverride(); o >= 0) mode_ = uint8_t(o);
}

void Theme::Apply() {
  if (d_.UI == nullptr) return;
  bool dark = true;
  // The cast gives null both for a missing platform and for one that cannot report the system's
  // look, and dark then stays true.
  if (auto* t = dynamic_cast<platform::SystemThemer*>(d_.Platform)) dark = t->SystemTheme() != platform::ThemeLight;
  d_.UI->Theme = ui::theme::For(ui::theme::Mode(mode_), dark);
}

// Several system changes between two frames lead to one Apply, because they only raise the same
// flag.
void Theme::Tick() {
  if (!stale_) return;
  stale_ = false;
  Apply();
}

// The registered callbacks hold this object's pointer, so it has to outlive their use.
errs::Status Theme::Register() {
  static constexpr std::tuple<const char*, const char*, const char*, const char*> themes[] = {
      {"system", "System", "editor.theme.system.tip", "Follow the light or dark look of the OS"},
      {"dark", "Dark", "editor.theme.dark.tip", "Use the dark editor theme"},
      {"light", "Light", "editor.theme.light.tip", "Use the light editor theme"},
  };
  auto* cmds = d_.Commands();
  // The index is the command's order and also the mode it sets and saves, so the table rows must
  // stay in the order System 0, Dark 1, Light 2.
  for (uint8_t m = 0; m < 3; ++m) {
    auto [low, name, tipKey, tip] = themes[m];
    std::string nameKey = std::string("editor.theme.") + low;
    if (auto st = cmds->Register(
            {.ID = std::string("window.theme.") + low,
             .Name = std::string("Theme: ") + name,
             .Category = "Theme",
             .Order = m,
             .Label = [nameKey, name] {
               return i18n::Tr("editor.menu.theme", "Theme") + ": " + i18n::Tr(nameKey, name);
             },
             .TipFunc = [tipKey, tip] { return i18n::Tr(tipKey, tip); },
             .Checked = [this, m] { return mode_ == m; },
             .Run = [this, m]() -> errs::Status {
               // The new look is applied before it is saved: if the write fails, the theme still
               // changes for this run and the command returns the error.
               mode_ = m;
               Apply();
               // Only the theme changes in the shared file; other writers' keys stay.
               return core::prefs::Update(d_.PrefsDir,
                                          [m](core::prefs::Prefs& p) { p.Theme = ui::theme::Mode(m); });
             }});
        !st)
      return st;
  }
  return {};
}

}  // namespace vorn::editor::shell

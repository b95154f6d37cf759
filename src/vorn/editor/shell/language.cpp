// The editor's language: chosen from the preferences (or VORN_LANG), switched from the
// Window menu's Language submenu, stored back; and the translated menu titles.
#include <array>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/prefs/prefs.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/language.hpp"
#include "vorn/editor/shell/menus.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell {

namespace ctxns = vorn::editor::core::context;

// English and Russian are named in their own language, untranslated, so users can find theirs
// whatever the editor currently shows; any other code, the empty one included, gets the translated
// Auto title.
std::string languageTitle(std::string_view code) {
  if (code == "en") return "English";
  if (code == "ru") return "\u0420\u0443\u0441\u0441\u043a\u0438\u0439";
  return i18n::Tr("editor.language.auto", "Auto");
}

// A listed name becomes a lower-case key with the name itself as default text, so "Theme" looks up
// editor.menu.theme. A name outside the table comes back as given.
std::string menuTitle(std::string_view name) {
  static constexpr std::array<std::string_view, 21> names = {
      "File",  "Edit",   "Create", "Scene",   "Play",    "Assets",  "Window",   "Help",      "Theme",    "Language", "Panels",
      "Nodes", "Audio", "Debug",  "Input",   "Camera",  "Physics", "Scripts", "Vectors", "Gameplay", "Animation"};
  if (name == kToolsCategory) return i18n::Tr("editor.menu.tools", "Tools");
  for (auto n : names)
    if (n == name) {
      std::string key = "editor.menu.";
      vorn::core::strs::AppendLowerASCII(key, n);
      return i18n::Tr(key, n);
    }
  return std::string(name);
}

// Strips the menu's translated title, so under "Language" the label "Language: English" becomes
// "English". A label without that exact prefix is returned whole.
std::string subLabel(std::string_view menu, std::string_view label) {
  const std::string prefix = menuTitle(menu) + ": ";
  if (label.starts_with(prefix)) return std::string(label.substr(prefix.size()));
  return std::string(label);
}

void Language::Apply() {
  if (d_.UI != nullptr)
    d_.UI->Translate = [](std::string_view key, std::string_view def) { return i18n::Lookup(key, def); };
  std::function<std::vector<std::string>()> locales;
  // The cast yields null for a missing window as well as for one that is no Localer; locales then
  // stays an empty function.
  if (auto* l = dynamic_cast<platform::Localer*>(d_.Window)) locales = [l] { return l->PreferredLocales(); };
  i18n::Apply(Pref(), locales);
  // Runs last, so the callback already sees the new language.
  if (d_.Changed) d_.Changed();
}

// Compares with Pref(), so choosing "auto" while nothing is stored neither reapplies nor writes.
// The switch happens before the save, and a failed save leaves the new language in effect.
void Language::SetPref(std::string_view code) {
  if (code == Pref()) return;
  pref_ = std::string(code);
  Apply();
  // Only the language changes in the shared file; other writers' keys stay.
  if (auto err = failureOf(core::prefs::Update(d_.PrefsDir, [c = pref_](core::prefs::Prefs& p) { p.Language = c; })))
    if (auto* n = d_.Notices ? d_.Notices() : nullptr)
      n->Notify(ctxns::LevelWarning, i18n::Tr("editor.prefs.save_failed", "Cannot save the editor preferences: {err}",
                                              {i18n::Str("err", err.Text())}));
}

// The commands keep this pointer, so the Language must outlive them. The first refused
// registration ends the loop, and those before it stay registered.
errs::Status Language::Register() {
  static constexpr std::array<const char*, 3> codes = {"auto", "en", "ru"};
  auto* cmds = d_.Commands();
  for (uint8_t i = 0; i < codes.size(); ++i) {
    const std::string code = codes[i];
    // Name is fixed at registration, while Label and Checked are computed at each call and so
    // follow a later switch.
    if (auto st = cmds->Register({.ID = "window.language." + code,
                                  .Name = "Language: " + languageTitle(code),
                                  .Category = "Language",
                                  .Order = i,
                                  .Label = [code] { return menuTitle("Language") + ": " + languageTitle(code); },
                                  .Checked = [this, code] { return Pref() == code; },
                                  .Run = [this, code]() -> errs::Status {
                                    SetPref(code);
                                    return {};
                                  }});
        !st)
      return st;
  }
  return {};
}

}  // namespace vorn::editor::shell

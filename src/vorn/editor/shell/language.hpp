// The editor's language: the preference ("auto", "en", "ru") from the user preferences,
// applied over the window's preferred locales (or VORN_LANG), switched from the Window
// menu's Language submenu and stored back. Main thread only.
//
// language.cpp implements it, with the translated menu titles of menus.hpp.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::ui::core {
class Context;
}
namespace vorn::platform {
class Window;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::services {
class Notices;
}

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

class Language {
 public:
  struct Deps {
    ui::core::Context* UI = nullptr;
    platform::Window* Window = nullptr;  // null (headless): no preferred locales
    std::string PrefsDir{};
    // Made after the language, which applies before anything is translated.
    std::function<editor::core::command::Registry*()> Commands{};
    std::function<editor::core::services::Notices*()> Notices{};  // null result: no notice
    std::function<void()> Changed{};  // after every application of a language
  };
  // saved: the preference of the user preferences (empty: "auto").
  Language(Deps d, std::string saved) : d_(std::move(d)), pref_(std::move(saved)) {}

  // The language preference, "auto" when empty.
  std::string Pref() const { return pref_.empty() ? std::string("auto") : pref_; }
  // Switches and saves the preference; a failed save is a warning notice.
  void SetPref(std::string_view code);
  // Makes the preference the language of the catalogue and the UI context.
  void Apply();
  // One command per language, under the Language category.
  errs::Status Register();

 private:
  Deps d_;
  std::string pref_;
};

}  // namespace vorn::editor::shell

// What the widget functions keep between calls, owned by the context that draws them so
// that two UIs (the editor window, a game's settings screen) share nothing: the cache of
// elided labels, the wrapped lines of the last long tooltip, and scratch text reused
// frame to frame so that an edit in progress allocates nothing once warm. Only widget
// code includes this; everyone else reaches it through Context::Widgets.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorn::render::text {
class Font;
}

namespace vorn::ui::core {

struct WidgetState {
  // One elided label: the font, text and width it was made for, and what is shown.
  struct Elided {
    const render::text::Font* Font = nullptr;
    float Width = 0;
    std::string Text;
    std::string Shown;
  };
  // By a hash of font, text and width; started over past 1024 entries.
  std::unordered_map<uint64_t, Elided> Labels;

  // The last tooltip wider than its room, wrapped at Width.
  struct Tip {
    std::string Text;
    float Width = -1;
    std::vector<std::string> Lines;
  } Tooltip;

  // Scratch text of the text field and of the number field.
  std::string FieldText;
  std::string NumberText;
};

}  // namespace vorn::ui::core

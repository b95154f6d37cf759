// A multi-line, word-wrapping text field for short prose (a chat composer). The caller
// keeps one Multiline per field; it has its own edit buffer and writes every change
// straight back to the bound text. Shift+Enter inserts a line break; plain Enter is left
// to the caller; a paste hook may take Ctrl+V.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/ui/core/core.hpp"
#include "vorn/ui/textedit/textedit.hpp"

namespace vorn::ui::widgets {

class Multiline {
 public:
  struct editLine {
    int64_t start = 0;
    int64_t end = 0;
    std::string text;
  };

  textedit::Buffer& buffer(std::string_view text);
  void Insert(std::string& text, std::string_view s);
  bool RemoveBeforeCursor(std::string& text, char32_t r);
  bool ReplaceFirst(std::string& text, std::string_view old, std::string_view repl);
  void layout(core::Context& c, std::string_view text, float wrap);
  float Height(core::Context& c, std::string_view text, int maxLines, float w);
  void Draw(core::Context& c, core::ID id, std::string& text, const std::function<bool()>& paste, float x, float y,
            float w, float h);

  const std::vector<editLine>& Lines() const { return lines_; }
  int First() const { return first_; }

 private:
  void writeBack(std::string& text);
  int caretLine() const;

  std::unique_ptr<textedit::Buffer> b_;
  std::string source_;
  float width_ = -1;
  const render::text::Font* font_ = nullptr;
  std::vector<editLine> lines_;
  int first_ = 0;
  std::string scratch_;
};

}  // namespace vorn::ui::widgets

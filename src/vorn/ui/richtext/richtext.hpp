// Formatted text for documentation pages and chat messages: a small Markdown dialect parsed
// into flat blocks (paragraphs, headings, code, list items, tables, rules, quotes) with
// styled inline spans and links; laid out into lines of runs at a width; drawn into a
// rectangle of the UI with its own scrolling, clickable links, highlighted code and "Run"
// buttons on runnable code blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/ui/core/core.hpp"

namespace vorn::render::text {
class Font;
}

namespace vorn::ui::richtext {

enum Kind : uint8_t {
  KindParagraph = 0,
  KindHeading = 1,
  KindCode = 2,
  KindListItem = 3,
  KindTable = 4,
  KindRule = 5,
  KindQuote = 6,
};
// StyleDim is never parsed from text: a panel composing a page sets it on secondary
// lines (a documentation entry's kind and owner), drawn in the dimmed text colour.
enum Style : uint8_t { StylePlain = 0, StyleStrong = 1, StyleEmphasis = 2, StyleCode = 3, StyleDim = 4 };

struct Span {
  std::string Text;
  richtext::Style Style = StylePlain;
  std::string Target;
  friend bool operator==(const Span&, const Span&) = default;
};

struct Block {
  richtext::Kind Kind = KindParagraph;
  int Level = 0;
  int64_t Ordinal = 0;
  std::vector<Span> Spans;
  std::string Lang;
  std::string Info;
  std::vector<std::string> Lines;
  std::vector<std::vector<std::vector<Span>>> Rows;
  bool Header = false;

  bool Runnable() const;
};

std::vector<Block> Parse(std::string_view text);
// The spans of a text, each carrying the target. Linear in the text's length.
std::vector<Span> inlineSpans(std::string_view text, std::string_view target);
std::optional<std::pair<int, std::string_view>> heading(std::string_view trimmed);
struct listMatch {
  int level;
  int64_t ordinal;
  std::string_view text;
};
std::optional<listMatch> listItem(std::string_view line);
std::vector<std::string> cells(std::string_view trimmed);
bool separatorRow(std::string_view trimmed);

// ---- layout ---------------------------------------------------------------------------

enum Face : uint8_t { FaceBody = 0, FaceMono = 1, FaceHeading1 = 2, FaceHeading2 = 3, FaceHeading3 = 4 };
enum LineKind : uint8_t { LineText = 0, LineHeading = 1, LineCode = 2, LineTable = 3, LineRule = 4, LineQuote = 5 };

struct Token {
  int Start = 0;
  int End = 0;
  std::string Kind;
};
using Highlighter = std::function<std::vector<Token>(std::string_view lang, std::string_view line)>;

class Measurer {
 public:
  virtual ~Measurer() = default;
  virtual float Height(Face f) = 0;
  virtual float Width(Face f, std::string_view s) = 0;
};

struct Run {
  std::string Text;
  float X = 0;
  float W = 0;
  richtext::Face Face = FaceBody;
  richtext::Style Style = StylePlain;
  bool BreakSpace = false;
  std::string Target;
  std::string Token;
};

struct Line {
  LineKind Kind = LineText;
  float Y = 0;
  float H = 0;
  std::vector<richtext::Run> Runs;
  int Block = 0;
  bool First = false;
  bool Last = false;
  bool Header = false;
  bool RowTop = false;
  std::shared_ptr<const std::vector<float>> Cols;
  int Level = 0;
  bool Run = false;
};

struct Doc {
  std::vector<Line> Lines;
  float Height = 0;
  float Width = 0;
};

Doc Layout(const std::vector<Block>& blocks, Measurer& m, const Highlighter* hl, float width);

class Text {
 public:
  Highlighter Highlight;
  bool RunButtons = false;
  bool CullClipped = false;
  float Scroll = 0;

  void Set(std::vector<Block> blocks);
  void Replace(std::vector<Block> blocks);
  const std::vector<Block>& Blocks() const { return blocks_; }
  const richtext::Doc* Doc() const { return doc_ ? &*doc_ : nullptr; }
  const render::text::Font* RunFont(core::Context& c, Face f);
  float Measure(core::Context& c, float width);
  // The target of a link clicked this frame (empty when none) and the block whose "Run"
  // button was clicked (-1 when none).
  std::pair<std::string_view, int> Draw(core::Context& c, core::ID id, float x, float y, float w, float h);

 private:
  void pick(core::Context& c);
  void ensure(core::Context& c, float inner);

  std::vector<Block> blocks_;
  std::optional<richtext::Doc> doc_;
  float width_ = 0;
  const render::text::Font* key_ = nullptr;
  const render::text::Font* fs_[5] = {};
};

}  // namespace vorn::ui::richtext

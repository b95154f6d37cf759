// Lexical highlighting of script and GLSL source, one line at a time. A line is coloured
// from the state the previous line ended in (inside a block comment or not, and the
// bracket depth), so an editor colours only the visible lines once it knows their start
// states. walk is the same scan reduced to comments, strings and brackets: it yields the
// end state of a line and, on request, its brackets.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vorn/core/mathx/vec.hpp"

namespace vorn::editor::core::code::highlight {

// The state at a line boundary: bit 0 a block comment is open, the rest the bracket depth.
struct State {
  uint32_t V = 0;
  bool Comment() const { return (V & 1u) != 0; }
  int64_t Depth() const { return int64_t(V >> 1); }
  friend bool operator==(State, State) = default;
};

// The class of a span; the values index the palette.
enum Kind : uint8_t {
  KindPlain = 0,
  KindKeyword = 1,
  KindNumber = 2,
  KindString = 3,
  KindComment = 4,
  KindOperator = 5,
  KindPunctuation = 6,
  KindAttribute = 7,
  KindNamespace = 8,
  KindType = 9,
  KindBuiltinType = 10,
  KindFunction = 11,
  KindMethod = 12,
  KindParam = 13,
  KindLocal = 14,
  KindField = 15,
  KindProperty = 16,
  KindConst = 17,
  KindEnumMember = 18,
  KindBuiltin = 19,
  KindScript = 20,
  KindError = 21,
  KindSignal = 22,
  KindCoroutine = 23,
  KindBracket = 24,
};
inline constexpr int kKinds = 25;

// A span of one line, byte offsets within the line, End exclusive.
struct Span {
  int32_t Start;
  int32_t End;
  highlight::Kind Kind;
  friend bool operator==(const Span&, const Span&) = default;
};

// A semantic span from the language service, offsets within the whole text.
struct Sem {
  int64_t Start;
  int64_t End;
  highlight::Kind Kind;
};

// One bracket of a line: for an opener the depth before it opens, for a closer the depth
// after it closes.
struct BracketPos {
  int32_t Off;
  char Ch;
  bool Open;
  int64_t Depth;
};

// The code colours of a theme, one per highlight class (the theme package holds the
// rest of the code editor's colours).
struct CodeTheme {
  vorn::core::mathx::Color Plain, Keyword, Number, String, Comment, Operator, Punctuation, Attribute, Namespace, Type,
      BuiltinType, Function, Method, Param, Local, Field, Property, Const, EnumMember, Builtin, Script, Error,
      Signal, Coroutine;
};

// Highlights one line of script text (without its line feed) that starts in st; the
// spans replace dst's contents, ascending, with gaps for white space. Returns the state
// at the start of the next line.
State Line(std::string_view line, State st, std::vector<Span>& dst);
// The same for GLSL.
State GLSLLine(std::string_view line, State st, std::vector<Span>& dst);
// Gives the lexical spans that a semantic span covers exactly its kind; base is the
// line's offset in the whole text; sems are sorted by Start.
void Overlay(std::span<Span> spans, int64_t base, std::span<const Sem> sems);
// The colour of each kind.
std::array<vorn::core::mathx::Color, kKinds> Palette(const CodeTheme& theme);
// The palette of any theme record that names the same colours (the UI theme's code
// colours), so views need not copy them field by field.
template <class T>
std::array<vorn::core::mathx::Color, kKinds> PaletteOf(const T& t) {
  return Palette(CodeTheme{.Plain = t.Plain, .Keyword = t.Keyword, .Number = t.Number, .String = t.String,
                           .Comment = t.Comment, .Operator = t.Operator, .Punctuation = t.Punctuation,
                           .Attribute = t.Attribute, .Namespace = t.Namespace, .Type = t.Type,
                           .BuiltinType = t.BuiltinType, .Function = t.Function, .Method = t.Method, .Param = t.Param,
                           .Local = t.Local, .Field = t.Field, .Property = t.Property, .Const = t.Const,
                           .EnumMember = t.EnumMember, .Builtin = t.Builtin, .Script = t.Script, .Error = t.Error,
                           .Signal = t.Signal, .Coroutine = t.Coroutine});
}
// The end state of a line and, when collect is set, its brackets appended to brs.
State Walk(std::string_view line, State st, std::vector<BracketPos>* brs);

}  // namespace vorn::editor::core::code::highlight

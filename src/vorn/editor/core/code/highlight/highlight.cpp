/*
 * Cuts a line of script into coloured spans and carries the bracket depth and any open block
 * comment from line to line. Line moves through the bytes left to right, asking classify for the
 * kind of each word and bracketAt what a symbol does to the depth. Walk repeats that scan without
 * making spans; both must end in the same state, so a change to how one treats strings, comments
 * or brackets belongs in the other too. GLSLLine recolours words after Line has run, and Overlay
 * can refine finished spans by offset.
 */
#include "vorn/editor/core/code/highlight/highlight.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "vorn/script/token/token.hpp"

namespace vorn::editor::core::code::highlight {

namespace {

using WordSet = std::unordered_set<std::string_view>;

// Built on the first call and shared afterwards. The keys are views of string literals, which live
// as long as the program, so no copies are needed.
const WordSet& hlBuiltinTypes() {
  static const WordSet s = {"bool",    "int",        "float",       "string",      "Vec2",     "Vec3",
                            "Color",   "Quat",       "Rect",        "Transform2D", "Transform3D", "NodeRef",
                            "AssetRef", "ComponentRef", "Coroutine", "Connection", "ScriptRef"};
  return s;
}
const WordSet& hlWaitWords() {
  static const WordSet s = {"wait", "frames", "fixed"};
  return s;
}
const WordSet& hlGLSLTypes() {
  static const WordSet s = {"void",  "float", "int",   "uint",  "bool",  "vec2",  "vec3",      "vec4",
                            "ivec2", "ivec3", "ivec4", "uvec2", "uvec3", "uvec4", "bvec2",     "bvec3",
                            "bvec4", "mat2",  "mat3",  "mat4",  "sampler2D", "samplerCube", "isampler2D",
                            "usampler2D"};
  return s;
}
// Directive names stand here without their "#", because Line emits that byte as an operator span
// of its own and the name after it as a word.
const WordSet& hlGLSLKeywords() {
  static const WordSet s = {"layout", "uniform",  "in",      "out",     "inout",  "flat",      "smooth",
                            "centroid", "precision", "highp", "mediump", "lowp",   "const",     "struct",
                            "if",     "else",     "for",     "while",   "do",     "break",     "continue",
                            "return", "discard",  "switch",  "case",    "default", "true",     "false",
                            "version", "include", "define",  "undef",   "ifdef",  "ifndef",    "elif",
                            "endif",  "extension", "line"};
  return s;
}

bool hlAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool hlDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool hlWordByte(unsigned char c) { return hlAlpha(c) || hlDigit(c) || c == '_'; }
// The cast matters for bytes from 128 up: as a signed char they would be negative and fail the
// range tests in Line.
unsigned char hlAt(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// The offset of the ">" closing a type-argument "<" at i, or -1: only an explicit generic
// call such as make<int, Vec2>( counts.
int64_t typeArgEnd(std::string_view line, size_t i) {
  // The "<" must touch the word before it, so "a < b > (c)" stays two comparisons.
  if (i == 0 || !hlWordByte(hlAt(line, i - 1))) return -1;
  size_t j = i + 1;
  while (j < line.size()) {
    unsigned char c = hlAt(line, j);
    if (c == ' ' || c == ',' || c == '.' || hlWordByte(c))
      ++j;
    else
      break;
  }
  // Rejects an empty list and anything but words, dots, commas and spaces inside, so a nested "<"
  // fails too. In "x.foo<int, Vec2>(" the "<" at 5 yields 15.
  if (j == i + 1 || j >= line.size() || line[j] != '>') return -1;
  size_t k = j + 1;
  while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
  if (k >= line.size() || line[k] != '(') return -1;
  return int64_t(j);
}

// +1 opens, -1 closes, 0 neither.
int bracketAt(std::string_view line, size_t i, int64_t pending) {
  switch (line[i]) {
    case '(': case '[': case '{': return 1;
    case ')': case ']': case '}': return -1;
    case '<': return typeArgEnd(line, i) > 0 ? 1 : 0;
    // A ">" closes only at the offset that typeArgEnd gave for its opener; elsewhere it is an
    // operator and leaves the depth alone.
    case '>': return int64_t(i) == pending ? -1 : 0;
    default: return 0;
  }
}

Kind classify(std::string_view line, size_t start, size_t end, std::string_view word, std::string_view prev) {
  if (script::token::Lookup(word) != script::token::Kind::Ident) return KindKeyword;
  // The word before decides ahead of the name itself: in "type Foo" the second word is a type
  // whatever follows it. Language keywords were already taken out above, so they never get these
  // kinds.
  if (prev == "enum" || prev == "type") return KindType;
  if (prev == "func") return KindFunction;
  if (prev == "start") return KindCoroutine;
  if (prev == "yield" && hlWaitWords().contains(word)) return KindKeyword;
  if (prev == "script") return KindScript;
  if (prev == "signal") return KindSignal;
  if (prev == "package") return KindNamespace;
  if (hlBuiltinTypes().contains(word)) return KindBuiltinType;
  size_t n = end;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  // An int, so that -1 for the line end differs from every byte value.
  const int next = n < line.size() ? hlAt(line, n) : -1;
  const bool call = next == '(';
  size_t b = start;
  while (b > 0 && (line[b - 1] == ' ' || line[b - 1] == '\t')) --b;
  const int before = b > 0 ? hlAt(line, b - 1) : -1;
  if (before == '.') return call || next == '<' ? KindMethod : KindField;
  if (word == "node") return KindBuiltin;
  // Coloured as a keyword only when another word follows, as in "start foo()"; "start(" falls
  // through to the call test below.
  if (word == "start" && next >= 0 && (hlAlpha(static_cast<unsigned char>(next)) || next == '_')) return KindKeyword;
  if (call) return word == "len" || word == "append" ? KindBuiltin : KindFunction;
  return KindPlain;
}

// The end of a string starting with the quote at p: after the closing quote, or the line
// end; a backslash skips the byte after it.
size_t stringEnd(std::string_view line, size_t p) {
  size_t q = p + 1;
  while (q < line.size()) {
    // May step past the line end when the backslash is the last byte; the loop then stops and the
    // line's size is returned.
    if (line[q] == '\\') {
      q += 2;
      continue;
    }
    if (line[q] == '"') return q + 1;
    ++q;
  }
  return line.size();
}

void addSpan(std::vector<Span>& dst, size_t s, size_t e, Kind k) { dst.push_back(Span{int32_t(s), int32_t(e), k}); }

}  // namespace

State Line(std::string_view line, State st, std::vector<Span>& dst) {
  dst.clear();
  const size_t n = line.size();
  size_t p = 0;
  if (st.Comment()) {
    size_t e = line.find("*/");
    if (e == std::string_view::npos) {
      if (n > 0) addSpan(dst, 0, n, KindComment);
      // The state goes on unchanged, depth included: a line inside a comment that starts in 5
      // (depth 2, comment open) ends in 5.
      return st;
    }
    addSpan(dst, 0, e + 2, KindComment);
    p = e + 2;
  }
  int64_t depth = st.Depth();
  // Offset of the ">" that closes the current type-argument list, or -1. One value is enough,
  // since typeArgEnd accepts no list that contains another "<".
  int64_t pending = -1;
  std::string_view prev;
  bool open = false;
  while (p < n) {
    const unsigned char b = hlAt(line, p);
    if (b == ' ' || b == '\t' || b == '\r') {
      ++p;
      continue;
    }
    const unsigned char b1 = p + 1 < n ? hlAt(line, p + 1) : 0;
    if (b == '/' && b1 == '/') {
      addSpan(dst, p, n, KindComment);
      break;
    }
    if (b == '/' && b1 == '*') {
      size_t e = line.find("*/", p + 2);
      if (e == std::string_view::npos) {
        addSpan(dst, p, n, KindComment);
        open = true;
        break;
      }
      addSpan(dst, p, e + 2, KindComment);
      p = e + 2;
      prev = {};
      continue;
    }
    size_t q;
    if (b == '"') {
      q = std::min(stringEnd(line, p), n);
      addSpan(dst, p, q, KindString);
    } else if (hlDigit(b) || (b == '.' && hlDigit(b1))) {
      q = p + 1;
      while (q < n && (hlWordByte(hlAt(line, q)) || line[q] == '.')) ++q;
      addSpan(dst, p, q, KindNumber);
    } else if (b == '@') {
      q = p + 1;
      while (q < n && hlWordByte(hlAt(line, q))) ++q;
      addSpan(dst, p, q, KindAttribute);
    } else if (hlAlpha(b) || b == '_') {
      q = p + 1;
      while (q < n && hlWordByte(hlAt(line, q))) ++q;
      std::string_view word = line.substr(p, q - p);
      addSpan(dst, p, q, classify(line, p, q, word, prev));
      prev = word;
      p = q;
      continue;
    } else if (b < 128) {
      q = p + 1;
      const int br = bracketAt(line, p, pending);
      if (br < 0) {
        addSpan(dst, p, q, KindBracket);
        // A closer without an opener stops at zero; a negative depth would wrap when packed into
        // the unsigned state.
        depth = std::max<int64_t>(depth - 1, 0);
        if (b == '>') pending = -1;
      } else if (br > 0) {
        addSpan(dst, p, q, KindBracket);
        ++depth;
        if (b == '<') pending = typeArgEnd(line, p);
      } else {
        // Symbols get one span per byte, so ":=" gives punctuation ":" and operator "=".
        addSpan(dst, p, q, b == ',' || b == ';' || b == ':' ? KindPunctuation : KindOperator);
      }
    } else {
      // Takes the whole run of non-ASCII bytes, so a multi-byte UTF-8 character is not split
      // between spans.
      q = p + 1;
      while (q < n && hlAt(line, q) >= 128) ++q;
      addSpan(dst, p, q, KindError);
    }
    // Any token but a word ends the influence of the word before it, while white space keeps it.
    // In "package game; type Foo" the ";" stops "game" from counting as the word before "type".
    prev = {};
    p = q;
  }
  return State{uint32_t(depth) * 2u + (open ? 1u : 0u)};
}

State Walk(std::string_view line, State st, std::vector<BracketPos>* brs) {
  const size_t n = line.size();
  size_t p = 0;
  if (st.Comment()) {
    size_t e = line.find("*/");
    if (e == std::string_view::npos) return st;
    p = e + 2;
  }
  int64_t depth = st.Depth();
  int64_t pending = -1;
  bool open = false;
  while (p < n) {
    const char b = line[p];
    // Strings are tested before comments, so a "//" inside quotes does not end the scan.
    if (b == '"') {
      p = stringEnd(line, p);
      continue;
    }
    if (b == '/' && p + 1 < n && line[p + 1] == '/') break;
    if (b == '/' && p + 1 < n && line[p + 1] == '*') {
      size_t e = line.find("*/", p + 2);
      if (e == std::string_view::npos) {
        open = true;
        break;
      }
      p = e + 2;
      continue;
    }
    // A word or number never holds a bracket or quote, so testing byte by byte finds
    // exactly the brackets that Line reports.
    if (hlWordByte(static_cast<unsigned char>(b))) {
      ++p;
      continue;
    }
    const int br = bracketAt(line, p, pending);
    if (br > 0) {
      // Recorded before the increment here and after the decrement below, so both brackets of a
      // matched pair carry the same depth. Entries are appended; unlike Line, nothing is cleared
      // first.
      if (brs) brs->push_back(BracketPos{int32_t(p), b, true, depth});
      ++depth;
      if (b == '<') pending = typeArgEnd(line, p);
    } else if (br < 0) {
      depth = std::max<int64_t>(depth - 1, 0);
      if (b == '>') pending = -1;
      if (brs) brs->push_back(BracketPos{int32_t(p), b, false, depth});
    }
    ++p;
  }
  return State{uint32_t(depth) * 2u + (open ? 1u : 0u)};
}

State GLSLLine(std::string_view line, State st, std::vector<Span>& dst) {
  State out = Line(line, st, dst);
  for (Span& s : dst) {
    // Only word-like spans are looked up again. A word in neither GLSL set keeps the kind the
    // script rules gave it, which is how "main" in "void main()" stays a function.
    switch (s.Kind) {
      case KindNumber: case KindString: case KindComment: case KindOperator: case KindPunctuation: case KindBracket:
        continue;
      default: break;
    }
    std::string_view w = line.substr(size_t(s.Start), size_t(s.End - s.Start));
    if (hlGLSLTypes().contains(w))
      s.Kind = KindBuiltinType;
    else if (hlGLSLKeywords().contains(w))
      s.Kind = KindKeyword;
  }
  return out;
}

void Overlay(std::span<Span> spans, int64_t base, std::span<const Sem> sems) {
  if (sems.empty()) return;
  for (Span& s : spans) {
    // Kinds that the lexical scan settles, such as keywords, strings and numbers, are left as they
    // are even when a semantic span matches.
    if (s.Kind != KindPlain && s.Kind != KindFunction && s.Kind != KindMethod && s.Kind != KindField) continue;
    const int64_t a = base + s.Start, z = base + s.End;
    // Finds the first semantic span starting at or after a, which is why sems must be sorted. If
    // several share a start, only the first is compared.
    auto it = std::lower_bound(sems.begin(), sems.end(), a, [](const Sem& m, int64_t v) { return m.Start < v; });
    if (it != sems.end() && it->Start == a && it->End == z) s.Kind = it->Kind;
  }
}

std::array<vorn::core::mathx::Color, kKinds> Palette(const CodeTheme& t) {
  // The order must follow the values of Kind, because a span's kind is the index. The last entry,
  // for brackets, reuses the punctuation colour since the theme has none for them.
  return {t.Plain,    t.Keyword,    t.Number,   t.String,  t.Comment,     t.Operator,    t.Punctuation,
          t.Attribute, t.Namespace, t.Type,     t.BuiltinType, t.Function, t.Method,      t.Param,
          t.Local,    t.Field,      t.Property, t.Const,   t.EnumMember,  t.Builtin,     t.Script,
          t.Error,    t.Signal,     t.Coroutine, t.Punctuation};
}

}  // namespace vorn::editor::core::code::highlight

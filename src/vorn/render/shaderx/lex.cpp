/*
 * Turns shader text into comment-free code and tokens, and uses them to find entry points and to
 * judge names. Text is split into lines, comments are overwritten with spaces, and the lines are
 * joined again at the same length, so a token offset in the cleaned code is also an offset in the
 * original text. Lines and tokens are views, so the string they were cut from must outlive them.
 * Only the block comment flag passes from line to line, and the caller holds it. Unquoting of
 * annotation text stands apart from that path.
 */
#include <algorithm>
#include <array>

#include "vorn/render/shaderx/internal.hpp"

namespace vorn::render::shaderx::detail {

// Text with n line feeds gives n + 1 views into it, so the result has at least one element, even
// for empty text.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      // The tail is kept even when empty, so joining the lines with LF gives back the exact text;
      // codeOf relies on this.
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::vector<lexicalLine> lexicalLines(const std::vector<std::string_view>& lines, bool& blockOpen) {
  std::vector<lexicalLine> out;
  out.reserve(lines.size());
  for (std::string_view raw : lines) {
    lexicalLine l;
    // Starting from a full copy and overwriting comment bytes in place is what keeps columns
    // unchanged.
    l.code.assign(raw);
    size_t i = 0;
    const size_t n = raw.size();
    while (i < n) {
      if (blockOpen) {
        if (raw[i] == '*' && i + 1 < n && raw[i + 1] == '/') {
          l.code[i] = ' ';
          l.code[i + 1] = ' ';
          i += 2;
          blockOpen = false;
        } else {
          l.code[i] = ' ';
          ++i;
        }
        continue;
      }
      const char c = raw[i];
      if (c == '"' || c == '\'') {
        // A quoted run ends at the same quote or at the end of the line.
        ++i;
        while (i < n && raw[i] != c) i += raw[i] == '\\' ? 2 : 1;
        // A backslash at the end of the line pushes i past n, so the step over the closing quote
        // is clamped.
        i = std::min(i + 1, n);
        continue;
      }
      if (c == '/' && i + 1 < n && raw[i + 1] == '/') {
        // Text of block comments is not collected, so annotations have to stand after a // to be
        // seen.
        l.comment.assign(raw.substr(i + 2));
        for (size_t j = i; j < n; ++j) l.code[j] = ' ';
        break;
      }
      if (c == '/' && i + 1 < n && raw[i + 1] == '*') {
        l.code[i] = ' ';
        l.code[i + 1] = ' ';
        i += 2;
        blockOpen = true;
        continue;
      }
      ++i;
    }
    out.push_back(std::move(l));
  }
  return out;
}

namespace {
bool shaderxIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool shaderxIdentChar(char c) { return shaderxIdentStart(c) || (c >= '0' && c <= '9'); }
}  // namespace

// Numbers are not grouped: 1.5 gives the three tokens 1, . and 5, while vec2 is one token because
// it starts with a letter. A quoted token includes its quotes and carries the line it starts on.
std::vector<token> tokens(std::string_view code) {
  std::vector<token> out;
  int line = 1;
  size_t i = 0;
  const size_t n = code.size();
  while (i < n) {
    const char c = code[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    const size_t start = i;
    const int startLine = line;
    if (shaderxIdentStart(c)) {
      while (i < n && shaderxIdentChar(code[i])) ++i;
    } else if (c == '"' || c == '\'') {
      ++i;
      while (i < n && code[i] != c) {
        if (code[i] == '\\') {
          // The escape skips two bytes, so a line feed behind the backslash has to be counted here
          // or later tokens get too low a line.
          if (i + 1 < n && code[i + 1] == '\n') ++line;
          i += 2;
          continue;
        }
        if (code[i] == '\n') ++line;
        ++i;
      }
      i = std::min(i + 1, n);
    } else {
      ++i;
    }
    out.push_back(token{code.substr(start, i - start), start, i, startLine});
  }
  return out;
}

// Checks the spelling only, in ASCII; callers test reserved() separately.
bool identifier(std::string_view s) {
  if (s.empty() || !shaderxIdentStart(s[0])) return false;
  return std::all_of(s.begin(), s.end(), shaderxIdentChar);
}

namespace {

// The keywords of GLSL ES 3.00, and the storage words of GLSL 1.x that both targets refuse.
constexpr std::string_view kShaderxKeywords[] = {
    "const", "uniform", "layout", "centroid", "flat", "smooth", "break", "continue", "do", "for", "while",
    "switch", "case", "default", "if", "else", "in", "out", "inout", "float", "int", "void", "bool", "true",
    "false", "invariant", "discard", "return", "mat2", "mat3", "mat4", "mat2x2", "mat2x3", "mat2x4", "mat3x2",
    "mat3x3", "mat3x4", "mat4x2", "mat4x3", "mat4x4", "vec2", "vec3", "vec4", "ivec2", "ivec3", "ivec4",
    "bvec2", "bvec3", "bvec4", "uint", "uvec2", "uvec3", "uvec4", "lowp", "mediump", "highp", "precision",
    "sampler2D", "sampler3D", "samplerCube", "sampler2DShadow", "samplerCubeShadow", "sampler2DArray",
    "sampler2DArrayShadow", "isampler2D", "isampler3D", "isamplerCube", "isampler2DArray", "usampler2D",
    "usampler3D", "usamplerCube", "usampler2DArray", "struct", "attribute", "varying",
};
// Adjacent string literals join when a comma is missing, which would silently lose two words; the
// count then drops to 74 and the build stops. Update it together with the list.
static_assert(std::size(kShaderxKeywords) == 75);

// Words that compile on one target only, or on neither of the engine's two.
constexpr std::string_view kShaderxUnportable[] = {
    "dvec2", "dvec3", "dvec4", "dmat2", "dmat3", "dmat4", "double", "packed", "shared", "buffer", "barrier",
    "memoryBarrier", "coherent", "restrict", "readonly", "writeonly", "volatile", "image1D", "image2D",
    "image3D", "iimage2D", "uimage2D", "imageLoad", "imageStore", "atomic_uint", "atomicCounter", "subroutine",
    "EmitVertex", "EndPrimitive", "noperspective", "sampler1D", "sampler1DArray", "sampler1DShadow",
    "sampler2DMS", "sampler2DMSArray", "sampler2DRect", "sampler2DRectShadow", "samplerBuffer",
    "isamplerBuffer", "usamplerBuffer", "samplerCubeArray", "texture1D", "texture1DProj", "texture2D",
    "texture2DRect", "textureQueryLod", "textureQueryLevels", "gl_FragColor", "gl_FragData", "gl_ClipDistance",
    "gl_CullDistance",
};
static_assert(std::size(kShaderxUnportable) == 51);

// At least one digit must follow the prefix: tex0 matches, tex and tex0a do not.
bool shaderxDigitsAfter(std::string_view s, std::string_view prefix) {
  if (s.size() <= prefix.size() || !s.starts_with(prefix)) return false;
  for (char c : s.substr(prefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool unsupportedToken(std::string_view s) {
  return std::find(std::begin(kShaderxUnportable), std::end(kShaderxUnportable), s) != std::end(kShaderxUnportable);
}

// Guards the names a shader author may choose for parameters, enum entries and former names
// against words of the language, the generator's prefixes and the entry points.
bool reserved(std::string_view s) {
  if (std::find(std::begin(kShaderxKeywords), std::end(kShaderxKeywords), s) != std::end(kShaderxKeywords))
    return true;
  if (unsupportedToken(s)) return true;
  if (s.starts_with("vorn_") || s.starts_with("VORN_") || s.starts_with("gl_")) return true;
  // GLSL reserves names with two consecutive underscores anywhere in them.
  if (s.find("__") != std::string_view::npos) return true;
  if (s == "main" || s == "fragment" || s == "vertex") return true;
  return shaderxDigitsAfter(s, "tex") || shaderxDigitsAfter(s, "ub");
}

std::string codeOf(std::string_view text) {
  bool open = false;
  auto lines = lexicalLines(splitLines(text), open);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i].code;
  }
  return out;
}

// Tokens come from the cleaned code, but the returned offsets apply to text, since both have the
// same length.
entry entryRange(std::string_view text, std::string_view name) {
  const std::string code = codeOf(text);
  // The tokens are views into this string, so it must stay alive until the function returns.
  const auto toks = tokens(code);
  // Preprocessor lines (with their backslash continuations) take no part.
  std::vector<const token*> ts;
  ts.reserve(toks.size());
  for (size_t i = 0; i < toks.size();) {
    if (toks[i].text == "#") {
      int line = toks[i].line;
      for (;;) {
        const token* last = nullptr;
        while (i < toks.size() && toks[i].line == line) last = &toks[i++];
        if (last != nullptr && last->text == "\\") {
          ++line;
          continue;
        }
        break;
      }
      continue;
    }
    ts.push_back(&toks[i++]);
  }
  int depth = 0;
  for (size_t i = 0; i < ts.size(); ++i) {
    const auto& t = ts[i]->text;
    if (t == "{") {
      ++depth;
      continue;
    }
    if (t == "}") {
      --depth;
      continue;
    }
    // Four more tokens are the least a definition needs: the name, both parentheses and the
    // opening brace.
    if (depth != 0 || t != "void" || i + 4 >= ts.size() || ts[i + 1]->text != name || ts[i + 2]->text != "(")
      continue;
    size_t k = i + 3;
    if (ts[k]->text == "void") ++k;
    // The optional void moves k on by one, so the bound is tested again. A prototype has a
    // semicolon instead of the brace and is passed over, leaving a later definition to be found.
    if (k + 1 >= ts.size() || ts[k]->text != ")" || ts[k + 1]->text != "{") continue;
    int d = 0;
    for (size_t m = k + 1; m < ts.size(); ++m) {
      if (ts[m]->text == "{") ++d;
      // The brace that brings d back to 0 closes the body; the range runs from the void keyword to
      // one past that brace.
      if (ts[m]->text == "}" && --d == 0) return entry{ts[i]->start, ts[m]->end, true};
    }
    // With the body unclosed, everything after it is nested inside, so searching on would find
    // nothing at depth 0.
    return entry{};
  }
  return entry{};
}

namespace {

int shaderxHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one character or escape of a quoted literal at s[i]; false when malformed.
bool shaderxUnquoteChar(std::string_view s, size_t& i, char quote, std::string& out) {
  if (s[i] != '\\') {
    if (s[i] == quote || s[i] == '\n') return false;
    out += s[i++];
    return true;
  }
  if (i + 1 >= s.size()) return false;
  const char e = s[i + 1];
  i += 2;
  switch (e) {
    case 'a': out += '\a'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'v': out += '\v'; return true;
    case '\\': out += '\\'; return true;
    case '\'':
    case '"':
      // As in Go, only the quote that encloses the literal may be escaped: \' is malformed between
      // double quotes.
      if (e != quote) return false;
      out += e;
      return true;
    case 'x':
    case 'u':
    case 'U': {
      const size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      // i already stands behind the escape letter, so this makes sure that all n digits exist
      // before they are read.
      if (i + n > s.size()) return false;
      uint32_t v = 0;
      for (size_t k = 0; k < n; ++k) {
        int h = shaderxHex(s[i + k]);
        if (h < 0) return false;
        // Eight hex digits fill exactly 32 bits, so v cannot overflow.
        v = v * 16 + uint32_t(h);
      }
      i += n;
      if (e == 'x') {
        out += char(v);
      } else {
        // Values above the Unicode limit and surrogate halves are not characters.
        if (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return false;
        core::strs::AppendRune(out, char32_t(v));
      }
      return true;
    }
    default:
      // An octal escape takes exactly three digits: \101 goes 1, 8, 65 and gives the letter A.
      // \777 would be 511, does not fit a byte and is refused.
      if (e >= '0' && e <= '7') {
        if (i + 2 > s.size()) return false;
        uint32_t v = uint32_t(e - '0');
        for (size_t k = 0; k < 2; ++k) {
          if (s[i + k] < '0' || s[i + k] > '7') return false;
          v = v * 8 + uint32_t(s[i + k] - '0');
        }
        if (v > 255) return false;
        i += 2;
        out += char(v);
        return true;
      }
      return false;
  }
}

}  // namespace

// Works all or nothing: one bad escape returns the whole input with its quotes, not a partly
// decoded text.
std::string unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '`' && s.back() == '`') {
    std::string_view in = s.substr(1, s.size() - 2);
    if (in.find('`') == std::string_view::npos) {
      std::string out;
      for (char c : in)
        if (c != '\r') out += c;
      return out;
    }
    return std::string(s);
  }
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    const char q = s.front();
    std::string_view in = s.substr(1, s.size() - 2);
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
      if (!shaderxUnquoteChar(in, i, q, out)) return std::string(s);
    }
    // A single-quoted literal holds one character, so 'a' is unquoted while 'ab' and '' come back
    // as written.
    if (q == '\'' && core::strs::RuneCount(out) != 1) return std::string(s);
    return out;
  }
  return std::string(s);
}

}  // namespace vorn::render::shaderx::detail

/*
 * Turns the uniform declarations of a material block into parameters and then places each of them
 * in a texture slot, an instance lane or the uniform block. Lines are gathered until a semicolon
 * completes a declaration, which is checked, annotated from its trailing comment and appended to
 * the unit. Layout works on the finished list, so it has to run after the last declaration and
 * once the domain and lighting are known. Errors become diagnostics and the work goes on, so one
 * pass can report several.
 */
#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/render/shaderx/internal.hpp"

namespace vorn::render::shaderx::detail {

namespace strs = core::strs;
using shader::Kind;

void parser::declarationLine(int file, int line, std::string_view code, std::string_view comment) {
  // The position is taken while nothing is pending, so a declaration continued on later lines is
  // reported where it began.
  if (pending_.empty()) {
    pendFile_ = file;
    pendLine_ = line;
  }
  if (pending_.size() + code.size() > MaxDeclaration) {
    diag("SHD004", pendFile_, pendLine_, "material declaration is too long");
    // Dropping the gathered text lets the next line start a fresh declaration.
    pending_.clear();
    return;
  }
  // The space keeps words of neighbouring lines apart: uniform on one line and float F; on the
  // next must not become uniformfloat.
  pending_ += ' ';
  pending_ += code;
  for (size_t semi; (semi = pending_.find(';')) != std::string::npos;) {
    const std::string decl = pending_.substr(0, semi + 1);
    // decl is a separate copy, so pending_ can be replaced before param reads it.
    pending_ = std::string(strs::TrimSpace(std::string_view(pending_).substr(semi + 1)));
    // The comment belongs to the last declaration on the line. In uniform float A; uniform float
    // B; // @range(0, 1) the text of B is still pending when A is handled, so A gets no
    // annotations and B gets the range.
    param(decl, pendFile_, pendLine_, pending_.empty() ? comment : std::string_view());
    // What remains after a semicolon came from the current line, so its position is this one.
    pendFile_ = file;
    pendLine_ = line;
  }
}

// A declaration that fails one of the checks here adds no parameter, while errors in its
// annotations still leave it in the list.
void parser::param(std::string_view decl, int file, int line, std::string_view comment) {
  if (int(u_.Params.size()) >= MaxParams) {
    diag("SHD004", file, line, fmt::format("a shader has at most {} parameters", MaxParams));
    return;
  }
  const auto ts = tokens(decl);
  // Exactly four tokens shut out the other forms: uniform float F = 1; has six and uniform float
  // F[2]; has seven.
  if (ts.size() != 4 || ts[0].text != "uniform" || !identifier(ts[1].text) || !identifier(ts[2].text) ||
      ts[3].text != ";") {
    diag("SHD001", file, line,
         "expected uniform <type> <Name>; // @annotations (no arrays, structures or initializers)");
    return;
  }
  const std::string_view type = ts[1].text;
  const std::string_view name = ts[2].text;
  Kind kind;
  if (!shader::ParseKind(type, kind)) {
    diag("SHD003", file, line,
         fmt::format("{} has type {}; parameters are float, int, bool, vec2, vec3, vec4 or sampler2D", name, type));
    return;
  }
  if (name.size() > MaxNameLen) {
    diag("SHD004", file, line, fmt::format("parameter name {} is longer than {} characters", name, MaxNameLen));
    return;
  }
  if (reserved(name)) {
    diag("SHD003", file, line, fmt::format("{} is a reserved name", name));
    return;
  }
  if (std::any_of(u_.Params.begin(), u_.Params.end(), [&](const auto& p) { return p.Name == name; })) {
    diag("SHD003", file, line, fmt::format("parameter {} is declared twice", name));
    return;
  }
  shader::Param p;
  p.Name = std::string(name);
  p.Kind = kind;
  p.File = file;
  p.Line = line;
  // annotate reads the name, kind, file and line, so these must be set first.
  annotate(p, comment);
  u_.Params.push_back(std::move(p));
}

namespace {

constexpr size_t kShaderxMaxFormer = 32;
constexpr size_t kShaderxMaxEnum = 64;

// arg is the trimmed text between the outer parentheses; it is empty both for @name and for
// @name().
struct shaderxAnnotation {
  std::string name;
  std::string arg;
};

bool shaderxNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The annotations of a comment; false when the comment is malformed.
bool shaderxAnnotations(std::string_view s, std::vector<shaderxAnnotation>& out) {
  size_t i = 0;
  // Text outside the annotations is skipped, so ordinary remarks may stand beside them as long as
  // they contain no bare @.
  while ((i = s.find('@', i)) != std::string_view::npos) {
    ++i;
    const size_t start = i;
    while (i < s.size() && shaderxNameChar(s[i])) ++i;
    if (i == start) return false;
    shaderxAnnotation a;
    a.name = std::string(s.substr(start, i - start));
    size_t j = i;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    if (j < s.size() && s[j] == '(') {
      int depth = 1;
      size_t k = j + 1;
      while (k < s.size() && depth > 0) {
        const char c = s[k];
        // Parentheses inside quotes do not count, so @doc("a) b") stays whole. An apostrophe opens
        // a quote too, which makes @doc(it's fast) malformed.
        if (c == '"' || c == '\'') {
          ++k;
          while (k < s.size() && s[k] != c) k += s[k] == '\\' ? 2 : 1;
          if (k >= s.size()) return false;
          ++k;
          continue;
        }
        if (c == '(') ++depth;
        if (c == ')') --depth;
        ++k;
      }
      if (depth != 0) return false;
      // k stands one past the closing parenthesis. For @range(0, 1) j is 6 and k is 12, so four
      // bytes from offset 7 are taken: 0, 1.
      a.arg = std::string(strs::TrimSpace(s.substr(j + 1, k - 1 - (j + 1))));
      // The search resumes behind the argument, so an @ inside it does not start another
      // annotation.
      i = k;
    }
    out.push_back(std::move(a));
  }
  return true;
}

// Up to max finite 32-bit floats separated by commas; -1 when the list fails.
int shaderxNumbers(std::string_view arg, float* out, int max) {
  if (arg.empty()) return -1;
  const auto pieces = strs::Split(arg, ",");
  // Checked before any write, so out needs room for max floats and no more. After a -1 its
  // contents may be partly written and must not be used.
  if (int(pieces.size()) > max) return -1;
  for (size_t i = 0; i < pieces.size(); ++i) {
    auto v = strs::ParseFloat32(strs::TrimSpace(pieces[i]));
    if (!v || !std::isfinite(*v)) return -1;
    out[i] = *v;
  }
  return int(pieces.size());
}

}  // namespace

// A faulty annotation is reported and the rest are still applied; a comment that cannot be split
// at all applies none of them.
void parser::annotate(shader::Param& p, std::string_view comment) {
  const int file = p.File;
  const int line = p.Line;
  std::vector<shaderxAnnotation> list;
  if (!shaderxAnnotations(comment, list)) {
    diag("SHD003", file, line, "malformed parameter annotation");
    return;
  }
  const bool sampler = p.Kind == Kind::Sampler2D;
  const int lanes = shader::Lanes(p.Kind);
  bool defaultSet = false;
  strs::StringSet used;
  for (const auto& a : list) {
    // The name is recorded before its argument is checked, so a second @default is a duplicate
    // even when the first was refused.
    if (!used.insert(a.name).second) {
      diag("SHD003", file, line, fmt::format("duplicate annotation @{}", a.name));
      continue;
    }
    const std::string& n = a.name;
    if (n == "default") {
      if (p.Kind == Kind::Int) {
        auto v = strs::ParseInt(a.arg);
        if (!v || *v < INT32_MIN || *v > INT32_MAX) {
          diag("SHD003", file, line, fmt::format("@default of {} requires an exact int32", p.Name));
          continue;
        }
        // The integer is kept next to the float because a 32-bit float is exact only up to 2^24:
        // 16777217 would become 16777216.
        p.IntDefault = int32_t(*v);
        p.Default[0] = float(*v);
        defaultSet = true;
      } else if (p.Kind == Kind::Bool) {
        if (a.arg == "true" || a.arg == "1") {
          p.Default[0] = 1;
        } else if (a.arg == "false" || a.arg == "0") {
          p.Default[0] = 0;
        } else {
          diag("SHD003", file, line, fmt::format("@default of {} requires true or false", p.Name));
          continue;
        }
        defaultSet = true;
      } else if (sampler) {
        diag("SHD003", file, line, "texture defaults are material asset references");
      } else {
        float v[4];
        const int count = shaderxNumbers(a.arg, v, 4);
        // One number fills every lane, so @default(0.5) on a vec3 gives 0.5 three times, while two
        // numbers on a vec3 are refused. A failed list returns -1, which matches neither count.
        if (count != 1 && count != lanes) {
          diag("SHD003", file, line, fmt::format("@default of {} needs 1 or {} number(s)", p.Name, lanes));
          continue;
        }
        p.Default = {};
        for (int i = 0; i < lanes; ++i) p.Default[size_t(i)] = count == 1 ? v[0] : v[i];
        defaultSet = true;
      }
    } else if (n == "range") {
      float v[4];
      // The count is tested first, so v is not compared unless both numbers were read. Equal
      // bounds are accepted.
      if (shaderxNumbers(a.arg, v, 4) != 2 || v[0] > v[1]) {
        diag("SHD003", file, line, fmt::format("@range of {} needs min and max", p.Name));
        continue;
      }
      p.Min = v[0];
      p.Max = v[1];
      p.HasRange = true;
    } else if (n == "color") {
      if (p.Kind != Kind::Vec3 && p.Kind != Kind::Vec4) {
        diag("SHD003", file, line, "@color applies to vec3 and vec4");
        continue;
      }
      p.Color = true;
    } else if (n == "enum") {
      if (p.Kind != Kind::Int) {
        diag("SHD003", file, line, "@enum applies to int");
        continue;
      }
      for (const auto& piece : strs::Split(a.arg, ",")) {
        const std::string_view e = strs::TrimSpace(piece);
        if (!identifier(e) || reserved(e) || std::find(p.Enum.begin(), p.Enum.end(), e) != p.Enum.end()) {
          diag("SHD003", file, line, fmt::format("invalid or duplicate enum name {}", strs::Quote(e)));
          continue;
        }
        if (p.Enum.size() >= kShaderxMaxEnum) {
          diag("SHD004", file, line, fmt::format("an enum has at most {} names", kShaderxMaxEnum));
          // Ends the name list only; the annotations after it are still handled.
          break;
        }
        p.Enum.emplace_back(e);
      }
    } else if (n == "former") {
      for (const auto& piece : strs::Split(a.arg, ",")) {
        // Both @former(Old) and @former("Old") work, since text without quotes comes back as
        // written.
        const std::string f = unquote(strs::TrimSpace(piece));
        if (!identifier(f) || reserved(f) || f.size() > MaxNameLen || f == p.Name ||
            std::find(p.Former.begin(), p.Former.end(), f) != p.Former.end()) {
          diag("SHD003", file, line, fmt::format("invalid former parameter name {}", strs::Quote(f)));
          continue;
        }
        if (p.Former.size() >= kShaderxMaxFormer) {
          diag("SHD004", file, line, fmt::format("a parameter has at most {} former names", kShaderxMaxFormer));
          break;
        }
        p.Former.push_back(f);
      }
    } else if (n == "doc") {
      p.Doc = unquote(a.arg);
    } else if (n == "display") {
      p.Display = unquote(a.arg);
    } else if (n == "unit") {
      p.Unit = unquote(a.arg);
    } else if (n == "hidden") {
      p.Hidden = true;
    } else if (n == "instance") {
      if (sampler) {
        diag("SHD003", file, line, "@instance applies to numeric and boolean parameters");
        continue;
      }
      p.Instance = true;
    } else if (n == "normal" || n == "emission") {
      if (!sampler || !a.arg.empty())
        diag("SHD003", file, line, fmt::format("@{} applies to sampler2D and takes no arguments", n));
      (n == "normal" ? p.Normal : p.Emission) = true;
    } else if (n == "texture") {
      if (!sampler) diag("SHD003", file, line, "@texture applies to sampler2D");
    } else {
      diag("SHD003", file, line, fmt::format("unknown annotation @{}", n));
    }
  }
  // A color without a valid @default starts as opaque white. Deciding after the loop makes the
  // order of @color and @default irrelevant.
  if (p.Color && !defaultSet) p.Default = {1, 1, 1, 1};
}

// Places parameters in declaration order, so reordering them in a shader can change slots, lanes
// and offsets.
void parser::layout() {
  if (u_.Domain != shader::Domain::Postfx) u_.Features |= shader::FeatureAffineStream;
  if ((u_.Features & shader::FeatureLighting) != 0) u_.Features |= shader::FeatureSurfaceChannels;
  if (int(u_.Params.size()) > MaxParams)
    diag("SHD004", 0, 0, fmt::format("a shader has at most {} parameters", MaxParams));

  const bool lit = (u_.Features & shader::FeatureLighting) != 0;
  bool normalSeen = false;
  bool emissionSeen = false;
  // Plain textures take slots 2 to 7, six in all; a seventh finds nextSlot at 8 and is reported.
  // Slot 1 is kept for @normal and slot 10 for @emission.
  int nextSlot = 2;
  int instances = 0;
  int lane = 0;
  int comp = 0;
  int lastLane = -1;
  std::vector<Kind> uniformKinds;
  std::vector<shader::Param*> uniforms;
  for (auto& p : u_.Params) {
    if (p.Kind == Kind::Sampler2D) {
      bool emission = p.Emission;
      if (p.Normal && p.Emission) diag("SHD004", p.File, p.Line, "a sampler cannot be both @normal and @emission");
      if (emission) {
        // Reports both a second emission sampler and one in a shader without lighting.
        if (emissionSeen || !lit)
          diag("SHD004", p.File, p.Line, "a forward2d shader may declare one @emission sampler");
        emissionSeen = true;
        p.Slot = 10;
      } else if (p.Normal) {
        if (normalSeen || !lit) diag("SHD004", p.File, p.Line, "a forward2d shader may declare one @normal sampler");
        normalSeen = true;
        p.Slot = 1;
      } else if (nextSlot > 7) {
        diag("SHD004", p.File, p.Line, fmt::format("a shader has at most {} textures besides the sprite", 6));
      } else {
        p.Slot = nextSlot++;
      }
    } else if (p.Instance) {
      // Testing for exactly 9 reports the excess once, not again for each further parameter.
      if (++instances == 9)
        diag("SHD004", p.File, p.Line, fmt::format("at most {} parameters allow instance overrides", 8));
      const int n = shader::Lanes(p.Kind);
      // A value is not split across two lanes. A vec3, a vec2 and a float go to lane 0 component
      // 0, lane 1 component 0 and lane 1 component 2; the free fourth component of lane 0 is not
      // filled later.
      if (comp + n > 4) {
        ++lane;
        comp = 0;
      }
      p.Lane = lane;
      p.Comp = comp;
      comp += n;
      lastLane = lane;
    } else {
      uniformKinds.push_back(p.Kind);
      // These pointers lead into u_.Params, so the list must not grow before the offsets are
      // written.
      uniforms.push_back(&p);
    }
  }
  // lastLane starts at -1, so a shader without instance parameters has 0 lanes.
  u_.Lanes = lastLane + 1;
  if (u_.Lanes > 4)
    diag("SHD004", 0, 0, fmt::format("@instance parameters take {} vec4 lanes, at most {} fit", u_.Lanes, 4));
  const auto l = shader::Std140(uniformKinds);
  // Kinds and pointers were appended together, so index i means the same parameter in both lists.
  for (size_t i = 0; i < uniforms.size(); ++i) uniforms[i]->Offset = l.Offsets[i];
  u_.Size = l.Size;
}

}  // namespace vorn::render::shaderx::detail

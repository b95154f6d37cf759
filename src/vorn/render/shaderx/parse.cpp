#include <algorithm>

#include <fmt/core.h>
#include <re2/re2.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/render/shaderx/internal.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::render::shaderx {

namespace strs = core::strs;
namespace errs = core::errs;
using shader::Diag;

namespace detail {

void parser::diag(std::string_view code, int file, int line, std::string msg) {
  if (int(diags.size()) >= MaxDiags) return;
  Diag d;
  d.Code = std::string(code);
  if (file >= 0 && size_t(file) < u_.Files.size()) d.File = u_.Files[size_t(file)];
  d.Line = line;
  d.Msg = std::move(msg);
  diags.push_back(std::move(d));
}

void parser::run(std::string_view source) {
  stack_.push_back(u_.Files[0]);
  readFile(0, source, 0);
  if (matOpen_) diag("SHD001", 0, 0, "#pragma material has no #pragma end");
  finish();
}

void parser::readFile(int file, std::string_view src, int depth) {
  total_ += src.size();
  if (total_ > MaxSourceBytes) {
    diag("SHD004", file, 1, fmt::format("expanded shader exceeds {} bytes", MaxSourceBytes));
    return;
  }
  u_.Dependencies.push_back(shader::Dependency{u_.Files[size_t(file)], shader::Sha256(src)});

  std::string text;
  text.reserve(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    if (src[i] == '\r' && i + 1 < src.size() && src[i + 1] == '\n') continue;
    text += src[i];
  }
  const auto raw = splitLines(text);
  bool blockOpen = false;
  const auto lex = lexicalLines(raw, blockOpen);
  const int lastLine = int(raw.size());
  if (blockOpen) diag("SHD001", file, lastLine, "unterminated block comment");

  const int fileDepth = cond_;
  for (size_t i = 0; i < raw.size(); ++i) {
    const int line = int(i) + 1;
    const std::string_view code = strs::TrimSpace(lex[i].code);
    if (!code.empty() && code[0] == '#') {
      directive(file, line, raw[i], code, depth, fileDepth);
      // The directive may have been a material declaration's neighbour; comments of
      // directive lines carry no annotations.
      continue;
    }
    if (!matOpen_) {
      for (const auto& t : tokens(lex[i].code)) {
        if (t.text == "uniform")
          diag("SHD003", file, line, "declare parameters between #pragma material and #pragma end");
        else if (t.text == "{")
          ++brace_;
        else if (t.text == "}")
          --brace_;
      }
      u_.body.push_back(srcLine{std::string(raw[i]), shader::Loc{file, line}});
      continue;
    }
    if (!code.empty()) declarationLine(file, line, code, lex[i].comment);
  }
  if (cond_ != fileDepth) {
    diag("SHD001", file, lastLine, "unterminated conditional directive");
    cond_ = fileDepth;
  }
}

namespace {

std::vector<std::string_view> shaderxWords(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f')) ++i;
    size_t start = i;
    while (i < s.size() && !(s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f')) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

constexpr std::string_view kShaderxPragmas[] = {"vorn",  "domain",   "postfx",   "blend", "lighting",
                                                "variant", "variants", "material", "end",   "pixel_coverage"};

}  // namespace

void parser::directive(int file, int line, std::string_view raw, std::string_view code, int depth,
                       int fileDepth) {
  const std::string_view rest = code.substr(1);
  const auto words = shaderxWords(rest);
  if (words.empty()) {
    diag("SHD001", file, line, "empty preprocessor directive");
    return;
  }
  const std::string_view w = words[0];
  if (w == "if" || w == "ifdef" || w == "ifndef") {
    if (matOpen_) diag("SHD003", file, line, "material declarations cannot be conditional");
    ++cond_;
  } else if (w == "elif" || w == "else") {
    if (cond_ <= fileDepth) diag("SHD001", file, line, "unmatched conditional branch");
  } else if (w == "endif") {
    if (cond_ > fileDepth)
      --cond_;
    else
      diag("SHD001", file, line, "unmatched #endif");
  } else if (w == "version" || w == "extension") {
    diag("SHD008", file, line, fmt::format("#{} is outside the portable Vorn profile", w));
    return;
  } else if (w == "pragma" && words.size() > 1 &&
             std::find(std::begin(kShaderxPragmas), std::end(kShaderxPragmas), words[1]) !=
                 std::end(kShaderxPragmas)) {
    metadata(file, line, words);
    return;
  } else if (w == "include") {
    const size_t at = rest.find("include");
    include(file, line, strs::TrimSpace(rest.substr(at + 7)), depth);
    return;
  }
  if (matOpen_) {
    diag("SHD003", file, line, "preprocessor directives cannot change material schema");
    return;
  }
  u_.body.push_back(srcLine{std::string(raw), shader::Loc{file, line}});
}

void parser::metadata(int file, int line, const std::vector<std::string_view>& words) {
  const std::string_view name = words[1];
  const std::vector<std::string_view> args(words.begin() + 2, words.end());
  if (cond_ != 0 || brace_ != 0) {
    diag("SHD003", file, line, "Vorn metadata must be unconditional and at global scope");
    return;
  }
  if (!pending_.empty()) {
    diag("SHD001", pendFile_, pendLine_, "unfinished material declaration");
    pending_.clear();
  }
  if (name == "end" && matOpen_) {
    matOpen_ = false;
    return;
  }
  if (file != 0) {
    diag("SHD002", file, line, fmt::format("#pragma {} belongs in the shader file, not in an include", name));
    return;
  }
  if (name != "variant" && name != "end") {
    if (seen_.contains(name)) {
      diag("SHD001", file, line, fmt::format("#pragma {} is declared twice", name));
      return;
    }
    seen_.insert(std::string(name));
  }
  auto joined = [&] {
    std::string s;
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) s += ' ';
      s += args[i];
    }
    return s;
  };

  if (name == "vorn") {
    if (args.size() != 2 || args[0] != "abi") {
      diag("SHD001", file, line, fmt::format("expected #pragma vorn abi {}", shader::ABI));
      return;
    }
    auto v = strs::ParseInt(args[1]);
    if (!v || *v != shader::ABI) {
      diag("SHD001", file, line,
           fmt::format("this engine reads shader ABI {}, the file asks for {}", shader::ABI, args[1]));
      return;
    }
    abi_ = true;
  } else if (name == "domain") {
    if (seen_.contains("postfx")) {
      diag("SHD001", file, line, "use exactly one domain declaration");
      return;
    }
    shader::Domain d;
    if (args.size() != 1 || !shader::ParseDomain(args[0], d)) {
      diag("SHD001", file, line,
           fmt::format("unknown domain {}: sprite, mesh2d or postfx", strs::Quote(joined())));
      return;
    }
    u_.Domain = d;
  } else if (name == "postfx") {
    if (seen_.contains("domain")) {
      diag("SHD001", file, line, "use exactly one domain declaration");
      return;
    }
    if (args.size() > 1 || (args.size() == 1 && args[0] != "display_linear" && args[0] != "scene_linear")) {
      diag("SHD001", file, line, "expected #pragma postfx [scene_linear|display_linear]");
      return;
    }
    u_.Domain = shader::Domain::Postfx;
    if (args.size() == 1 && args[0] == "scene_linear") u_.Features |= shader::FeatureSceneLinear;
  } else if (name == "blend") {
    shader::Blend b;
    if (args.size() != 1 || !shader::ParseBlend(args[0], b)) {
      diag("SHD001", file, line,
           fmt::format("unknown blend {}: premultiplied, opaque or additive", strs::Quote(joined())));
      return;
    }
    u_.Blend = b;
  } else if (name == "lighting") {
    if (args.size() != 1 || args[0] != "forward2d") {
      diag("SHD001", file, line, "expected #pragma lighting forward2d");
      return;
    }
    u_.Features |= shader::FeatureLighting;
  } else if (name == "pixel_coverage") {
    if (!args.empty()) diag("SHD001", file, line, "expected #pragma pixel_coverage");
    u_.Features |= shader::FeaturePixelCoverage;
  } else if (name == "variant") {
    for (std::string_view k : args) {
      if (!identifier(k) || reserved(k) || k.size() > MaxNameLen) {
        diag("SHD006", file, line, fmt::format("{} is not a valid variant keyword", strs::Quote(k)));
      } else if (std::find(u_.Keywords.begin(), u_.Keywords.end(), k) != u_.Keywords.end()) {
        diag("SHD006", file, line, fmt::format("variant keyword {} is declared twice", k));
      } else if (int(u_.Keywords.size()) >= MaxKeywords) {
        diag("SHD006", file, line, fmt::format("a shader has at most {} variant keywords", MaxKeywords));
      } else {
        u_.Keywords.emplace_back(k);
      }
    }
  } else if (name == "variants") {
    hasVariants_ = true;
    variants_.clear();
    for (auto a : args) variants_ += a;
    variantsFile_ = file;
    variantsLine_ = line;
  } else if (name == "material") {
    matOpen_ = true;
  } else if (name == "end") {
    diag("SHD001", file, line, "#pragma end without #pragma material");
  }
}

void parser::include(int file, int line, std::string_view rest, int depth) {
  if (matOpen_) {
    diag("SHD003", file, line, "includes cannot declare material fields");
    return;
  }
  if (brace_ != 0) {
    diag("SHD002", file, line, "includes belong at global scope");
    return;
  }
  static const RE2 re(R"re(^#\s*include\s+"([^"]+)"$)re");
  const std::string rebuilt = "#include " + std::string(rest);
  std::string path;
  if (!RE2::FullMatch(rebuilt, re, &path)) {
    diag("SHD002", file, line, "expected #include \"path\"");
    return;
  }
  if (!resolve_) {
    diag("SHD002", file, line, "includes are not available here");
    return;
  }
  if (depth + 1 > MaxIncludeDepth) {
    diag("SHD002", file, line, fmt::format("includes nest deeper than {}", MaxIncludeDepth));
    return;
  }
  auto got = resolve_(u_.Files[size_t(file)], path);
  if (!got) {
    diag("SHD002", file, line, fmt::format("cannot include {}: {}", path, got.error().Text()));
    return;
  }
  const std::string& resolved = got->Path;
  if (std::find(stack_.begin(), stack_.end(), resolved) != stack_.end()) {
    std::string chain;
    for (const auto& s : stack_) chain += s + " → ";
    chain += resolved;
    diag("SHD005", file, line, "include cycle: " + chain);
    return;
  }
  if (std::find(u_.Files.begin(), u_.Files.end(), resolved) != u_.Files.end()) {
    const shader::Hash h = shader::Sha256(got->Bytes);
    for (const auto& d : u_.Dependencies) {
      if (d.Path == resolved && d.Hash != h) {
        diag("SHD002", file, line, "source changed while resolving includes; retry import");
        return;
      }
    }
    return;  // each file is read once
  }
  if (int(u_.Files.size()) >= MaxFiles) {
    diag("SHD004", file, line, fmt::format("a shader has at most {} source files", MaxFiles));
    return;
  }
  u_.Files.push_back(resolved);
  stack_.push_back(resolved);
  readFile(int(u_.Files.size()) - 1, got->Bytes, depth + 1);
  stack_.pop_back();
}

void parser::combos() {
  u_.Combos.assign(1, 0u);
  auto bit = [&](std::string_view k) -> int {
    auto it = std::find(u_.Keywords.begin(), u_.Keywords.end(), k);
    return it == u_.Keywords.end() ? -1 : int(it - u_.Keywords.begin());
  };
  if (hasVariants_) {
    std::vector<std::string> combos;
    std::string cur;
    for (char c : variants_) {
      if (c == ',' || c == '|') {
        if (!cur.empty()) combos.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) combos.push_back(cur);
    for (const auto& combo : combos) {
      uint32_t mask = 0;
      bool ok = true;
      for (const auto& k : strs::Split(combo, "+")) {
        const int b = bit(k);
        if (b < 0) {
          diag("SHD006", variantsFile_, variantsLine_,
               fmt::format("#pragma variants names {}, which no #pragma variant declares", k));
          ok = false;
          break;
        }
        mask |= 1u << b;
      }
      if (ok && std::find(u_.Combos.begin(), u_.Combos.end(), mask) == u_.Combos.end()) u_.Combos.push_back(mask);
    }
    if (int(u_.Combos.size()) > MaxCombos) {
      diag("SHD006", variantsFile_, variantsLine_,
           fmt::format("the shader lists {} variants, at most {}", u_.Combos.size(), MaxCombos));
      u_.Combos.resize(MaxCombos);
    }
    return;
  }
  const size_t n = u_.Keywords.size();
  const uint64_t count = uint64_t(1) << n;
  if (count > uint64_t(MaxCombos)) {
    diag("SHD006", 0, 0,
         fmt::format("{} variant keywords make {} variants; list the ones in use with #pragma variants", n, count));
    return;
  }
  for (uint32_t m = 1; m < count; ++m) u_.Combos.push_back(m);
}

void parser::finish() {
  if (!abi_)
    diag("SHD001", 0, 1, fmt::format("the shader must start with #pragma vorn abi {}", shader::ABI));

  std::string joined;
  for (size_t i = 0; i < u_.body.size(); ++i) {
    if (i) joined += '\n';
    joined += u_.body[i].text;
  }
  if (!entryRange(joined, "fragment").found) diag("SHD001", 0, 0, "the shader has no void fragment()");
  u_.Vertex = entryRange(joined, "vertex").found;

  if ((u_.Features & shader::FeaturePixelCoverage) != 0 &&
      (u_.Domain != shader::Domain::Sprite || u_.Vertex || (u_.Features & shader::FeatureLighting) != 0))
    diag("SHD007", 0, 0, "pixel coverage needs an unlit sprite shader without a vertex override");

  if (u_.Domain == shader::Domain::Postfx) {
    if (u_.Vertex || (u_.Features & ~shader::FeatureSceneLinear) != 0 || seen_.contains("blend"))
      diag("SHD007", 0, 0,
           "postfx supplies the full-screen vertex, blend and output stages; surface lighting is unavailable");
    for (const auto& p : u_.Params) {
      if (p.Instance || (p.Kind == shader::Kind::Sampler2D && (p.Normal || p.Emission)) || p.Name == "MainTex")
        diag("SHD007", p.File, p.Line, "invalid surface binding or reserved MainTex in postfx");
    }
  }

  for (const auto& p : u_.Params) {
    if (std::find(u_.Keywords.begin(), u_.Keywords.end(), p.Name) != u_.Keywords.end())
      diag("SHD003", p.File, p.Line, fmt::format("{} is both a parameter and a variant keyword", p.Name));
  }

  strs::StringMap<std::string> formerOwner;
  for (const auto& p : u_.Params) {
    for (const auto& f : p.Former) {
      auto named = std::find_if(u_.Params.begin(), u_.Params.end(), [&](const auto& q) { return q.Name == f; });
      if (named != u_.Params.end()) {
        diag("SHD003", p.File, p.Line, fmt::format("former name {} conflicts with parameter {}", f, named->Name));
      } else if (auto it = formerOwner.find(f); it != formerOwner.end()) {
        diag("SHD003", p.File, p.Line, fmt::format("former name {} conflicts with parameter {}", f, it->second));
      } else {
        formerOwner.emplace(f, p.Name);
      }
    }
  }

  if (!pending_.empty()) diag("SHD001", pendFile_, pendLine_, "unfinished material declaration");
  if (brace_ != 0) diag("SHD001", 0, 0, "unbalanced shader scopes");

  combos();
  layout();

  const std::string code = codeOf(joined);
  for (const auto& t : tokens(code)) {
    if (!unsupportedToken(t.text)) continue;
    const auto& loc = u_.body[size_t(t.line - 1)].loc;
    diag("SHD008", loc.File, loc.Line,
         fmt::format("{} is outside the portable GLSL 330 / ESSL 300 profile", t.text));
  }
}

}  // namespace detail

shader::Descriptor Unit::Descriptor() const {
  shader::Descriptor d;
  d.Features = Features;
  d.Domain = Domain;
  d.Blend = Blend;
  d.Keywords = Keywords;
  d.Combos = Combos;
  d.Params = Params;
  d.Size = Size;
  d.Lanes = Lanes;
  d.Vertex = Vertex;
  d.Files = Files;
  d.Dependencies = Dependencies;
  return d;
}

int Unit::Variant(uint32_t mask) const {
  for (size_t i = 0; i < Combos.size(); ++i)
    if (Combos[i] == mask) return int(i);
  return -1;
}

Parsed ParseWithIncludes(std::string_view source, std::string_view path, Resolver resolver) {
  Parsed out;
  out.unit.Files.emplace_back(path);
  detail::parser p(out.unit, std::move(resolver));
  p.run(source);
  out.diags = std::move(p.diags);
  return out;
}

Parsed Parse(std::string_view source, std::string_view path, Includer includer) {
  Resolver r;
  if (includer) {
    r = [inc = std::move(includer)](std::string_view, std::string_view p) { return inc(p); };
  }
  return ParseWithIncludes(source, path, std::move(r));
}

std::vector<Diag> MapLog(std::string_view log, std::span<const shader::Loc> lineMap,
                         std::span<const std::string> files) {
  return shader::MapLog(log, lineMap, files, "SHD001");
}

Resolver RootResolver(vfs::FS& fs, std::string engineRoot, std::string projectRoot) {
  return [&fs, engineRoot = std::move(engineRoot), projectRoot = std::move(projectRoot)](
             std::string_view, std::string_view path) -> errs::Result<Included> {
    auto outside = [&] {
      return errs::New("shader.include_outside", "include path must stay inside the shader's include roots",
                       errs::F("path", std::string(path)));
    };
    if (path.empty() || path.front() == '/' || path.find("://") != std::string_view::npos ||
        path.find(':') != std::string_view::npos || path.find('\\') != std::string_view::npos)
      return std::unexpected(outside());
    for (const auto& part : strs::Split(path, "/"))
      if (part == "..") return std::unexpected(outside());
    std::string full;
    if (path.starts_with("engine/"))
      full = engineRoot + "/" + strs::Clean(path.substr(7));
    else
      full = projectRoot + "/" + strs::Clean(path);
    auto bytes = fs.ReadFile(full);
    if (!bytes) return std::unexpected(bytes.error());
    return Included{full, std::string(bytes->begin(), bytes->end())};
  };
}

}  // namespace vorn::render::shaderx

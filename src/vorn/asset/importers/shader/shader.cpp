/*
 * Turns shader sources into stored artifacts. A source is parsed together with its includes, each
 * variant is written out as GLSL for two backends and run through an outside validator, and the
 * parsed unit is then encoded. CacheSalt parses the same way but hashes the includes, the
 * validator's state and the settings. Both paths record their diagnostics by shader path under one
 * mutex, with a revision that tells readers when the list has changed.
 */
#include "vorn/asset/importers/shader/shader.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "vorn/core/proc/proc.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/render/shader/shader.hpp"
#include "vorn/render/shaderx/shaderx.hpp"

namespace vorn::asset::importers::shader {

namespace errs = vorn::core::errs;
namespace pl = vorn::asset::pipeline;
namespace rs = vorn::render::shader;
namespace sx = vorn::render::shaderx;
namespace strs = vorn::core::strs;
namespace proc = vorn::core::proc;
using errs::F;

std::shared_ptr<Importer> New() { return std::make_shared<Importer>(); }
std::shared_ptr<Include> NewInclude() { return std::make_shared<Include>(); }

// The variable is read once, here. Only the exact text "1" turns the requirement on; unset, empty
// or "true" leaves it off.
Importer::Importer() {
  const char* req = std::getenv("VORN_REQUIRE_GLSLANG");
  Require = req != nullptr && std::string_view(req) == "1";
}

// The text is stored unparsed, so a mistake in an include shows up when a shader that uses it is
// imported.
errs::Result<std::shared_ptr<pl::Result>> Include::Import(const pl::ImportContext& ctx) {
  auto res = std::make_shared<pl::Result>();
  res->Kind = "shaderinclude";
  res->Artifacts.push_back(pl::Produced{.Kind = "shaderinclude", .Name = "", .Data = ctx.Source});
  return res;
}

namespace shader_detail {

// A backslash, a NUL byte or a colon marks the path, which covers drive letters and URL schemes.
// Owners in the engine namespace hold a colon themselves, so for them only the part after the
// prefix is tested.
bool osLike(std::string_view s) {
  return s.find('\\') != std::string_view::npos || s.find('\0') != std::string_view::npos ||
         s.find(':') != std::string_view::npos;
}

constexpr std::string_view kMissing = "glslangValidator is required here: install the pinned reference validator";
constexpr std::string_view kDisabledRequired = "shader reference validation is required but external tools are disabled";

struct parsed {
  sx::Parsed p;
  std::vector<core::ids::AssetID> deps;
};

// The resolver fills the dependency list while the parser runs, in order of first use and without
// duplicates.
parsed parse(const pl::ImportContext& ctx) {
  parsed out;
  auto resolver = [&ctx, &out](std::string_view from, std::string_view include) -> errs::Result<sx::Included> {
    auto path = IncludePath(from, include);
    if (!path) return std::unexpected(path.error());
    // Without a Read callback an include is an error. Without Lookup, or for a path it does not
    // know, the text is still used and just no dependency is noted.
    if (!ctx.Read) return std::unexpected(errs::Plain("includes cannot be read here"));
    auto bytes = ctx.Read(*path);
    if (!bytes) return std::unexpected(bytes.error());
    if (ctx.Lookup)
      if (auto [id, ok] = ctx.Lookup(*path); ok && std::find(out.deps.begin(), out.deps.end(), id) == out.deps.end())
        out.deps.push_back(id);
    return sx::Included{*path, std::string(bytes->begin(), bytes->end())};
  };
  const std::string_view src(reinterpret_cast<const char*>(ctx.Source.data()), ctx.Source.size());
  out.p = sx::ParseWithIncludes(src, ctx.Path, resolver);
  return out;
}

rs::Diag diag(std::string file, std::string msg) {
  return rs::Diag{.Code = "SHD001", .File = std::move(file), .Line = 0, .Msg = std::move(msg), .Backend = "",
                  .Stage = "", .Variant = 0, .AssetID = "", .RawLog = ""};
}

// The list must not be empty, because its first entry supplies the message, code, file and line.
// The "diagnostics" field joins the texts of all entries with newlines.
errs::Error report(std::string_view path, const std::vector<rs::Diag>& ds) {
  std::string all;
  for (const auto& d : ds) {
    if (!all.empty()) all += '\n';
    all += d.Error();
  }
  return errs::New("asset.import_failed", ds.front().Msg, F("path", path), F("code", ds.front().Code),
                   F("file", ds.front().File), F("line", int64_t(ds.front().Line)), F("diagnostics", all));
}

std::string combined(const proc::Output& r) { return r.Out + r.Err; }

// The validator run with the arguments.
proc::Output runValidator(const std::string& prog, std::vector<std::string> args, std::chrono::milliseconds limit,
                          int64_t max) {
  proc::Spec spec;
  spec.Program = prog;
  spec.Args = std::move(args);
  return proc::Run(std::move(spec), {}, limit, size_t(max));
}

// A temporary folder removed with its files when it goes.
struct tempDir {
  std::string path;
  ~tempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor. An empty
    // path means no folder was made, and nothing is removed.
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  // The stream is tested after closing, since buffered bytes may fail only when they are flushed.
  // The mode is set explicitly so that it does not depend on the umask.
  return bool(f) && ::chmod(path.c_str(), 0644) == 0;
}

}  // namespace shader_detail

namespace shd = shader_detail;

errs::Result<std::string> IncludePath(std::string_view owner, std::string_view include) {
  if (shd::osLike(include) || include.starts_with('/') || strs::Ext(include) != ".glsl")
    return std::unexpected(errs::Plain("an include is a .glsl resource path, not an OS path or URL"));
  if (include.starts_with("./") || include.starts_with("../")) {
    const std::string_view ns = owner.starts_with("engine://shaders/") ? "engine://shaders/" : "assets/";
    const std::string_view rest = owner.starts_with(ns) ? owner.substr(ns.size()) : std::string_view{};
    if (!owner.starts_with(ns) || rest.empty() || rest.starts_with('/') || strs::Clean(rest) != rest || shd::osLike(rest))
      return std::unexpected(errs::Plain("relative include owner " + strs::Quote(owner) +
                                         " is outside the assets or engine shader namespace"));
    // Cleaning comes after joining, so that climbing shows at the front: from fx/a.vnshader,
    // "../../c.glsl" becomes "../c.glsl" and is refused below.
    const std::string joined = strs::Clean(strs::Dir(rest) + "/" + std::string(include));
    if (joined == "." || joined == ".." || joined.starts_with("../") || joined.starts_with('/'))
      return std::unexpected(errs::Plain("relative include " + strs::Quote(include) + " leaves the " + std::string(ns) +
                                         " namespace"));
    return std::string(ns) + joined;
  }
  // Paths that are not in clean form, such as "a//b.glsl", are refused rather than tidied up.
  if (strs::Clean(include) != include || include.starts_with("../"))
    return std::unexpected(errs::Plain("an include is a relative .glsl path that does not leave its root"));
  if (include.starts_with("engine/")) return "engine://shaders/include/" + std::string(include.substr(7));
  return "assets/shaders/include/" + std::string(include);
}

// An empty list clears the path's entry. The revision stays put when there was nothing to clear,
// but a non-empty list raises it even if it equals the old one.
void Importer::record(const std::string& path, std::vector<rs::Diag> list) {
  std::lock_guard g(mu_);
  auto it = diags_.find(path);
  if (list.empty()) {
    if (it == diags_.end()) return;
    diags_.erase(it);
  } else {
    diags_[path] = std::move(list);
  }
  ++rev_;
}

// List and revision are copied under one lock, so the number belongs to exactly this list.
std::pair<std::vector<rs::Diag>, uint64_t> Importer::Diags() const {
  std::lock_guard g(mu_);
  std::vector<rs::Diag> out;
  for (const auto& [path, list] : diags_) out.insert(out.end(), list.begin(), list.end());
  return {std::move(out), rev_};
}

// Locking happens inside Diags, so this must not be called with the mutex held. The range loop
// keeps the returned pair alive while it runs.
std::vector<ShaderDiagnostic> Importer::Diagnostics() const {
  std::vector<ShaderDiagnostic> out;
  for (const auto& d : Diags().first) out.push_back(ShaderDiagnostic{.Code = d.Code, .File = d.File, .Msg = d.Msg, .Line = d.Line});
  return out;
}

uint64_t Importer::Revision() const {
  std::lock_guard g(mu_);
  return rev_;
}

// Hashes what can change the result besides the shader's own text, so a different include or
// validator gives a different salt. A source that does not parse has no salt; its diagnostics are
// recorded and returned as the error.
errs::Result<pl::Bytes> Importer::CacheSalt(const pl::ImportContext& ctx) {
  auto parsed = shd::parse(ctx);
  if (!parsed.p.diags.empty()) {
    for (auto& d : parsed.p.diags) d.AssetID = ctx.ID.String();
    auto err = shd::report(ctx.Path, parsed.p.diags);
    record(ctx.Path, std::move(parsed.p.diags));
    return std::unexpected(err);
  }
  core::digest::Sha256 h;
  h.Write(std::string_view("vorn-shader;glsl330;essl300;"));
  for (uint32_t n : {3u, 1u, 8u}) {
    // Bytes are written lowest first whatever the host's order, so 3 becomes 3, 0, 0, 0.
    const uint8_t le[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    h.Write(le, 4);
  }
  for (const auto& dep : parsed.p.unit.Dependencies) {
    h.Write(dep.Path);
    // The zero byte separates the path from the hash that follows. The length is passed because a
    // plain string would end before that byte.
    h.Write("\0", 1);
    h.Write(dep.Hash.data(), dep.Hash.size());
  }
  if (Require) h.Write(std::string_view("required"));
  if (disableExternal_) {
    if (Require) return std::unexpected(errs::Plain(std::string(shd::kDisabledRequired)));
    h.Write(std::string_view("external-tools-disabled"));
  } else if (auto prog = proc::LookPath(Validator); !prog) {
    // A missing validator has its own mark, so installing one later changes the salt.
    h.Write(std::string_view("unavailable"));
    if (Require) {
      auto d = shd::diag(ctx.Path, std::string(shd::kMissing));
      d.AssetID = ctx.ID.String();
      auto err = shd::report(ctx.Path, {d});
      record(ctx.Path, {d});
      return std::unexpected(err);
    }
  } else {
    // The version output becomes part of the salt. A failed query is an error even when validation
    // is not required.
    auto run = shd::runValidator(*prog, {"--version"}, VersionLimit, MaxOutput);
    const std::string out = shd::combined(run);
    if (run.Failure)
      return std::unexpected(errs::Plain("shader validator version: " + run.Failure.Text() + ": " + out));
    h.Write(out);
  }
  auto sum = h.Sum();
  return pl::Bytes(sum.begin(), sum.end());
}

// No diagnostics with passed still false means that validation was skipped, not that it succeeded.
struct Importer::validated {
  std::vector<rs::Diag> diags;
  bool passed = false;
};

// The pointer must refer to an sx::Unit, a type the header does not declare. It is used only
// during the call.
Importer::validated Importer::validate(const pl::ImportContext& ctx, const void* unitPtr) {
  const auto& unit = *static_cast<const sx::Unit*>(unitPtr);
  validated out;
  if (disableExternal_) {
    if (Require) {
      out.diags.push_back(shd::diag(ctx.Path, std::string(shd::kDisabledRequired)));
    } else if (ctx.Log) {
      ctx.Log->Warn("external shader validation is disabled; shader schema checked, reference and GPU linking are unverified",
                    F("path", ctx.Path));
    }
    return out;
  }
  auto prog = proc::LookPath(Validator);
  if (!prog) {
    if (Require)
      out.diags.push_back(shd::diag(ctx.Path, std::string(shd::kMissing)));
    else if (ctx.Log)
      ctx.Log->Warn("glslangValidator is not installed; shader schema checked, reference and GPU linking are unverified",
                    F("path", ctx.Path));
    return out;
  }
  // Declared ahead of the folder's creation, so every return below removes the folder and the
  // files in it.
  shd::tempDir dir;
  {
    // mkdtemp replaces the trailing X characters in place, so it needs a writable string, which
    // afterwards holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-shader-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      out.diags.push_back(shd::diag(ctx.Path, std::string("cannot make a temporary folder: ") + std::strerror(errno)));
      return out;
    }
    dir.path = pattern;
  }
  static constexpr const char* kBackends[] = {"GLSL330", "ESSL300"};
  for (size_t i = 0; i < unit.Combos.size(); ++i) {
    const uint32_t combo = unit.Combos[i];
    // The index j picks the source form and the backend name, so the order of kBackends must match
    // it. Two variants mean four runs and eight files, the last pair being v1_1.vert and
    // v1_1.frag.
    for (int j = 0; j < 2; ++j) {
      const rs::StageSource vert = unit.Stage(false, j == 1, combo);
      const rs::StageSource frag = unit.Stage(true, j == 1, combo);
      const std::string base = dir.path + "/v" + std::to_string(i) + "_" + std::to_string(j);
      const std::string vp = base + ".vert", fp = base + ".frag";
      for (const auto& [path, text] : {std::pair{vp, &vert.Text}, std::pair{fp, &frag.Text}})
        if (!shd::writeFile(path, *text)) {
          out.diags.push_back(shd::diag(ctx.Path, "cannot write " + path + ": " + std::strerror(errno)));
          return out;
        }
      // The file endings tell the validator each stage, and -l links the pair, so mismatches
      // between the stages are caught too.
      auto run = shd::runValidator(*prog, {"-l", vp, fp}, RunLimit, MaxOutput);
      if (!run.Failure) continue;
      const std::string log = shd::combined(run);
      size_t found = 0;
      for (const auto& [path, src, stage] :
           {std::tuple{&vp, &vert, "vertex"}, std::tuple{&fp, &frag, "fragment"}}) {
        std::string lines;
        // Each stage has its own line map, so only log lines naming its file are mapped with it.
        // Lines that name neither file are left to the fallback below.
        const std::string needle = *path + ":";
        for (std::string_view rest = log; !rest.empty();) {
          const size_t nl = rest.find('\n');
          const std::string_view line = rest.substr(0, nl);
          if (line.find(needle) != std::string_view::npos) (lines += line) += '\n';
          rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        }
        for (auto& d : rs::MapLog(lines, src->Map, unit.Files, "SHD001")) {
          d.Backend = kBackends[j];
          d.Stage = stage;
          d.Variant = combo;
          d.RawLog = log;
          out.diags.push_back(std::move(d));
          ++found;
        }
      }
      // A failed run must leave at least one diagnostic, or the shader would count as passed. When
      // no line could be mapped, the whole log becomes the message, or the failure's text if
      // nothing was printed.
      if (found == 0) {
        std::string msg(strs::TrimSpace(log));
        if (msg.empty()) msg = run.Failure.Text();
        auto d = shd::diag(ctx.Path, std::move(msg));
        d.Backend = kBackends[j];
        d.Variant = combo;
        d.RawLog = log;
        out.diags.push_back(std::move(d));
      }
    }
  }
  // Reached only after every variant ran for both backends; the early returns leave passed false.
  out.passed = out.diags.empty();
  return out;
}

// The validator runs only on a source that parsed without diagnostics.
errs::Result<std::shared_ptr<pl::Result>> Importer::Import(const pl::ImportContext& ctx) {
  auto parsed = shd::parse(ctx);
  std::vector<rs::Diag> diags = std::move(parsed.p.diags);
  bool passed = false;
  if (diags.empty()) {
    auto v = validate(ctx, &parsed.p.unit);
    diags = std::move(v.diags);
    passed = v.passed;
  }
  for (auto& d : diags) d.AssetID = ctx.ID.String();
  // Recorded before the check for errors and even when empty, since an empty list clears the
  // problems of an earlier import.
  record(ctx.Path, diags);
  if (!diags.empty()) return std::unexpected(shd::report(ctx.Path, diags));
  ShaderArtifact art = BuildShader(parsed.p.unit);
  // The reference mark is added to the flags already set, and only after a real run; a skipped
  // validation still yields an artifact, without the mark.
  if (passed) art.Validation |= ValidationReference;
  auto res = std::make_shared<pl::Result>();
  res->Kind = "shader";
  res->Deps = std::move(parsed.deps);
  res->Artifacts.push_back(pl::Produced{.Kind = "shader", .Name = "", .Data = EncodeShader(art)});
  return res;
}

}  // namespace vorn::asset::importers::shader

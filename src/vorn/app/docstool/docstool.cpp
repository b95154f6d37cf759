/*
 * Turns the assembled engine, and a project's scripts when there is one, into a documentation
 * registry, then exports, checks or reports on it. Gather collects bindings, schema and script
 * symbols, and build makes a registry of them with icons, localized text and a native code check;
 * a Runtime, when passed, adds reproduced diagnostics and compiled try code. C++ blocks are tested
 * two ways: NativeParser runs a syntax pass, while NativeProblems builds whole files against a
 * made SDK. Tool drives this from the command line: it parses flags, builds the registry, runs the
 * command and returns 0, 1 or 2.
 */
#include "vorn/app/docstool/docstool.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/app/docicons/docicons.hpp"
#include "vorn/app/docstool/proc.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/app/playground/playground.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/app/scripts/scripts.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/diag/diag.hpp"
#include "vorn/script/diag/help.hpp"
#include "vorn/script/langsvc/langsvc.hpp"
#include "vorn/script/workspace/workspace.hpp"

namespace vorn::app::docstool {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace fs = std::filesystem;
namespace mf = vorn::script::bind::manifest;
namespace sdiag = vorn::script::diag;

// ---- the registry build -------------------------------------------------------------------

std::function<void(std::string_view, docs::DiagInfo&)> diagnoser(Runtime* runtime) {
  // The callback fills info in place. With no runtime, a failed reproduction or a result without a
  // code, it returns early and info keeps what the caller put there.
  return [runtime](std::string_view code, docs::DiagInfo& info) {
    if (runtime == nullptr) return;
    auto r = runtime->Reproduce(code);
    if (!r || r->Code.empty()) return;
    info.Severity = r->Severity;
    info.At = r->File;
    info.Message = r->Message;
    info.Line = r->Line;
    info.Col = r->Col;
    info.EndLine = r->EndLine;
    info.EndCol = r->EndCol;
  };
}

void localize(docs::Registry& reg, const i18n::Bundle& bundle) { docs::LocalizeCatalogues(reg, bundle); }

// Works in dependency order: the engine assembly gives types, bindings and modules, the manifest
// is described from those, and the documentation sources are made from all of them. The first step
// that fails ends the call with its error, so a caller never gets half-filled inputs.
errs::Result<Inputs> Gather(const project::Project* p, Modules extra, Runtime* runtime) {
  Inputs in;
  auto e = assembly::builtin::Assemble(
      {.Run = assembly::Options{.Seed = 1, .Testing = true}, .Extra = assembly::ModuleList(extra.begin(), extra.end())});
  if (!e) return std::unexpected(e.error());
  in.Types = e->Types;
  in.Bindings = e->Bindings;
  in.Modules = e->Modules;
  schema::Registry& schemaReg = *in.Types->Schema();
  auto described = scripts::Manifest(*in.Bindings, schemaReg);
  if (!described) return std::unexpected(described.error());
  in.Described = *described;

  // The sources are made from raw pointers to objects that in also holds, which is why those were
  // stored in it first.
  in.Src = docs::SourcesOf(in.Described.get(), &schemaReg, in.Modules.get());
  // Both callbacks capture the runtime as a raw pointer and must not be called once it is gone.
  // ExportRegistry and SiteExport own theirs just until they return. Without a runtime the two
  // callbacks stay unset.
  if (runtime != nullptr) {
    in.Src.Diagnose = diagnoser(runtime);
    in.Src.CompileTry = [runtime](std::string_view s) { return runtime->TryCode(s); };
  }
  // Without a project there is no workspace, no script symbols and no project name; the registry
  // then describes the engine and the extra modules alone.
  if (p != nullptr) {
    auto ws = script::workspace::Open(script::workspace::Config{.Root = p->Root,
                                                                .FS = nullptr,
                                                                .Module = p->Module,
                                                                .Scripts = "scripts",
                                                                .Bindings = &in.Bindings->Table(),
                                                                .Docs = in.Described,
                                                                .Debug = false,
                                                                .Tests = false});
    if (!ws) return std::unexpected(ws.error());
    in.Workspace = *ws;
    auto svc = script::langsvc::Service::New(in.Workspace, nullptr);
    for (auto& d : svc->ScriptDocs(svc->Refresh()))
      in.Src.Scripts.push_back(docs::ScriptSymbol{std::move(d.Package), std::move(d.Container), std::move(d.Name),
                                                  std::move(d.Kind), std::move(d.Signature), std::move(d.Doc),
                                                  std::move(d.Path), d.Line});
    in.Src.Project = p->Name;
  }
  return in;
}

// The steps build on each other: the registry is assembled, then localized, then its keywords are
// read into the manifest, and the workspace gets that manifest last, when it is complete.
errs::Result<Built> build(const project::Project* p, Modules extra, Runtime* runtime) {
  auto in = Gather(p, extra, runtime);
  if (!in) return std::unexpected(in.error());
  Built out;
  out.Workspace = in->Workspace;
  out.Registry = std::make_shared<docs::Registry>(docs::Assemble(in->Src));
  auto [tasks, refs] = docicons::Builtin();
  out.Registry->SetNavigationIcons(std::move(tasks), std::move(refs));
  localize(*out.Registry, i18n::Default());
  // A copy, so the keywords added below go into this manifest and leave the one Gather described
  // as it was.
  out.Manifest = std::make_shared<mf::Manifest>(*in->Described);
  for (auto& [k, v] : out.Registry->Keywords()) out.Manifest->Keywords[k] = std::move(v);
  // Gather opened the workspace with the plain described manifest; this replaces it with the copy
  // that also has the keywords. There is no workspace when no project was given.
  if (out.Workspace) out.Workspace->SetDocs(out.Manifest);
  // NativeParser gives an empty check on a machine without a compiler or the engine sources, so
  // building a registry does not depend on having either.
  out.Registry->SetNativeCheck(NativeParser());
  return out;
}

// Passes no runtime, so no playground is started; ExportRegistry is the counterpart that starts
// one and passes it to build.
errs::Result<std::shared_ptr<docs::Registry>> Registry(const project::Project* p, Modules extra) {
  auto b = build(p, extra, nullptr);
  if (!b) return std::unexpected(b.error());
  return b->Registry;
}

namespace {

// The docs runtime over the playground.
class dtPlayground final : public Runtime {
 public:
  explicit dtPlayground(std::unique_ptr<playground::Playground> p) : p_(std::move(p)) {}
  errs::Result<Reproduced> Reproduce(std::string_view code) override {
    playground::Diagnostic d;
    // The playground fills d through a reference, so d is read only after the call has succeeded.
    if (auto ok = p_->Reproduce(code, d); !ok) return std::unexpected(ok.error());
    return Reproduced{.Code = d.Code, .Severity = d.Severity, .File = d.File, .Message = d.Message, .Line = d.Line,
                      .Col = d.Col, .EndLine = d.EndLine, .EndCol = d.EndCol};
  }
  errs::Result<std::string> TryCode(std::string_view source) override { return p_->TryCode(source); }

 private:
  std::unique_ptr<playground::Playground> p_;
};

}  // namespace

errs::Result<std::unique_ptr<Runtime>> NewRuntime() {
  auto p = playground::New();
  if (!p) return std::unexpected(errs::Plain("cannot start the docs runtime", p.error()));
  return std::unique_ptr<Runtime>(new dtPlayground(std::move(*p)));
}

// The runtime is a local that outlives the build call and is destroyed on return, while the
// registry goes to the caller.
errs::Result<std::shared_ptr<docs::Registry>> ExportRegistry(const project::Project* p, Modules extra) {
  auto rt = NewRuntime();
  if (!rt) return std::unexpected(rt.error());
  auto b = build(p, extra, rt->get());
  if (!b) return std::unexpected(b.error());
  return b->Registry;
}

// Compiles the "vns" snippets not yet marked as runnable and sets Run to whether that worked. A
// compile error is not reported; the snippet just stays unmarked. It edits the export document, so
// the registry it came from does not change.
void markRunnable(docs::Export& doc, Runtime& rt) {
  for (auto& e : doc.Entries)
    for (auto& sn : e.Snippets)
      if (sn.Lang == "vns" && !sn.Run) sn.Run = rt.TryCode(sn.Code).has_value();
}

errs::Result<docs::Export> SiteExport(const project::Project* p, Modules extra, std::string_view title) {
  auto rt = NewRuntime();
  if (!rt) return std::unexpected(rt.error());
  auto b = build(p, extra, rt->get());
  if (!b) return std::unexpected(b.error());
  docs::Export doc = b->Registry->Export(title, false);
  // Needs the runtime a second time, after build, so rt has to live until the end of the function.
  markRunnable(doc, **rt);
  return doc;
}

// ---- native code blocks -------------------------------------------------------------------

namespace {

// The compiler's first error, with the line counted in the block.
std::string dtFirstError(const std::string& output, const std::string& file, int64_t before) {
  for (auto line : strs::Split(output, "\n")) {
    if (line.find("error:") == std::string::npos) continue;
    std::string_view rest = line;
    if (rest.starts_with(file)) rest.remove_prefix(file.size());
    if (rest.starts_with(":")) {
      rest.remove_prefix(1);
      size_t colon = rest.find(':');
      auto n = strs::ParseInt(rest.substr(0, colon));
      if (n && colon != std::string_view::npos) {
        rest.remove_prefix(colon + 1);
        // The column is dropped only when the text up to the next colon is a number, so a message
        // without a column keeps its first words.
        if (size_t c2 = rest.find(':'); c2 != std::string_view::npos && strs::ParseInt(rest.substr(0, c2)))
          rest.remove_prefix(c2 + 1);
        const std::string_view what = strs::TrimSpace(rest);
        return "line " + std::to_string(std::max<int64_t>(1, *n - before)) + ": " +
               std::string(what.starts_with("error: ") ? what.substr(7) : what);
      }
    }
    // An error line that does not start with the file and a line number, such as one from a header
    // or the linker, is given whole, because its line number would not refer to the block.
    return std::string(strs::TrimSpace(line));
  }
  return "the compiler failed without an error line";
}

}  // namespace

// Prefers g++ and falls back to c++. The result is null when no compiler, engine root or SDK
// header is found, so callers must expect an empty function. The check it returns answers with an
// empty string for a block that parses.
docs::NativeCheck NativeParser() {
  std::string cxx = core::proc::LookPath("g++").value_or("");
  if (cxx.empty()) cxx = core::proc::LookPath("c++").value_or("");
  if (cxx.empty()) return nullptr;
  auto root = app::projects::EngineRoot("");
  if (!root) return nullptr;
  const std::string include = strs::Join({*root, "src"});
  std::error_code ec;
  if (!fs::is_regular_file(strs::Join({include, "vorn/sdk/sdk.hpp"}), ec)) return nullptr;
  return [cxx, include](std::string_view code) -> std::string {
    // Gives nothing when the text parses and a message otherwise. A temporary file or compiler
    // that cannot be started also counts as a message, not as success. The before argument is the
    // number of lines added above the block.
    auto tryParse = [&](const std::string& text, int64_t before) -> std::optional<std::string> {
      auto tmp = TempSource(text, ".cpp");
      if (!tmp) return tmp.error().Text();
      auto r = RunCapture({cxx, "-std=c++23", "-fsyntax-only", "-w", "-I", include, tmp->Path}, "", true);
      if (!r) return r.error().Text();
      if (r->Status == 0) return std::nullopt;
      return dtFirstError(r->Output, tmp->Path, before);
    };
    const std::string src(code);
    const std::string_view t = strs::TrimSpace(code);
    // A block that opens with a directive is taken as a file of its own: it gets no prelude and no
    // line offset.
    if (t.starts_with("#include") || t.starts_with("#pragma")) {
      auto m = tryParse(src + "\n", 0);
      return m ? "does not parse: " + *m : std::string();
    }
    static constexpr std::string_view prelude = "#include \"vorn/sdk/sdk.hpp\"\n";
    // Tried first as statements in a function body, with two lines above the block: "int x = 1; x
    // += 2;" passes here. The error of this attempt is dropped, since the block may still be valid
    // at file level.
    if (!tryParse(std::string(prelude) + "void vorn_docs_block_() {\n" + src + "\n}\n", 2)) return {};
    // Second attempt, at file level, for blocks such as a namespace or a function definition that
    // cannot stand in a body. Only the prelude line comes before the block, so the offset is 1,
    // and it is this attempt's error that gets reported.
    auto m = tryParse(std::string(prelude) + src + "\n", 1);
    return m ? "does not parse: " + *m : std::string();
  };
}

namespace {

// A whole source file: its first line that is neither blank nor a line comment includes
// a header. Anything else is a fragment of one.
bool dtWholeFile(std::string_view code) {
  for (auto line : strs::Split(code, "\n")) {
    const std::string_view t = strs::TrimSpace(line);
    if (t.empty() || t.starts_with("//")) continue;
    return t.starts_with("#include");
  }
  // Reached when the block is empty or holds nothing but blank lines and line comments; that
  // counts as a fragment too.
  return false;
}

// A folder in the temporary folder, removed with everything in it when the holder goes.
struct dtTempDir {
  std::string path;
  dtTempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/vorn-docs-cpp-XXXXXX";
    // mkdtemp replaces the X characters in templ with the name it made. When it fails, path stays
    // empty, which buildNative tests and the destructor uses to skip the removal.
    if (::mkdtemp(templ.data()) != nullptr) path = templ;
  }
  ~dtTempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  // Not copyable, because the first of two holders to go would remove the folder under the other.
  dtTempDir(const dtTempDir&) = delete;
  dtTempDir& operator=(const dtTempDir&) = delete;
};

}  // namespace

// Compiles one block in a temporary folder of its own and returns an empty string on success or
// the reason for the failure. The folder goes away on each return path with dir.
std::string buildNative(const std::string& sdk, std::string_view code) {
  dtTempDir dir;
  if (dir.path.empty()) return std::string("cannot make a temporary folder: ") + std::strerror(errno);
  const bootstrap::ToolRun r = bootstrap::CompileObject(sdk, dir.path, code);
  if (!r.Err && r.Status == 0) return {};
  // The block is the whole source file here, so the offset is 0 and the reported line is the line
  // in the block.
  if (r.Output.find("error:") != std::string::npos) return dtFirstError(r.Output, dir.path + "/source.cpp", 0);
  const std::string_view out = strs::TrimSpace(r.Output);
  // With no "error:" in the output, the trimmed output is the reason; if that is empty, the tool's
  // own error; and if there is none, a fixed sentence.
  return out.empty() ? (r.Err ? r.Err.Text() : "the build failed without output") : std::string(out);
}

// Reports fragments on any machine, but builds blocks only when both a made SDK and cmake are
// present. Without them a whole file passes unbuilt, so an empty result does not prove that the
// blocks compile.
std::vector<docs::Problem> NativeProblems(const docs::Registry& reg, std::string_view engine, bool asErrors) {
  auto root = app::projects::EngineRoot(engine);
  const std::string sdk = bootstrap::MadeSDK(root ? *root : std::string());
  const bool building = !sdk.empty() && core::proc::LookPath("cmake").has_value();
  std::map<std::string, std::string, std::less<>> built;  // code to result: translations repeat blocks
  std::vector<docs::Problem> out;
  for (const auto& e : reg.Entries()) {
    // Counts just the C++ blocks of the entry, from 1: with snippets vns, cpp, cpp the last one is
    // named "cpp block 2".
    int64_t n = 0;
    for (const auto& s : e.Snippets) {
      if (s.Lang != "cpp") continue;
      const std::string name = e.ID + " cpp block " + std::to_string(++n);
      if (!dtWholeFile(s.Code)) {
        out.push_back(docs::Problem{
            e.ID, asErrors, "DOC022 " + name + " is a fragment; write it as a whole file so it can be built against sdk"});
        continue;
      }
      if (!building) continue;
      auto it = built.find(s.Code);
      // Successes are stored as well, as empty strings, so a repeated block costs one build
      // whatever its result. The problem is still reported for each entry that holds the block.
      if (it == built.end()) it = built.emplace(s.Code, buildNative(sdk, s.Code)).first;
      if (!it->second.empty())
        out.push_back(docs::Problem{e.ID, asErrors, "DOC022 " + name + " does not build: " + it->second});
    }
  }
  return out;
}

// ---- export, check and explain ------------------------------------------------------------

errs::Status WriteExport(const docs::Registry& reg, std::string_view title, std::string_view out, std::ostream& w) {
  const std::string text = docs::ExportJSON(reg.Export(title));
  if (!out.empty()) {
    std::ofstream f{std::string(out), std::ios::binary | std::ios::trunc};
    if (!f) return std::unexpected(errs::New("vfs.io", "cannot write the export", errs::F("path", out)));
    f.write(text.data(), std::streamsize(text.size()));
    // Closed before the second test so that buffered text is written out first; a full disk may
    // show up only at this point.
    f.close();
    if (!f) return std::unexpected(errs::New("vfs.io", "cannot write the export", errs::F("path", out)));
    std::error_code ec;
    // Replaces the mode with read and write for the owner and read for the others (0644), whatever
    // the process's umask gave the new file.
    fs::permissions(std::string(out),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace, ec);
    if (ec) return std::unexpected(errs::New("vfs.io", "cannot set the export's permissions: " + ec.message()));
    return {};
  }
  w << text + "\n";
  if (!w) return std::unexpected(errs::New("vfs.io", "cannot write the export"));
  return {};
}

// Returns true when there is at least one error; warnings are printed and counted but do not fail
// the check. The extra problems come after the registry's own and count the same way.
bool Check(const docs::Registry& reg, bool strict, std::ostream& w, const std::vector<docs::Problem>& extra) {
  auto list = reg.Check(strict);
  list.insert(list.end(), extra.begin(), extra.end());
  int64_t errors = 0, warnings = 0;
  std::string text;
  for (const auto& p : list) {
    (p.Error ? errors : warnings) += 1;
    text += (p.Error ? "error " : "warn  ") + p.ID + ": " + p.Message + "\n";
  }
  text += "docs: " + std::to_string(errors) + " error(s), " + std::to_string(warnings) + " warning(s)\n";
  w << text;
  return errors > 0;
}

void Explain(std::ostream& w, const docs::Registry& reg, std::span<const sdiag::Diagnostic> list) {
  // Codes already handled, so a code that occurs in many diagnostics is explained once, at its
  // first place in the list.
  std::set<std::string, std::less<>> done;
  std::string text;
  for (const auto& d : list) {
    if (d.Code.empty() || !done.insert(d.Code).second) continue;
    // In a language other than English the localized text is preferred. A code without one falls
    // through to the registry entry, and a code with neither prints nothing.
    if (auto loc = sdiag::Localized(d.Code); loc && i18n::Default().Language() != "en") {
      text += "\n" + d.Code + "\n  " + loc->What + "\n  " +
              i18n::Tr("cli.check.fix", "Fix: {fix}", {i18n::Str("fix", loc->Fix)}) + "\n";
      continue;
    }
    const docs::Entry* e = reg.Find(d.Code);
    if (e == nullptr) continue;
    text += "\n" + d.Code + "\n";
    for (const auto& line : strs::Split(docs::Plain(e->Body), "\n")) text += line.empty() ? "\n" : "  " + line + "\n";
  }
  w << text;
}

// ---- the report ---------------------------------------------------------------------------

std::string checks(const std::map<std::string, int64_t>& counts) {
  std::vector<std::string> items;
  // Counts of 2 for DOC001 and 1 for DOC003 give "DOC001×2 DOC003×1".
  for (const auto& [code, n] : counts) items.push_back(code + "×" + std::to_string(n));
  std::sort(items.begin(), items.end());
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : " ") + i;
  return out;
}

std::string lastEdit(std::string_view folder, std::string_view path) {
  const std::string git = core::proc::LookPath("git").value_or("");
  if (git.empty()) return {};
  // The format asks git for the commit date alone, as YYYY-MM-DD. A path with no commits gives
  // empty output with status 0, so the caller gets an empty string there just as it does when git
  // is missing or fails.
  auto r = RunCapture({git, "log", "-1", "--format=%cs", "--", std::string(path)}, std::string(folder), false);
  if (!r || r->Status != 0) return {};
  return std::string(strs::TrimSpace(r->Output));
}

namespace {

// "DOC" and three digits at the start, then a word boundary.
std::string dtCheckCode(std::string_view msg) {
  // "DOC022 x is a fragment" gives "DOC022", while "DOC0221" and "DOC022a" give an empty string
  // because the code has to end after its third digit.
  if (msg.size() < 6 || !msg.starts_with("DOC")) return {};
  for (size_t i = 3; i < 6; ++i)
    if (msg[i] < '0' || msg[i] > '9') return {};
  if (msg.size() > 6) {
    const char c = msg[6];
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return {};
  }
  return std::string(msg.substr(0, 6));
}

// Columns padded to their widest cell plus two spaces; the last cell of a line is not.
std::string dtAlign(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> width;
  // Writing c + 1 < r.size() leaves out the last cell and also holds for an empty row, where
  // r.size() - 1 would wrap around.
  for (const auto& r : rows)
    for (size_t c = 0; c + 1 < r.size(); ++c) {
      if (width.size() <= c) width.resize(c + 1, 0);
      // Width is counted in characters, not bytes, because cells may hold text such as "×" that
      // takes more than one byte.
      width[c] = std::max(width[c], strs::RuneCount(r[c]));
    }
  std::string out;
  for (const auto& r : rows) {
    for (size_t c = 0; c < r.size(); ++c) {
      out += r[c];
      // Cannot go below zero, since width[c] is the largest count in the column. With cells "a"
      // and "abcd" the width is 4, so they get 5 and 2 spaces.
      if (c + 1 < r.size()) out.append(width[c] + 2 - strs::RuneCount(r[c]), ' ');
    }
    out += '\n';
  }
  return out;
}

}  // namespace

// Groups the problems by entry, makes one row for each page, module or code entry that is not for
// the editor only, and prints them as JSON or a table. It returns 0 even when pages are red: the
// report informs, and Check is what fails.
int Report(const docs::Registry& reg, std::string_view folder, std::ostream& w, bool json) {
  std::map<std::string, std::vector<docs::Problem>, std::less<>> byID;
  for (auto& p : reg.Check(true)) byID[p.ID].push_back(std::move(p));
  // Asked for as errors, so a fragment or a block that does not build turns its page red.
  for (auto& p : NativeProblems(reg, folder, true)) byID[p.ID].push_back(std::move(p));
  std::vector<ReportRow> rows;
  std::map<std::string, std::string> edited;
  for (const auto& e : reg.Entries()) {
    if (e.EditorOnly || (e.Kind != docs::Kind::Page && e.Kind != docs::Kind::Module && e.Kind != docs::Kind::Code))
      continue;
    ReportRow row;
    row.ID = e.ID;
    row.Group = e.Group;
    row.Intro = docs::IntroWords(e.Body);
    row.Examples = int64_t(e.Snippets.size());
    if (auto it = byID.find(e.ID); it != byID.end())
      for (const auto& p : it->second) {
        // DOC010 is counted in its own column and the other codes in Checks, with "other" for a
        // message that has no code. Either sort can make the row red.
        const std::string code = dtCheckCode(p.Message);
        if (code == "DOC010")
          ++row.Patterns;
        else
          ++row.Checks[code.empty() ? "other" : code];
        row.Red = row.Red || p.Error;
      }
    if (!folder.empty() && !e.Location.Source.empty()) {
      // Several entries can share a source file, so git runs once for each file; an empty answer
      // is remembered too. With an empty folder the column stays blank.
      auto [it, fresh] = edited.try_emplace(e.Location.Source);
      if (fresh) it->second = lastEdit(folder, e.Location.Source);
      row.Edited = it->second;
    }
    rows.push_back(std::move(row));
  }
  // Red pages come first, then the order is by ID.
  std::stable_sort(rows.begin(), rows.end(), [](const ReportRow& a, const ReportRow& b) {
    if (a.Red != b.Red) return a.Red;
    return a.ID < b.ID;
  });
  std::string out;
  if (json) {
    if (rows.empty()) {
      // An empty report is written as null, not as an empty list, so readers of the JSON have to
      // accept both forms.
      out = "null\n";
    } else {
      auto str = [](std::string_view s) {
        std::string q;
        strs::AppendJSONString(q, s);
        return q;
      };
      out = "[\n";
      for (size_t i = 0; i < rows.size(); ++i) {
        const ReportRow& r = rows[i];
        out += "  {\n";
        out += "    \"id\": " + str(r.ID) + ",\n";
        out += "    \"group\": " + str(r.Group) + ",\n";
        out += "    \"introWords\": " + std::to_string(r.Intro) + ",\n";
        out += "    \"examples\": " + std::to_string(r.Examples) + ",\n";
        out += "    \"patterns\": " + std::to_string(r.Patterns) + ",\n";
        if (r.Checks.empty()) {
          out += "    \"checks\": {},\n";
        } else {
          out += "    \"checks\": {\n";
          size_t k = 0;
          for (const auto& [code, n] : r.Checks)
            out += "      " + str(code) + ": " + std::to_string(n) + (++k < r.Checks.size() ? ",\n" : "\n");
          out += "    },\n";
        }
        out += "    \"edited\": " + str(r.Edited) + ",\n";
        out += std::string("    \"red\": ") + (r.Red ? "true" : "false") + "\n";
        out += i + 1 < rows.size() ? "  },\n" : "  }\n";
      }
      out += "]\n";
    }
    w << out;
    return 0;
  }
  std::vector<std::vector<std::string>> table;
  table.push_back({"", "page", "group", "intro", "examples", "patterns", "checks", "edited"});
  int64_t red = 0;
  for (const auto& r : rows) {
    // Red is a bool, so this adds 1 for each red page.
    red += r.Red;
    table.push_back({r.Red ? "RED" : "", r.ID, r.Group, std::to_string(r.Intro), std::to_string(r.Examples),
                     std::to_string(r.Patterns), checks(r.Checks), r.Edited});
  }
  out = dtAlign(table);
  out += "docs report: " + std::to_string(rows.size()) + " pages, " + std::to_string(red) + " red\n";
  w << out;
  return 0;
}

// ---- the tool word ------------------------------------------------------------------------

int Tool(const project::Project* p, std::span<const std::string> args, std::ostream& out, std::ostream& err,
         Modules extra) {
  // Exit codes: 2 for wrong usage, which covers a missing or unknown command and bad flags, 1 for
  // a failed command or check, and 0 for success.
  if (args.empty()) {
    err << "usage: docs export [--out file] | docs check [--strict] | docs report [--json]\n";
    return 2;
  }
  const std::string& word = args.front();
  // One flag set serves all the commands, so a flag that belongs to another command is parsed and
  // has no effect. Within this function the name fs means these flags, not the filesystem
  // namespace.
  flags::Set fs("docs " + word, err);
  std::string* file = fs.String("out", "", "write the export to this file instead of stdout");
  bool* strict = fs.Bool("strict", false, "undocumented project bindings are errors");
  bool* json = fs.Bool("json", false, "report as JSON");
  std::string* lang = fs.String("lang", "", "also check the page translations of this language");
  if (!fs.Parse(args.subspan(1))) return 2;
  // Just the export needs the runtime while the registry is built; the other commands use the
  // build without one.
  auto reg = word == "export" ? ExportRegistry(p, extra) : Registry(p, extra);
  if (!reg) {
    err << "vorn: " << reg.error().Text() << '\n';
    return 1;
  }
  if (word == "check") {
    // Every script diagnostic reproduces from its documented example in the docs runtime.
    std::vector<docs::Problem> more = DiagnosticProblems();
    // Every native code block is a whole file that builds against the SDK.
    for (auto& p : NativeProblems(**reg, "", *strict)) more.push_back(std::move(p));
    if (!lang->empty())
      for (auto& p : (*reg)->LangProblems(*lang, *strict)) more.push_back(std::move(p));
    bool failed = Check(**reg, *strict, out, more);
    // Every try scene, diagnostic page example and step scene plays in the docs runtime;
    // all three run even after a failure.
    failed = CheckTry(**reg, out) > 0 || failed;
    // The call stands on the left of || so that it runs even when failed is already true.
    failed = CheckExamples(**reg, out) > 0 || failed;
    failed = CheckSteps(**reg, out) > 0 || failed;
    out.flush();
    return failed ? 1 : 0;
  }
  if (word == "export") {
    const std::string title = p != nullptr ? p->Name + " · Vorn" : "Vorn";
    if (auto ok = WriteExport(**reg, title, *file, out); !ok) {
      err << "vorn: " << ok.error().Text() << '\n';
      return 1;
    }
    return 0;
  }
  // The empty folder means that no edit dates are looked up.
  if (word == "report") return Report(**reg, "", out, *json);
  err << "unknown docs command " << strs::Quote(word) << '\n';
  return 2;
}

}  // namespace vorn::app::docstool

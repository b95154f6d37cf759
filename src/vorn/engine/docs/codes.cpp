// Diagnostic code entries: every script code of the help table with its phase, fix and
// example, every module code page read from markdown, and the cross-check of the codes
// that modules declare against the pages that document them.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/internal.hpp"
#include "vorn/script/diag/help.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::engine::docs {

namespace strs = vorn::core::strs;
namespace sdiag = vorn::script::diag;

namespace {

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string codeValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    strs::Rune r = strs::DecodeRune(s.substr(i));
    // The size tells a bad byte from a genuine U+FFFD in the text, which takes three bytes and is
    // copied as it stands. For example, the bytes 61 FF 62 become a, U+FFFD, b.
    if (r.r == strs::kRuneError && r.size == 1)
      strs::AppendRune(out, strs::kRuneError);
    else
      out += s.substr(i, size_t(r.size));
    i += size_t(r.size);
  }
  return out;
}

}  // namespace

// Collects what the help table knows about a code, then lets the optional callback add to it or
// overwrite it, which is why the callback runs last.
DiagInfo diagInfo(std::string_view code, std::string_view fix,
                  const std::function<void(std::string_view, DiagInfo&)>& diagnose) {
  DiagInfo d;
  d.Phase = script::diag::Phase(code);
  d.Fix = fix;
  if (const sdiag::Ex* ex = sdiag::Example(code)) {
    d.Why = ex->Why;
    // An example with a Why contributes that text alone; the file name and the bad and good
    // sources are filled only when it is empty.
    if (d.Why.empty()) {
      d.File = ex->Name.empty() ? "demo/main.vns" : ex->Name;
      d.Bad = codeValidUTF8(ex->Bad);
      d.Good = ex->Good;
      for (const auto& f : ex->Files) d.Files.push_back(DiagFile{f.Path, f.Bad, f.Good});
    }
  }
  // An empty std::function must be tested first, since calling one throws.
  if (diagnose) diagnose(code, d);
  return d;
}

void codes(State& st, const std::function<void(std::string_view, DiagInfo&)>& diagnose) {
  std::vector<std::string> all = sdiag::Codes();
  // Sorted so that entries are added in code order, whatever order the table returns.
  std::sort(all.begin(), all.end());
  for (const auto& code : all) {
    const sdiag::Help* h = sdiag::Explain(code);
    // A code without a help text gets no entry.
    if (h == nullptr) continue;
    Entry e;
    e.ID = code;
    e.Title = code;
    e.Parent = "diagnostics";
    e.Kind = Kind::Code;
    e.Owner = "script";
    e.Summary = h->What;
    e.Body = std::string(h->What) + "\n\nFix: " + std::string(h->Fix);
    e.Diag = diagInfo(code, h->Fix, diagnose);
    add(st, std::move(e));
  }
}

// Turns one markdown record into a code entry. Only a duplicate code stops it; other faults are
// noted as problems and the entry is still added. The body and search names are moved out, so the
// record should not be read for them afterwards.
void codePage(State& st, const module::DocSource& src, const std::string& file, const std::string& disk, record& r) {
  const std::string& code = r.code;
  // The first page for a code stays, and the problem names the later file.
  if (st.find(code) != nullptr) {
    problem(st, code, true, "code page declared twice, again in " + src.Owner + ":" + file);
    return;
  }
  DiagInfo d;
  // A page without a scope counts as "scene", which also makes checkCodes demand an example from
  // it.
  const std::string scope = r.scope.empty() ? "scene" : r.scope;
  d.Phase = scope;
  d.Severity = r.severity;
  if (scope != "scene" && scope != "asset" && scope != "play")
    problem(st, code, true, "scope must be scene, asset or play");
  if (r.severity != "error" && r.severity != "warning" && r.severity != "info")
    problem(st, code, true, "severity must be error, warning or info");
  if (!r.example.empty()) {
    const std::string dir = strs::Dir(file);
    // The example path is relative to the page's own directory: "x.vnscene" named in
    // "diagnostics/a.md" becomes "diagnostics/x.vnscene".
    const std::string path = cleanPath(dir == "." || dir.empty() ? r.example : dir + "/" + r.example);
    // A missing file tree is turned into an error result, so it is reported by the same branch as
    // a failed read.
    auto bytes = src.FS ? src.FS->ReadFile(path) : core::errs::Result<vfs::Bytes>(std::unexpected(core::errs::Plain("no file tree")));
    if (!bytes) {
      problem(st, code, true, "example " + path + " cannot be read: " + bytes.error().Text());
    } else {
      d.Example.assign(bytes->begin(), bytes->end());
      d.ExampleFile = strs::Base(path);
    }
    // The companion script shares the scene's name: the 8 characters of ".vnscene" are cut and
    // ".vns" is added, so "a.vnscene" gives "a.vns".
    std::string script = path.ends_with(".vnscene") ? path.substr(0, path.size() - 8) : path;
    script += ".vns";
    // The script is optional; if it cannot be read, ExampleScript stays empty and no problem is
    // noted.
    if (src.FS)
      if (auto s = src.FS->ReadFile(script)) d.ExampleScript.assign(s->begin(), s->end());
  }
  Entry e;
  e.ID = code;
  e.Title = code;
  e.Summary = r.title;
  e.Body = std::move(r.body);
  e.Parent = "diagnostics";
  e.Kind = Kind::Code;
  e.Owner = src.Owner;
  e.SearchNames = std::move(r.searchNames);
  e.Location = Location{.Path = src.Owner + ":" + file, .Line = r.line, .Source = disk};
  e.Diag = std::move(d);
  add(st, std::move(e));
}

// Compares both directions, declared codes against pages and pages against declarations, so it
// must run after the entries and modules have been collected.
void checkCodes(State& st) {
  // Code to the modules that declare it; a code should have one, but every declarer
  // counts, so the result does not depend on the order modules are visited in.
  std::map<std::string, std::set<std::string>, std::less<>> declared;
  // These two codes are credited to "engine" directly, so pages owned by it pass the second loop.
  // The first loop demands pages only for codes listed in a module's Info.
  declared["SHD009"].insert("engine");
  declared["MAT004"].insert("engine");
  for (const auto& [id, info] : st.mods)
    for (const auto& code : info.Codes) {
      declared[code].insert(id);
      const Entry* e = st.find(code);
      if (e == nullptr || e->Kind != Kind::Code)
        problem(st, code, true, "module " + id + " declares " + code + " but has no diagnostics/" + code + ".md");
    }
  // Script codes come from the help table and are skipped. For other code pages, the owner must be
  // among the modules that declare the code.
  for (const Entry& e : st.entries) {
    if (e.Kind != Kind::Code || e.Owner == "script") continue;
    auto it = declared.find(e.ID);
    if (it == declared.end() || !it->second.contains(e.Owner))
      problem(st, e.ID, true, "page for " + e.ID + " but module " + e.Owner + " does not list it in Info.Codes");
    // An example that could not be read is also empty here, so such a page gets this problem as
    // well as the read failure.
    if (e.Diag && e.Diag->Phase == "scene" && e.Diag->Example.empty())
      problem(st, e.ID, true,
              e.ID + " is reported by a component and needs an example scene (example: " + e.ID + ".vnscene)");
  }
}

}  // namespace vorn::engine::docs

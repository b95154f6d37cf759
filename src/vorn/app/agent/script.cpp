// The script group: read scripts in windows of lines, create, replace and edit them; every
// change is type-checked with the proposed text laid over the project's scripts, and the
// file's diagnostics come back as problems.
#include <filesystem>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/project/project.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/diag/diag.hpp"
#include "vorn/script/source/source.hpp"
#include "vorn/script/workspace/workspace.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;
namespace ws = vorn::script::workspace;

// Splits the text after each newline, and what follows the last newline counts as a line even when
// empty, so "a\nb\n" has 3 lines, as "a\nb\nc" has. Lines are 1-based and both ends are included.
// A from, to or budget of 0 or less means unset. Returns the chosen lines with their newlines, and
// a note that is empty when the whole text is returned by default.
std::pair<std::string, std::string> Window(std::string_view text, int64_t from, int64_t to, int64_t budget) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      pieces.push_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  pieces.push_back(text.substr(start));
  const int64_t n = int64_t(pieces.size());
  if (from <= 0 && to <= 0 && !(budget > 0 && budget < n)) return {std::string(text), ""};
  int64_t last = (to <= 0 || to > n) ? n : to;
  const int64_t first = from <= 0 ? 1 : from;
  // The budget cuts from the end, so the window still starts where the caller asked. From 990 of
  // 1000 with budget 400 leaves 11 lines, which fit, and last stays 1000.
  if (budget > 0 && last - first + 1 > budget) last = first + budget - 1;
  // Catches a start past the end and a reversed range. It must come before the loop, which indexes
  // pieces from first; for from 5 of 3 lines the reply has no text and the note gives the count.
  if (first > n || last < first) return {"", "the script has " + std::to_string(n) + " lines"};
  std::string note = "lines " + std::to_string(first) + "-" + std::to_string(last) + " of " + std::to_string(n);
  if (last < n || first > 1) note += "; read others with from and to";
  std::string out;
  for (int64_t i = first; i <= last; ++i) out += pieces[size_t(i - 1)];
  return {out, note};
}

// Returns the workspace that type-checks this session's scripts, opening it on first use and
// keeping it in the slot. Callers must handle null: it comes back when there are no bindings to
// check against or the workspace does not open. A failed open leaves the slot empty, so the next
// call tries again.
std::shared_ptr<script::workspace::Workspace> Session::checker() {
  // A session of a kit shares the kit's workspace; an attached one keeps its own.
  auto& slot = kit ? kit->ws : check;
  if (slot) return slot;
  // Opening a workspace needs the kit's bindings, so a session without a kit has a checker only if
  // its check slot is already filled.
  if (!kit || !kit->binds) return nullptr;
  ws::Config cfg;
  cfg.Root = Project.Root;
  cfg.Module = Project.Module;
  cfg.Scripts = "scripts";
  // The config takes the address of a table inside the kit's bindings, so those must stay alive
  // while the workspace is in use.
  cfg.Bindings = &kit->binds->Table();
  auto w = ws::Open(cfg);
  if (!w) return nullptr;
  slot = *w;
  return slot;
}

// Type-checks text as if it were already saved at rel, without writing it, and returns the
// diagnostics that point into that file. The result is also empty when there is no checker, the
// first rescan fails or no snapshot comes back, so an empty list is not proof that the script
// compiles.
std::vector<mutate::Problem> Session::scriptProblems(const std::string& rel, const std::string& text) {
  std::vector<mutate::Problem> out;
  auto w = checker();
  if (!w || !w->Rescan()) return out;
  // The proposed text stands in for the file while the scripts are analysed; the scan
  // from disk afterwards takes it out again.
  std::map<std::string, std::string> files;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = fs::path(Project.Root) / "scripts";
  for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".vns") {
      const std::string r = it->path().lexically_relative(Project.Root).generic_string();
      // A script that cannot be read is left out of the map, and the analysis goes on without it.
      if (auto t = read(r)) files[r] = std::move(*t);
    }
  }
  // Set after the walk so that the proposed text replaces the copy from disk; for a new file it
  // adds the entry.
  files[rel] = text;
  w->Sync(files);
  // The snapshot has to be taken before the rescan below, which puts the workspace back to the
  // files on disk.
  auto snap = w->Snapshot();
  (void)w->Rescan();
  if (!snap || !snap->Sources) return out;
  for (const auto& d : snap->Diagnostics) {
    // Diagnostics in other scripts are dropped, even those that the proposed text causes there.
    if (!d.Primary.Valid() || snap->Sources->Path(d.Primary.File) != rel) continue;
    std::string msg = script::diag::Format(snap->Sources.get(), d);
    // Leading blank space goes first, so that the cut at the first newline keeps the message line
    // and not an empty one.
    size_t a = msg.find_first_not_of(" \t\n");
    msg = a == std::string::npos ? "" : msg.substr(a);
    msg = msg.substr(0, msg.find('\n'));
    // Error is false even for a type error: a script with problems is still written, and the
    // caller reads them in the reply.
    out.push_back({.Error = false, .Node = rel, .Message = msg});
  }
  return out;
}

namespace {

// Resolves the file argument for the four commands below, so the confinement rules of rel and the
// .vns suffix hold before a script is read or written.
errs::Result<std::string> scriptRel(Session& s, const Args& a) {
  auto r = s.rel(a.Str("file"));
  if (!r) return r;
  if (!r->ends_with(".vns"))
    return std::unexpected(errs::Plain(*r + " is not a script; script commands take .vns files"));
  return r;
}

// The host's text wins over the file on disk, so edits are matched against what the editor holds,
// unsaved changes included. Without a host, or when it has no text for this path, the disk is
// read.
errs::Result<std::string> scriptText(Session& s, const std::string& rel) {
  if (s.host)
    if (auto t = s.host->ScriptText(rel)) return *t;
  return s.read(rel);
}

errs::Status scriptWriteFile(Session& s, const std::string& rel, const std::string& text) {
  if (auto slash = rel.rfind('/'); slash != std::string::npos) {
    std::error_code ec;
    // Folders are made under the project only: rel has passed the confinement check.
    std::filesystem::create_directories(s.abs(rel.substr(0, slash)), ec);
  }
  return s.writeFile(rel, text);
}

RunResult scriptRead(Session& s, const Args& a) {
  auto r = scriptRel(s, a);
  if (!r) return std::unexpected(r.error());
  auto text = scriptText(s, *r);
  if (!text) return std::unexpected(text.error());
  // Left out, from and to become 0, which Window takes as unset.
  auto from = a.Int("from", 0);
  if (!from) return std::unexpected(from.error());
  auto to = a.Int("to", 0);
  if (!to) return std::unexpected(to.error());
  auto [part, note] = Window(*text, *from, *to, s.budget.ScriptLines);
  auto out = std::make_shared<Output>();
  out->Value = part;
  out->Text = part;
  // The note is kept apart from Text, so Text holds script lines and nothing else and can be
  // quoted back to script.edit as it is.
  if (!note.empty()) out->Notes.push_back(note);
  return out;
}

std::string scriptWithNewline(std::string t) {
  if (t.empty() || t.back() != '\n') t += '\n';
  return t;
}

// The shared last step of script.edit and script.write: swaps the first occurrence of old for
// repl, checks the result, then hands it to the host or writes the file. The caller must make sure
// that old occurs in cur, since the position found is used without a test.
RunResult scriptReplace(Session& s, const Args& a, const std::string& rel, const std::string& cur,
                                      const std::string& old, const std::string& repl) {
  const size_t p = cur.find(old);
  const int64_t line = 1 + std::count(cur.begin(), cur.begin() + int64_t(p), '\n');
  const std::string next = cur.substr(0, p) + repl + cur.substr(p + old.size());
  auto out = std::make_shared<Output>();
  out->Changes.push_back({.Op = "script-edit", .Node = rel, .Path = "line " + std::to_string(line), .Before = old,
                          .After = repl});
  out->Files.push_back(rel);
  // Runs before the dry-run exit, so a dry run reports the same problems as the real edit.
  out->Problems = s.scriptProblems(rel, next);
  if (a.Bool("dry-run")) {
    out->DryRun = true;
    return out;
  }
  if (s.host) {
    // The host gets the whole text before and after, not a patch, and the session leaves the file
    // alone on this path.
    auto ok = s.host->ApplyScript(ScriptEdit{rel, cur, next, line, false}, "Edit " + rel);
    return Outcome(std::move(out), ok ? errs::Error() : ok.error());
  }
  if (auto ok = scriptWriteFile(s, rel, next); !ok) return std::unexpected(ok.error());
  return out;
}

RunResult scriptEdit(Session& s, const Args& a) {
  auto r = scriptRel(s, a);
  if (!r) return std::unexpected(r.error());
  auto cur = scriptText(s, *r);
  if (!cur) return std::unexpected(cur.error());
  const std::string old = a.Str("old"), repl = a.Str("new");
  // An empty old would match at position 0, and the counting loop below would never move past it.
  if (old.empty()) return std::unexpected(errs::Plain("script.edit needs the text to replace in old"));
  int64_t count = 0;
  // All matches are counted, not just the first two, because the refusal tells the agent how many
  // there are. In "func twice(x int) int {" the text "int" counts 2.
  for (size_t p = cur->find(old); p != std::string::npos; p = cur->find(old, p + old.size())) ++count;
  if (count == 0)
    return std::unexpected(
        errs::Plain("old does not match " + *r + "; read it again with script.read and copy the lines exactly"));
  if (count > 1)
    return std::unexpected(
        errs::Plain("old matches " + *r + " " + std::to_string(count) + " times; quote more lines around the change"));
  return scriptReplace(s, a, *r, *cur, old, repl);
}

RunResult scriptWrite(Session& s, const Args& a) {
  auto r = scriptRel(s, a);
  if (!r) return std::unexpected(r.error());
  auto cur = scriptText(s, *r);
  if (!cur) return std::unexpected(cur.error());
  const std::string next = scriptWithNewline(a.Str("text"));
  // Compared after the final newline is added, so text that lacks just that newline counts as
  // unchanged and nothing is written or checked.
  if (next == *cur) {
    auto out = std::make_shared<Output>();
    out->Notes.push_back(*r + " already has this text");
    return out;
  }
  return scriptReplace(s, a, *r, *cur, *cur, next);
}

// Creates a script in the order refuse, check, dry-run exit, write. Type problems do not stop it;
// an existing file does. With a host, the host creates the file and this function returns before
// the disk write and the import.
RunResult scriptCreate(Session& s, const Args& a) {
  auto r = scriptRel(s, a);
  if (!r) return std::unexpected(r.error());
  if (s.exists(*r)) return std::unexpected(errs::Plain(*r + " exists; change it with script.edit"));
  const std::string text = scriptWithNewline(a.Str("text"));
  // The text ends in a newline by now, so counting newlines gives the number of lines; this
  // differs from Window, which counts one more for the empty rest.
  int64_t lines = std::count(text.begin(), text.end(), '\n');
  auto out = std::make_shared<Output>();
  out->Changes.push_back({.Op = "script-new", .Node = *r, .Path = std::to_string(lines) + " lines", .After = text});
  out->Files.push_back(*r);
  out->Problems = s.scriptProblems(*r, text);
  if (a.Bool("dry-run")) {
    out->DryRun = true;
    return out;
  }
  if (s.host) {
    auto ok = s.host->ApplyScript(ScriptEdit{*r, "", text, 1, true}, "Create " + *r);
    return Outcome(std::move(out), ok ? errs::Error() : ok.error());
  }
  // A file that appeared since the check above is never replaced.
  if (s.exists(*r)) return std::unexpected(Failure(errs::Plain(*r + " exists; change it with script.edit"), out));
  if (auto ok = scriptWriteFile(s, *r, text); !ok) return std::unexpected(Failure(ok.error(), out));
  // The new source gets its .meta and its import at once, as the pipeline's file
  // operations give one; its problems are reported above, so an import that fails on them
  // does not undo the file.
  if (s.Pipeline && !s.shared())
    if (auto sc = s.Pipeline->Scan(); sc)
      if (auto [id, known] = s.Pipeline->Lookup(*r); known) (void)s.Pipeline->Import({id});
  return out;
}

}  // namespace

// Builds the four script commands. The file argument is shared by all of them, and text by
// script.write and script.create, so changing either changes each command that takes it.
std::vector<Command> ScriptCommands() {
  const Arg file = StrArg("file", "script file, relative to the project (scripts/enemy/enemy.vns)", true, true);
  const Arg text = StrArg("text", "the whole script, starting with its package clause", true);
  std::vector<Command> out;
  out.push_back(MakeCommand(
      "script.read", "text of a script, as the editor has it, with unsaved changes; from and to read a part of a long one",
      {file, Arg{"from", "integer", "first line to read, 1-based", false, false, std::nullopt},
       Arg{"to", "integer", "last line to read", false, false, std::nullopt}},
      false, false, scriptRead));
  out.push_back(MakeCommand(
      "script.edit", "replace text in a script; old must match exactly once, so quote enough lines around the change",
      {file, StrArg("old", "exact text to replace, with its indentation", true),
       StrArg("new", "text that replaces it", true)},
      true, false, scriptEdit));
  out.push_back(MakeCommand("script.write",
                            "replace the whole text of a script; for a small change script.edit is safer", {file, text},
                            true, false, scriptWrite));
  out.push_back(MakeCommand(
      "script.create",
      "create a script file; it fails when the file exists, so change an existing script with script.edit", {file, text},
      true, false, scriptCreate));
  return out;
}

}  // namespace vorn::app::agent

// Text sources as the editor holds them: script and material buffers read with their
// unsaved edits, text writes into the open buffer as one edit (or atomically on disk), and
// the card's Undo of such a write.
#include <filesystem>

#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/agentbridge/host.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::edit::agentbridge {

namespace docns = vorn::editor::core::document;
namespace strs = vorn::core::strs;

namespace {

// Upper limit in bytes for material sources, inclusive: 262144 bytes pass and 262145 are refused.
constexpr size_t kMaterialCap = 262144;

std::string sourcesText(const editor::core::code::Doc& d) {
  std::string out;
  d.Slice(0, d.Len(), out);
  return out;
}

// The changed middle of before → after: its start, its length in before and its text.
std::tuple<size_t, size_t, std::string> sourcesMiddle(std::string_view before, std::string_view after) {
  // Counts the common prefix p, then a common suffix s that may not reach back into it. "abcd" to
  // "abXcd" gives p 2 and s 2, so the result is {2, 0, "X"}. For "aa" to "aaa" p is 2, and the
  // bound keeps s at 0 instead of counting the same letters twice.
  size_t p = 0;
  while (p < before.size() && p < after.size() && before[p] == after[p]) ++p;
  size_t s = 0;
  while (s < before.size() - p && s < after.size() - p && before[before.size() - 1 - s] == after[after.size() - 1 - s]) ++s;
  return {p, before.size() - p - s, std::string(after.substr(p, after.size() - p - s))};
}

void sourcesReplace(editor::core::code::Doc& d, std::string_view before, std::string_view after) {
  // Replacing only the changed middle, as a single half-open range, keeps the write one edit and
  // leaves the text around it untouched. The before text must be exactly what the document holds,
  // or the offsets point at the wrong place.
  auto [at, len, text] = sourcesMiddle(before, after);
  d.ReplaceRanges({{int64_t(at), int64_t(at + len)}}, {text});
}

// A project-relative slash path without "\", ":", empty, "." or ".." parts.
bool sourcesCleanPath(std::string_view p) {
  if (p.empty() || p.front() == '/' || p.back() == '/' || p.find_first_of("\\:") != std::string_view::npos ||
      !strs::ValidUTF8(p))
    return false;
  // Splitting catches what the checks above cannot: "a//b" yields an empty part, and "a/../b" a
  // part that climbs out of its folder.
  for (const auto& part : strs::Split(p, "/"))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

}  // namespace

std::optional<std::string> KitHost::ScriptText(std::string_view rel) {
  auto* s = ctx_->Docs != nullptr ? ctx_->Docs->Script(docns::CleanPath(rel)) : nullptr;
  // No value means the script is not open in the editor, which differs from an open script whose
  // text is empty.
  if (s == nullptr) return std::nullopt;
  return sourcesText(*s->Code);
}

errs::Status KitHost::ApplyScript(const agent::ScriptEdit& e, std::string_view step) { return applyScript(e, step); }

errs::Status KitHost::applyScript(const agent::ScriptEdit& e, std::string_view step) {
  auto* docs = ctx_->Docs;
  const std::string& rel = e.Rel;
  const std::string label = stepName(step);
  // Builds the undo reference that belongs to this write; each branch calls it only after its
  // change has succeeded.
  auto record = [&](undoRef::script s) { last_ = std::make_shared<undoRef>(undoRef{.label = label, .src = std::move(s)}); };
  if (rel.ends_with(".meta") && ctx_->Pipeline != nullptr) {
    // Dropping the 5 characters of ".meta" turns "tex.png.meta" into "tex.png". If that is a known
    // asset, the edit must go to the metadata document of exactly this path, and creating the file
    // anew is refused.
    if (auto [id, ok] = ctx_->Pipeline->Lookup(rel.substr(0, rel.size() - 5)); ok) {
      auto doc = ctx_->DocumentForAsset(id);
      if (!doc) return std::unexpected(doc.error());
      if ((*doc)->Metadata == nullptr || (*doc)->Metadata->Path != rel)
        return std::unexpected(errs::Plain(rel + " has no editable metadata document"));
      if (e.New) return std::unexpected(errs::Plain(rel + " already belongs to an imported asset"));
    }
  }
  docns::ScriptDocument* open = docs != nullptr ? docs->Script(rel) : nullptr;
  if (e.New) {
    const std::string ext = strs::Ext(rel);
    if (ext == ".vnmat" || ext == ".vnshader") {
      // The operation log that creates the file is kept in the undo reference, because undoScript
      // takes the creation back through this same log instead of deleting the file itself.
      auto log = std::make_shared<editor::core::assetops::Ops>();
      auto [id, err] = log->CreateFile(*ctx_, rel, e.After);
      if (err) return std::unexpected(err);
      record(undoRef::script{.rel = rel, .created = true, .after = e.After, .assets = log});
      return {};
    }
    std::error_code ec;
    // A new script never overwrites an existing file, which would lose content that the undo
    // reference does not hold.
    if (std::filesystem::exists(std::filesystem::path(ctx_->Project->Root) / rel, ec))
      return std::unexpected(errs::Plain(rel + " exists; change it with script.edit"));
    if (auto ok = project::WriteAtomic(ctx_->Project->Root + "/" + rel, e.After); !ok) return ok;
    record(undoRef::script{.rel = rel, .created = true, .after = e.After});
    Wrote({rel});
    return {};
  }
  if (open == nullptr) {
    auto cur = agent::ReadIn(ctx_->Project->Root, rel);
    if (!cur) return std::unexpected(cur.error());
    // The edit was worked out from Before, so a file that differs now is refused instead of being
    // overwritten with After.
    if (*cur != e.Before) return std::unexpected(errs::Plain(rel + " changed since the preview; read it again with script.read"));
    if (auto ok = project::WriteAtomic(ctx_->Project->Root + "/" + rel, e.After); !ok) return ok;
    record(undoRef::script{.rel = rel, .before = e.Before, .after = e.After});
    Wrote({rel});
    return {};
  }
  if (open->ReadOnly || open->Conflict)
    return std::unexpected(errs::Plain(rel + " is read-only or has an unresolved external change"));
  // The same comparison for an open script, made against the buffer and its unsaved edits and not
  // against the file on disk.
  if (sourcesText(*open->Code) != e.Before)
    return std::unexpected(errs::Plain(rel + " changed since the preview; read it again with script.read"));
  sourcesReplace(*open->Code, e.Before, e.After);
  // The revision is taken after the edit, so canUndoScript can tell whether the buffer was touched
  // since. Both texts are kept as well, because the script may be closed by the time the user
  // undoes the change.
  record(undoRef::script{.rel = rel, .rev = open->Code->Rev(), .open = true, .before = e.Before, .after = e.After});
  return {};
}

bool KitHost::canUndoScript(const undoRef::script& s) {
  auto* open = ctx_->Docs != nullptr ? ctx_->Docs->Script(s.rel) : nullptr;
  // An edit made in the buffer can be undone while the revision is still the recorded one. A
  // change written to disk and opened later has no such revision, so its text must equal what was
  // written.
  if (open != nullptr) {
    if (open->ReadOnly || open->Conflict) return false;
    if (s.open) return open->Code->Rev() == s.rev && open->Code->CanUndo();
    return sourcesText(*open->Code) == s.after;
  }
  auto cur = agent::ReadIn(ctx_->Project->Root, s.rel);
  // With no open buffer the file must still read exactly as written; an unreadable or later
  // changed file cannot be undone.
  return cur && *cur == s.after;
}

errs::Status KitHost::undoScript(const undoRef::script& s) {
  auto* open = ctx_->Docs != nullptr ? ctx_->Docs->Script(s.rel) : nullptr;
  if (s.created) {
    // Undoing a creation removes the file, so unsaved edits in its open buffer block it.
    if (open != nullptr && open->Dirty()) return std::unexpected(errs::Plain(s.rel + " has unsaved changes; close it first"));
    if (s.assets) return std::static_pointer_cast<editor::core::assetops::Ops>(s.assets)->Undo(*ctx_);
    std::error_code ec;
    // remove returns false without an error when the file is already gone, and that also counts as
    // a failure here, with no system message added.
    if (!std::filesystem::remove(std::filesystem::path(ctx_->Project->Root) / s.rel, ec) || ec)
      return std::unexpected(errs::Plain("cannot remove " + s.rel + (ec ? ": " + ec.message() : std::string())));
    Wrote({s.rel});
    return {};
  }
  if (open != nullptr) {
    if (open->ReadOnly || open->Conflict)
      return std::unexpected(errs::Plain(s.rel + " is read-only or has an unresolved external change"));
    // A buffer edit is taken back with the editor's own undo step. A disk write that was opened
    // since is reversed as a new edit in the buffer, which leaves the file itself unwritten here.
    if (s.open)
      open->Code->Undo();
    else
      sourcesReplace(*open->Code, s.after, s.before);
    return {};
  }
  // Writes the whole former text back without comparing the file first; that comparison is made in
  // canUndoScript.
  if (auto ok = project::WriteAtomic(ctx_->Project->Root + "/" + s.rel, s.before); !ok) return ok;
  Wrote({s.rel});
  return {};
}

errs::Result<std::string> Bridge::materialSource(const Args& a) {
  const uint64_t gen = panelGeneration_.load();
  // Filled inside the hop. Its starting error is empty, and each path through the lambda replaces
  // it with a text or a real error.
  errs::Result<std::string> out = std::unexpected(errs::Error());
  auto ok = main([&] {
    if (cancelled(gen)) {
      out = std::unexpected(errs::Plain("the agent conversation was cancelled; nothing was applied"));
      return;
    }
    std::string path = a.Str("asset");
    // The argument may be an asset id or a path. An id is turned into its path first, so both
    // forms go through the same path and extension checks below.
    if (auto id = vorn::core::ids::ParseAssetID(path)) {
      if (ctx_->Pipeline == nullptr) {
        out = std::unexpected(errs::Plain("asset index unavailable"));
        return;
      }
      auto [p, found] = ctx_->Pipeline->PathOf(*id);
      if (!found) {
        out = std::unexpected(errs::Plain("asset not found"));
        return;
      }
      path = p;
    }
    const std::string ext = strs::Ext(path);
    if (!sourcesCleanPath(path) || (ext != ".vnshader" && ext != ".vnmat")) {
      out = std::unexpected(errs::Plain("expected a project-relative .vnshader or .vnmat"));
      return;
    }
    if (ctx_->Docs == nullptr) {
      out = std::unexpected(errs::Plain("editor documents unavailable"));
      return;
    }
    std::string text;
    // An open buffer wins over the stored source, so the caller gets the text with its unsaved
    // edits.
    if (auto* open = ctx_->Docs->Script(path)) {
      text = sourcesText(*open->Code);
    } else {
      auto bytes = ctx_->Docs->ReadSource(path);
      if (!bytes) {
        out = std::unexpected(bytes.error());
        return;
      }
      text = std::move(*bytes);
    }
    if (text.size() > kMaterialCap) {
      out = std::unexpected(errs::Plain("asset source exceeds " + std::to_string(kMaterialCap) + " bytes"));
      return;
    }
    out = std::move(text);
  });
  if (!ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace vorn::app::edit::agentbridge

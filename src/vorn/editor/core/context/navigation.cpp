// Locations: opening a place in the editor, and the merged problem rows.
#include <algorithm>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/core/check/check.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::editor::core::context {

namespace problems = vorn::engine::problems;

// Decides by the path text alone. Stubs and native sources count through their prefix; other paths
// need an extension from the list, compared after ASCII lowercasing, so "a/Blur.FRAG" matches
// ".frag". A dot that stands before the last slash belongs to a folder name, so "fx.vert/readme"
// has no extension.
bool Location::IsScript() const {
  if (Path.ends_with(".vns") || Path.starts_with("stub:") || Path.starts_with(kNativeSourcePrefix)) return true;
  const size_t slash = Path.rfind('/');
  const size_t dot = Path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = Path.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  for (std::string_view e : {".frag", ".glsl", ".vert", ".vnmat", ".vnshader"})
    if (ext == e) return true;
  return false;
}

// Builds the place Editor::Open jumps to from a problem row. A node takes precedence: when one is
// set, Line and Col are left at their defaults.
Location ScriptProblem::Location() const {
  context::Location l;
  l.Path = Path;
  // Editor::Open reads a negative offset as "no offset given", so the row is located by its node
  // or line.
  l.Offset = -1;
  if (Node != ids::NodeID{}) {
    l.Node = Node;
  } else {
    l.Line = Line;
    l.Col = Col;
  }
  return l;
}

// Targets that name a panel, a revealed path or an asset are handled in the switch and return. Any
// other target falls through a fixed order: refuse paths outside the project, try the asset index,
// then scenes and prefabs, then scripts, and at last reveal the path in the project.
void Editor::Open(const Location& loc) {
  switch (loc.Target) {
    case TargetDocs:
      Links->ShowDocs(loc.Ref, loc.Query);
      return;
    case TargetProblems:
      Links->ShowProblems(loc.Ref);
      return;
    case TargetSettings:
      Links->ShowSettings(loc.Ref);
      return;
    case TargetReveal:
      Links->RevealPath(loc.Path);
      return;
    case TargetEvents:
      Links->ShowEvents(loc.Frame);
      return;
    case TargetAsset:
      // Open returns nothing, so a failure to open reaches the user as a notification.
      if (auto d = OpenAssetPath(loc.Path); !d) Notify(LevelError, d.error().Text());
      return;
    default:
      break;
  }
  // Locations come from problem rows, agents and links: one that leaves the project (an
  // absolute path, or ".." past the root) is refused before anything joins it to the root.
  if (!loc.Path.empty() && !loc.Path.starts_with("stub:") && !loc.Path.starts_with(kNativeSourcePrefix)) {
    const std::string clean = document::CleanPath(loc.Path);
    // The slash in "../" matters: "../a.vns" is refused, while a file at the root named "..a.vns"
    // passes.
    if (clean.starts_with('/') || clean == ".." || clean.starts_with("../")) {
      Notify(LevelError, "path " + loc.Path + " is outside the project");
      return;
    }
  }
  if (!loc.Path.empty() && Pipeline && Docs) {
    const std::string clean = document::CleanPath(loc.Path);
    if (auto [id, ok] = Pipeline->Lookup(clean); ok) {
      // A location is bare when it carries a path and no place inside it. Lines count from 1 here,
      // so 0 means none, while offset 0 is a real position.
      const bool bare = loc.Node == ids::NodeID{} && loc.Line < 1 && loc.Offset < 0 && loc.Symbol.empty();
      if (bare) {
        if (auto d = OpenAsset(id); !d) Notify(LevelError, d.error().Text());
        return;
      }
      (void)DocumentForAsset(id);
    }
  }
  // Scenes and prefabs open through the document manager. Other paths that are no script drop to
  // the reveal at the end.
  if (!loc.IsScript()) {
    if (loc.Path.ends_with(".vnscene") || loc.Path.ends_with(".vnprefab")) {
      if (!Docs) return;
      auto opened = Docs->Open(loc.Path);
      if (!opened) {
        Notify(LevelError, opened.error().Text());
      } else if (loc.Node != ids::NodeID{}) {
        // The node is selected after the document has opened; a failed open reports its error and
        // leaves the selection alone.
        const ids::NodeID one[] = {loc.Node};
        Select(one);
      }
      return;
    }
  } else {
    // The cast gives null both for a missing code service and for one without symbol navigation,
    // so the symbol branch needs no further test of Code.
    auto* sym = dynamic_cast<services::SymbolNav*>(Code);
    if (!loc.Symbol.empty() && sym) {
      sym->GotoSymbol(loc.Path, loc.Symbol);
      return;
    }
    // The code service receives the whole location, with node, column and offset. The link
    // fallback below can pass on just the path and the line.
    if (Code) {
      Code->Goto(loc);
      return;
    }
    if (Links->CanOpenScript()) {
      Links->OpenScript(loc.Path, loc.Line);
      return;
    }
  }
  // Last resort for a path that no branch above took, such as a script when there is neither a
  // code service nor a way to open scripts through Links.
  if (!loc.Path.empty()) Links->RevealPath(loc.Path);
}

namespace {
// Tells whether a preview warning repeats an error that another owner already reports for the same
// asset with the same message. A warning without an asset is kept, since an empty id would
// otherwise match unrelated rows that also have none.
bool hubDuplicatePreview(const problems::Diagnostic& d, std::span<const problems::Diagnostic> all) {
  if (d.Owner != "editor.preview" || d.Code != "THUMB001" || d.Severity != problems::Warning ||
      d.Subject.Asset == ids::AssetID{})
    return false;
  return std::any_of(all.begin(), all.end(), [&](const problems::Diagnostic& o) {
    return o.Severity == problems::Error && o.Owner != d.Owner && o.Subject.Asset == d.Subject.Asset &&
           o.Message == d.Message;
  });
}

// Codes whose host rows are kept even when live results replace the rest of the host's list in
// mergeProblems.
constexpr std::string_view kHostOnlyCodes[] = {"VNS2029", "VNS2030", "VNS2032"};
}  // namespace

// Finds the path of the document that holds a scene by comparing pointers, with the play document
// asked first. The scene itself is not read, and a scene that no document holds gives an empty
// path.
std::string Editor::scenePath(scene::Scene* s) {
  if (!Docs) return {};
  if (auto* play = Docs->PlayDoc(); play && play->Scene() == s) return play->Path;
  for (const auto& doc : Docs->Docs())
    if (doc->Scene() == s) return doc->Path;
  return {};
}

// Lists script rows first and hub diagnostics after them. Taking dst by value lets callers hand in
// an old vector whose storage may be reused. When scenes is given, it ends up parallel to the
// rows, with null for those that have no scene.
std::vector<ScriptProblem> Editor::mergeProblems(std::vector<ScriptProblem> dst, uint64_t& rev,
                                                 std::vector<scene::Scene*>* scenes) {
  dst.clear();
  if (scenes) scenes->clear();
  std::vector<ScriptProblem> host;
  uint64_t h = 0, l = 0, p = 0;
  if (Scripts) std::tie(host, h) = Scripts->Problems();
  // Absent means the code service has no live result, and the host rows stand. A present but empty
  // list is a real result: it replaces the host rows, apart from the host-only codes.
  std::optional<std::vector<ScriptProblem>> live;
  if (Code) std::tie(live, l) = Code->LiveProblems();
  if (live) {
    dst = std::move(*live);
    for (auto& r : host)
      if (std::find(std::begin(kHostOnlyCodes), std::end(kHostOnlyCodes), r.Code) != std::end(kHostOnlyCodes))
        dst.push_back(std::move(r));
  } else {
    dst = std::move(host);
  }
  // The script rows so far have no scene. Filling in nulls here keeps the indexes equal once the
  // hub rows are appended in step.
  if (scenes) scenes->assign(dst.size(), nullptr);
  if (Problems) {
    const auto col = Problems->Collect();
    p = col.Revision;
    for (const auto& d : col.List) {
      if (hubDuplicatePreview(d, col.List)) continue;
      ScriptProblem r;
      r.Category = d.Owner;
      // A scene diagnostic gets its path from the open documents, so the path stored in the row is
      // the one that held at the time of the merge.
      r.Path = d.Subject.Scene ? scenePath(d.Subject.Scene) : d.Subject.File;
      r.Line = d.Subject.Line;
      r.Col = d.Subject.Col;
      r.Node = d.Subject.Node;
      r.Code = d.Code;
      r.Message = d.Message;
      r.Help = d.Help;
      r.Error = d.Severity == problems::Error;
      r.Block = d.BlocksPlay;
      dst.push_back(std::move(r));
      if (scenes) scenes->push_back(d.Subject.Scene);
    }
  }
  // Folds three revisions into one number for spotting change. With h = 1, l = 0 and p = 5 the
  // product is 1099511628211 and the result 1099511628214. The arithmetic wraps, so a larger value
  // does not mean a later state.
  rev = ((h ^ (l << 32)) * 1099511628211ull) ^ p;
  return dst;
}

// Merges afresh on each call and leaves the cache alone; callers can compare the returned revision
// with an earlier one.
std::pair<std::vector<ScriptProblem>, uint64_t> Editor::ScriptProblems(std::vector<ScriptProblem> dst) {
  uint64_t rev = 0;
  dst = mergeProblems(std::move(dst), rev, nullptr);
  return {std::move(dst), rev};
}

// Hands out a copy, so the caller's rows stay valid when a later call rebuilds the cache.
void Editor::CachedProblems(std::vector<ScriptProblem>& dst) {
  const auto& rows = cachedProblems();
  dst.assign(rows.begin(), rows.end());
}

// Returns the merged rows and rebuilds them when a service or its revision has changed. The
// reference points into the cache, so its content lasts until the next rebuild.
const std::vector<ScriptProblem>& Editor::cachedProblems() {
  auto& c = problemCache_;
  // The revisions are read before the merge. Should a source move on in between, the older number
  // is stored and the next call rebuilds, instead of keeping stale rows under a new revision.
  const uint64_t h = Scripts ? Scripts->ProblemRevision() : 0;
  const uint64_t l = Code ? Code->LiveProblemRevision() : 0;
  const uint64_t p = Problems ? Problems->Collect().Revision : 0;
  // The service pointers are part of the key, because a replaced service could happen to report
  // the same revision as the one before it.
  if (c.valid && c.host == Scripts && c.live == Code && c.hub == Problems && c.hostRev == h && c.liveRev == l &&
      c.hubRev == p)
    return c.rows;
  uint64_t rev = 0;
  c.rows = mergeProblems(std::move(c.rows), rev, &c.scenes);
  c.host = Scripts;
  c.live = Code;
  c.hub = Problems;
  c.hostRev = h;
  c.liveRev = l;
  c.hubRev = p;
  c.valid = true;
  // FirstError indexes scenes with a row's index, so the two lists must have equal length.
  VORN_VALIDATE(c.scenes.size() == c.rows.size());
  return c.rows;
}

namespace {
// One test shared by FirstError and ScriptErrorCount, so that their counts agree. An empty package
// matches rows of any package.
bool countsAsScriptError(const ScriptProblem& r, std::string_view package) {
  return r.Error && r.Script() && (package.empty() || r.Package == package);
}
}  // namespace

// Counts the matching rows in one pass and copies the first. The copy can then have its path
// refreshed without changing the cached row.
services::Problems::First Editor::FirstError(std::string_view package) {
  First f;
  const auto& rows = cachedProblems();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!countsAsScriptError(rows[i], package)) continue;
    if (f.Count == 0) {
      f.Row = rows[i];
      // Open documents are no problem source: a scene's path is looked up as it is now.
      if (auto* s = problemCache_.scenes[i]) f.Row.Path = scenePath(s);
    }
    ++f.Count;
  }
  f.Found = f.Count > 0;
  return f;
}

int64_t Editor::ScriptErrorCount(std::string_view package) {
  const auto& rows = cachedProblems();
  return std::count_if(rows.begin(), rows.end(), [&](const ScriptProblem& r) { return countsAsScriptError(r, package); });
}

// For hub rows the category is the diagnostic's owner, as mergeProblems sets it. The comparison is
// exact, so an empty category matches just the rows that have none.
int64_t Editor::Errors(std::string_view category) {
  const auto& rows = cachedProblems();
  return std::count_if(rows.begin(), rows.end(), [&](const ScriptProblem& r) { return r.Error && r.Category == category; });
}

// ---- asset documents ----

namespace navdetail {

// The component role of a preset: in its first "node" block, the first "component" block
// decides; a script component names the script of its first "script" block, and one
// without goes on to the next component.
std::optional<std::string> presetRole(Pipeline& pipe, const Pipeline::EntryInfo& e, const std::string& path) {
  // No value means that the preset could not be read or parsed, and RequestFor then keeps the role
  // it already has. An empty string means that it was read but no component decides, and that
  // clears the role.
  auto files = pipe.Artifacts();
  if (!files) return std::nullopt;
  for (const auto& a : e.Artifacts) {
    if (a.Kind != "preset") continue;
    auto bytes = files->ReadFile(a.Path);
    if (!bytes) return std::nullopt;
    auto doc = format::vntext::Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path);
    if (!doc) return std::nullopt;
    const format::vntext::Node* node = doc->Block("node");
    if (!node) return std::string();
    for (const auto& b : node->Blocks) {
      if (b.Head != "component") continue;
      if (b.Label != "engine.Script") return b.Label;
      if (const auto* script = b.Block("script")) return script->Label;
    }
    return std::string();
  }
  return std::nullopt;
}

}  // namespace navdetail

// Resolves an id in a fixed order: built-in assets, the pipeline's index, regions that exist just
// in a working preview, then the thumbnail service's source files. Success implies that Docs is
// set, which DocumentForAsset and OpenAsset rely on.
errs::Result<AssetRequest> Editor::RequestFor(ids::AssetID id) {
  if (!Docs) return std::unexpected(errs::Plain("asset documents require the project asset index"));
  AssetRequest r;
  // Built-ins are answered before the pipeline is needed, so they resolve even without an asset
  // index.
  if (asset::IsBuiltin(id)) {
    for (const auto& b : asset::Builtins())
      if (b.ID == id) {
        r.Asset = r.Selected = id;
        r.Path = b.Name;
        r.Kind = b.Kind;
        r.ReadOnly = true;
        return r;
      }
  }
  if (!Pipeline) return std::unexpected(errs::Plain("asset index is unavailable"));
  auto [entry, found] = Pipeline->Entry(id);
  auto [path, hasPath] = Pipeline->PathOf(id);
  if (!found && !hasPath) {
    if (auto [preview, ok] = previewOnlyRequest(id); ok) return preview;
    if (Thumbs)
      if (auto [info, ok] = Thumbs->SourceFile(id); ok) {
        r.Asset = r.Selected = id;
        r.Path = info.Path;
        r.Kind = info.Kind;
        return r;
      }
    return std::unexpected(errs::Plain("asset " + id.String() + " is not in the project"));
  }
  r.Asset = r.Selected = id;
  r.Path = hasPath ? path : entry.Name;
  r.Kind = found ? entry.Kind : std::string();
  // An indexed entry without a source path has no file to save to.
  r.ReadOnly = (found && !hasPath) || asset::IsBuiltin(id);
  // A path such as "ui/sheet.png#frame_1" is split: Asset becomes the id of "ui/sheet.png",
  // Subasset becomes "frame_1", and Selected keeps the id that was asked for. If the container is
  // unknown, the path stays whole.
  if (const size_t hash = r.Path.find('#'); hash != std::string::npos) {
    if (auto [container, ok] = Pipeline->Lookup(r.Path.substr(0, hash)); ok) {
      r.Asset = container;
      r.Subasset = r.Path.substr(hash + 1);
      r.Path = r.Path.substr(0, hash);
    }
  }
  if (auto [meta, ok] = Pipeline->MetaOf(r.Asset); ok) {
    // Importers other than "texture" get an empty error here, which sends them to the generic
    // settings keys below.
    auto role = meta.Importer == "texture" ? asset::TextureRoleOf(r.Path, meta.Settings)
                                           : errs::Result<asset::TextureRole>(std::unexpected(errs::Plain("")));
    if (role) {
      r.Role = *role;
    } else {
      // "semantic", and "role" in its place when present; a string or an identifier only.
      for (std::string_view key : {"semantic", "role"}) {
        const auto* v = meta.Settings.Get(key);
        if (!v) continue;
        if (v->Kind() == format::vntext::KindString) r.Role = std::string(v->Str());
        if (v->Kind() == format::vntext::KindIdent) r.Role = std::string(v->Ident());
      }
    }
  }
  // A preset's component role replaces one taken from its metadata.
  if (found && entry.Kind == "preset")
    if (auto role = navdetail::presetRole(*Pipeline, entry, r.Path)) r.Role = std::move(*role);
  return r;
}

// Gets the document without the fallback or inspector steps of OpenAsset. Open uses it before
// jumping to a place inside an asset.
errs::Result<document::AssetDocument*> Editor::DocumentForAsset(ids::AssetID id) {
  auto r = RequestFor(id);
  if (!r) return std::unexpected(r.error());
  return Docs->AcquireAsset(*r);
}

errs::Result<document::AssetDocument*> Editor::OpenAsset(ids::AssetID id) {
  auto r = RequestFor(id);
  if (!r) return std::unexpected(r.error());
  auto [doc, err] = Docs->OpenAsset(*r);
  if (err) return std::unexpected(err);
  // A document without an editor of its own goes to the fallback if there is one, whose failure
  // fails the whole call. Otherwise the asset is shown in the inspector and the document is still
  // returned.
  if (doc && doc->Handler == "asset.readonly") {
    if (Fallback != nullptr) {
      if (auto st = Fallback->OpenFallback(doc); !st) return std::unexpected(st.error());
      return doc;
    }
    Links->InspectAsset(id);
  }
  return doc;
}

// The project index is asked first and the thumbnail service's sources second. The error quotes
// the path as it was given, not the cleaned one.
errs::Result<document::AssetDocument*> Editor::OpenAssetPath(std::string_view path) {
  if (!Pipeline) return std::unexpected(errs::Plain("asset index is unavailable"));
  const std::string clean = document::CleanPath(path);
  if (auto [id, ok] = Pipeline->Lookup(clean); ok) return OpenAsset(id);
  if (Thumbs)
    if (auto [id, ok] = Thumbs->SourceID(clean); ok) return OpenAsset(id);
  return std::unexpected(errs::Plain("asset source " + std::string(path) + " is not in the project"));
}

errs::Status Editor::SaveAsset(document::AssetDocument* d) {
  if (!Docs) return std::unexpected(errs::Plain("document manager is unavailable"));
  return Docs->SaveAsset(d);
}

// Picks the one history that a step belongs to: the binding's own while it has steps, then the
// metadata or source text, then the scene. A null document, or one with nothing to step, succeeds
// without effect.
errs::Status Editor::stepAsset(document::AssetDocument* d, bool undo) {
  if (!d) return {};
  const auto& b = d->Binding;
  // Both directions are asked whichever way the step goes. With just redo steps left, an undo
  // still goes to the binding and does not spill over into the text's history.
  if ((b.CanUndo && b.CanUndo()) || (b.CanRedo && b.CanRedo())) {
    const auto& fn = undo ? b.Undo : b.Redo;
    return fn ? fn() : errs::Status{};
  }
  // Metadata comes before the source, so a document that has both steps its metadata text.
  if (document::ScriptDocument* text = d->Metadata ? d->Metadata : d->Source) {
    const bool changed = text->Code && (undo ? text->Code->Undo() : text->Code->Redo());
    // Metadata saved from the editor before is shown as previewed: the step is previewed too.
    if (changed && text == d->Metadata && text->SavedEdits > 0 && (d->Kind == "texture" || d->Kind == "spriteregion"))
      return ApplyMetadataPreview(d->Asset);
    return {};
  }
  if (d->Scene) return undo ? d->Scene->History.Undo() : d->Scene->History.Redo();
  const auto& fn = undo ? b.Undo : b.Redo;
  return fn ? fn() : errs::Status{};
}

}  // namespace vorn::editor::core::context

// The prefab group: turn a node into a prefab, place instances, bake or drop an
// instance's overrides by level, unpack instances and list their overrides.
#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/scene.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/project/refactor/prefabs.hpp"
#include "vorn/scene/prefab/select.hpp"
#include "vorn/scene/prefab/text.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/library.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;
namespace refactor = vorn::project::refactor;
namespace pf = vorn::scene::prefab;

namespace {

// An empty level falls back to def, and to "all" when def is empty too. The name must equal what
// pf::String gives for one of the five levels, so "everything" is refused with the message that
// lists the choices. Orphan is let through here; a caller that cannot use it has to turn it away
// itself.
errs::Result<pf::Level> prefabLevel(const Args& a, std::string_view def) {
  std::string name = a.Str("level");
  if (name.empty()) name = def.empty() ? "all" : std::string(def);
  for (auto l : {pf::Level::Property, pf::Level::Component, pf::Level::Node, pf::Level::All, pf::Level::Orphan})
    if (pf::String(l) == name) return l;
  return std::unexpected(errs::Plain("level is property, component, node, all or orphan"));
}

// Whether a failure is the runner's "nothing matches", however deep it is wrapped.
bool prefabNothing(const errs::Error& e) {
  // Walks from the outermost error inwards and ends when Unwrap gives one that tests false. Apply
  // and revert use the answer to turn this one failure into a plain note.
  for (errs::Error x = e; x; x = x.Unwrap())
    if (x == mutate::ErrNothingMatches()) return true;
  return false;
}

// The out argument as a prefab path: ".vnprefab" appended unless it ends so.
errs::Result<std::string> prefabOut(Session& s, const Args& a) {
  // An out argument that rel refuses is returned as that error, before a suffix is considered.
  auto r = s.rel(a.Str("out"));
  if (!r) return r;
  // Only the last segment is looked at, so a dot in a folder name does not count as an extension:
  // "my.dir/hero" becomes "my.dir/hero.vnprefab". Another extension is kept and added to:
  // "prefabs/hero.v2" becomes "prefabs/hero.v2.vnprefab".
  auto slash = r->rfind('/');
  std::string last = slash == std::string::npos ? *r : r->substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot == std::string::npos || last.substr(dot) != ".vnprefab") *r += ".vnprefab";
  return r;
}

// Takes one of two routes: a scene open in the host is changed through its document, another one
// is changed as a file and saved here. The output path is resolved first, so a bad one fails
// before either route starts.
RunResult prefabCreate(Session& s, const Args& a) {
  auto out = prefabOut(s, a);
  if (!out) return std::unexpected(out.error());
  auto result = std::make_shared<Output>();
  // An open scene gets its prefab as one undoable step of its document, unsaved edits and all.
  if (auto r = s.rel(a.Str("file")); r && s.host != nullptr)
    if (auto* open = s.host->OpenScene(*r)) {
      // Checks the node, then whether it may become a prefab, then that the output path is free,
      // and returns before the host is asked to create anything.
      if (a.Bool("dry-run")) {
        auto h = open->Node(a.Str("node"));
        if (!h) return std::unexpected(h.error());
        if (auto ok = refactor::CheckCreate(*open->Scene, *h); !ok) return std::unexpected(ok.error());
        if (s.exists(*out)) return std::unexpected(errs::New("vfs.bad_path", *out + " already exists"));
        result->DryRun = true;
        result->Notes = {"would create " + *out, "would link the node in " + *r};
        return result;
      }
      // Files names the prefab alone, since the link to it goes into the open document and this
      // route saves no scene file.
      auto id = s.host->CreatePrefab(*r, a.Str("node"), *out);
      if (!id) return std::unexpected(id.error());
      result->Created.push_back(id->String());
      result->Files = {*out};
      return result;
    }
  // Reached without a host, when the scene is not open in it, or when rel refused the file
  // argument; sceneFile then gets the raw argument and reports on it.
  auto d = s.sceneFile(a.Str("file"));
  if (!d) return std::unexpected(d.error());
  // Asked before the dry-run branch, so a dry run on this route is refused as well when the
  // session is not writable.
  if (auto ok = s.writable(); !ok) return std::unexpected(ok.error());
  if (a.Bool("dry-run")) {
    auto h = d->Doc->Node(a.Str("node"));
    if (!h) return std::unexpected(h.error());
    if (auto ok = refactor::CheckCreate(*d->Doc->Scene, *h); !ok) return std::unexpected(ok.error());
    if (s.exists(*out)) return std::unexpected(errs::New("vfs.bad_path", *out + " already exists"));
    result->DryRun = true;
    result->Notes = {"would create " + *out, "would write " + d->Rel};
    return result;
  }
  auto made = refactor::CreatePrefab(s.refs(), *d->Doc, *s.Library, a.Str("node"), *out);
  // CreatePrefab was handed the session's document and library, so the session is reloaded on
  // failure just as it is after a save.
  if (!made) {
    s.reload();
    return std::unexpected(made.error());
  }
  // Saving needs both the bytes as they were read and the bytes of the changed document, so it has
  // to come before the reload. The prefab path goes into Files ahead of the scene's.
  auto [files, werr] = s.save(d->Rel, *d->Bytes, d->Doc->Bytes());
  s.reload();
  result->Changes = made->Result.Changes;
  result->Problems = made->Result.Problems;
  result->Created.push_back(made->Prefab.String());
  result->Files.push_back(*out);
  result->Files.insert(result->Files.end(), files.begin(), files.end());
  // A save error does not return early: it goes to Outcome together with the filled result.
  return Outcome(std::move(result), werr);
}

// Builds a single op and leaves opening, dry run and saving to SceneTx.
RunResult prefabInstantiate(Session& s, const Args& a) {
  mutate::Op op;
  op.Kind = "prefab-instantiate";
  op.Parent = a.Str("parent");
  op.Prefab = a.Str("prefab");
  op.Name = a.Str("name");
  // The op gets a position only when index is given. A value that is no whole number, such as "x",
  // fails here, before SceneTx runs.
  if (a.Has("index")) {
    auto i = a.Int("index", 0);
    if (!i) return std::unexpected(i.error());
    op = op.At(*i);
  }
  return SceneTx(s, a, "Instantiate", {op});
}

// Moves overrides from the instance into prefab files, then writes those files and the scene in
// one call. Finding nothing to move is a success with a note.
RunResult prefabApply(Session& s, const Args& a) {
  auto d = s.sceneFile(a.Str("file"));
  if (!d) return std::unexpected(d.error());
  auto h = d->Doc->Node(a.Str("node"));
  if (!h) return std::unexpected(h.error());
  auto level = prefabLevel(a, "all");
  if (!level) return std::unexpected(level.error());
  // prefabLevel accepts orphan because revert shares it, so apply has to refuse it here.
  if (*level == pf::Level::Orphan) return std::unexpected(errs::New("editor.command", "unused overrides cannot be applied"));
  refactor::PrefabChange c;
  c.Node = d->Doc->Scene->ID(*h);
  c.Level = *level;
  // Owner and field are passed on whatever the level is, and are empty when the caller gave none.
  c.Prop = pf::PropKey{a.Str("owner"), a.Str("field")};
  c.Nearest = a.Bool("nearest");
  auto out = std::make_shared<Output>();
  if (a.Bool("dry-run")) {
    // The dry run only plans. For the red crate of the tests the notes are "would write
    // prefabs/crate.vnprefab" and then "would write scenes/main.vnscene"; the scene is added by
    // hand after the planned edits.
    auto plan = refactor::PlanApply(*d->Doc->Scene, *s.Library, c);
    out->DryRun = true;
    if (!plan && prefabNothing(plan.error())) {
      out->Notes.push_back("nothing to apply");
      return out;
    }
    if (!plan) return std::unexpected(plan.error());
    auto edits = plan->Edits(*s.Types->Schema(), s.refs());
    if (!edits) return std::unexpected(edits.error());
    for (const auto& e : *edits) out->Notes.push_back("would write " + e.Path);
    out->Notes.push_back("would write " + d->Rel);
    return out;
  }
  auto applied = refactor::ApplyPrefab(*d->Doc, *s.Library, s.refs(), c);
  // Tested before the general failure below, so this case returns without a reload, a write or an
  // error.
  if (!applied && prefabNothing(applied.error())) {
    out->Notes.push_back("nothing to apply");
    return out;
  }
  if (!applied) {
    s.reload();
    return std::unexpected(applied.error());
  }
  // Each edit holds a path, the old bytes and the new bytes. The scene comes last, which is also
  // the order the dry run lists.
  std::vector<Session::FileEdit> edits;
  for (const auto& e : applied->Edits) edits.push_back({e.Path, e.Before, e.After});
  edits.push_back({d->Rel, *d->Bytes, d->Doc->Bytes()});
  auto [files, werr] = s.write(edits);
  // Reloads before the write error is looked at, so a failed write leaves through the same reload.
  s.reload();
  if (werr) return std::unexpected(werr);
  out->Changes = applied->Result.Changes;
  out->Problems = applied->Result.Problems;
  out->Files = std::move(files);
  return out;
}

// The level is checked before the scene is touched, and the op gets the spelling from pf::String.
// Orphan is allowed here, unlike in apply.
RunResult prefabRevert(Session& s, const Args& a) {
  auto level = prefabLevel(a, "all");
  if (!level) return std::unexpected(level.error());
  mutate::Op op;
  op.Kind = "prefab-revert";
  op.Node = a.Str("node");
  op.Level = std::string(pf::String(*level));
  op.Owner = a.Str("owner");
  op.Field = a.Str("field");
  auto out = SceneTx(s, a, "Revert", {op});
  // Reverting what is not overridden counts as done, so repeating the command does no harm; other
  // failures pass through unchanged.
  if (!out && prefabNothing(out.error())) {
    auto none = std::make_shared<Output>();
    none->Notes.push_back("nothing to revert");
    return none;
  }
  return out;
}

RunResult prefabUnpack(Session& s, const Args& a) {
  mutate::Op op;
  op.Kind = "prefab-unpack";
  op.Node = a.Str("node");
  op.Deep = a.Bool("deep");
  return SceneTx(s, a, "Unpack Prefab", {op});
}

// Reads only. OwnerRoot climbs from the given node to the instance it belongs to, so a node inside
// an instance serves as well as its root, while a plain node is refused by name.
RunResult prefabOverrides(Session& s, const Args& a) {
  auto d = s.scene(a.Str("file"));
  if (!d) return std::unexpected(d.error());
  auto h = d->Doc->Node(a.Str("node"));
  if (!h) return std::unexpected(h.error());
  auto root = scene::sceneio::OwnerRoot(*d->Doc->Scene, *h);
  if (!root) return std::unexpected(errs::Plain(a.Str("node") + " is not part of a prefab instance"));
  auto in = scene::sceneio::Overrides(*d->Doc->Scene, root->Root, s.Library.get());
  if (!in) return std::unexpected(in.error());
  std::string text;
  pf::formatOverrides(text, 0, in->Overrides);
  auto out = std::make_shared<Output>();
  // The same listing is given as value and as text, so readers of either one see the overrides.
  out->Value = text;
  out->Text = text;
  return out;
}

}  // namespace

std::vector<Command> PrefabCommands() {
  const Arg file = FileArg(), node = NodeArg(), index = IndexArg();
  // Apply and revert share this argument, hence the remark on orphan in its help text.
  const Arg level = StrArg("level", "property, component, node or all (default); orphan for revert");
  const Arg owner = StrArg("owner", "component or script owner of the override, for property and component levels");
  const Arg field = StrArg("field", "field name, for the property level");
  std::vector<Command> out;
  // Of the two flags after the argument list, the first is clear only for prefab.overrides, the
  // one command here that changes nothing. The second is set for prefab.revert and prefab.unpack,
  // which discard overrides or the link to the prefab.
  out.push_back(MakeCommand("prefab.create", "turn a node into a prefab file and link the node to it",
                            {file, node, StrArg("out", "new prefab file, prefabs/<name>.vnprefab", true, true)}, true,
                            false, prefabCreate));
  out.push_back(MakeCommand("prefab.instantiate", "add an instance of a prefab",
                            {file, StrArg("prefab", "prefab id or path", true, true),
                             StrArg("parent", "parent node, the root by default"), StrArg("name", "name of the instance"),
                             index},
                            true, false, prefabInstantiate));
  out.push_back(MakeCommand("prefab.apply", "write instance overrides into the prefab file",
                            {file, node, level, owner, field,
                             Arg{"nearest", "boolean", "apply to the nearest nested prefab", false, false, std::nullopt}},
                            true, false, prefabApply));
  out.push_back(MakeCommand("prefab.revert", "drop instance overrides", {file, node, level, owner, field}, true, true,
                            prefabRevert));
  out.push_back(MakeCommand("prefab.unpack", "turn an instance into plain nodes",
                            {file, node, Arg{"deep", "boolean", "unpack nested prefabs too", false, false, std::nullopt}},
                            true, true, prefabUnpack));
  out.push_back(MakeCommand("prefab.overrides", "list the overrides of the instance a node belongs to", {file, node},
                            false, false, prefabOverrides));
  return out;
}

}  // namespace vorn::app::agent

/*
 * Finds references to assets and nodes in files and open documents, and replaces or clears them.
 * For open documents walk hands each matching field to a visitor: livePlaces lists the fields,
 * while editsOf turns them into edits that run applies in one transaction. A replacement has three
 * ordered steps, with a Job carrying the state between them: Begin edits the open documents and
 * plans the closed files, Job::Rewrite writes the plan, and Finish reimports what was written and
 * then moves the startup scene. Replace runs all three in a row.
 */
#include "vorn/editor/core/refs/refs.hpp"

#include <algorithm>
#include <memory>
#include <set>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/refs/source.hpp"
#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::refs {

using document::SceneDocument;
using schema::Kind;

namespace refsvc_detail {

// One pending property change of an open document.
struct edit {
  NodeID node{};
  schema::TypeID t = 0;
  schema::FieldID f = 0;
  schema::Value v;
};

// What a visit of an open document hands on for one field holding a matching reference.
struct visited {
  NodeID node{};
  scene::NodeHandle handle{};
  const schema::TypeDescriptor* type = nullptr;
  const schema::FieldDescriptor* field = nullptr;
  std::string_view owner;  // the type's full name, "script/" in front for a script type
  // Points to a local of walk, and owner may view a string that walk reuses, so both hold only
  // during the visit; a visitor copies what it keeps.
  const schema::Value* value = nullptr;
};

using Pred = std::function<bool(const schema::Value&)>;

// Every field of every component and script of the document's live nodes whose value
// holds a reference answering pred. With the prefab rule, a field of an instance node is
// visited only when the instance overrides it or added the node.
void walk(SceneDocument& doc, services::Prefabs* prefabs, const Pred& pred, bool prefabRule,
          const std::function<void(const visited&)>& visit) {
  scene::Scene* s = doc.Scene();
  schema::Registry* reg = s == nullptr ? nullptr : s->Registry();
  if (reg == nullptr || doc.Props == nullptr) return;
  // The id stays 0 when the registry has no such type, and the test further down then skips
  // nothing on its account.
  const schema::TypeDescriptor* unknown = reg->ByName("engine.Unknown");
  const schema::TypeID unknownID = unknown == nullptr ? 0 : unknown->ID;
  // The list is copied: reading properties may refresh the scene's own.
  const std::vector<scene::NodeHandle> nodes = s->PreOrder();
  std::vector<schema::TypeID> types;
  std::string scriptOwner;
  for (scene::NodeHandle h : nodes) {
    if (h == s->Root() || !s->IsAlive(h)) continue;
    const NodeID id = s->ID(h);
    std::shared_ptr<const services::PrefabInfo> info;
    // Without the rule info stays null, and a null info lets every matching field through.
    if (prefabRule && prefabs != nullptr) {
      info = prefabs->Info(&doc, id);
      // With its prefab missing, an instance is treated like an ordinary node: all its matching
      // fields are visited, overridden or not.
      if (info && info->Missing) info.reset();
    }
    auto fields = [&](const schema::TypeDescriptor& t, std::string_view owner) {
      for (const schema::FieldDescriptor& f : t.Fields) {
        auto v = doc.Props->Get(id, t.ID, f.ID);
        if (!v || !leafAny(pred, *v)) continue;
        // The owner has to carry the "script/" prefix for script types here, since overrides are
        // looked up by node, owner and field name.
        if (info && !info->Added(id) && !info->Overridden(id, owner, f.Name)) continue;
        visit(visited{id, h, &t, &f, owner, &*v});
      }
    };
    types.clear();
    // Types are collected first, so that property reads and visits run after ComponentsOf has
    // finished its own iteration.
    s->ComponentsOf(h, [&](schema::TypeID t) { types.push_back(t); });
    for (schema::TypeID tid : types) {
      // The script component is passed over as a whole because its attachments are visited below,
      // each under its own script type.
      if ((unknownID != 0 && tid == unknownID) || tid == scene::scriptcomp::ScriptTypeID) continue;
      const schema::TypeDescriptor* t = reg->ByID(tid);
      if (t == nullptr) continue;
      fields(*t, t->FullName);
    }
    auto* sc = static_cast<const scene::scriptcomp::ScriptComponent*>(s->GetByType(h, scene::scriptcomp::ScriptTypeID));
    if (sc == nullptr || !sc->Attachments) continue;
    // Names copied first: a field read must not see the attachment list it walks move.
    std::vector<std::string> names;
    for (const auto& a : *sc->Attachments) names.push_back(a.TypeName);
    for (const std::string& name : names) {
      const schema::TypeDescriptor* t = reg->ByName(name);
      // An attachment whose type is not registered, or is registered as something other than a
      // script, has no fields to read here and is skipped.
      if (t == nullptr || t->Kind != schema::TypeKind::Script) continue;
      scriptOwner = "script/" + name;
      fields(*t, scriptOwner);
    }
  }
}

// A node's path as the file search gives it: names from the scene's root, no leading "/".
std::string nodePath(scene::Scene& s, scene::NodeHandle h) {
  std::string p = s.Path(h);
  if (p.starts_with('/')) p.erase(0, 1);
  return p;
}

// The prefab rule is off, so values an instance merely inherits are listed too, though editsOf
// would leave them alone.
std::vector<prefs::Place> livePlaces(SceneDocument& doc, const Pred& pred) {
  std::vector<prefs::Place> out;
  walk(doc, nullptr, pred, false, [&](const visited& v) {
    out.push_back(prefs::Place{.Node = v.node, .Path = nodePath(*doc.Scene(), v.handle), .Owner = v.type->FullName,
                               .Field = v.field->Name});
  });
  return out;
}

// Opens a transaction or joins the open one, runs body and commits, or aborts on its error.
errs::Status apply(history::History& h, std::string label, const std::function<errs::Status(history::Transaction*)>& body) {
  std::shared_ptr<history::Transaction> tx = h.Begin(std::move(label));
  if (auto ok = body(tx.get()); !ok) {
    tx->Abort();
    return ok;
  }
  tx->Commit();
  return {};
}

// The edits of every writable field the visit finds, each value rewritten by sub.
std::vector<edit> editsOf(SceneDocument& doc, services::Prefabs* prefabs, const Pred& pred, const Substitute& sub) {
  // Edits are only collected here and applied later by run, so the walk never reads a document
  // that is changing under it.
  std::vector<edit> out;
  walk(doc, prefabs, pred, true, [&](const visited& v) {
    // Read-only fields keep the old reference, even though livePlaces still lists them.
    if (v.field->Flags.Has(schema::FlagReadOnly)) return;
    auto [nv, changed] = rewrite(sub, *v.value);
    if (changed) out.push_back(edit{v.node, v.type->ID, v.field->ID, std::move(nv)});
  });
  return out;
}

// All edits share one transaction: the first Set that fails ends the loop, and apply aborts the
// transaction with that error.
errs::Status run(SceneDocument& doc, std::string label, const std::vector<edit>& edits) {
  return apply(doc.History, std::move(label), [&](history::Transaction* tx) -> errs::Status {
    for (const edit& e : edits) {
      const NodeID one[] = {e.node};
      if (auto ok = doc.Props->Set(tx, one, e.t, e.f, e.v); !ok) return ok;
    }
    return {};
  });
}

bool isAsset(const AssetID& id, const schema::Value& v) { return v.Kind == Kind::AssetRef && v.Asset == id; }

// Whether the path is the document running in Play (the copy is not among the documents).
bool isPlayCopy(const document::Manager& docs, std::string_view path) {
  const SceneDocument* p = docs.PlayDoc();
  return p != nullptr && p->Path == document::CleanPath(path);
}

}  // namespace refsvc_detail

namespace rd = refsvc_detail;

// Searches a value depth first and asks pred only about reference leaves, stopping at the first
// yes: in a list A, B, C with a match on B, C is never asked. MissingNodes relies on this order to
// pick its target. A struct without an object has no leaves and gives false.
bool leafAny(const std::function<bool(const schema::Value&)>& pred, const schema::Value& v) {
  switch (v.Kind) {
    case Kind::AssetRef:
    case Kind::NodeRef: return pred(v);
    case Kind::List:
      for (const schema::Value& e : v.Items())
        if (leafAny(pred, e)) return true;
      return false;
    case Kind::Struct:
      if (!v.Obj) return false;
      for (const schema::Value& e : v.Obj->Fields)
        if (leafAny(pred, e)) return true;
      return false;
    default: return false;
  }
}

// Returns the value with its reference leaves passed through sub, and whether any of them changed.
// The input is never altered: a list or struct is copied at its first changed element, level by
// level. Replacing A by C in the list A, B, A copies it at index 0 and gives C, B, C; with no A in
// it, the original comes back with false and no copy is made.
std::pair<schema::Value, bool> rewrite(const Substitute& sub, const schema::Value& v) {
  switch (v.Kind) {
    case Kind::AssetRef:
    case Kind::NodeRef: return sub(v);
    case Kind::List: {
      std::shared_ptr<std::vector<schema::Value>> copy;
      const std::span<const schema::Value> items = v.Items();
      for (size_t i = 0; i < items.size(); ++i) {
        auto [nv, changed] = rewrite(sub, items[i]);
        if (!changed) continue;
        // The items may be shared with other values, so changes go into a fresh copy; elements
        // before this one are unchanged and come along with it.
        if (!copy) copy = std::make_shared<std::vector<schema::Value>>(items.begin(), items.end());
        (*copy)[i] = std::move(nv);
      }
      if (!copy) return {v, false};
      schema::Value out = v;
      out.List = std::move(copy);
      return {std::move(out), true};
    }
    case Kind::Struct: {
      if (!v.Obj) return {v, false};
      std::shared_ptr<schema::Object> copy;
      for (size_t i = 0; i < v.Obj->Fields.size(); ++i) {
        auto [nv, changed] = rewrite(sub, v.Obj->Fields[i]);
        if (!changed) continue;
        // Copying all fields at once keeps their positions, so index i means the same field in
        // both objects.
        if (!copy) copy = std::make_shared<schema::Object>(schema::Object{v.Obj->Type, v.Obj->Fields});
        copy->Fields[i] = std::move(nv);
      }
      if (!copy) return {v, false};
      schema::Value out = v;
      out.Obj = std::move(copy);
      return {std::move(out), true};
    }
    default: return {v, false};
  }
}

// The ids are captured by value, so the returned function may outlive the arguments. Node
// references pass through unchanged.
Substitute swapAsset(const AssetID& from, const AssetID& to) {
  return [from, to](const schema::Value& v) -> std::pair<schema::Value, bool> {
    if (v.Kind == Kind::AssetRef && v.Asset == from) return {schema::Asset(to), true};
    return {v, false};
  };
}

errs::Status Job::Rewrite() {
  refactor::WriteResult r = plan_.Write(root_, abs_, Backup);
  // Taken over before the error check, so the job also knows the files reported as written by a
  // run that failed.
  changed_ = std::move(r.Written);
  // An empty result keeps the directory that Begin chose.
  if (!r.Backup.empty()) Backup = r.Backup;
  if (r.Err) return std::unexpected(r.Err);
  return {};
}

// The clock passed as now must be callable: Begin calls it to name the backup directory.
Service::Service(context::Editor& ctx, services::Prefabs* prefabs, std::function<std::tm()> now)
    : ctx_(ctx), prefabs_(prefabs), now_(std::move(now)) {}

std::vector<prefs::Ref> Service::Referrers(const AssetID& asset) {
  std::optional<PipelineSource> src;
  if (ctx_.Sources != nullptr) src.emplace(*ctx_.Sources);
  std::vector<prefs::Ref> out = prefs::Referrers(ctx_.Project, src ? &*src : nullptr, asset);
  // Open documents are added only when both the pipeline and the document manager exist; otherwise
  // the file search is the whole answer.
  if (!src || ctx_.Docs == nullptr) return out;
  std::set<std::string, std::less<>> listed;
  for (const prefs::Ref& r : out) listed.insert(r.Path);
  for (const auto& d : ctx_.Docs->Docs()) {
    // Only unsaved changes can hold a reference the file search did not see, so unmodified
    // documents are skipped, as are those already listed and the Play copy.
    if (listed.contains(d->Path) || !d->Dirty() || d->IsPlay()) continue;
    if (rd::livePlaces(*d, [&](const schema::Value& v) { return rd::isAsset(asset, v); }).empty()) continue;
    prefs::Ref r;
    r.Path = d->Path;
    r.Kind = d->Path.ends_with(".vnprefab") ? "prefab" : "scene";
    // A document the pipeline does not know is still listed, with its asset id left at the
    // default.
    if (auto id = src->Lookup(d->Path)) r.Asset = *id;
    out.push_back(std::move(r));
  }
  prefs::Sort(out);
  return out;
}

std::vector<Hit> Service::Find(const AssetID& asset) {
  std::optional<PipelineSource> src;
  if (ctx_.Sources != nullptr) src.emplace(*ctx_.Sources);
  std::vector<Hit> out;
  for (const prefs::Ref& r : Referrers(asset)) {
    // An open document is read live, because its file may be out of date; a project reference has
    // no document to look up. Places can therefore be empty when the file still holds a reference
    // that an unsaved edit has removed.
    SceneDocument* d = r.Project || ctx_.Docs == nullptr ? nullptr : ctx_.Docs->Find(r.Path);
    Hit h;
    if (d == nullptr) {
      static_cast<prefs::Hit&>(h) = prefs::FileHit(src ? &*src : nullptr, r, asset);
    } else {
      h.Ref = r;
      h.Places = rd::livePlaces(*d, [&](const schema::Value& v) { return rd::isAsset(asset, v); });
      h.Open = true;
    }
    out.push_back(std::move(h));
  }
  return out;
}

// Prepares a replacement, but edits open documents at once, each in its own transaction. Closed
// files are only noted for Job::Rewrite. An error stops the loop there, and documents already
// handled keep their committed edits.
errs::Result<Job> Service::Begin(const AssetID& from, const AssetID& to) {
  if (ctx_.Sources == nullptr || ctx_.Project == nullptr)
    return std::unexpected(errs::New("editor.command", "the asset pipeline is not available"));
  const PipelineSource src(*ctx_.Sources);
  if (auto ok = refactor::CheckReplace(src, from, to); !ok) return std::unexpected(ok.error());
  Job job;
  job.From = from;
  job.To = to;
  job.Backup = refactor::BackupDir(now_());
  job.root_ = ctx_.Project->Root;
  asset::pipeline::Pipeline* pipe = ctx_.Sources;
  // The job holds a plain pointer to the pipeline, so it must not outlive it.
  job.abs_ = [pipe](std::string_view rel) { return pipe->Abs(rel); };
  const std::string label = i18n::Tr("editor.history.replace_references", "Replace References");
  for (const prefs::Ref& r : Referrers(from)) {
    if (r.Project) {
      job.Project = true;
      // The startup scene follows only once the whole replacement has gone through.
      if (!to.IsZero())
        if (auto path = src.PathOf(to)) job.startup_ = *path;
      continue;
    }
    SceneDocument* d = ctx_.Docs == nullptr ? nullptr : ctx_.Docs->Find(r.Path);
    // The Play copy is not found by Docs->Find, so without this check its path would look like a
    // closed file and be planned for writing.
    const bool play = ctx_.Docs != nullptr && rd::isPlayCopy(*ctx_.Docs, r.Path);
    if (d == nullptr && !play) {
      job.Files.push_back(r.Path);
      continue;
    }
    if (play) return std::unexpected(errs::New("editor.command", "stop Play before replacing references"));
    const auto edits = rd::editsOf(*d, prefabs_, [&](const schema::Value& v) { return rd::isAsset(from, v); },
                                   swapAsset(from, to));
    // Edits can be empty although the document was listed, for instance when its matches are
    // read-only or inherited from a prefab. No transaction is opened then, but the document still
    // counts among Docs.
    if (!edits.empty())
      if (auto ok = rd::run(*d, label, edits); !ok)
        return std::unexpected(errs::Wrap("editor.command", "cannot update " + r.Path, ok.error()));
    job.Docs.push_back(r.Path);
  }
  // The plan gets copies of the finished lists, so it is filled last; later changes to job.Files
  // do not reach Rewrite.
  job.plan_.From = from;
  job.plan_.To = to;
  job.plan_.Project = job.Project;
  job.plan_.Files = job.Files;
  return job;
}

// Completes a job after Rewrite: changed_ decides what is reimported, so calling this earlier
// would find no files to import.
errs::Status Service::Finish(Job& job) {
  errs::Error err;
  if (ctx_.Sources != nullptr) {
    std::vector<AssetID> ids;
    // Written paths the pipeline does not know have no id and are left out of the reimport.
    for (const std::string& p : job.changed_)
      if (auto [id, ok] = ctx_.Sources->Lookup(p); ok) ids.push_back(id);
    if (!ids.empty()) {
      auto [batch, e] = ctx_.Sources->Reimport(ids);
      // Applied before any error is looked at, so the editor also takes in the results of a batch
      // that partly failed.
      assetops::detail::apply(ctx_, batch);
      err = e;
      // A rewritten file that no longer imports fails the replacement too.
      if (!err && batch)
        for (const AssetID& id : ids)
          if (auto it = batch->Failed.find(id); it != batch->Failed.end()) {
            // The first failure in the order of the written files is the one reported.
            err = it->second;
            break;
          }
    }
  }
  // Leaving here keeps startup_ filled and the startup scene as it was.
  if (err) return std::unexpected(err);
  if (!job.startup_.empty()) {
    assetops::SetStartup(ctx_, job.To, job.startup_);
    // Emptied so that a second Finish on the same job does not set the startup scene again.
    job.startup_.clear();
  }
  return {};
}

// Without a job, Begin itself failed. Any later error comes together with the job, so the caller
// can still read its backup directory and lists. When Rewrite fails, Finish is not run.
errs::WithPartial<std::optional<Job>> Service::Replace(const AssetID& from, const AssetID& to) {
  auto job = Begin(from, to);
  if (!job) return {std::nullopt, job.error()};
  if (auto ok = job->Rewrite(); !ok) return {std::move(*job), ok.error()};
  auto ok = Finish(*job);
  return {std::move(*job), ok ? errs::Error{} : ok.error()};
}

std::vector<prefs::Missing> Service::MissingAssets() {
  if (ctx_.Sources == nullptr) return {};
  const PipelineSource src(*ctx_.Sources);
  return prefs::MissingAssets(ctx_.Project, src);
}

std::vector<MissingNode> Service::MissingNodes() {
  std::vector<MissingNode> out;
  if (ctx_.Sources == nullptr) return out;
  const PipelineSource src(*ctx_.Sources);
  for (const prefs::AssetInfo& a : src.Assets()) {
    if (a.Kind != "scene" && a.Kind != "prefab") continue;
    SceneDocument* d = ctx_.Docs == nullptr ? nullptr : ctx_.Docs->Find(a.Path);
    if (d == nullptr) {
      for (prefs::MissingNode& m : prefs::FileMissingNodes(src, a.Path)) {
        MissingNode row;
        static_cast<prefs::MissingNode&>(row) = std::move(m);
        out.push_back(std::move(row));
      }
      continue;
    }
    // A null scene is harmless to the lambda below, as walk returns before asking it anything.
    scene::Scene* s = d->Scene();
    auto missing = [s](const schema::Value& v) {
      // A zero node is an unset reference, not a missing one.
      if (v.Kind != Kind::NodeRef || v.Node.IsZero()) return false;
      const scene::NodeHandle h = s->Handle(v.Node);
      return h.IsZero() || !s->IsAlive(h);
    };
    // One row is made per field, however many missing nodes its value holds. A list with dead
    // nodes A and B gives a row for A; once A is cleared, the next call reports B.
    rd::walk(*d, nullptr, missing, false, [&](const rd::visited& v) {
      MissingNode row;
      row.Scene = d->Path;
      row.Node = v.node;
      row.Path = rd::nodePath(*s, v.handle);
      row.Owner = v.type->FullName;
      row.Field = v.field->Name;
      // The first missing reference of the value, depth first.
      (void)leafAny([&](const schema::Value& leaf) {
        if (!missing(leaf)) return false;
        row.Target = leaf.Node;
        return true;
      }, *v.value);
      row.Open = true;
      out.push_back(std::move(row));
    });
  }
  return out;
}

// Opens the scene if needed and clears the target throughout the document, not just in the field
// the row names. The change lives in the open document's history; nothing is saved here.
errs::Status Service::ClearNode(const MissingNode& m) {
  if (ctx_.Docs == nullptr) return std::unexpected(errs::New("editor.command", "no documents are open"));
  auto opened = ctx_.Docs->Open(m.Scene);
  if (!opened) return std::unexpected(opened.error());
  SceneDocument& d = **opened;
  const NodeID target = m.Target;
  const Substitute clear = [target](const schema::Value& v) -> std::pair<schema::Value, bool> {
    // The result is still a node reference, only an unset one, so a list keeps its length and
    // element kinds.
    if (v.Kind == Kind::NodeRef && v.Node == target) return {schema::Value{.Kind = Kind::NodeRef}, true};
    return {v, false};
  };
  const auto edits =
      rd::editsOf(d, prefabs_, [&](const schema::Value& v) { return v.Kind == Kind::NodeRef && v.Node == target; }, clear);
  // Nothing left to clear counts as success and leaves no entry in the history.
  if (edits.empty()) return {};
  return rd::run(d, i18n::Tr("editor.history.clear_missing_node_reference", "Clear Missing Node Reference"), edits);
}

}  // namespace vorn::editor::core::refs

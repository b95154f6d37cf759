// Change groups: prefab files written, reimported and pushed into every open instance as
// one step recorded in the history of every document it rewrites; and the refresh of
// open instances after prefabs changed outside the editor.
#include <algorithm>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/prefabs/prefabs.hpp"
#include "vorn/editor/core/refs/source.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/project/refs/refs.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/library.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::editor::core::prefabs {

namespace sceneio = vorn::scene::sceneio;
namespace cmds = vorn::editor::core::history::commands;
using scene::NodeHandle;

namespace prefabs_groups {

// The history entry of a group in one document. Every document the group rewrites holds
// one; whichever runs first does the work and the others find it done.
class groupCmd final : public history::Command {
 public:
  explicit groupCmd(std::shared_ptr<group> g) : g_(std::move(g)) {}
  std::string Label() const override { return g_->label; }
  // The applied flag lives in the group, not in the entry. With entries in documents A and B,
  // undoing in A runs the group backward and clears the flag, so a later undo in B returns success
  // without touching a file, and a redo in either runs it forward once.
  errs::Status Do(history::Target*) override { return g_->applied ? errs::Status{} : g_->run(true); }
  errs::Status Undo(history::Target*) override { return g_->applied ? g_->run(false) : errs::Status{}; }
  bool Merge(history::Command&) override { return false; }

 private:
  // Shared by the entries of all the documents, so the group and its stored file texts last as
  // long as any history still holds one.
  std::shared_ptr<group> g_;
};

}  // namespace prefabs_groups

std::set<AssetID> group::changed() const {
  std::set<AssetID> out;
  for (const auto& f : files) out.insert(f.id);
  return out;
}

std::vector<AssetID> group::ids() const {
  std::vector<AssetID> out;
  for (const auto& f : files) out.push_back(f.id);
  return out;
}

// Moves all the files to one side of the change, the after texts when forward and the before texts
// otherwise, then reimports them. Every file is compared before the first is written, so a
// mismatch in the last one still leaves the disk untouched.
errs::Status group::write(bool forward) {
  asset::pipeline::Pipeline& pipe = *svc->ctx.Sources;
  // A file that no longer holds what this group left in it was changed by someone else
  // since: writing the stored bytes over it would lose that change.
  for (const auto& f : files) {
    const std::string& expect = forward ? f.before : f.after;
    auto cur = readFile(pipe.Abs(f.rel));
    if (!cur || *cur != expect)
      return std::unexpected(errs::New("editor.document", "the prefab changed since", errs::F("path", f.rel)));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const fileChange& f = files[i];
    if (auto ok = project::WriteAtomic(pipe.Abs(f.rel), forward ? f.after : f.before); !ok) {
      // Only the files before i were replaced. If the third of three fails, i is 2 and files 0 and
      // 1 get their old texts back; the reimport then brings the pipeline in line with the disk
      // again.
      for (size_t j = 0; j < i; ++j)
        (void)project::WriteAtomic(pipe.Abs(files[j].rel), forward ? files[j].before : files[j].after);
      (void)svc->reimport(ids());
      return std::unexpected(errs::Wrap("editor.document", "cannot write " + f.rel, ok.error()));
    }
  }
  if (auto ok = svc->reimport(ids()); !ok) {
    for (const auto& f : files) (void)project::WriteAtomic(pipe.Abs(f.rel), forward ? f.before : f.after);
    (void)svc->reimport(ids());
    return ok;
  }
  return {};
}

// Does or undoes the whole change: collects the instances, moves the files, then rebuilds each
// instance from its text. A failed rebuild turns the files back and rebuilds the earlier instances
// from their saved blocks.
errs::Status group::run(bool forward) {
  const std::set<AssetID> set = changed();
  // The texts are saved before any file changes, so each holds its instance's overrides
  // against the prefab as it was.
  std::vector<target> targets = svc->affected(*svc->lib(), set, true);
  if (auto ok = write(forward); !ok) return ok;
  auto fresh = svc->lib();
  // The instance an apply started from is the exception: its overrides differ between the two
  // sides of the change, so it takes the text stored for the wanted direction. All others keep the
  // overrides they had.
  auto textFor = [&](const target& t) -> const std::string& {
    if (src && t.doc->ID == src->doc && t.node == src->node) return forward ? src->after : src->before;
    return t.block;
  };
  for (size_t i = 0; i < targets.size(); ++i) {
    const target& t = targets[i];
    auto rep = cmds::ReplaceNode(*t.doc->Scene(), t.node, t.parent, t.index, textFor(t), fresh.get());
    if (rep) continue;
    (void)write(!forward);
    auto back = svc->lib();
    // These rebuilds use the saved block even for the source instance, since the block is its
    // state from before this run, in either direction.
    for (size_t j = 0; j < i; ++j) {
      const target& r = targets[j];
      (void)cmds::ReplaceNode(*r.doc->Scene(), r.node, r.parent, r.index, r.block, back.get());
    }
    return std::unexpected(rep.error());
  }
  // Set only after every instance was rebuilt, so a failed run leaves the flag as it was and the
  // entry can be tried again.
  applied = forward;
  return {};
}

errs::Status Service::reimport(const std::vector<AssetID>& list) {
  if (list.empty()) return {};
  // While this is set, External ignores the batch. The group rebuilds the instances itself, and a
  // second refresh from the swap hook would do the same work twice.
  writing = true;
  struct reset {
    bool& flag;
    ~reset() { flag = false; }
  } guard{writing};
  auto [batch, err] = ctx.Sources->Reimport(list);
  assetops::detail::apply(ctx, batch);
  if (err) return std::unexpected(err);
  // The call as a whole can succeed while single assets fail, so each requested id is looked up;
  // the first failure in list order is returned.
  if (batch)
    for (const auto& id : list)
      if (auto it = batch->Failed.find(id); it != batch->Failed.end()) return std::unexpected(it->second);
  return {};
}

// Walks the prefab tree depth first with an explicit stack, following nested instances. If A holds
// an instance of B and B changed, A's tree is loaded, its node naming B is popped, and the answer
// is true without loading B. A prefab the library cannot supply counts as not depending.
bool Service::dependsOn(sceneio::Library& library, AssetID id, const std::set<AssetID>& changed) {
  std::set<AssetID> visited;
  // The stack holds raw pointers into the trees; this keeps those trees alive until the walk ends.
  std::vector<std::shared_ptr<const prefab::Node>> keep;
  std::vector<const prefab::Node*> work;
  auto visit = [&](AssetID p) {
    if (changed.contains(p)) return true;
    // Loads each prefab at most once, which also ends the walk when prefabs refer to each other in
    // a circle.
    if (!visited.insert(p).second) return false;
    auto tree = library.Prefab(p);
    if (tree) {
      work.push_back(tree.get());
      keep.push_back(std::move(tree));
    }
    return false;
  };
  if (visit(id)) return true;
  while (!work.empty()) {
    const prefab::Node* n = work.back();
    work.pop_back();
    if (n->Instance) {
      if (visit(n->Instance->Prefab)) return true;
      for (auto it = n->Instance->Overrides.AddNodes.rbegin(); it != n->Instance->Overrides.AddNodes.rend(); ++it)
        work.push_back(&it->Node);
      continue;
    }
    for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it) work.push_back(&*it);
  }
  return false;
}

std::vector<target> Service::affected(sceneio::Library& library, const std::set<AssetID>& changed, bool texts) {
  std::vector<target> out;
  if (ctx.Docs == nullptr) return out;
  for (const auto& d : ctx.Docs->Docs()) {
    scene::Scene* s = d->Scene();
    if (s == nullptr) continue;
    std::vector<NodeHandle> found;
    const std::vector<NodeHandle> order = s->PreOrder();
    for (NodeHandle h : order) {
      if (h == s->Root() || !s->IsAlive(h)) continue;
      const sceneio::PrefabInstance* pi = sceneio::InstanceOf(*s, h);
      if (pi == nullptr || !pi->Owner) continue;
      // Pre-order puts ancestors first, so an outer affected instance is already in the list here.
      // Rebuilding it rebuilds what lies below, and a nested one must not be replaced separately.
      if (covered(*s, h, found)) continue;
      if (!dependsOn(library, pi->Prefab, changed)) continue;
      found.push_back(h);
      target t;
      t.doc = d.get();
      // Kept as ids rather than handles, because the target is used after other subtrees were
      // replaced.
      t.node = s->ID(h);
      t.parent = s->ID(s->Parent(h));
      t.index = cmds::ChildIndex(*s, h);
      if (texts) t.block = sceneio::SaveSubtreeWith(*s, h, &library);
      out.push_back(std::move(t));
    }
  }
  return out;
}

errs::Status Service::commit(std::string label, std::vector<fileChange> changes, std::optional<source> src) {
  if (changes.empty()) {
    ctx.Notify(context::LevelInfo, i18n::Note("editor.prefabs.the_prefab_already_matches", "The prefab already matches"));
    return {};
  }
  auto g = std::make_shared<group>();
  g->svc = this;
  g->label = std::move(label);
  g->files = std::move(changes);
  g->src = std::move(src);
  std::vector<document::SceneDocument*> docs;
  // Only the set of documents is needed here; run collects the targets again, with their texts.
  for (const target& t : affected(*lib(), g->changed(), false))
    if (std::find(docs.begin(), docs.end(), t.doc) == docs.end()) docs.push_back(t.doc);
  if (g->src && ctx.Docs != nullptr)
    if (document::SceneDocument* d = ctx.Docs->Get(g->src->doc))
      if (std::find(docs.begin(), docs.end(), d) == docs.end()) docs.insert(docs.begin(), d);
  // All histories are checked before the first entry runs, so a locked document refuses the change
  // before any file is written.
  for (document::SceneDocument* d : docs)
    if (auto [reason, locked] = d->History.Locked(); locked) return std::unexpected(errs::New("editor.history", reason));
  // With no open document to rewrite there is no history to record in, so the change is made
  // without an undo step.
  if (docs.empty()) return g->run(true);
  for (document::SceneDocument* d : docs)
    if (auto ok = d->History.Exec(std::make_unique<prefabs_groups::groupCmd>(g)); !ok) return ok;
  return {};
}

errs::Result<std::vector<fileChange>> Service::files(const refactor::ApplyPlan& plan) {
  if (ctx.Sources == nullptr)
    return std::unexpected(errs::New("editor.command", "the asset pipeline is not available"));
  const refs::PipelineSource src(*ctx.Sources);
  auto edits = plan.Edits(*deps.Types->Schema(), src);
  if (!edits) return std::unexpected(edits.error());
  std::vector<fileChange> out;
  for (auto& e : *edits) out.push_back({e.ID, e.Path, std::move(e.Before), std::move(e.After)});
  return out;
}

std::function<void()> Service::External(const context::Batch& b) {
  if (writing || (ctx.Docs != nullptr && ctx.Docs->InPlay())) return nullptr;
  std::set<AssetID> changed;
  for (const AssetID& id : b.Imported) {
    std::string kind;
    if (ctx.Sources != nullptr) {
      if (auto e = ctx.Sources->Entry(id)) kind = e->Kind;
    } else if (ctx.Pipeline != nullptr) {
      if (auto [e, ok] = ctx.Pipeline->Entry(id); ok) kind = e.Kind;
    }
    if (kind == "prefab") changed.insert(id);
  }
  if (changed.empty()) return nullptr;
  std::vector<target> targets = affected(*lib(), changed, true);
  if (targets.empty()) return nullptr;
  // The targets were saved before the swap, against the previous prefabs; this part runs
  // afterwards and rebuilds them with the new ones. It adds no history entry.
  return [this, targets = std::move(targets)] {
    auto fresh = lib();
    for (const target& t : targets) {
      // A document closed between the hook and the swap is gone from the manager.
      bool open = false;
      if (ctx.Docs != nullptr)
        for (const auto& d : ctx.Docs->Docs()) open = open || d.get() == t.doc;
      if (!open) continue;
      auto rep = cmds::ReplaceNode(*t.doc->Scene(), t.node, t.parent, t.index, t.block, fresh.get());
      // A failed instance is reported and the loop goes on with the rest.
      if (!rep) {
        const i18n::Arg args[] = {i18n::Str("path", t.doc->Path), i18n::Str("error", rep.error().Text())};
        ctx.Notify(context::LevelError, i18n::Note("editor.prefabs.cannot_refresh_the_prefab_instances",
                                                   "cannot refresh the prefab instances in {path}: {error}", args));
      }
    }
    // The cached instance facts may describe the replaced prefabs, so they are dropped.
    infos.clear();
  };
}

}  // namespace vorn::editor::core::prefabs

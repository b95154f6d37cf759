// Creating prefabs from scene nodes and variants of prefabs, opening, revealing and
// finding prefabs, building instances for node templates, and saving prefab documents so
// that the change reaches every open instance.
#include <algorithm>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/prefabs/prefabs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/prefab/expand.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/library.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::editor::core::prefabs {

namespace sceneio = vorn::scene::sceneio;
namespace strs = vorn::core::strs;
namespace cmds = vorn::editor::core::history::commands;
using scene::NodeHandle;

namespace prefabs_create {

errs::Error notInProject(AssetID id) {
  return errs::New("editor.document", "prefab " + id.Short() + " is not in the project");
}

// The alive listed nodes, other than the root, with no listed ancestor, in scene order.
std::vector<NodeHandle> topLevel(scene::Scene& s, std::span<const NodeID> ids) {
  // Two passes: the first gathers the usable nodes, the second walks the scene and keeps those not
  // covered by another. The list has to be complete before covered is asked. Listing a child and
  // then its parent gives the parent alone, and a node listed twice comes out once, because the
  // result is built from the scene's order.
  std::vector<NodeHandle> listed;
  for (NodeID id : ids) {
    NodeHandle h = s.Handle(id);
    if (s.IsAlive(h) && h != s.Root()) listed.push_back(h);
  }
  std::vector<NodeHandle> out;
  for (NodeHandle h : s.PreOrder())
    if (std::find(listed.begin(), listed.end(), h) != listed.end() && !covered(s, h, listed)) out.push_back(h);
  return out;
}

}  // namespace prefabs_create

// Writes the node's subtree to a prefab file, then replaces the node with an instance of that
// file. The caller owns the transaction and must abort it when this fails, since nothing is rolled
// back here.
errs::Result<AssetID> Service::create(document::SceneDocument* doc, history::Transaction& tx, NodeHandle h,
                                      std::string_view path, std::string_view label) {
  scene::Scene& s = *doc->Scene();
  // Checked before the file is written, so a node that cannot become a prefab leaves no file
  // behind.
  if (auto ok = refactor::CheckCreate(s, h); !ok) return std::unexpected(ok.error());
  // Taken while the node still has its own content; the replacement below swaps it for a link to
  // the file.
  const std::string bytes = sceneio::SaveSubtreeWith(s, h, nullptr);
  auto [id, made] = assetops::CreateFile(ctx, path, bytes);
  // Despite its name, made holds the error: it is set when the file could not be created.
  if (made) return std::unexpected(made);
  auto library = lib();
  auto block = refactor::LinkBlock(s, h, *library, id);
  if (!block) return std::unexpected(block.error());
  scene::mutate::Tx mtx{std::string(label), {scene::mutate::Replace(cmds::Ref(s.ID(h)), std::move(*block))}};
  if (auto ok = tx.Exec(std::make_unique<cmds::Mutation>(std::string(label), env(s), std::move(mtx))); !ok)
    return std::unexpected(ok.error());
  const i18n::Arg args[] = {i18n::Str("rel", path)};
  ctx.Notify(context::LevelInfo, i18n::Note("editor.prefabs.created_rel", "Created {rel}", args));
  return id;
}

// Turns each top-level node of the selection into a prefab, all in one undo step. A missing
// document or a selection without usable nodes is a quiet success.
errs::Status Service::CreateFrom(document::SceneDocument* doc, std::span<const NodeID> nodes,
                                 std::string_view folder) {
  if (auto ok = editable(); !ok) return ok;
  if (doc == nullptr) return {};
  scene::Scene& s = *doc->Scene();
  // None of these nodes lies inside another, so replacing one cannot take away a node that is
  // still to come.
  const std::vector<NodeHandle> top = prefabs_create::topLevel(s, nodes);
  if (top.empty()) return {};
  const std::string dir = folder.empty() ? std::string("prefabs") : std::string(folder);
  if (auto ok = assetops::EnsureDir(ctx, dir); !ok) return ok;
  const std::string label = i18n::Tr("editor.history.create_prefab", "Create Prefab");
  std::shared_ptr<history::Transaction> tx = doc->History.Begin(label);
  for (NodeHandle h : top) {
    // Asked for inside the loop, after the previous file exists, so two nodes with the same name
    // get different files.
    const std::string path = assetops::UniqueFile(ctx, dir, fileSafe(s.Name(h)), ".vnprefab");
    if (auto id = create(doc, *tx, h, path, label); !id) {
      // One failure takes back the replacements already made for earlier nodes too.
      tx->Abort();
      return std::unexpected(id.error());
    }
  }
  tx->Commit();
  return {};
}

// The single-node form: the caller chooses the exact path and gets the new id back. A missing
// document or node is therefore an error here, where CreateFrom returns quietly.
errs::Result<AssetID> Service::CreateAt(document::SceneDocument* doc, NodeID node, std::string_view path,
                                        std::string_view label) {
  if (auto ok = editable(); !ok) return std::unexpected(ok.error());
  if (doc == nullptr) return std::unexpected(errs::New("editor.document", "no scene is open"));
  scene::Scene& s = *doc->Scene();
  const NodeHandle h = s.Handle(node);
  if (!s.IsAlive(h)) return std::unexpected(errs::New("editor.command", "the node is not in the scene"));
  // The folder must exist before create writes the file into it.
  if (auto ok = assetops::EnsureDir(ctx, strs::Dir(path)); !ok) return std::unexpected(ok.error());
  std::shared_ptr<history::Transaction> tx = doc->History.Begin(std::string(label));
  auto id = create(doc, *tx, h, path, label);
  if (!id) {
    tx->Abort();
    return id;
  }
  tx->Commit();
  return id;
}

// A variant is a prefab whose root is an instance of the base prefab. It is saved next to the base
// and opened for editing.
errs::Status Service::CreateVariant(AssetID prefabID) {
  if (auto ok = editable(); !ok) return ok;
  auto [path, ok] = pathOf(prefabID);
  if (!ok) return std::unexpected(prefabs_create::notInProject(prefabID));
  const std::string name = stem(prefabID) + " Variant";
  const std::string dir = strs::Dir(path);
  // Dir gives "." for a file at the top of the project, which is passed on as an empty folder.
  const std::string rel = assetops::UniqueFile(ctx, dir == "." ? "" : dir, name, ".vnprefab");
  prefab::Node root;
  root.Local = ids::NewNodeID();
  root.Key = prefab::LocalKey(root.Local);
  // Just the base prefab's id is set, so the variant starts without overrides and looks like its
  // base.
  root.Instance = std::make_shared<prefab::Instance>();
  root.Instance->Prefab = prefabID;
  const std::string bytes = sceneio::EncodePrefab(*deps.Types->Schema(), &root);
  if (auto made = assetops::CreateFile(ctx, rel, bytes).Err) return std::unexpected(made);
  // Without a document manager the file has still been created, so this is a success and not an
  // error.
  if (ctx.Docs == nullptr) return {};
  if (auto d = ctx.Docs->Open(rel); !d) return std::unexpected(d.error());
  return {};
}

// Has no editable check, unlike the creating methods, as it changes no file.
errs::Status Service::Open(AssetID prefabID) {
  auto [path, ok] = pathOf(prefabID);
  if (!ok) return std::unexpected(prefabs_create::notInProject(prefabID));
  if (ctx.Docs == nullptr) return {};
  document::SceneDocument* from = ctx.Docs->Edit();
  // Passes on the document the user came from, or 0 when none is being edited.
  if (auto d = ctx.Docs->OpenFrom(path, from ? from->ID : 0); !d) return std::unexpected(d.error());
  return {};
}

void Service::SelectAsset(AssetID prefabID) {
  auto [path, ok] = pathOf(prefabID);
  // An unknown prefab is ignored without a message, where Open reports it.
  if (!ok) return;
  context::Location loc;
  loc.Target = context::TargetReveal;
  loc.Path = path;
  ctx.Open(loc);
}

// Selects the instances in the current scene, counts those in the other open ones, and reports
// both in one notice together with the assets that use the prefab.
void Service::FindInstances(AssetID prefabID) {
  const std::set<AssetID> changed{prefabID};
  auto library = lib();
  document::SceneDocument* current = ctx.Doc();
  std::vector<NodeID> here;
  int64_t elsewhere = 0;
  if (ctx.Docs != nullptr)
    for (const auto& d : ctx.Docs->Docs()) {
      scene::Scene* s = d->Scene();
      if (s == nullptr) continue;
      const std::vector<NodeHandle> order = s->PreOrder();
      for (NodeHandle h : order) {
        // The root is left out even when it is an instance itself, as in a variant made by
        // CreateVariant; it is the prefab being edited, not a use of it.
        if (h == s->Root() || !s->IsAlive(h)) continue;
        const sceneio::PrefabInstance* pi = sceneio::InstanceOf(*s, h);
        // Matched through dependsOn and not by comparing ids, so what counts as a use is decided
        // there.
        if (pi == nullptr || !pi->Owner || !dependsOn(*library, pi->Prefab, changed)) continue;
        if (d.get() == current)
          here.push_back(s->ID(h));
        else
          ++elsewhere;
      }
    }
  // With no instance in this scene the present selection is left as it is.
  if (!here.empty()) ctx.Select(here);
  const i18n::Arg args[] = {i18n::Str("here", std::to_string(here.size())), i18n::Str("id", stem(prefabID)),
                            i18n::Str("elsewhere", std::to_string(elsewhere))};
  // The message grows piece by piece. Two instances here, one elsewhere and two users read "2
  // instance(s) of Gun in this scene, 1 in other open scenes; used by a, b".
  std::string msg = i18n::Tr("editor.prefabs.here_instance_s_of_id", "{here} instance(s) of {id} in this scene", args);
  if (elsewhere > 0) msg += i18n::Tr("editor.prefabs.elsewhere_in_other_open_scenes", ", {elsewhere} in other open scenes", args);
  std::vector<std::string> users;
  if (ctx.Sources != nullptr)
    for (const AssetID& user : ctx.Sources->Dependents(prefabID))
      if (auto [path, ok] = ctx.Sources->PathOf(user); ok) users.push_back(path);
  if (!users.empty()) {
    std::string joined;
    for (const auto& u : users) joined += (joined.empty() ? "" : ", ") + u;
    const i18n::Arg j[] = {i18n::Str("join", joined)};
    msg += i18n::Tr("editor.prefabs.used_by_join", "; used by {join}", j);
  }
  ctx.Notify(context::LevelInfo, std::move(msg));
}

// Writes an instance as scene text and loads it under the parent, so it takes the same path as an
// instance read from a file. It works on the scene directly and records no undo step.
errs::Result<NodeHandle> Service::Build(scene::Scene& s, NodeHandle parent, AssetID prefabID) {
  if (parent.IsZero()) parent = s.Root();
  prefab::Instance in;
  in.Prefab = prefabID;
  // The new id is written into the text, and KeepIDs makes the load use it.
  const std::string text = sceneio::EncodeInstance(*s.Registry(), ids::NewNodeID(), in);
  auto library = lib();
  sceneio::LoadedInto r = sceneio::LoadInto(s, parent, text, "prefab", {.KeepIDs = true}, library.get());
  if (r.Err) return std::unexpected(r.Err);
  // Created can also hold nodes from deeper in the prefab, so the instance's root is recognised by
  // its parent.
  for (NodeHandle h : r.Created)
    if (s.Parent(h) == parent) return h;
  return std::unexpected(errs::New("editor.command", "prefab has no root node", errs::F("prefab", prefabID.String())));
}

// The second value tells whether the first may be used; it is false when the prefab cannot be
// loaded or expanded.
std::pair<scene::Space, bool> Service::Space(AssetID prefabID) {
  auto library = lib();
  auto tree = library->Prefab(prefabID);
  if (!tree) return {scene::Space{}, false};
  // Expanded first, so the answer comes from the resolved tree and not from the stored one, which
  // in a variant is a mere link to its base.
  auto ex = prefab::Expand(library.get(), *tree, nullptr);
  if (!ex) return {scene::Space{}, false};
  return {ex->Tree.Space3D ? scene::Space(1) : scene::Space(0), true};
}

errs::Status Service::SaveDocument(document::SceneDocument* doc) {
  if (doc == nullptr || ctx.Docs == nullptr) return std::unexpected(errs::New("editor.document", "no such document"));
  std::pair<AssetID, bool> known{};
  if (ctx.Sources != nullptr) known = ctx.Sources->Lookup(doc->Path);
  // The group commit needs a known asset with a file to compare against, outside Play. Any other
  // document goes straight to the plain save below.
  if (known.second && doc->OnDisk && !ctx.Docs->InPlay()) {
    // The bytes on disk serve twice: to see whether anything changed, and as the before side of
    // the file change.
    auto cur = readFile(ctx.Sources->Abs(doc->Path));
    if (!cur) return std::unexpected(cur.error());
    std::string next = sceneio::SavePrefab(*doc->Scene());
    // Bytes that did not change would only reimport the prefab and mark every scene that
    // holds an instance of it dirty.
    if (next != *cur) {
      const i18n::Arg args[] = {i18n::Str("name", strs::Base(doc->Path))};
      // Both texts are moved away here, so neither may be read after this line.
      std::vector<fileChange> one{{known.first, doc->Path, std::move(*cur), std::move(next)}};
      // No source is given, because the change comes from the prefab document itself and not from
      // an instance in a scene. A failed commit returns before the document is saved.
      if (auto ok = commit(i18n::Tr("editor.history.save", "Save {name}", args), std::move(one), std::nullopt); !ok)
        return ok;
    }
  }
  // Runs after a commit as well, and also when the bytes were equal, so the document goes through
  // the manager's own save in each case.
  return ctx.Docs->Save(doc->ID);
}

}  // namespace vorn::editor::core::prefabs

// Settling an instance with its prefab: applying overrides into the prefab files (a change
// group over every open document), reverting overrides and unpacking the instance (one
// step in the document's own history each).
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/prefabs/prefabs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/scene/prefab/select.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/library.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::editor::core::prefabs {

namespace sceneio = vorn::scene::sceneio;
namespace mutate = vorn::scene::mutate;
namespace cmds = vorn::editor::core::history::commands;

namespace prefabs_apply {

// The result goes into the Level of the "prefab-revert" operation, so these words are data and
// must not be translated or reworded. Levels without a case of their own become "all".
std::string levelName(prefab::Level l) {
  switch (l) {
    case prefab::Level::Property:
      return "property";
    case prefab::Level::Component:
      return "component";
    case prefab::Level::Node:
      return "node";
    case prefab::Level::Orphan:
      return "orphan";
    default:
      return "all";
  }
}

// Follows the chain of causes, so the error is still recognised after other code has wrapped it.
// The walk ends when Unwrap gives an empty error.
bool nothingMatches(const errs::Error& e) {
  for (errs::Error cur = e; cur; cur = cur.Unwrap())
    if (cur == mutate::ErrNothingMatches()) return true;
  return false;
}

}  // namespace prefabs_apply

// Works in three stages: plan the change, turn the plan into file changes, commit them. A failure
// in the first two returns before anything is committed.
errs::Status Service::Apply(document::SceneDocument* doc, const refactor::PrefabChange& c) {
  if (auto ok = editable(); !ok) return ok;
  if (doc == nullptr) return std::unexpected(errs::New("editor.document", "no scene is open"));
  auto library = lib();
  auto plan = refactor::PlanApply(*doc->Scene(), *library, c);
  if (!plan) {
    // Having nothing to apply counts as success; the user gets a notice instead of an error.
    if (prefabs_apply::nothingMatches(plan.error())) {
      ctx.Notify(context::LevelInfo, i18n::Note("editor.prefabs.nothing_to_apply", "Nothing to apply"));
      return {};
    }
    return std::unexpected(plan.error());
  }
  auto changes = files(*plan);
  if (!changes) return std::unexpected(changes.error());
  // Ties the commit to the document and instance it came from, with the instance's state before
  // and after.
  source src{doc->ID, plan->Root, plan->Before, plan->After};
  const i18n::Arg args[] = {i18n::Str("name", stem(plan->Target))};
  return commit(i18n::Tr("editor.history.apply_to", "Apply to {name}", args), std::move(*changes), std::move(src));
}

// Builds one "prefab-revert" operation and runs it through the document's history, so the prefab
// file is not touched and undo brings the override back.
errs::Status Service::Revert(document::SceneDocument* doc, const refactor::PrefabChange& c) {
  if (auto ok = editable(); !ok) return ok;
  auto l = locate(doc, c.Node, c.Key);
  if (!l) return std::unexpected(l.error());
  mutate::Op op;
  op.Kind = "prefab-revert";
  op.Node = cmds::Ref(c.Node);
  op.Level = prefabs_apply::levelName(c.Level);
  // The key found by locate, not the one the caller passed in.
  op.Key = l->key;
  op.Owner = c.Prop.Owner;
  op.Field = c.Prop.Field;
  const std::string label = c.Level == prefab::Level::Orphan
                                ? i18n::Tr("editor.prefabs.remove_unused_override", "Remove Unused Override")
                                : i18n::Tr("editor.prefabs.revert", "Revert");
  // The same label names the history command and the scene transaction inside it.
  auto cmd = std::make_unique<cmds::Mutation>(label, env(*doc->Scene()), mutate::Tx{label, {std::move(op)}});
  if (auto ok = doc->History.Exec(std::move(cmd)); !ok) {
    // Nothing left to revert is a silent success, where Apply would show a notice.
    if (prefabs_apply::nothingMatches(ok.error())) return {};
    return ok;
  }
  return {};
}

errs::Status Service::Unpack(document::SceneDocument* doc, NodeID node, bool completely) {
  if (auto ok = editable(); !ok) return ok;
  // Unlike Apply and Revert, which need the instance to act on, unpacking nothing is no
  // failure the user has to read.
  if (doc == nullptr) return {};
  scene::Scene& s = *doc->Scene();
  const scene::NodeHandle h = s.Handle(node);
  // The alive test comes first, so the owner lookup never runs on a dead handle. A node that
  // belongs to no instance is an error, unlike a missing document.
  if (!s.IsAlive(h) || !sceneio::OwnerRoot(s, h))
    return std::unexpected(errs::New("editor.command", "the node is not part of a prefab instance"));
  const std::string label = completely
                                ? i18n::Tr("editor.prefabs.unpack_prefab_completely", "Unpack Prefab Completely")
                                : i18n::Tr("editor.prefabs.unpack_prefab", "Unpack Prefab");
  mutate::Op op;
  op.Kind = "prefab-unpack";
  op.Node = cmds::Ref(node);
  // Deep is the one difference between the two commands besides their label.
  op.Deep = completely;
  return doc->History.Exec(std::make_unique<cmds::Mutation>(label, env(s), mutate::Tx{label, {std::move(op)}}));
}

}  // namespace vorn::editor::core::prefabs

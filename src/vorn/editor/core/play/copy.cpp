// Copying a component's values from Play into the same nodes of the edit scene, as one
// undo step of the edit document.
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::play {

namespace cmds = vorn::editor::core::history::commands;

namespace {
// A null scene and an unknown id both end as a zero handle, so IsAlive is never reached through a
// null pointer.
bool copyAlive(scene::Scene* s, NodeID id) {
  const scene::NodeHandle h = s != nullptr ? s->Handle(id) : scene::NodeHandle{};
  return !h.IsZero() && s->IsAlive(h);
}
}  // namespace

// All or nothing: one node that is missing from the edit scene, or lacks the component in Play,
// refuses the whole selection. The edit node need not have the component, because CopyToEdit adds
// it.
bool Controller::CanCopyToEdit(std::span<const NodeID> nodes, uint64_t type) {
  if (state_ == StateStopped || !scene_ || nodes.empty()) return false;
  document::SceneDocument* edit = editDoc();
  if (edit == nullptr || edit->Scene() == nullptr) return false;
  for (const NodeID& id : nodes) {
    if (!copyAlive(edit->Scene(), id)) return false;
    const scene::NodeHandle ph = scene_->Handle(id);
    if (ph.IsZero() || scene_->GetByType(ph, type) == nullptr) return false;
  }
  return true;
}

errs::Status Controller::CopyToEdit(std::span<const NodeID> nodes, uint64_t type) {
  if (!CanCopyToEdit(nodes, type))
    return std::unexpected(errs::New("editor.command", "these nodes do not exist in the edit scene"));
  document::SceneDocument* edit = editDoc();
  scene::Scene& es = *edit->Scene();
  // A scene without a registry is reported the same way as an unregistered type.
  const schema::TypeDescriptor* t = es.Registry() != nullptr ? es.Registry()->ByID(type) : nullptr;
  if (t == nullptr) return std::unexpected(errs::New("schema.unknown_type", "component type is not registered"));
  const std::string label = schema::TypeLabel(schema::EngineCatalog(), *t);
  // Inside an open transaction this nests as a savepoint of its own.
  auto tx = edit->History.Begin(
      i18n::Tr("editor.history.copy_from_play", "Copy {name} from Play", {i18n::Str("name", label)}));
  // Aborting also takes back the nodes already copied, so a failure on the last node leaves the
  // edit scene as it was. Every error exit after Begin has to go through here.
  auto fail = [&](const errs::Error& e) -> errs::Status {
    tx->Abort();
    return std::unexpected(e);
  };
  for (const NodeID& id : nodes) {
    const NodeID one[] = {id};
    // A component already present is updated field by field through the edit document's
    // properties; a missing one is added whole with its values.
    if (es.GetByType(es.Handle(id), type) != nullptr) {
      for (const schema::FieldDescriptor& f : t->Fields) {
        // The edit scene keeps its own value here: copying a sprite whose order is 42 in Play
        // turns 3 into 42, while its locked reference stays unset.
        if (f.Flags.Has(schema::FlagReadOnly)) continue;
        // Reads go to the play side and writes to the edit side; the shared node and field ids
        // link the two.
        auto v = proxy_->Props->Get(id, type, f.ID);
        if (!v) return fail(v.error());
        if (auto st = edit->Props->Set(tx.get(), one, type, f.ID, *v); !st) return fail(st.error());
      }
      continue;
    }
    // All values are read before the mutation is built, so a failed read aborts before this node
    // is given the component.
    std::vector<cmds::FieldValue> values;
    for (const schema::FieldDescriptor& f : t->Fields) {
      auto v = proxy_->Props->Get(id, type, f.ID);
      if (!v) return fail(v.error());
      values.push_back({f.ID, std::move(*v)});
    }
    // Read-only values come along too: the raw form of the addition carries them.
    const std::string add = i18n::Tr("editor.history.add", "Add {name}", {i18n::Str("name", label)});
    auto m = std::make_unique<cmds::Mutation>(add, cmds::EnvFor(es),
                                              scene::mutate::Tx{add, {cmds::AddRaw(es, id, *t, values)}});
    if (auto st = tx->Exec(std::move(m)); !st) return fail(st.error());
  }
  // Reached only when every node succeeded, so the notice below never announces a partial copy.
  tx->Commit();
  const i18n::Arg args[] = {i18n::Str("fullname", t->FullName)};
  ctx_.Notify(context::LevelInfo,
              i18n::Note("editor.play.copied_fullname_to_the_edit", "Copied {fullname} to the edit scene", args));
  return {};
}

}  // namespace vorn::editor::core::play

// The commands through which the editor changes a scene. Most edits are a Mutation: a
// transaction of named operations run on the document-mutation layer, which hands back
// the inverse and redo transactions that undo and redo run. Transforms, the node's space,
// its layer mask and its script attachments have direct commands of their own.
//
// Every command finds its nodes by identity at each Do and Undo, so it stays valid when
// undo destroys a node and a later redo recreates it with the same identity.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/schema/bag.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::engine::module {
class Hooks;
}

namespace vorn::editor::core::history::commands {

namespace mutate = vorn::scene::mutate;
using vorn::core::ids::NodeID;

// A transaction of named operations as one undoable command.
class Mutation final : public Command, public Recorder {
 public:
  Mutation() = default;
  Mutation(std::string name, mutate::Env env, mutate::Tx tx)
      : Name(std::move(name)), Env(std::move(env)), Tx(std::move(tx)) {}

  std::string Name;
  mutate::Env Env;
  mutate::Tx Tx;  // its operations are dropped after the first successful run

  vorn::core::errs::Status Do(Target* t) override;
  vorn::core::errs::Status Undo(Target* t) override;
  std::string Label() const override { return Name; }
  bool Merge(Command& next) override;
  void Record(engine::module::ChangeSet* cs, bool undo) override;

  // The result of the last successful run, or null; its inverse and redo transactions
  // are those of Inverse and RedoTx.
  const mutate::Result* Result() const { return res_ ? &*res_ : nullptr; }
  // The changes of the last run; empty before any.
  std::vector<mutate::Change> Changes() const;
  // The nodes the last run created.
  std::vector<NodeID> Created() const;
  const mutate::Tx& Inverse() const { return inv_; }
  const mutate::Tx& RedoTx() const { return redo_; }

 private:
  vorn::core::errs::Result<mutate::Result> run(Target* t, const mutate::Tx& tx);
  bool mergeable() const;

  std::optional<mutate::Result> res_;
  mutate::Tx inv_;
  mutate::Tx redo_;
  bool done_ = false;
};

// One field value of a component to add.
struct FieldValue {
  schema::FieldID Field = 0;
  schema::Value Value;
};

// ---- direct commands -----------------------------------------------------------------

class SetTransform final : public Command {
 public:
  SetTransform(NodeID node, scene::Transform2D before, scene::Transform2D after)
      : Node(node), Before(before), After(after) {}
  NodeID Node;
  scene::Transform2D Before, After;
  vorn::core::errs::Status Do(Target* t) override;
  vorn::core::errs::Status Undo(Target* t) override;
  std::string Label() const override;
  bool Merge(Command& next) override;
};

class SetTransform3D final : public Command {
 public:
  SetTransform3D(NodeID node, scene::Transform3D before, scene::Transform3D after)
      : Node(node), Before(before), After(after) {}
  NodeID Node;
  scene::Transform3D Before, After;
  vorn::core::errs::Status Do(Target* t) override;
  vorn::core::errs::Status Undo(Target* t) override;
  std::string Label() const override;
  bool Merge(Command& next) override;
};

class SetSpace final : public Command {
 public:
  SetSpace(NodeID node, scene::Space after) : Node(node), After(after) {}
  NodeID Node;
  scene::Space After;
  vorn::core::errs::Status Do(Target* t) override;
  vorn::core::errs::Status Undo(Target* t) override;
  std::string Label() const override;

 private:
  scene::Pose before_{};
};

class SetLayers final : public Command {
 public:
  SetLayers(NodeID node, uint64_t before, uint64_t after) : Node(node), Before(before), After(after) {}
  NodeID Node;
  uint64_t Before, After;
  vorn::core::errs::Status Do(Target* t) override;
  vorn::core::errs::Status Undo(Target* t) override;
  std::string Label() const override;
  bool Merge(Command& next) override;
};

class AddScript final : public Command {
 public:
  AddScript(NodeID node, std::string typeName, schema::PropertyBag props = {})
      : Node(node), TypeName(std::move(typeName)), Props(std::move(props)) {}
  NodeID Node;
  std::string TypeName;
  schema::PropertyBag Props;
  vorn::core::errs::Status Do(Target* t) override;
  vorn::core::errs::Status Undo(Target* t) override;
  std::string Label() const override;

 private:
  bool created_ = false;
};

class RemoveScript final : public Command {
 public:
  RemoveScript(NodeID node, std::string typeName);
  ~RemoveScript() override;
  NodeID Node;
  std::string TypeName;
  vorn::core::errs::Status Do(Target* t) override;
  vorn::core::errs::Status Undo(Target* t) override;
  std::string Label() const override;

 private:
  struct saved;
  int64_t index_ = 0;
  std::unique_ptr<saved> saved_;
  bool dropped_ = false;
};

class SetScriptEnabled final : public Command {
 public:
  SetScriptEnabled(NodeID node, std::string typeName, bool before, bool after)
      : Node(node), TypeName(std::move(typeName)), Before(before), After(after) {}
  NodeID Node;
  std::string TypeName;
  bool Before, After;
  vorn::core::errs::Status Do(Target* t) override;
  vorn::core::errs::Status Undo(Target* t) override;
  std::string Label() const override;
};

class ReorderScript final : public Command {
 public:
  ReorderScript(NodeID node, int from, int to) : Node(node), From(from), To(to) {}
  NodeID Node;
  int From, To;
  vorn::core::errs::Status Do(Target* t) override;
  vorn::core::errs::Status Undo(Target* t) override;
  std::string Label() const override;
};

// ---- builders --------------------------------------------------------------------------

// "Root" for the zero identity, else "#" and its 32 hexadecimal digits.
std::string Ref(NodeID id);
// What operations on the scene need: its types and resolver and, with a hook table, a
// removal hook that runs the component type's on-removing hook (no world).
mutate::Env EnvFor(scene::Scene& s, const engine::module::Hooks* hooks = nullptr);
// The environment with an add hook that asks hook for a function to run on the node of
// each added component; a null hook leaves the environment as it is.
using AddHookFor = std::function<std::function<void(scene::Scene&, scene::NodeHandle)>(const schema::TypeDescriptor&)>;
mutate::Env WithOnAdd(mutate::Env env, AddHookFor hook);

// One "set" of a component field labelled "Set {name}".
std::unique_ptr<Mutation> SetField(scene::Scene& s, NodeID node, const schema::TypeDescriptor& type,
                                   const schema::FieldDescriptor& field, std::string_view displayName,
                                   const schema::Value& v);
mutate::Op AddComp(scene::Scene& s, NodeID node, const schema::TypeDescriptor& type,
                   const std::vector<FieldValue>& values);
// As AddComp, read-only fields included and the operation marked raw.
mutate::Op AddRaw(scene::Scene& s, NodeID node, const schema::TypeDescriptor& type,
                  const std::vector<FieldValue>& values);
mutate::Op Insert(NodeID parent, int64_t index, std::string fragment);
mutate::Op Move(NodeID node, NodeID parent, int64_t index, bool keepWorld);
// One text fragment per "node" object of a fragment document, each carrying the
// document's other objects; the input unchanged when it holds fewer than two.
vorn::core::errs::Result<std::vector<std::string>> Fragments(std::string_view bytes);
// Destroys the node (when alive), loads the fragment under the parent at index (negative:
// where the loader puts it) and hands back the replacement's handle.
vorn::core::errs::Result<scene::NodeHandle> ReplaceNode(scene::Scene& s, NodeID node, NodeID parent, int64_t index,
                                                        std::string_view fragment, scene::sceneio::Library* lib);
// The node's position among its parent's children; -1 for the root, a dead node or none.
int64_t ChildIndex(const scene::Scene& s, scene::NodeHandle h);

// The node of an identity, or "scene.dead_node" ("node is not in the scene").
vorn::core::errs::Result<scene::NodeHandle> FindNode(scene::Scene* s, NodeID id);

}  // namespace vorn::editor::core::history::commands

/*
 * Implements the command that applies a transaction of scene operations, and the helpers that
 * build such operations. The builders turn ids, types and values into the text form that the
 * mutation document reads, and SetField wraps one operation as a ready command. Do applies the
 * transaction and keeps the inverse, the redo and the list of changes that come back; Undo, Merge,
 * Record and Created work from those, so they have something to use only after a successful Do.
 * Further helpers split pasted text by node, look nodes up by id and swap a node for one loaded
 * from text.
 */
#include "vorn/editor/core/history/commands/commands.hpp"

#include "vorn/engine/module/changes.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::history::commands {

namespace errs = vorn::core::errs;

// ---- Mutation --------------------------------------------------------------------------

errs::Result<mutate::Result> Mutation::run(Target* t, const mutate::Tx& tx) {
  scene::Scene* s = t ? t->Scene() : nullptr;
  if (s == nullptr) return std::unexpected(errs::New("editor.history", "the edit has no scene"));
  // Wrap consumes its environment, so each run passes a copy and Env stays whole for the next undo
  // or redo.
  mutate::Env env = Env;
  // The pointer is built over an empty owner: it refers to the scene's type table without keeping
  // it alive. A scene without types leaves it null.
  if (!env.Types) env.Types = s->Types() ? std::shared_ptr<scene::Types>(std::shared_ptr<void>(), s->Types()) : nullptr;
  std::unique_ptr<mutate::Document> doc = mutate::Document::Wrap(*s, "scene", false, std::move(env));
  return doc->Apply(tx.Label, tx.Ops);
}

errs::Status Mutation::Do(Target* t) {
  // A failed run returns before any member is written, so the inverse and redo of an earlier run
  // remain usable.
  auto r = run(t, done_ ? redo_ : Tx);
  if (!r) return std::unexpected(r.error());
  // The inverse and redo live once, in the mutation; the kept result holds the rest.
  inv_ = std::move(r->Inverse);
  // After this, read the two from inv_ and redo_, not from res_, where they are moved out.
  redo_ = std::move(r->Redo);
  res_ = std::move(*r);
  if (!done_) {
    // Every later run is the redo transaction: a history of thousands of entries need
    // not keep the first one's operations too.
    Tx.Ops.clear();
    // Clearing alone would keep the vector's storage.
    Tx.Ops.shrink_to_fit();
  }
  done_ = true;
  return {};
}

// The result of this run is dropped. res_ keeps describing the forward edit, and Record relies on
// that when it swaps added and removed for an undo.
errs::Status Mutation::Undo(Target* t) {
  auto r = run(t, inv_);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::vector<mutate::Change> Mutation::Changes() const { return res_ ? res_->Changes : std::vector<mutate::Change>{}; }

// The result names nodes as references such as "#" followed by the id. The mark is cut off before
// parsing, and a reference that is no id is left out.
std::vector<NodeID> Mutation::Created() const {
  std::vector<NodeID> out;
  if (!res_) return out;
  for (const std::string& ref : res_->Created) {
    std::string_view v = ref;
    if (v.starts_with('#')) v.remove_prefix(1);
    if (auto id = vorn::core::ids::ParseNodeID(v)) out.push_back(*id);
  }
  return out;
}

// Looks at redo_ because the operations in Tx are emptied by the first Do. A change with type 0
// belongs to no component field and does not merge.
bool Mutation::mergeable() const {
  return res_ && redo_.Ops.size() == 1 && redo_.Ops[0].Kind.Code() == mutate::OpCode::Set && res_->Changes.size() == 1 &&
         res_->Changes[0].Type != 0;
}

bool Mutation::Merge(Command& next) {
  auto* n = dynamic_cast<Mutation*>(&next);
  if (n == nullptr || !mergeable() || !n->mergeable()) return false;
  const mutate::Op& a = redo_.Ops[0];
  const mutate::Op& b = n->redo_.Ops[0];
  if (a.Node != b.Node || a.Path != b.Path) return false;
  // inv_ is left alone on purpose. After 3 to 4 and 4 to 5, the redo sets 5 while the inverse
  // still restores 3; taking over the next command's inverse would make Undo stop at 4.
  redo_ = n->redo_;
  res_->Changes[0].After = n->res_->Changes[0].After;
  return true;
}

// Reports the kept changes to the change set without touching the scene. A changed field is marked
// the same way in both directions, while added and removed trade places for an undo. Operations
// without a case here, such as a rename, mark nothing.
void Mutation::Record(engine::module::ChangeSet* cs, bool undo) {
  if (!res_ || cs == nullptr) return;
  for (const mutate::Change& c : res_->Changes) {
    switch (c.Code) {
      case mutate::OpCode::Set:
      case mutate::OpCode::Reset:
        if (c.Type != 0) cs->MarkField(c.NodeID, c.Type, c.Field);
        break;
      case mutate::OpCode::AddComp:
        undo ? cs->MarkRemoved(c.NodeID, c.Type) : cs->MarkAdded(c.NodeID, c.Type);
        break;
      case mutate::OpCode::RemoveComp:
        undo ? cs->MarkAdded(c.NodeID, c.Type) : cs->MarkRemoved(c.NodeID, c.Type);
        break;
      default:
        break;
    }
  }
}

// ---- builders --------------------------------------------------------------------------

std::string Ref(NodeID id) { return id.IsZero() ? std::string("Root") : "#" + id.String(); }

// The environment borrows the scene's types and captures the hooks by pointer, so both must
// outlive the commands that store it. Without hooks, OnRemove stays unset.
mutate::Env EnvFor(scene::Scene& s, const engine::module::Hooks* hooks) {
  mutate::Env env;
  env.Types = std::shared_ptr<scene::Types>(std::shared_ptr<void>(), s.Types());
  env.Resolver = s.Resolver();
  if (hooks != nullptr) {
    env.OnRemove = [hooks](const schema::TypeDescriptor& t, scene::Scene& sc, scene::NodeHandle h) {
      engine::module::RunOnRemoving(*hooks, &sc, h, {}, t);
    };
  }
  return env;
}

// The hook is asked per component type when one is added and may return nothing for types it does
// not handle. It replaces an OnAdd that is already set; an empty hook leaves the environment as it
// was.
mutate::Env WithOnAdd(mutate::Env env, AddHookFor hook) {
  if (!hook) return env;
  env.OnAdd = [hook = std::move(hook)](const schema::TypeDescriptor& t, scene::Scene& s, scene::NodeHandle h) {
    if (auto fn = hook(t)) fn(s, h);
  };
  return env;
}

namespace {

// Fields the type does not know, transient ones and ones that are not serialized are skipped;
// read-only ones pass only when raw is set. If all values are skipped, the result is a "values"
// node without fields, not an empty optional.
std::optional<format::vntext::Node> cmdValues(scene::Scene& s, const schema::TypeDescriptor& type,
                                              const std::vector<FieldValue>& values, bool raw) {
  if (values.empty()) return std::nullopt;
  format::vntext::Node n;
  n.Head = "values";
  for (const FieldValue& fv : values) {
    const schema::FieldDescriptor* f = type.FieldByID(fv.Field);
    if (f == nullptr) continue;
    if (!f->Flags.Has(schema::FlagSerialized) || f->Flags.Has(schema::FlagTransient)) continue;
    if (!raw && f->Flags.Has(schema::FlagReadOnly)) continue;
    n.SetField(f->Name, scene::sceneio::WriteValue(*s.Registry(), *f, fv.Value));
  }
  return n;
}

mutate::Op cmdAddComp(scene::Scene& s, NodeID node, const schema::TypeDescriptor& type,
                      const std::vector<FieldValue>& values, bool raw) {
  mutate::Op op;
  op.Kind = mutate::OpCode::AddComp;
  op.Node = Ref(node);
  op.Comp = type.FullName;
  op.Values = cmdValues(s, type, values, raw);
  op.Raw = raw;
  return op;
}

}  // namespace

std::unique_ptr<Mutation> SetField(scene::Scene& s, NodeID node, const schema::TypeDescriptor& type,
                                   const schema::FieldDescriptor& field, std::string_view displayName,
                                   const schema::Value& v) {
  mutate::Op op;
  op.Kind = mutate::OpCode::Set;
  op.Node = Ref(node);
  // The path is the full type name and the field name, such as "stage.Sprite.order". Merge
  // compares it to tell whether two edits hit the same field.
  op.Path = type.FullName + "." + field.Name;
  op.Value = scene::sceneio::WriteValue(*s.Registry(), field, v);
  op.HasValue = true;
  op.Live = true;
  std::string label = i18n::Tr("editor.history.set", "Set {name}", {i18n::Arg{.name = "name", .s = std::string(displayName)}});
  mutate::Tx tx{label, {std::move(op)}};
  return std::make_unique<Mutation>(label, EnvFor(s), std::move(tx));
}

mutate::Op AddComp(scene::Scene& s, NodeID node, const schema::TypeDescriptor& type,
                   const std::vector<FieldValue>& values) {
  return cmdAddComp(s, node, type, values, false);
}

mutate::Op AddRaw(scene::Scene& s, NodeID node, const schema::TypeDescriptor& type,
                  const std::vector<FieldValue>& values) {
  return cmdAddComp(s, node, type, values, true);
}

mutate::Op Insert(NodeID parent, int64_t index, std::string fragment) {
  mutate::Op op;
  op.Kind = "insert";
  op.Parent = Ref(parent);
  op.Fragment = std::move(fragment);
  // 0 is a real position, the first; a negative index means the caller names none and HasIndex
  // stays false.
  if (index >= 0) {
    op.Index = index;
    op.HasIndex = true;
  }
  return op;
}

mutate::Op Move(NodeID node, NodeID parent, int64_t index, bool keepWorld) {
  mutate::Op op;
  op.Kind = "move";
  op.Node = Ref(node);
  op.Parent = Ref(parent);
  if (index >= 0) {
    op.Index = index;
    op.HasIndex = true;
  }
  op.KeepWorld = keepWorld;
  return op;
}

// Fails only if the text does not parse. The pointers collected below refer into the parsed root,
// which stays unchanged until the last piece is written.
errs::Result<std::vector<std::string>> Fragments(std::string_view bytes) {
  auto root = format::vntext::Parse(bytes, "fragment");
  if (!root) return std::unexpected(root.error());
  std::vector<const format::vntext::Node*> nodes, others;
  for (const format::vntext::Node& b : root->Blocks) (b.Head == "node" ? nodes : others).push_back(&b);
  // With one node or none there is nothing to split, so the input is returned unchanged and keeps
  // its formatting.
  if (nodes.size() < 2) return std::vector<std::string>{std::string(bytes)};
  std::vector<std::string> out;
  out.reserve(nodes.size());
  for (const format::vntext::Node* n : nodes) {
    format::vntext::Node doc;
    doc.Kind = root->Kind;
    doc.Head = root->Head;
    doc.Label = root->Label;
    doc.Attrs = root->Attrs;
    doc.Fields = root->Fields;
    // The shared blocks go in ahead of the node, so A, prefabs, B gives prefabs, A and prefabs, B.
    for (const format::vntext::Node* o : others) doc.Blocks.push_back(*o);
    doc.Blocks.push_back(*n);
    out.push_back(format::vntext::Write(doc));
  }
  return out;
}

int64_t ChildIndex(const scene::Scene& s, scene::NodeHandle h) {
  if (!s.IsAlive(h) || h == s.Root()) return -1;
  return mutate::ChildIndex(s, h);
}

errs::Result<scene::NodeHandle> FindNode(scene::Scene* s, NodeID id) {
  scene::NodeHandle h = s ? s->Handle(id) : scene::NodeHandle{};
  // The zero test comes first and also covers a null scene, so s is not dereferenced in that case.
  if (h.IsZero() || !s->IsAlive(h))
    return std::unexpected(errs::New("scene.dead_node", "node is not in the scene", errs::F("node", id.String())));
  return h;
}

errs::Result<scene::NodeHandle> ReplaceNode(scene::Scene& s, NodeID node, NodeID parent, int64_t index,
                                            std::string_view fragment, scene::sceneio::Library* lib) {
  scene::NodeHandle old = s.Handle(node);
  // The old node must be gone before the load, because the replacement keeps the ids in its text
  // and may use the same one. A node that is missing or dead is no error.
  if (!old.IsZero() && s.IsAlive(old)) s.Destroy(old);
  s.Flush();
  scene::NodeHandle p = s.Root();
  if (!parent.IsZero()) {
    p = s.Handle(parent);
    if (p.IsZero() || !s.IsAlive(p))
      return std::unexpected(errs::New("scene.dead_node", "parent is not in the scene", errs::F("node", parent.String())));
  }
  scene::sceneio::LoadedInto r = scene::sceneio::LoadInto(s, p, fragment, "replace", {.KeepIDs = true}, lib);
  if (r.Err) return std::unexpected(r.Err);
  for (scene::NodeHandle h : r.Created) {
    // The created nodes may include descendants of the replacement; its root is the one whose
    // parent is p. The first such node is moved to the index, if one was given, and returned.
    if (s.Parent(h) != p) continue;
    if (index >= 0) {
      if (auto st = s.Reparent(h, p, index); !st) return std::unexpected(st.error());
      s.Flush();
    }
    return h;
  }
  return std::unexpected(errs::New("editor.command", "replacement has no root node"));
}

}  // namespace vorn::editor::core::history::commands

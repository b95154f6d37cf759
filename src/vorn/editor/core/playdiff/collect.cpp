// Collecting the play changes: from the play document's history and by comparing the two
// scenes node by node.
#include <algorithm>
#include <map>
#include <memory>
#include <span>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/playdiff/playdiff.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::playdiff {

namespace cmds = vorn::editor::core::history::commands;

// Any value other than the two named ones reads as "if-changes".
std::string_view String(Mode m) {
  switch (m) {
    case ModeAlways: return "always";
    case ModeNever: return "never";
    default: return "if-changes";
  }
}

namespace {

using document::SceneDocument;

// Both ways of collecting pass through this test, so a hidden, read-only or runtime field is not
// offered as a change, however often the game writes it.
bool editable(const schema::FieldDescriptor& f) {
  return f.Flags.Has(schema::FlagEditor) && !f.Flags.Has(schema::FlagReadOnly) && !f.Hints.Hidden && !f.Hints.Runtime;
}

// Without a display name the last part of the full name is used: "engine.Sprite" gives "Sprite",
// and a name without a dot stays whole.
std::string ownerName(const schema::TypeDescriptor& t) {
  if (!t.DisplayName.empty()) return t.DisplayName;
  const size_t dot = t.FullName.rfind('.');
  return dot == std::string::npos ? t.FullName : t.FullName.substr(dot + 1);
}

std::string fieldLabel(const schema::FieldDescriptor& f) {
  return f.Hints.DisplayName.empty() ? f.Name : f.Hints.DisplayName;
}

// Folds every failure into the zero handle: no scene, a zero id, an unknown id or a dead node.
// Callers need to test only IsZero.
scene::NodeHandle aliveIn(scene::Scene* s, NodeID id) {
  if (s == nullptr || id.IsZero()) return {};
  const scene::NodeHandle h = s->Handle(id);
  return !h.IsZero() && s->IsAlive(h) ? h : scene::NodeHandle{};
}

// The display name of a node, else its short identity.
std::string nodeName(scene::Scene& s, scene::NodeHandle h, NodeID id) {
  std::string name = props::NodeLabel(s, h, false).Name;
  return name.empty() ? id.Short() : name;
}

// Fills only what both transform kinds share. The caller adds the values, and the path where it is
// known. Owner stays untranslated, while Label follows the language.
Change transformChange(NodeID node, Kind kind) {
  Change c;
  c.Node = node;
  c.Kind = kind;
  c.Owner = "Transform";
  c.Label = i18n::Tr("editor.playdiff.transform", "Transform");
  return c;
}

// Icon, display name and tip of a change's node: found in the play scene, else in the
// edit scene.
void labelNode(Change& c, scene::Scene* play, scene::Scene* edit) {
  // The path is the fallback name, both when the node is alive in neither scene and when its label
  // is empty, so c.Path must be set before this call.
  scene::Scene* s = play;
  scene::NodeHandle h = aliveIn(play, c.Node);
  if (h.IsZero()) {
    s = edit;
    h = aliveIn(edit, c.Node);
  }
  if (h.IsZero()) {
    c.Name = c.Path;
    return;
  }
  const props::Label l = props::NodeLabel(*s, h, false);
  c.Icon = l.Icon;
  c.Name = l.Name.empty() ? c.Path : l.Name;
  c.Tip = l.Path;
}

// Compares exactly, without a tolerance, so the smallest drift counts as a change.
bool same2(const scene::Transform2D& a, const scene::Transform2D& b) {
  return a.Position.X == b.Position.X && a.Position.Y == b.Position.Y && a.Rotation == b.Rotation &&
         a.Scale.X == b.Scale.X && a.Scale.Y == b.Scale.Y;
}
// Exact as well, by component: a quaternion and its negation describe the same rotation but count
// as different here.
bool same3(const scene::Transform3D& a, const scene::Transform3D& b) {
  return a.Position.X == b.Position.X && a.Position.Y == b.Position.Y && a.Position.Z == b.Position.Z &&
         a.Rotation.X == b.Rotation.X && a.Rotation.Y == b.Rotation.Y && a.Rotation.Z == b.Rotation.Z &&
         a.Rotation.W == b.Rotation.W && a.Scale.X == b.Scale.X && a.Scale.Y == b.Scale.Y && a.Scale.Z == b.Scale.Z;
}

// The changes of one history walk, by key, in the order of their first edit.
class historyList {
 public:
  // A later edit of the same key replaces the earlier one in its place. Edits of A, B and A again
  // leave two entries, A with its last value and then B. The key is taken first because c is moved
  // away afterwards.
  void put(Change c) {
    const Key k = c.Key();
    if (auto it = index_.find(k); it != index_.end()) {
      list_[it->second] = std::move(c);
      return;
    }
    // The size before the push is the position of the new entry. Entries must not be erased or
    // reordered while put is in use, or the stored positions would point at the wrong change.
    index_.emplace(k, list_.size());
    list_.push_back(std::move(c));
  }
  // Notes only that the node was involved. Whether it counts as created or removed is settled by
  // FromHistory, which looks at both scenes after the walk.
  void structural(NodeID id) {
    if (std::find(nodes_.begin(), nodes_.end(), id) == nodes_.end()) nodes_.push_back(id);
  }
  std::vector<Change>& list() { return list_; }
  const std::vector<NodeID>& nodes() const { return nodes_; }

 private:
  std::vector<Change> list_;
  std::map<Key, size_t> index_;
  std::vector<NodeID> nodes_;  // in the order of first mention
};

// The field change of one applied "set" or "reset" of a mutation.
void fieldFromMutation(historyList& out, SceneDocument& play, const scene::mutate::Change& m) {
  // A missing scene, registry or type passes down as null, so the one test of f below covers them
  // all.
  schema::Registry* reg = play.Scene() != nullptr ? play.Scene()->Registry() : nullptr;
  const schema::TypeDescriptor* t = reg != nullptr ? reg->ByID(m.Type) : nullptr;
  const schema::FieldDescriptor* f = t != nullptr ? t->FieldByID(m.Field) : nullptr;
  if (f == nullptr || !editable(*f)) return;
  schema::Value after;
  bool have = false;
  // The value written by the mutation is preferred, since gameplay may have changed the field
  // since. Only if its text cannot be parsed or read is the field's present value in the play
  // document taken.
  if (auto lit = scene::mutate::ParseValue(m.After))
    if (auto v = scene::sceneio::ReadValue(*reg, *f, *lit)) {
      after = std::move(*v);
      have = true;
    }
  if (!have) {
    if (play.Props == nullptr) return;
    auto v = play.Props->Get(m.NodeID, m.Type, m.Field);
    if (!v) return;
    after = std::move(*v);
  }
  Change c;
  c.Node = m.NodeID;
  c.Owner = ownerName(*t);
  c.Label = fieldLabel(*f);
  c.Kind = KindField;
  c.Type = m.Type;
  c.Field = m.Field;
  c.After = std::move(after);
  // A change made by hand starts out checked. Before and Path stay empty here; FromHistory fills
  // them from the edit scene.
  c.Checked = true;
  out.put(std::move(c));
}

// A transform edited through a "transform." path: the node's transform as it is now.
void transformFromMutation(historyList& out, scene::Scene* play, NodeID node) {
  // A path edit may touch just one part of the transform, so the whole is read from the node. A
  // node no longer alive gives a zero handle and is entered as a 2D identity transform.
  const scene::NodeHandle h = aliveIn(play, node);
  if (!h.IsZero() && play->Space(h) == scene::Space::ThreeD) {
    Change c = transformChange(node, KindTransform3D);
    c.T3After = play->Local3D(h);
    c.Checked = true;
    out.put(std::move(c));
    return;
  }
  Change c = transformChange(node, KindTransform2D);
  c.T2After = h.IsZero() ? scene::Transform2D{{0, 0}, 0, {1, 1}} : play->Local(h);
  c.Checked = true;
  out.put(std::move(c));
}

// The two transform commands carry the complete new value, so it is taken from the command and not
// from the node, which the game may have moved since. Commands of other kinds, and mutations
// without a result, add nothing.
void walkCommand(historyList& out, SceneDocument& play, history::Command& cmd) {
  if (auto* t = dynamic_cast<cmds::SetTransform*>(&cmd)) {
    Change c = transformChange(t->Node, KindTransform2D);
    c.T2After = t->After;
    c.Checked = true;
    out.put(std::move(c));
    return;
  }
  if (auto* t = dynamic_cast<cmds::SetTransform3D*>(&cmd)) {
    Change c = transformChange(t->Node, KindTransform3D);
    c.T3After = t->After;
    c.Checked = true;
    out.put(std::move(c));
    return;
  }
  auto* m = dynamic_cast<cmds::Mutation*>(&cmd);
  if (m == nullptr || m->Result() == nullptr) return;
  for (const scene::mutate::Change& ch : m->Result()->Changes) {
    if (ch.Op == "set" || ch.Op == "reset") {
      // A nonzero type marks a component field. With type 0 only "transform." paths are followed;
      // other node properties are passed over.
      if (ch.Type != 0) fieldFromMutation(out, play, ch);
      else if (ch.Path.starts_with("transform.")) transformFromMutation(out, play.Scene(), ch.NodeID);
    } else if (ch.Op == "insert" || ch.Op == "add-node" || ch.Op == "remove-node") {
      out.structural(ch.NodeID);
    }
  }
}

// The field differences of one type on one node pair.
void compareFields(std::vector<Change>& out, SceneDocument& edit, SceneDocument& play, NodeID node,
                   const std::string& path, const schema::TypeDescriptor& t) {
  const std::string owner = ownerName(t);
  for (const schema::FieldDescriptor& f : t.Fields) {
    if (!editable(f)) continue;
    // A field that cannot be read on either side is skipped, so an unreadable value does not show
    // up as a difference.
    auto before = edit.Props->Get(node, t.ID, f.ID);
    if (!before) continue;
    auto after = play.Props->Get(node, t.ID, f.ID);
    if (!after) continue;
    if (props::Equal(*before, *after)) continue;
    Change c;
    c.Node = node;
    c.Path = path;
    c.Owner = owner;
    c.Label = fieldLabel(f);
    c.Kind = KindField;
    c.Type = t.ID;
    c.Field = f.ID;
    c.Before = std::move(*before);
    c.After = std::move(*after);
    out.push_back(std::move(c));
  }
}

// Compares one node that is alive in both scenes: first its transform, then the components both
// sides have, then the scripts attached on both sides. Compute sets the check marks afterwards.
void compareNodes(std::vector<Change>& out, SceneDocument& edit, SceneDocument& play, scene::NodeHandle eh,
                  scene::NodeHandle ph, NodeID id) {
  scene::Scene& es = *edit.Scene();
  scene::Scene& ps = *play.Scene();
  const std::string path = ps.Path(ph);
  const NodeID ids[] = {id};
  const scene::Space space = ps.Space(ph);
  // A 2D and a 3D transform have no common form to compare, so a node whose space differs gets no
  // transform change. Its fields are still compared.
  if (space == es.Space(eh)) {
    if (space == scene::Space::ThreeD) {
      const auto a = edit.Props->CommonTransform3D(ids).T;
      const auto b = play.Props->CommonTransform3D(ids).T;
      if (!same3(a, b)) {
        Change c = transformChange(id, KindTransform3D);
        c.Path = path;
        c.T3Before = a;
        c.T3After = b;
        out.push_back(std::move(c));
      }
    } else {
      const auto a = edit.Props->CommonTransform(ids).T;
      const auto b = play.Props->CommonTransform(ids).T;
      if (!same2(a, b)) {
        Change c = transformChange(id, KindTransform2D);
        c.Path = path;
        c.T2Before = a;
        c.T2After = b;
        out.push_back(std::move(c));
      }
    }
  }
  schema::Registry* reg = ps.Registry();
  if (reg == nullptr) return;
  std::vector<schema::TypeID> types;
  // The type ids are gathered first, so no property is read while the component walk is running.
  ps.ComponentsOf(ph, [&](schema::TypeID t) { types.push_back(t); });
  for (schema::TypeID tid : types) {
    // The script component holds a list of attachments, not plain fields; it is compared by
    // attachment further down.
    if (tid == scene::scriptcomp::ScriptTypeID) continue;
    const schema::TypeDescriptor* t = reg->ByID(tid);
    if (t == nullptr || t->FullName == "engine.Unknown" || t->FullName == "engine.Script" || t->Hidden) continue;
    // A component that exists only in the play scene has no value to compare with and is left out.
    if (es.GetByType(eh, tid) == nullptr) continue;
    compareFields(out, edit, play, id, path, *t);
  }
  auto* pc = static_cast<const scene::scriptcomp::ScriptComponent*>(ps.GetByType(ph, scene::scriptcomp::ScriptTypeID));
  auto* ec = static_cast<const scene::scriptcomp::ScriptComponent*>(es.GetByType(eh, scene::scriptcomp::ScriptTypeID));
  if (pc == nullptr || ec == nullptr || !pc->Attachments || !ec->Attachments) return;
  for (const auto& a : *pc->Attachments) {
    // Attachments are matched by type name, not by position, so a different order alone makes no
    // change. A script attached only in the play scene is skipped.
    if (ec->Index(a.TypeName) < 0) continue;
    const schema::TypeDescriptor* t = reg->ByName(a.TypeName);
    if (t == nullptr || t->Kind != schema::TypeKind::Script) continue;
    compareFields(out, edit, play, id, path, *t);
  }
}

}  // namespace

// Works in two steps: the walk gathers the last value of each edited key, then the edit scene as
// it is now supplies the old values and weeds out what does not differ.
Result FromHistory(SceneDocument& edit, SceneDocument& play) {
  Result r;
  historyList list;
  play.History.Walk([&](history::Command& cmd) { walkCommand(list, play, cmd); });
  scene::Scene* ps = play.Scene();
  scene::Scene* es = edit.Scene();
  for (NodeID id : list.nodes()) {
    if (id.IsZero()) continue;
    // Only the outcome counts. A node inserted and removed again is alive in neither scene and is
    // listed nowhere; one removed and brought back is alive in both and is not listed either.
    const scene::NodeHandle ph = aliveIn(ps, id), eh = aliveIn(es, id);
    if (!ph.IsZero() && eh.IsZero()) r.Created.push_back(nodeName(*ps, ph, id));
    else if (ph.IsZero() && !eh.IsZero()) r.Removed.push_back(nodeName(*es, eh, id));
  }
  for (Change& c : list.list()) {
    const scene::NodeHandle eh = aliveIn(es, c.Node);
    // A node created during Play has no counterpart to receive the change, so its edits are
    // dropped here and the node can appear only under Created.
    if (eh.IsZero() || edit.Props == nullptr) continue;
    const NodeID ids[] = {c.Node};
    if (c.Kind == KindTransform2D) {
      c.T2Before = edit.Props->CommonTransform(ids).T;
      // An edit that was taken back disappears: with 5 in the edit scene and play edits to 8 and
      // back to 5, the list holds 5, which equals the old value.
      if (same2(c.T2Before, c.T2After)) continue;
    } else if (c.Kind == KindTransform3D) {
      c.T3Before = edit.Props->CommonTransform3D(ids).T;
      if (same3(c.T3Before, c.T3After)) continue;
    } else {
      auto before = edit.Props->Get(c.Node, c.Type, c.Field);
      if (!before || props::Equal(*before, c.After)) continue;
      c.Before = std::move(*before);
    }
    c.Path = es->Path(eh);
    labelNode(c, ps, es);
    r.Changes.push_back(std::move(c));
  }
  return r;
}

// Compares every node but the root and so also finds what gameplay changed without a command. With
// a scene or its property access missing the result is empty. keys names the changes to check;
// with null all stay unchecked.
Result Compute(SceneDocument& edit, SceneDocument& play, const std::set<Key>* keys) {
  Result r;
  scene::Scene* es = edit.Scene();
  scene::Scene* ps = play.Scene();
  if (es == nullptr || ps == nullptr || edit.Props == nullptr || play.Props == nullptr) return r;
  es->UpdateTransforms();
  ps->UpdateTransforms();
  // The pre-order lists are copied: reading transforms may rebuild neither, but the two
  // scenes' lists must not alias a buffer either walk refreshes.
  const std::vector<scene::NodeHandle> playNodes = ps->PreOrder();
  for (scene::NodeHandle ph : playNodes) {
    if (ph == ps->Root() || !ps->IsAlive(ph)) continue;
    const NodeID id = ps->ID(ph);
    const scene::NodeHandle eh = aliveIn(es, id);
    if (eh.IsZero()) {
      // The walk continues into the children, so each node of a created subtree is listed with its
      // own path.
      r.Created.push_back(ps->Path(ph));
      continue;
    }
    compareNodes(r.Changes, edit, play, eh, ph, id);
  }
  // The first walk visits only nodes of the play scene and cannot meet a removed one, so the edit
  // scene is walked as well.
  const std::vector<scene::NodeHandle> editNodes = es->PreOrder();
  for (scene::NodeHandle eh : editNodes) {
    if (eh == es->Root() || !es->IsAlive(eh)) continue;
    if (aliveIn(ps, es->ID(eh)).IsZero()) r.Removed.push_back(es->Path(eh));
  }
  for (Change& c : r.Changes) c.Checked = keys != nullptr && keys->contains(c.Key());
  return r;
}

// Where both sources report the same key, the history's entry wins with its value and check mark.
// What only the comparison found is marked as gameplay and left unchecked. Created and Removed
// come from the comparison alone, which also covers nodes the game itself added or destroyed.
Result Full(SceneDocument& edit, SceneDocument& play, const Result& hist) {
  Result computed = Compute(edit, play, nullptr);
  std::set<Key> seen;
  for (const Change& c : hist.Changes) seen.insert(c.Key());
  std::vector<Change> merged = hist.Changes;
  for (Change& c : computed.Changes) {
    if (seen.contains(c.Key())) continue;
    c.Checked = false;
    c.Gameplay = true;
    labelNode(c, play.Scene(), edit.Scene());
    merged.push_back(std::move(c));
  }
  // Grouped by node, nodes in the order of their first change, each node's changes in
  // merged order: a stable sort by the position of the node's first change.
  std::map<std::pair<uint64_t, uint64_t>, size_t> firstAt;
  // emplace keeps the first position of a node: for changes on nodes A, B, A the map holds A at 0
  // and B at 1, and the sort gives A, A, B. Every node in the list gets an entry, so the lookups
  // in the comparison cannot fail.
  for (size_t i = 0; i < merged.size(); ++i) firstAt.emplace(std::pair{merged[i].Node.Hi, merged[i].Node.Lo}, i);
  std::stable_sort(merged.begin(), merged.end(), [&](const Change& a, const Change& b) {
    return firstAt.at({a.Node.Hi, a.Node.Lo}) < firstAt.at({b.Node.Hi, b.Node.Lo});
  });
  Result r;
  r.Changes = std::move(merged);
  r.Created = std::move(computed.Created);
  r.Removed = std::move(computed.Removed);
  return r;
}

}  // namespace vorn::editor::core::playdiff

// The changes made during Play: what the user edited in the play document (read from its
// undo history), every other difference between the play scene and the edited scene
// (what the running game did), their texts for the play-changes dialog, and applying the
// ticked ones to the edit document as one undo step.
//
// Rules:
// 1. The collecting functions read both documents and change neither; they must run while
//    the play document and its scene still exist (the shell's before-stop hook).
// 2. Nothing here reports an error except Apply: what cannot be read or compared is left
//    out of the result.
// 3. Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::editor::core::document {
class SceneDocument;
}

namespace vorn::editor::core::playdiff {

using vorn::core::ids::NodeID;

// What a change changes.
enum Kind : uint8_t {
  KindField = 0,        // one field of a component or of an attached script
  KindTransform2D = 1,  // the node's local 2D transform
  KindTransform3D = 2,  // the node's local 3D transform
};

// The identity of a change: a field change by node, type and field; a transform change by
// its node with type and field 0, so a list holds one transform change a node at most.
struct Key {
  NodeID Node{};
  uint64_t Type = 0;
  uint64_t Field = 0;
  friend bool operator==(const Key&, const Key&) = default;
  friend bool operator<(const Key& a, const Key& b) {
    if (a.Node.Hi != b.Node.Hi) return a.Node.Hi < b.Node.Hi;
    if (a.Node.Lo != b.Node.Lo) return a.Node.Lo < b.Node.Lo;
    if (a.Type != b.Type) return a.Type < b.Type;
    return a.Field < b.Field;
  }
};

// One change. Members that do not belong to its kind stay zero.
struct Change {
  NodeID Node{};
  std::string Path;   // in the edit scene (history) or the play scene (comparison)
  std::string Owner;  // the type's display name; "Transform" for transforms
  std::string Label;  // the field's display name; the translated "Transform" for transforms
  playdiff::Kind Kind = KindField;
  uint64_t Type = 0;
  uint64_t Field = 0;
  schema::Value Before, After;
  scene::Transform2D T2Before{}, T2After{};
  scene::Transform3D T3Before{}, T3After{};
  bool Checked = false;
  std::string Icon, Name, Tip;  // the node's icon, display name and path for lists
  bool Gameplay = false;        // found by comparison only: the game made it

  playdiff::Key Key() const { return {Node, Type, Field}; }
  // The after side when after is set, else the before side, as the dialog shows it.
  std::string Text(bool after) const;
};

struct Result {
  std::vector<Change> Changes;
  std::vector<std::string> Created;  // nodes that exist in Play only
  std::vector<std::string> Removed;  // nodes that exist in the edit scene only
  // No changes; created and removed nodes do not count.
  bool Empty() const { return Changes.empty(); }
};

// When the play changes are offered after Play stops; the names are the form the editor
// state keeps.
enum Mode : uint8_t { ModeIfChanges = 0, ModeAlways = 1, ModeNever = 2 };
std::string_view String(Mode m);

// The edits made in the play document's history, each with the value it has in the edit
// document; Created and Removed by node name.
Result FromHistory(document::SceneDocument& edit, document::SceneDocument& play);
// Every difference between the play scene and the edit scene, node by node; a change is
// ticked when keys holds its key. Created and Removed by path.
Result Compute(document::SceneDocument& edit, document::SceneDocument& play, const std::set<Key>* keys = nullptr);
// hist's changes, then every difference Compute finds beyond them (unticked, marked as the
// game's), grouped by node; Created and Removed by path.
Result Full(document::SceneDocument& edit, document::SceneDocument& play, const Result& hist);

// ---- texts ---------------------------------------------------------------------------

// A value as the dialog shows it.
std::string Value(const schema::Value& v);
// Numbers rounded to five significant digits, joined by ", ".
std::string Vec2(double a, double b);
std::string Vec3(double a, double b, double c);
// The five-digit text of one number ("1.2346e+05", "1e-05", "-0", "NaN", "+Inf").
std::string Num(double v);

// Writes the ticked changes' after sides into the document as one undo step "Apply Play
// Changes"; the number applied. The first failure undoes the step and is returned with
// 0; nothing ticked records nothing.
vorn::core::errs::Result<int64_t> Apply(document::SceneDocument& doc, const std::vector<Change>& changes);

}  // namespace vorn::editor::core::playdiff

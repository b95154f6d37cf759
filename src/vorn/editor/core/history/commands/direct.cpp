/*
 * Implements the commands that change a scene by calling it directly, without building a mutation
 * transaction. Each run looks its node up by id and fails before touching the scene if the node is
 * gone. Transforms, layers, script flags and script order carry both sides of the edit from the
 * start, so Undo is the same write with the other value. Changing the space and adding or removing
 * a script learn what to restore while Do runs, so their Undo relies on the Do before it.
 * Consecutive transform or layer edits of one node can merge into one.
 */
#include <algorithm>

#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"

namespace vorn::editor::core::history::commands {

namespace errs = vorn::core::errs;
using scene::scriptcomp::Attachment;
using scene::scriptcomp::ScriptComponent;
using scene::scriptcomp::ScriptTypeID;

namespace {

std::string directLabel(std::string_view key, std::string_view en) { return i18n::Tr(key, en); }

// "{name}" of a script label: the type name after its last ".".
std::string scriptLabel(std::string_view key, std::string_view en, std::string_view typeName) {
  size_t dot = typeName.rfind('.');
  std::string shortName(dot == std::string_view::npos ? typeName : typeName.substr(dot + 1));
  return i18n::Tr(key, en, {i18n::Arg{.name = "name", .s = std::move(shortName)}});
}

// The type name travels as a separate field, so the message itself stays the same for every
// script.
errs::Error scriptError(std::string msg, std::string_view typeName) {
  return errs::New("editor.props", std::move(msg), errs::F("script", std::string(typeName)));
}

ScriptComponent* scriptsOf(scene::Scene& s, scene::NodeHandle h) {
  return static_cast<ScriptComponent*>(s.GetByType(h, ScriptTypeID));
}

// Writes to created only when a component was really added, so the caller must set it to false
// first. Null is accepted when the caller does not need to know.
errs::Result<ScriptComponent*> addScripts(scene::Scene& s, scene::NodeHandle h, bool* created) {
  if (ScriptComponent* sc = scriptsOf(s, h)) return sc;
  auto r = s.AddByType(h, ScriptTypeID);
  if (!r) return std::unexpected(r.error());
  if (created) *created = true;
  return static_cast<ScriptComponent*>(*r);
}

// Keeps the Before of the first command and takes the After of the next, so start to a and a to b
// become start to b. The cast demands the same class, which keeps a 2D transform from absorbing a
// 3D one.
template <class C>
bool sameNodeMerge(C& self, Command& next) {
  auto* n = dynamic_cast<C*>(&next);
  if (n == nullptr || n->Node != self.Node) return false;
  self.After = n->After;
  return true;
}

}  // namespace

// ---- transforms --------------------------------------------------------------------------

errs::Status SetTransform::Do(Target* t) {
  // A missing target or scene is passed on as null and FindNode turns it into an error, so t may
  // be used without a check once the lookup has succeeded. Looking up by id on every run also
  // finds a node that was destroyed and brought back under the same id.
  auto h = FindNode(t ? t->Scene() : nullptr, Node);
  if (!h) return std::unexpected(h.error());
  t->Scene()->SetLocal(*h, After);
  return {};
}
errs::Status SetTransform::Undo(Target* t) {
  auto h = FindNode(t ? t->Scene() : nullptr, Node);
  if (!h) return std::unexpected(h.error());
  t->Scene()->SetLocal(*h, Before);
  return {};
}
std::string SetTransform::Label() const { return directLabel("editor.history.transform", "Transform"); }
bool SetTransform::Merge(Command& next) { return sameNodeMerge(*this, next); }

errs::Status SetTransform3D::Do(Target* t) {
  auto h = FindNode(t ? t->Scene() : nullptr, Node);
  if (!h) return std::unexpected(h.error());
  t->Scene()->SetLocal3D(*h, After);
  return {};
}
errs::Status SetTransform3D::Undo(Target* t) {
  auto h = FindNode(t ? t->Scene() : nullptr, Node);
  if (!h) return std::unexpected(h.error());
  t->Scene()->SetLocal3D(*h, Before);
  return {};
}
std::string SetTransform3D::Label() const { return directLabel("editor.history.transform", "Transform"); }
bool SetTransform3D::Merge(Command& next) { return sameNodeMerge(*this, next); }

// ---- space and layers ------------------------------------------------------------------

errs::Status SetSpace::Do(Target* t) {
  auto h = FindNode(t ? t->Scene() : nullptr, Node);
  if (!h) return std::unexpected(h.error());
  scene::Scene& s = *t->Scene();
  // The pose is taken before the switch, since it must describe the node in its old space. It is
  // taken anew on each Do, so a redo restores the pose from just before that redo.
  before_ = s.Pose(*h);
  return s.SetSpace(*h, After);
}
errs::Status SetSpace::Undo(Target* t) {
  auto h = FindNode(t ? t->Scene() : nullptr, Node);
  if (!h) return std::unexpected(h.error());
  scene::Scene& s = *t->Scene();
  // The space goes back first, so that the pose is written to a node in the space it was read
  // from. If the scene refuses the switch, the pose is left alone.
  if (auto st = s.SetSpace(*h, before_.Space); !st) return st;
  s.SetPose(*h, before_);
  return {};
}
std::string SetSpace::Label() const { return directLabel("editor.history.change_space", "Change Space"); }

errs::Status SetLayers::Do(Target* t) {
  auto h = FindNode(t ? t->Scene() : nullptr, Node);
  if (!h) return std::unexpected(h.error());
  t->Scene()->SetLayers(*h, After);
  return {};
}
errs::Status SetLayers::Undo(Target* t) {
  auto h = FindNode(t ? t->Scene() : nullptr, Node);
  if (!h) return std::unexpected(h.error());
  t->Scene()->SetLayers(*h, Before);
  return {};
}
std::string SetLayers::Label() const { return directLabel("editor.history.set_layers", "Set Layers"); }
bool SetLayers::Merge(Command& next) { return sameNodeMerge(*this, next); }

// ---- scripts ---------------------------------------------------------------------------

errs::Status AddScript::Do(Target* t) {
  auto h = FindNode(t ? t->Scene() : nullptr, Node);
  if (!h) return std::unexpected(h.error());
  scene::Scene& s = *t->Scene();
  // Undo and the other script commands find an attachment by its type name, so a second one of the
  // same name could not be told from the first. The check comes before any change to the node.
  if (ScriptComponent* sc = scriptsOf(s, *h); sc && sc->Index(TypeName) >= 0)
    return std::unexpected(scriptError("script is already attached", TypeName));
  // Cleared on every run: a redo may find a component that was not there the first time, and Undo
  // must then leave it.
  created_ = false;
  auto sc = addScripts(s, *h, &created_);
  if (!sc) return std::unexpected(sc.error());
  // A component may come without a list, so one is made before the append. Props is cloned into
  // the attachment, which leaves the command its own copy for a later redo.
  if (!(*sc)->Attachments) (*sc)->Attachments.emplace();
  (*sc)->Attachments->push_back(Attachment{TypeName, true, Props.Clone(), std::nullopt});
  s.Flush();
  return {};
}
errs::Status AddScript::Undo(Target* t) {
  auto h = FindNode(t ? t->Scene() : nullptr, Node);
  if (!h) return std::unexpected(h.error());
  scene::Scene& s = *t->Scene();
  if (ScriptComponent* sc = scriptsOf(s, *h)) {
    // The position is looked up again, because the list may have changed since Do. A script that
    // is already gone is skipped without an error.
    if (int64_t i = sc->Index(TypeName); i >= 0) sc->Attachments->erase(sc->Attachments->begin() + i);
    // A component that was there before Do stays, even if its list is now empty.
    if (created_) s.RemoveByType(*h, ScriptTypeID);
  }
  s.Flush();
  return {};
}
std::string AddScript::Label() const { return scriptLabel("editor.history.add", "Add {name}", TypeName); }

// Defined here, so the destructor of RemoveScript also has to be in this file, where the owning
// pointer sees the complete type.
struct RemoveScript::saved {
  Attachment a;
};
RemoveScript::RemoveScript(NodeID node, std::string typeName) : Node(node), TypeName(std::move(typeName)) {}
RemoveScript::~RemoveScript() = default;

errs::Status RemoveScript::Do(Target* t) {
  auto h = FindNode(t ? t->Scene() : nullptr, Node);
  if (!h) return std::unexpected(h.error());
  scene::Scene& s = *t->Scene();
  ScriptComponent* sc = scriptsOf(s, *h);
  // A missing component and a missing attachment both end as -1 and give the same error.
  const int64_t i = sc ? sc->Index(TypeName) : -1;
  if (i < 0) return std::unexpected(scriptError("script is not attached", TypeName));
  index_ = i;
  // Copied before the erase, with its properties and its enabled flag, so that Undo can restore
  // more than the name.
  saved_ = std::make_unique<saved>(saved{(*sc->Attachments)[size_t(i)].Clone()});
  sc->Attachments->erase(sc->Attachments->begin() + i);
  dropped_ = sc->Attachments->empty();
  if (dropped_) s.RemoveByType(*h, ScriptTypeID);
  s.Flush();
  return {};
}
errs::Status RemoveScript::Undo(Target* t) {
  auto h = FindNode(t ? t->Scene() : nullptr, Node);
  if (!h) return std::unexpected(h.error());
  // Nothing was removed by this command, so there is nothing to put back.
  if (!saved_) return {};
  scene::Scene& s = *t->Scene();
  auto sc = addScripts(s, *h, nullptr);
  if (!sc) return std::unexpected(sc.error());
  if (!(*sc)->Attachments) (*sc)->Attachments.emplace();
  auto& list = *(*sc)->Attachments;
  // The list may have become shorter since Do. With index_ 2 and one attachment left, the script
  // goes in at 1, the end, instead of past it.
  const size_t at = std::min(size_t(index_), list.size());
  list.insert(list.begin() + ptrdiff_t(at), saved_->a.Clone());
  s.Flush();
  return {};
}
std::string RemoveScript::Label() const { return scriptLabel("editor.history.remove", "Remove {name}", TypeName); }

namespace {
// Sets the flag to a given value instead of flipping it, so Do and Undo share this function and
// running one twice changes nothing more.
errs::Status setScriptEnabled(Target* t, NodeID node, const std::string& typeName, bool on) {
  auto h = FindNode(t ? t->Scene() : nullptr, node);
  if (!h) return std::unexpected(h.error());
  ScriptComponent* sc = scriptsOf(*t->Scene(), *h);
  const int64_t i = sc ? sc->Index(typeName) : -1;
  if (i < 0) return std::unexpected(scriptError("script is not attached", typeName));
  (*sc->Attachments)[size_t(i)].Enabled = on;
  return {};
}

// The target index counts in the list after the removal. Moving 0 to 2 in A, B, C leaves B, C and
// then inserts at 2, giving B, C, A; moving 2 to 0 restores A, B, C, which is why Undo only swaps
// the two indexes.
errs::Status reorderScript(Target* t, NodeID node, int from, int to) {
  auto h = FindNode(t ? t->Scene() : nullptr, node);
  if (!h) return std::unexpected(h.error());
  ScriptComponent* sc = scriptsOf(*t->Scene(), *h);
  // No component or no list counts as zero attachments, so the range check below refuses any
  // index. The last valid target is n - 1, the end of the list once the moved entry is out.
  const int n = sc && sc->Attachments ? int(sc->Attachments->size()) : 0;
  if (sc == nullptr || from < 0 || from >= n || to < 0 || to >= n)
    return std::unexpected(errs::New("editor.props", "script index is out of range"));
  auto& list = *sc->Attachments;
  Attachment a = std::move(list[size_t(from)]);
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, std::move(a));
  return {};
}
}  // namespace

errs::Status SetScriptEnabled::Do(Target* t) { return setScriptEnabled(t, Node, TypeName, After); }
errs::Status SetScriptEnabled::Undo(Target* t) { return setScriptEnabled(t, Node, TypeName, Before); }
std::string SetScriptEnabled::Label() const { return scriptLabel("editor.history.toggle", "Toggle {name}", TypeName); }

errs::Status ReorderScript::Do(Target* t) { return reorderScript(t, Node, From, To); }
errs::Status ReorderScript::Undo(Target* t) { return reorderScript(t, Node, To, From); }
std::string ReorderScript::Label() const { return directLabel("editor.history.reorder_scripts", "Reorder Scripts"); }

}  // namespace vorn::editor::core::history::commands

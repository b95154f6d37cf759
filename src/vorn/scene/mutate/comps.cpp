// Adding and removing components and scripts, and the requirement and conflict rules
// between component types.
#include <algorithm>

#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/schema/bag.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene::mutate {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
using errs::F;
using scriptcomp::ScriptComponent;

namespace mutate_comps {

// A component counts as present when the scene finds a record for its type ID on the node, so the
// rules below are judged against the live scene.
bool has(scene::Scene& s, NodeHandle h, const schema::TypeDescriptor& t) { return s.GetByType(h, t.ID) != nullptr; }

// Names the registry does not know are passed over as absent, and an empty list gives false.
bool hasAny(const schema::Registry& reg, scene::Scene& s, NodeHandle h, const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (const schema::TypeDescriptor* t = reg.ByName(n); t && has(s, h, *t)) return true;
  return false;
}

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
  return out;
}

// Reduces the node's space to the kind used by type descriptors; whatever is not ThreeD counts as
// TwoD.
schema::SpaceKind nodeSpace(scene::Scene& s, NodeHandle h) {
  return s.Space(h) == scene::Space::ThreeD ? schema::SpaceKind::ThreeD : schema::SpaceKind::TwoD;
}

// A type declared for any space fits every node; otherwise its space has to equal the node's, so a
// ThreeD type is refused on a 2D node.
bool fits(scene::Scene& s, NodeHandle h, const schema::TypeDescriptor& t) {
  return t.Space == schema::SpaceKind::Any || t.Space == nodeSpace(s, h);
}

std::string display(const schema::TypeDescriptor& t) { return t.DisplayName.empty() ? t.FullName : t.DisplayName; }

}  // namespace mutate_comps

// A conflict holds when either type lists the other, so declaring it on one side is enough.
// Returns the first such component on the node in registry order, or null.
const schema::TypeDescriptor* Conflict(scene::Scene& s, const schema::TypeDescriptor& t, NodeHandle h) {
  auto lists = [](const std::vector<std::string>& v, const std::string& name) {
    return std::find(v.begin(), v.end(), name) != v.end();
  };
  for (const schema::TypeDescriptor* c : s.Registry()->Components())
    if (mutate_comps::has(s, h, *c) && (lists(t.Conflicts, c->FullName) || lists(c->Conflicts, t.FullName))) return c;
  return nullptr;
}

namespace mutate_comps {

// Nodes that are no longer alive are skipped, so a record on one of them does not count as the
// scene's only instance.
bool inScene(scene::Scene& s, schema::TypeID type) {
  for (NodeHandle n : s.PreOrder())
    if (s.IsAlive(n) && s.GetByType(n, type)) return true;
  return false;
}

using pickFn = std::function<const schema::TypeDescriptor*(const schema::TypeDescriptor&,
                                                           const std::vector<const schema::TypeDescriptor*>&)>;

// The walk over a type's requirements. Types whose requirements are being walked are
// tracked, so a cycle of requirements is reported instead of walked for ever.
struct walk {
  // One walk serves one node and one starting type. It only reads the scene and collects what
  // would have to be added. The pick callback is held by reference and must outlive the walk.
  scene::Scene& s;
  NodeHandle h;
  const pickFn& pick;
  // Requirements in the order they have to be added, each after its own. If T needs A and A needs
  // B, this ends as B, A. The starting type is not in it.
  std::vector<const schema::TypeDescriptor*> added;
  // The path from the starting type down to the one being walked, used as a stack. It is compared
  // by address, so descriptors must be the registry's own objects and not copies.
  std::vector<const schema::TypeDescriptor*> visiting;

  bool listed(const schema::TypeDescriptor* t) const { return std::find(added.begin(), added.end(), t) != added.end(); }

  errs::Status type(const schema::TypeDescriptor& t) {
    // Meeting a type that is still on the path means it needs itself. With T needing A and A
    // needing T, the message ends in "T -> A -> T".
    if (std::find(visiting.begin(), visiting.end(), &t) != visiting.end()) {
      std::string chain;
      for (const schema::TypeDescriptor* v : visiting) chain += display(*v) + " -> ";
      return std::unexpected(errs::Plain("the requirements of " + display(t) + " form a cycle: " + chain + display(t)));
    }
    visiting.push_back(&t);
    auto st = typeBody(t);
    // Popped on failure as well as success. A finished type leaves the path, so two types sharing
    // one requirement are not mistaken for a cycle; the second visit finds it in added.
    visiting.pop_back();
    return st;
  }

  errs::Status typeBody(const schema::TypeDescriptor& t) {
    const schema::Registry& reg = *s.Registry();
    // Fixed requirements go before the groups, so a component they bring in can already satisfy a
    // group. If T requires A and also one of A or B, no choice is asked for.
    for (const std::string& name : t.Requires) {
      const schema::TypeDescriptor* r = reg.ByName(name);
      if (!r) return std::unexpected(errs::Plain(display(t) + " needs " + name + ", which no module registers"));
      if (auto ok = visit(t, *r); !ok) return ok;
    }
    for (const std::vector<std::string>& group : t.RequiresAny) {
      std::vector<const schema::TypeDescriptor*> cands;
      bool satisfied = false;
      for (const std::string& name : group) {
        const schema::TypeDescriptor* r = reg.ByName(name);
        // An unregistered name in a group is only dropped as a candidate, while one in Requires
        // above fails the walk, because the group may still be met by another member.
        if (!r) continue;
        // Being on the node or already planned is enough, and ends the search even if earlier
        // names were collected as candidates.
        if (has(s, h, *r) || listed(r)) {
          satisfied = true;
          break;
        }
        if (fits(s, h, *r)) cands.push_back(r);
      }
      if (satisfied) continue;
      if (cands.empty())
        return std::unexpected(errs::Plain(display(t) + " needs one of " + join(group) + ", and none fits this node"));
      // The callback is asked even when a single candidate is left, so that question also uses up
      // one position in the caller's picks. The list is never empty here, which lets the callbacks
      // use front().
      if (auto ok = visit(t, *pick(t, cands)); !ok) return ok;
    }
    return {};
  }

  // Plans one requirement together with everything it needs in turn. The check for what is present
  // or planned comes first, so neither a shared requirement nor a scene-unique one already on this
  // node is refused.
  errs::Status visit(const schema::TypeDescriptor& dep, const schema::TypeDescriptor& req) {
    if (listed(&req) || has(s, h, req)) return {};
    if (!fits(s, h, req))
      return std::unexpected(errs::Plain(display(dep) + " needs " + display(req) + ", which does not fit a " +
                                         (s.Space(h) == scene::Space::ThreeD ? "3D" : "2D") + " node"));
    if (req.SceneUnique && inScene(s, req.ID))
      return std::unexpected(errs::Plain(display(dep) + " needs " + display(req) + ", and the scene already has one"));
    if (auto ok = type(req); !ok) return ok;
    // Appended only after its own requirements were walked, which is what gives added its order.
    added.push_back(&req);
    return {};
  }
};

}  // namespace mutate_comps

// Lists what must be added to the node before t, answering each group by position in picks. A
// missing, negative or too large pick falls back to the first candidate. With picks {1}, a first
// group of A and B gives B, and later groups give their first candidate.
errs::Result<std::vector<const schema::TypeDescriptor*>> RequiredPick(scene::Scene& s, const schema::TypeDescriptor& t,
                                                                     NodeHandle h, std::span<const int> picks) {
  size_t n = 0;
  mutate_comps::pickFn pick = [&](const schema::TypeDescriptor&, const std::vector<const schema::TypeDescriptor*>& c) {
    // Counts questions in the order the walk asks them. An earlier pick can bring in other
    // requirements, so which group a later position answers depends on the picks before it.
    const size_t i = n++;
    if (i < picks.size() && picks[i] >= 0 && size_t(picks[i]) < c.size()) return c[size_t(picks[i])];
    return c.front();
  };
  // The walk starts at type() and not visit(), so t itself is neither listed nor tested for fit or
  // for being unique in the scene.
  mutate_comps::walk w{s, h, pick, {}, {}};
  if (auto ok = w.type(t); !ok) return std::unexpected(ok.error());
  return w.added;
}

// Records each group that needs a decision, in the same order RequiredPick counts them as long as
// the first candidate is taken each time.
std::vector<Choice> Choices(scene::Scene& s, const schema::TypeDescriptor& t, NodeHandle h) {
  std::vector<Choice> out;
  mutate_comps::pickFn pick = [&](const schema::TypeDescriptor& of, const std::vector<const schema::TypeDescriptor*>& c) {
    out.push_back(Choice{&of, c, 0});
    return c.front();
  };
  mutate_comps::walk w{s, h, pick, {}, {}};
  (void)w.type(t);
  // The walk's error is dropped on purpose of this call: the choices met before a failure are
  // still returned, and RequiredPick is the one to report the reason.
  return out;
}

// ---- add-comp and remove-comp ------------------------------------------------------------

errs::Result<Step> Document::addComp(Result& r, const Op& op) {
  auto h = Node(op.Node);
  if (!h) return std::unexpected(h.error());
  auto found = attachable(op.Comp);
  if (!found) return std::unexpected(found.error());
  const schema::TypeDescriptor& t = **found;
  // A script is not a component of its own but an attachment inside the node's ScriptComponent, so
  // it takes another path.
  if (t.Kind == schema::TypeKind::Script) return addScript(*h, t, op);
  if (mutate_comps::has(*Scene, *h, t))
    return std::unexpected(errs::New("editor.props", "node already has " + t.FullName));
  if (!mutate_comps::fits(*Scene, *h, t))
    return std::unexpected(errs::New("scene.space_mismatch", t.FullName + " does not fit the node space",
                                     F("space", std::string(Scene->Space(*h) == scene::Space::ThreeD ? "3d" : "2d"))));
  // The checks above leave the scene untouched. From here on the record exists, so a failure has
  // to take it away again.
  auto rec = Scene->AddByType(*h, t.ID);
  if (!rec) return std::unexpected(rec.error());
  const bool raw = op.RawTrusted();
  // Defaults are copied in before the op's values, so the values override only the fields they
  // name. Raw ops skip this, and with it validation and the OnAdd hook.
  if (!raw && t.Default && t.Copy)
    if (std::shared_ptr<void> d = t.Default()) t.Copy(*rec, d.get());
  const std::string path = t.FullName + ".";
  auto ok = values(t, op.Values ? &*op.Values : nullptr, [&](const schema::FieldDescriptor& f, const schema::Value& v) -> errs::Status {
    if (!raw)
      if (auto good = validate(f, path + f.Name, op.Live, v); !good) return good;
    return f.Set(*rec, v);
  });
  // Undoes the add when a value is refused, so a failed op leaves no half-filled component behind.
  if (!ok) {
    Scene->RemoveByType(*h, t.ID);
    Scene->Flush();
    return std::unexpected(ok.error());
  }
  // Runs once all values are accepted and before the snapshot below, so whatever the hook changes
  // in the component is part of the redo.
  if (!raw && env_.OnAdd) env_.OnAdd(t, *Scene, *h);
  Scene->Flush();
  const std::string where = nodeName(*h);
  // Unmet requirements and conflicts are reported as problems and do not stop the add, so
  // components can be put on a node in any order.
  for (const std::string& name : t.Requires)
    if (const schema::TypeDescriptor* req = reg_->ByName(name); req && !mutate_comps::has(*Scene, *h, *req))
      r.Problems.push_back(Problem{false, where, t.FullName + " needs " + name + " on the same node"});
  for (const std::vector<std::string>& group : t.RequiresAny)
    if (!mutate_comps::hasAny(*reg_, *Scene, *h, group))
      r.Problems.push_back(Problem{false, where, t.FullName + " needs one of " + mutate_comps::join(group) + " on the same node"});
  // The new component is on the node by now, so a type that lists itself as a conflict could be
  // returned; it is not reported against itself.
  if (const schema::TypeDescriptor* c = Conflict(*Scene, t, *h); c && c != &t)
    r.Problems.push_back(Problem{false, where, t.FullName + " and " + c->FullName + " cannot share a node"});
  Step st;
  st.inv = RemoveComp(idRef(*h), t.FullName);
  st.redo = AddComp(idRef(*h), t.FullName);
  // Raw redo writes the snapshot back as it stands, without running the hook a second time on
  // values that already include its effect.
  st.redo.Raw = true;
  st.redo.Values = snapshot(t, *h);
  st.change = change(op.Kind, *h);
  st.change.Path = t.FullName;
  st.change.Type = t.ID;
  return st;
}

errs::Result<Step> Document::removeComp(Result& r, const Op& op) {
  auto h = Node(op.Node);
  if (!h) return std::unexpected(h.error());
  auto found = attachable(op.Comp);
  if (!found) return std::unexpected(found.error());
  const schema::TypeDescriptor& t = **found;
  if (t.Kind == schema::TypeKind::Script) return removeScript(*h, t, op);
  if (!mutate_comps::has(*Scene, *h, t))
    return std::unexpected(errs::New("scene.no_component", "node has no " + t.FullName));
  Step st;
  // Removing the script container takes every attachment with it, so undo puts back the node's
  // subtree. Other components are undone by a raw add of their snapshot. Both must be captured
  // before the removal.
  if (t.ID == scriptcomp::ScriptTypeID) {
    st.inv = Replace(idRef(*h), subtree(*h));
  } else {
    st.inv = AddComp(idRef(*h), t.FullName);
    st.inv.Raw = true;
    st.inv.Values = snapshot(t, *h);
  }
  // Called while the component is still on the node, so the hook can read it.
  if (env_.OnRemove) env_.OnRemove(t, *Scene, *h);
  Scene->RemoveByType(*h, t.ID);
  Scene->Flush();
  const std::string where = nodeName(*h);
  // Looks for components left behind that needed the removed one. Like the add, this only reports.
  for (const schema::TypeDescriptor* other : reg_->Components()) {
    if (other->Kind != schema::TypeKind::Component || !mutate_comps::has(*Scene, *h, *other)) continue;
    if (std::find(other->Requires.begin(), other->Requires.end(), t.FullName) != other->Requires.end())
      r.Problems.push_back(Problem{false, where, other->FullName + " needs " + t.FullName + " on the same node"});
    // A group is broken only when none of its members remains. With a group of A and B, removing A
    // while B is present reports nothing.
    for (const std::vector<std::string>& group : other->RequiresAny)
      if (std::find(group.begin(), group.end(), t.FullName) != group.end() &&
          !mutate_comps::hasAny(*reg_, *Scene, *h, group))
        r.Problems.push_back(
            Problem{false, where, other->FullName + " needs one of " + mutate_comps::join(group) + " on the same node"});
  }
  st.redo = RemoveComp(idRef(*h), t.FullName);
  st.change = change(op.Kind, *h);
  st.change.Path = t.FullName;
  st.change.Type = t.ID;
  return st;
}

// ---- scripts -----------------------------------------------------------------------------

namespace mutate_comps {

// Null when the node has no scripts. The cast relies on ScriptTypeID being the ID under which
// ScriptComponent records are stored.
ScriptComponent* scripts(scene::Scene& s, NodeHandle h) {
  return static_cast<ScriptComponent*>(s.GetByType(h, scriptcomp::ScriptTypeID));
}

// Takes the first attachment named exactly name away; the container goes with the last.
void detach(scene::Scene& s, NodeHandle h, std::string_view name) {
  ScriptComponent* sc = scripts(s, h);
  if (!sc || !sc->Attachments) return;
  const int64_t i = sc->Index(name);
  if (i >= 0) sc->Attachments->erase(sc->Attachments->begin() + i);
  // Also true for a list that was empty before, so no container without attachments is left.
  if (sc->Attachments->empty()) s.RemoveByType(h, scriptcomp::ScriptTypeID);
  s.Flush();
}

}  // namespace mutate_comps

errs::Result<Step> Document::addScript(NodeHandle h, const schema::TypeDescriptor& t, const Op& op) {
  if (ScriptComponent* sc = mutate_comps::scripts(*Scene, h); sc && sc->Find(t))
    return std::unexpected(errs::New("editor.props", "node already has " + t.FullName));
  Step st;
  // Captured before the container may be created, so undo restores a node with or without one.
  st.inv = Replace(idRef(h), subtree(h));
  if (!mutate_comps::scripts(*Scene, h)) {
    if (auto rec = Scene->AddByType(h, scriptcomp::ScriptTypeID); !rec) return std::unexpected(rec.error());
    Scene->Flush();
  }
  // Looked up again after Flush, here and below, instead of keeping a pointer across it.
  ScriptComponent* sc = mutate_comps::scripts(*Scene, h);
  if (!sc) return std::unexpected(errs::New("editor.props", "cannot attach " + t.FullName));
  if (!sc->Attachments) sc->Attachments.emplace();
  sc->Attachments->push_back(scriptcomp::Attachment{t.FullName, true, {}, std::nullopt});
  Scene->Flush();
  const bool raw = op.RawTrusted();
  const std::string path = t.FullName + ".";
  errs::Status ok;
  sc = mutate_comps::scripts(*Scene, h);
  scriptcomp::Attachment* a = sc ? sc->Find(t) : nullptr;
  if (!a) {
    ok = std::unexpected(errs::New("editor.props", "cannot attach " + t.FullName));
  } else {
    // Values go into the attachment's Props, not into a component record, with the same validation
    // as for components.
    ok = values(t, op.Values ? &*op.Values : nullptr, [&](const schema::FieldDescriptor& f, const schema::Value& v) -> errs::Status {
      if (!raw)
        if (auto good = validate(f, path + f.Name, op.Live, v); !good) return good;
      return f.Set(&a->Props, v);
    });
  }
  if (!ok) {
    // Takes the new attachment back out, and the container too if this was its only script.
    mutate_comps::detach(*Scene, h, t.FullName);
    return std::unexpected(ok.error());
  }
  Scene->Flush();
  st.redo = Replace(idRef(h), subtree(h));
  st.change = change(op.Kind, h);
  st.change.Path = t.FullName;
  st.change.Type = t.ID;
  return st;
}

errs::Result<Step> Document::removeScript(NodeHandle h, const schema::TypeDescriptor& t, const Op& op) {
  Step st;
  // Must precede detach, since it is the only copy of the attachment's values that undo has.
  st.inv = Replace(idRef(h), subtree(h));
  ScriptComponent* sc = mutate_comps::scripts(*Scene, h);
  // Tests the same exact name that detach looks for, so the call below finds its attachment.
  if (!sc || !sc->Attachments || sc->Index(t.FullName) < 0)
    return std::unexpected(errs::New("scene.no_component", "node has no " + t.FullName));
  mutate_comps::detach(*Scene, h, t.FullName);
  st.redo = Replace(idRef(h), subtree(h));
  st.change = change(op.Kind, h);
  st.change.Path = t.FullName;
  st.change.Type = t.ID;
  return st;
}

}  // namespace vorn::scene::mutate

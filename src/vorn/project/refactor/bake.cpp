/*
 * Turns picked override entries into edits of per-prefab working copies. For each entry bake asks
 * route for a destination, translates the entry's values through that destination's id maps, and
 * then either edits the stored node or appends an override to a nested instance. route gets the
 * copies from model and the id maps from remap, and calls itself to go one prefab deeper. Kinds of
 * entries are handled in a fixed order with child order last, and each entry is routed afresh
 * because earlier edits can move nodes in memory.
 */
#include "vorn/project/refactor/bake.hpp"

#include <algorithm>

#include "vorn/scene/prefab/author/rebase.hpp"

namespace vorn::project::refactor {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace schema = vorn::schema;

namespace prefabbake_detail {

// Refusals made here share the code editor.command; errors from expanding or rebasing are passed
// on with their own.
errs::Error refuse(std::string msg) { return errs::New("editor.command", std::move(msg)); }

errs::Error badKey(std::string_view key) { return refuse("bad prefab key " + std::string(key)); }

// Removes the child at that address from the parent's children; false when it is not one.
bool removeChild(prefab::Node& parent, const prefab::Node* child) {
  for (size_t i = 0; i < parent.Children.size(); ++i) {
    // Matched by address, so the pointer must come from the current child list. The erase below
    // moves later siblings, which makes pointers to them stale.
    if (&parent.Children[i] != child) continue;
    parent.Children.erase(parent.Children.begin() + std::ptrdiff_t(i));
    return true;
  }
  return false;
}

}  // namespace prefabbake_detail

namespace pbd = prefabbake_detail;

// ---- translation into a destination's id space ----------------------------------------

schema::Value dest::value(const schema::Value& v) const {
  schema::Value out = v;
  // Each map's result feeds the next, outermost first. With ids shortened, a reference to 32/23/12
  // becomes 23/12 after the first map and 12 after the second; in the other order the inner map
  // would not find its id.
  for (const auto& m : maps) {
    prefab::Mapped r = prefab::MapValue(m, out);
    if (r.Changed) out = std::move(r.Value);
  }
  return out;
}

prefab::Comp dest::comp(const prefab::Comp& c) const {
  // A clone, so the picked set stays intact while bake moves values out of the result.
  prefab::Comp out = c.Clone();
  for (auto& f : out.Fields) f.Value = value(f.Value);
  return out;
}

prefab::Node dest::tree(const prefab::Node& n) const {
  prefab::Node out = n.Clone();
  for (const auto& m : maps) prefab::MapRefs(m, out);
  return out;
}

// ---- lookups in trees ------------------------------------------------------------------

Found findLocal(prefab::Node& root, const NodeID& id) {
  Found f;
  root.WalkMut([&](prefab::Node& n, prefab::Node* parent) {
    // The walk is not cut short; the null check is what keeps the first match.
    if (f.node == nullptr && n.Local == id) f = Found{&n, parent};
  });
  return f;
}

std::optional<Found> addedIn(prefab::Node& inst, std::string_view key) {
  if (!inst.Instance) return std::nullopt;
  auto local = prefab::KeyLocal(key);
  if (!local) return std::nullopt;
  for (prefab::NodeAdd& add : inst.Instance->Overrides.AddNodes) {
    // Each added subtree is searched as a root of its own, so a match at its top has no parent.
    // route relies on that to recognise the top.
    Found f = findLocal(add.Node, *local);
    if (f.node != nullptr) return f;
  }
  return std::nullopt;
}

// ---- the baker --------------------------------------------------------------------------

errs::Result<prefab::Node*> baker::model(const AssetID& id) {
  // Later entries get the same copy, so they see the edits of earlier ones. A copy is stored as
  // soon as routing passes through its prefab, so being in models does not mean that it was
  // edited.
  if (auto it = models.find(id); it != models.end()) return it->second.get();
  std::shared_ptr<const prefab::Node> stored = lib_.Prefab(id);
  if (!stored) return std::unexpected(pbd::refuse("prefab " + id.Short() + " is not loaded"));
  auto copy = std::make_shared<prefab::Node>(stored->Clone());
  prefab::Node* out = copy.get();
  models.emplace(id, std::move(copy));
  return out;
}

errs::Result<prefab::IDMap> baker::remap(const prefab::Node& q, std::string_view x) {
  // Expanding q gives keys to nodes inside deeper instances as well, so references to those can be
  // translated too.
  auto e = prefab::Expand(&lib_, q, nullptr);
  if (!e) return std::unexpected(e.error());
  prefab::IDMap m;
  const prefab::Key rootKey = e->Tree.Key;
  e->Tree.Walk([&](const prefab::Node& n, const prefab::Node*) {
    // The nested root is known outside by the instance's key alone. For instance 23 of a prefab
    // with root 11 and child 12, 23 maps to 11 and 23/12 maps to 12.
    const std::string outer = n.Key == rootKey ? std::string(x) : std::string(x) + "/" + n.Key;
    m[prefab::KeyID(outer)] = prefab::KeyID(n.Key);
  });
  return m;
}

errs::Result<dest> baker::route(const AssetID& p, std::string_view key, bool nearest, bool removal) {
  auto w = model(p);
  if (!w) return std::unexpected(w.error());
  // Only the first element is split off: 32/23/12 gives head 32 and rest 23/12. The rest is
  // resolved inside the nested prefab.
  const size_t slash = key.find('/');
  const bool nested = slash != std::string_view::npos;
  const std::string_view head = key.substr(0, slash);
  const std::string_view rest = nested ? key.substr(slash + 1) : std::string_view();
  auto headID = ids::ParseNodeID(head);
  if (!headID) return std::unexpected(pbd::badKey(key));
  Found f = findLocal(**w, *headID);
  if (f.node == nullptr) return std::unexpected(pbd::refuse("this node cannot be applied, it is not stored in the prefab"));

  if (!f.node->Instance) {
    if (nested) return std::unexpected(pbd::badKey(key));
    dest d;
    d.node = f.node;
    d.parent = f.parent;
    d.prefab = p;
    return d;
  }
  prefab::Node* x = f.node;
  // Removing an instance takes the node itself out of p. Going on would turn the key into the
  // nested prefab's root, which is not what is to be removed.
  if (removal && !nested) {
    dest d;
    d.node = x;
    d.parent = f.parent;
    d.prefab = p;
    return d;
  }
  const AssetID q = x->Instance->Prefab;
  std::shared_ptr<const prefab::Node> qModel = lib_.Prefab(q);
  if (!qModel) return std::unexpected(pbd::refuse("nested prefab " + q.Short() + " is not loaded"));
  // A key that ends at the instance means the nested root, so 23 becomes 11 when the nested
  // prefab's root is 11.
  const std::string inner = nested ? std::string(rest) : qModel->Local.String();
  // A node added through x's overrides is stored in p, not in q, so the search for the nearest
  // prefab has to stop here and adds no map for this level.
  if (nearest && nested) {
    if (auto added = addedIn(*x, rest)) {
      if (added->node->Instance)
        return std::unexpected(pbd::refuse("a prefab added inside a nested prefab cannot be applied to the nearest "
                                           "prefab yet, apply it to the outer prefab"));
      dest d;
      d.node = added->node;
      d.parent = added->parent;
      d.owner = added->parent == nullptr ? x : nullptr;
      d.prefab = p;
      return d;
    }
  }
  auto m = remap(*qModel, x->Local.String());
  if (!m) return std::unexpected(m.error());
  if (nearest) {
    auto d = route(q, inner, nearest, removal);
    if (!d) return std::unexpected(d.error());
    // Put in front because the recursion has already collected the deeper maps.
    d->maps.insert(d->maps.begin(), std::move(*m));
    return d;
  }
  // The entry stays in p as an override on x. One map is enough, since override keys and values
  // are relative to q's expansion however deep the node lies.
  dest d;
  d.inst = x;
  d.key = inner;
  d.prefab = p;
  d.maps.push_back(std::move(*m));
  return d;
}

void baker::record(prefab::Node* inst) {
  // The set lets each instance into changed once. The shared pointer held there keeps the address
  // from being reused while the set still has it.
  if (recorded_.insert(inst->Instance.get()).second) changed.push_back(inst->Instance);
}

errs::Status baker::bake(const AssetID& p, bool nearest, const prefab::Overrides& picked) {
  // Added components come before properties, because a property may belong to a component that the
  // same set adds.
  for (const prefab::CompAdd& e : picked.AddComps) {
    auto d = route(p, e.Node, nearest, false);
    if (!d) return std::unexpected(d.error());
    prefab::Comp c = d->comp(e.Comp);
    if (d->inst != nullptr) {
      d->inst->Instance->Overrides.AddComps.push_back(prefab::CompAdd{d->key, std::move(c), false});
      record(d->inst);
    } else if (prefab::Comp* have = d->node->CompOf(c.Owner)) {
      // Merges into the existing component: fields not named keep their values. With alpha 1 and
      // order 0 stored, adding alpha 0.1 and tint 3 leaves order at 0.
      for (auto& f : c.Fields) have->Set(f.Name, std::move(f.Value));
    } else {
      d->node->Comps.push_back(std::move(c));
    }
  }
  for (const prefab::PropOverride& e : picked.Props) {
    auto d = route(p, e.Node, nearest, false);
    if (!d) return std::unexpected(d.error());
    schema::Value v = d->value(e.Value);
    if (d->inst != nullptr) {
      d->inst->Instance->Overrides.Props.push_back(prefab::PropOverride{d->key, e.Prop, std::move(v), false});
      record(d->inst);
      continue;
    }
    prefab::Comp* c = d->node->CompOf(e.Prop.Owner);
    if (c == nullptr)
      return std::unexpected(pbd::refuse("component " + e.Prop.Owner + " is not in the prefab, apply the component first"));
    c->Set(e.Prop.Field, std::move(v));
  }
  for (const prefab::CompRemove& e : picked.RemoveComps) {
    auto d = route(p, e.Node, nearest, false);
    if (!d) return std::unexpected(d.error());
    if (d->inst != nullptr) {
      d->inst->Instance->Overrides.RemoveComps.push_back(prefab::CompRemove{d->key, e.Owner});
      record(d->inst);
    } else {
      d->node->RemoveComp(e.Owner);
    }
  }
  for (const prefab::NodeAdd& e : picked.AddNodes) {
    auto d = route(p, e.Parent, nearest, false);
    if (!d) return std::unexpected(d.error());
    prefab::Node sub = d->tree(e.Node);
    if (d->inst != nullptr) {
      d->inst->Instance->Overrides.AddNodes.push_back(prefab::NodeAdd{d->key, std::move(sub), false});
      record(d->inst);
    } else {
      // May reallocate the child list, so node pointers found before this are no longer usable.
      d->node->Children.push_back(std::move(sub));
    }
  }
  for (const prefab::Key& k : picked.Remove) {
    auto d = route(p, k, nearest, true);
    if (!d) return std::unexpected(d.error());
    if (d->inst != nullptr) {
      d->inst->Instance->Overrides.Remove.push_back(d->key);
      record(d->inst);
    } else if (d->parent != nullptr) {
      pbd::removeChild(*d->parent, d->node);
    } else if (d->owner != nullptr) {
      auto& adds = d->owner->Instance->Overrides.AddNodes;
      // The top of an added subtree is in no child list; it is removed by dropping the whole
      // addition, found by address.
      for (size_t i = 0; i < adds.size(); ++i) {
        if (&adds[i].Node != d->node) continue;
        adds.erase(adds.begin() + std::ptrdiff_t(i));
        break;
      }
    } else {
      return std::unexpected(pbd::refuse("the prefab root cannot be removed"));
    }
  }
  for (const prefab::ChildOrder& e : picked.Order) {
    auto d = route(p, e.Parent, nearest, false);
    if (!d) return std::unexpected(d.error());
    if (d->inst != nullptr) {
      std::vector<prefab::Key> kept;
      for (const prefab::Key& child : e.Children) {
        // Routed as a removal so that a child which is an instance resolves to itself and not to
        // its nested root. Children without a key inside the nested prefab are left out.
        auto c = route(p, child, nearest, true);
        if (c && c->inst != nullptr) kept.push_back(c->key);
      }
      d->inst->Instance->Overrides.Order.push_back(prefab::ChildOrder{d->key, std::move(kept)});
      record(d->inst);
      continue;
    }
    prefab::Node* parent = d->node;
    std::vector<size_t> order;
    std::vector<bool> placed(parent->Children.size(), false);
    for (const prefab::Key& child : e.Children) {
      auto c = route(p, child, nearest, true);
      if (!c || c->node == nullptr) continue;
      for (size_t i = 0; i < parent->Children.size(); ++i) {
        // The placed flag makes a child named twice count once; otherwise it would be moved from
        // twice below.
        if (&parent->Children[i] != c->node || placed[i]) continue;
        placed[i] = true;
        order.push_back(i);
      }
    }
    // Children not named follow in their current order. For Inst, Last, Added with Last and Added
    // named, the indexes are 1, 2, 0.
    for (size_t i = 0; i < parent->Children.size(); ++i)
      if (!placed[i]) order.push_back(i);
    std::vector<prefab::Node> children;
    children.reserve(order.size());
    for (size_t i : order) children.push_back(std::move(parent->Children[i]));
    parent->Children = std::move(children);
  }
  for (const auto& inst : changed) {
    std::shared_ptr<const prefab::Node> stored = lib_.Prefab(inst->Prefab);
    if (!stored) continue;
    // Rebased against the library's stored model, not a working copy, so that overrides which no
    // longer differ from it can drop out. If that prefab is not loaded, the appended entries stay
    // as they are.
    prefab::author::Rebased r = prefab::author::Rebase(&lib_, stored.get(), *stored, inst->Overrides);
    if (r.Err) return std::unexpected(r.Err);
    inst->Overrides = std::move(r.Set);
  }
  return {};
}

std::optional<AssetID> baker::Nearest(const AssetID& p, std::string_view key) {
  // A routing error becomes none here, so callers learn that a key has no target but not why.
  auto d = route(p, key, true, false);
  if (!d || d->inst != nullptr) return std::nullopt;
  return d->prefab;
}

std::optional<AssetID> Nearest(prefab::Library& lib, const AssetID& p, std::string_view key) {
  // A baker of its own, so the copies made while routing are dropped on return.
  baker b(lib);
  return b.Nearest(p, key);
}

}  // namespace vorn::project::refactor

// Tags and the tag index: nodes found by dotted tags and their prefixes, through an
// index refreshed lazily from the nodes that writers and events marked.
#include "vorn/scene/tags.hpp"

#include <algorithm>

#include "vorn/scene/internal.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene {

void Tags::vorn_fields(schema::FieldList<Tags>& f) { VORN_FIELD(List, "tags"); }

bool ValidTag(std::string_view tag) {
  if (tag.empty()) return false;
  // segStart is true while the current segment has no character yet. It starts true, so ".A" fails
  // at its first dot, and it is still true at the end of "A.", which the final return refuses.
  bool segStart = true;
  for (char c : tag) {
    if (c == '.') {
      if (segStart) return false;  // a leading dot or two in a row
      segStart = true;
      continue;
    }
    // Plain ranges keep the locale out of it, and each byte of a UTF-8 letter such as "Ä" fails.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
    segStart = false;
  }
  return !segStart;  // no trailing dot
}

// Marks nodes but reads no tags: the refresh before the next query does that. A destroyed node
// matters only if it is indexed, and component events count only for the Tags type.
void tagHook(tagIndex& t, EventKind k, NodeHandle h, schema::TypeID type) {
  switch (k) {
    case EventKind::NodeDestroyed:
      if (t.byNode.contains(h)) t.mark(h);
      break;
    case EventKind::ComponentAdded:
    case EventKind::ComponentRemoved:
    case EventKind::PropertyChanged:
      if (type == t.typ) t.mark(h);
      break;
    default:
      break;
  }
}

// Makes the index on first use; null when the registry has no Tags type. A failed lookup is not
// tried again while tagsChecked_ is set.
tagIndex* Scene::tagIdx() {
  if (tags_ || tagsChecked_) return tags_.get();
  tagsChecked_ = true;
  const schema::TypeDescriptor* d = registry_ ? registry_->ByNativeType<Tags>() : nullptr;
  if (!d) return nullptr;
  tags_ = std::make_unique<tagIndex>();
  tags_->typ = d->ID;
  // Nodes that got Tags before the index existed are marked here, in the store's order, which
  // becomes their order in the lists.
  if (anyStore* s = storeAt(detail::componentIndex<Tags>.load(std::memory_order_relaxed))) {
    std::vector<NodeHandle> nodes;
    s->appendNodes(nodes);
    for (NodeHandle h : nodes) tags_->mark(h);
  }
  return tags_.get();
}

namespace {

bool holdsTagID(const std::vector<core::strs::StringID>& v, core::strs::StringID id) {
  return std::find(v.begin(), v.end(), id) != v.end();
}

// Re-indexes the marked nodes, in marking order.
void refreshTagIndex(Scene& s, tagIndex& t) {
  if (t.dirty.empty()) return;
  for (NodeHandle h : t.dirty) {
    t.scratch.clear();
    // A dead node, or one without Tags, leaves scratch empty, so the steps below take it out of
    // its old lists and out of byNode.
    if (s.IsAlive(h)) {
      if (const Tags* tags = Get<Tags>(s, h)) {
        for (const std::string& tag : tags->List) {
          // List can be written directly, past AddTag's check.
          if (!ValidTag(tag)) continue;
          // Each dot-prefix, then the whole tag.
          for (size_t i = 0; i <= tag.size(); i++) {
            // "Enemy.Flying" gets past this at i = 5 and i = 12, which yields "Enemy" and
            // "Enemy.Flying".
            if (i < tag.size() && tag[i] != '.') continue;
            const core::strs::StringID id = s.interner().Intern(std::string_view(tag).substr(0, i));
            // "A.B" and "A.C" both yield "A"; without this check the node would join that list
            // twice.
            if (!holdsTagID(t.scratch, id)) t.scratch.push_back(id);
          }
        }
      }
    }
    auto old = t.byNode.find(h);
    if (old != t.byNode.end()) {
      for (core::strs::StringID id : old->second) {
        // An ID held both before and after is left alone, so the node keeps its place in that
        // list. New IDs put it at the end.
        if (holdsTagID(t.scratch, id)) continue;
        std::vector<NodeHandle>& list = t.lists[id];
        if (auto it = std::find(list.begin(), list.end(), h); it != list.end()) list.erase(it);
      }
    }
    for (core::strs::StringID id : t.scratch)
      if (old == t.byNode.end() || !holdsTagID(old->second, id)) t.lists[id].push_back(h);
    if (t.scratch.empty()) {
      if (old != t.byNode.end()) t.byNode.erase(old);
    } else if (old != t.byNode.end()) {
      old->second.assign(t.scratch.begin(), t.scratch.end());
    } else {
      t.byNode.emplace(h, t.scratch);
    }
    t.pending.erase(h);
  }
  t.dirty.clear();
}

}  // namespace

bool Scene::HasTag(NodeHandle h, std::string_view tag) {
  tagIndex* t = tagIdx();
  if (!t) return false;
  // Must come before Lookup: the refresh interns the tags of marked nodes, and a tag just added
  // may have no ID until then.
  refreshTagIndex(*this, *t);
  auto id = interner_->Lookup(tag);
  if (!id) return false;
  auto it = t->byNode.find(h);
  return it != t->byNode.end() && holdsTagID(it->second, *id);
}

bool Scene::AddTag(NodeHandle h, std::string_view tag) {
  tagIndex* t = tagIdx();
  // Checked before Add, so that a refused tag leaves no empty Tags component behind.
  if (!t || !ValidTag(tag) || !IsAlive(h)) return false;
  Tags* tags = Add<Tags>(*this, h);
  if (!tags) return false;
  // A repeat succeeds without a mark or a new revision. Whole tags are compared, so a node with
  // "A.B" still gets "A" as an entry of its own.
  if (std::find(tags->List.begin(), tags->List.end(), tag) != tags->List.end()) return true;
  tags->List.emplace_back(tag);
  t->mark(h);
  revision_++;
  return true;
}

// Matches whole tags: "Enemy" is not removed from a node that lists just "Enemy.Flying". The
// component stays even when its list becomes empty.
bool Scene::RemoveTag(NodeHandle h, std::string_view tag) {
  tagIndex* t = tagIdx();
  if (!t) return false;
  Tags* tags = Get<Tags>(*this, h);
  if (!tags) return false;
  auto it = std::find(tags->List.begin(), tags->List.end(), tag);
  if (it == tags->List.end()) return false;
  tags->List.erase(it);
  t->mark(h);
  revision_++;
  return true;
}

void Scene::TagsChanged(NodeHandle h) {
  if (tagIndex* t = tagIdx()) t->mark(h);
}

// Returns how many handles were written, at most out.size(), which can be fewer than the nodes
// that match.
int64_t Scene::withTag(std::string_view tag, std::span<NodeHandle> out, bool all) {
  tagIndex* t = tagIdx();
  if (!t || out.empty()) return 0;
  refreshTagIndex(*this, *t);
  auto id = interner_->Lookup(tag);
  if (!id) return 0;
  auto it = t->lists.find(*id);
  if (it == t->lists.end()) return 0;
  size_t n = 0;
  for (NodeHandle h : it->second) {
    if (n == out.size()) break;
    if (!node(h)) continue;
    const uint8_t f = flags_[h.Index];
    if (f & flagPendingDestroy) continue;
    // flagActive is what the transform pass last computed; a SetEnabled since then does not show
    // here yet.
    if (all || (f & flagActive)) out[n++] = h;
  }
  return int64_t(n);
}

int64_t Scene::WithTag(std::string_view tag, std::span<NodeHandle> out) { return withTag(tag, out, false); }
int64_t Scene::WithTagAll(std::string_view tag, std::span<NodeHandle> out) { return withTag(tag, out, true); }

}  // namespace vorn::scene

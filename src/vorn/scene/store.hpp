// The component store: every instance of one component type in one scene, a sparse set
// keyed by node slot. Additions are deferred: a new component lives in a fixed chunk of
// 64 records (so its pointer stays valid) and joins the dense lists at the next flush.
// Removals are deferred too: the entry stays as a tombstone, hidden from lookups and
// iteration, until the flush takes it out. Between two flushes the dense lists never
// change length or order, so systems may add and remove components while iterating.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene {

// Node slot number to dense position: -1 none, v >= 0 a live entry at v, v <= -3 a
// tombstone of the entry at -(v + 3).
struct sparseIndex {
  std::vector<int32_t> dense;

  int32_t at(NodeHandle h) const { return h.Index < dense.size() ? dense[h.Index] : -1; }
  void set(NodeHandle h, int32_t v) {
    if (h.Index >= dense.size()) dense.resize(size_t(h.Index) + 1, -1);
    dense[h.Index] = v;
  }
};

template <class T>
class ComponentStore final : public anyStore {
 public:
  static constexpr size_t chunkSize = 64;

  ComponentStore(Scene* s, const schema::TypeDescriptor* d) : scene(s), desc(d) {
    nodes.reserve(chunkSize);
    data.reserve(chunkSize);
    chunks.emplace_back().reserve(chunkSize);
  }

  // Visits the live entries of active nodes in dense order. Entries added during the walk
  // are not visited.
  template <class Fn>
  void Each(Fn&& fn) {
    const size_t n = data.size();
    for (size_t i = 0; i < n; i++) {
      const NodeHandle h = nodes[i];
      if (sparse.at(h) != int32_t(i)) continue;
      const nodeData* r = scene->node(h);
      if (!r || (r->flags & flagPendingDestroy) || !(r->flags & flagActive)) continue;
      fn(h, &data[i]);
    }
  }
  // Visits every live entry in dense order, whatever the node's state.
  template <class Fn>
  void EachAll(Fn&& fn) {
    const size_t n = data.size();
    for (size_t i = 0; i < n; i++)
      if (sparse.at(nodes[i]) == int32_t(i)) fn(nodes[i], &data[i]);
  }
  std::vector<T>& Data() { return data; }
  const std::vector<NodeHandle>& Nodes() const { return nodes; }
  int64_t Len() const { return int64_t(data.size()); }
  schema::TypeID Type() const { return desc->ID; }

  // The node's component, committed or pending; null when the node is not alive or has
  // none (a node queued for destruction shows no components).
  T* get(NodeHandle h) {
    if (!scene->IsAlive(h)) return nullptr;
    const int32_t v = sparse.at(h);
    if (v >= 0) return nodes[size_t(v)] == h ? &data[size_t(v)] : nullptr;
    if (v == -1) {
      for (const auto& p : pending)
        if (p.node == h) return &chunks[p.chunk][p.slot];
    }
    return nullptr;
  }

  T* add(NodeHandle h) {
    const nodeData* r = scene->node(h);
    if (!r || (r->flags & flagPendingDestroy)) return nullptr;
    const int32_t v = sparse.at(h);
    if (v >= 0 && nodes[size_t(v)] == h) return &data[size_t(v)];
    if (v <= -3) {
      if (T* t = reviveTombstone(h, v)) return t;
    }
    for (const auto& p : pending)
      if (p.node == h) return &chunks[p.chunk][p.slot];
    if (chunks.empty() || chunks.back().size() == chunkSize) chunks.emplace_back().reserve(chunkSize);
    chunks.back().push_back(T{});
    pending.push_back({h, chunks.size() - 1, chunks.back().size() - 1});
    scene->addPending(1);
    return &chunks.back().back();
  }

  // ---- anyStore ------------------------------------------------------------------------
  void* addRaw(NodeHandle h) override { return add(h); }
  void* pointer(NodeHandle h) override { return get(h); }
  bool hasNode(NodeHandle h) override { return get(h) != nullptr; }
  const schema::TypeDescriptor* descriptor() const override { return desc; }
  schema::TypeID typeID() const override { return desc->ID; }
  int64_t count() const override { return int64_t(data.size() + pending.size()); }

  int64_t collect(std::span<NodeHandle> out, bool all) override {
    int64_t n = 0;
    const size_t len = data.size();
    for (size_t i = 0; i < len && size_t(n) < out.size(); i++) {
      const NodeHandle h = nodes[i];
      if (sparse.at(h) != int32_t(i)) continue;
      const nodeData* r = scene->node(h);
      if (!r || (r->flags & flagPendingDestroy)) continue;
      if (!all && !(r->flags & flagActive)) continue;
      out[size_t(n++)] = h;
    }
    return n;
  }

  void removeNode(NodeHandle h) override {
    for (size_t i = 0; i < pending.size(); i++) {
      if (pending[i].node == h) {
        pending.erase(pending.begin() + std::ptrdiff_t(i));
        return;
      }
    }
    const int32_t v = sparse.at(h);
    if (v < 0 || nodes[size_t(v)] != h) return;
    sparse.set(h, -(v + 3));
    dead.push_back(h);
    scene->addPending(1);
  }

  void dropNode(NodeHandle h) override {
    for (size_t i = 0; i < pending.size(); i++) {
      if (pending[i].node == h) {
        pending.erase(pending.begin() + std::ptrdiff_t(i));
        break;
      }
    }
    const int32_t v = sparse.at(h);
    if (v == -1) return;
    if (v <= -3) {
      sparse.set(h, -1);
      eraseFirst(dead, h);
    }
    if (auto it = std::find(nodes.begin(), nodes.end(), h); it != nodes.end()) swapRemove(size_t(it - nodes.begin()));
    sparse.set(h, -1);
  }

  void flush(Scene&) override {
    for (NodeHandle h : dead) {
      if (sparse.at(h) > -3) continue;  // revived or dropped meanwhile
      sparse.set(h, -1);
      if (auto it = std::find(nodes.begin(), nodes.end(), h); it != nodes.end()) swapRemove(size_t(it - nodes.begin()));
    }
    dead.clear();
    for (const auto& p : pending) {
      if (!scene->IsAlive(p.node) || sparse.at(p.node) >= 0) continue;
      nodes.push_back(p.node);
      data.push_back(chunks[p.chunk][p.slot]);
      sparse.set(p.node, int32_t(nodes.size() - 1));
    }
    pending.clear();
    chunks.resize(1);
    chunks.front().clear();
  }

 private:
  struct pendingEntry {
    NodeHandle node;
    size_t chunk;
    size_t slot;
  };

  static void eraseFirst(std::vector<NodeHandle>& v, NodeHandle h) {
    if (auto it = std::find(v.begin(), v.end(), h); it != v.end()) v.erase(it);
  }

  T* reviveTombstone(NodeHandle h, int32_t v) {
    const size_t p = size_t(-(v + 3));
    if (p >= nodes.size() || nodes[p] != h) return nullptr;
    eraseFirst(dead, h);
    data[p] = T{};  // a revived component starts from zero, like a new one
    sparse.set(h, int32_t(p));
    return &data[p];
  }

  void swapRemove(size_t i) {
    const size_t last = data.size() - 1;
    if (i != last) {
      data[i] = std::move(data[last]);
      nodes[i] = nodes[last];
      const NodeHandle m = nodes[i];
      sparse.set(m, sparse.at(m) <= -3 ? -(int32_t(i) + 3) : int32_t(i));
    }
    data[last] = T{};
    data.pop_back();
    nodes.pop_back();
  }

  Scene* scene;
  const schema::TypeDescriptor* desc;
  sparseIndex sparse;
  std::vector<NodeHandle> nodes;
  std::vector<T> data;
  std::vector<pendingEntry> pending;
  std::vector<std::vector<T>> chunks;  // each with room for exactly chunkSize records
  std::vector<NodeHandle> dead;
};

namespace detail {

template <class T>
ComponentStore<T>* newStore(Scene& s, const schema::TypeDescriptor* d) {
  auto st = std::make_unique<ComponentStore<T>>(&s, d);
  ComponentStore<T>* p = st.get();
  s.enterStore(&schema::NativeOf<T>(), std::move(st));
  return p;
}

}  // namespace detail

// The scene's store of T, made on first use for any record type registered in the
// schema. A type the schema does not know is a programming error of its module.
template <class T>
ComponentStore<T>& storeOf(Scene& s) {
  const schema::NativeType* t = &schema::NativeOf<T>();
  if (anyStore* a = s.storeByGo(t)) {
    auto* st = dynamic_cast<ComponentStore<T>*>(a);
    if (!st) throw core::errs::Panic("scene: store of " + std::string(t->Name) + " holds another type");
    return *st;
  }
  const schema::TypeDescriptor* d = s.Registry() ? s.Registry()->ByNativeType(*t) : nullptr;
  if (!d) throw core::errs::Panic("scene: component type " + std::string(t->Name) + " is not registered in the schema");
  return *detail::newStore<T>(s, d);
}

// Typed component access; each makes T's store on first use.
template <class T>
T* Add(Scene& s, NodeHandle h) {
  return storeOf<T>(s).add(h);
}
template <class T>
T* Get(Scene& s, NodeHandle h) {
  return storeOf<T>(s).get(h);
}
template <class T>
bool Has(Scene& s, NodeHandle h) {
  return storeOf<T>(s).get(h) != nullptr;
}
template <class T>
void Remove(Scene& s, NodeHandle h) {
  storeOf<T>(s).removeNode(h);
}

// Registers T in the table's schema as a component type and records its store maker.
// A refused registration changes nothing and returns the schema's error unchanged.
template <class T>
core::errs::Status RegisterComponent(Types& types, std::vector<schema::Option> opts = {}) {
  auto d = schema::Register<T>(*types.Schema(), std::move(opts));
  if (!d) return std::unexpected(d.error());
  const schema::TypeDescriptor* desc = *d;
  types.enter(desc->ID, &schema::NativeOf<T>(), [desc](Scene& s) -> anyStore* { return detail::newStore<T>(s, desc); });
  return {};
}

}  // namespace vorn::scene

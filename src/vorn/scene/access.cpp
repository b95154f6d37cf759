// Component access by type identity, one field as a schema value, and the node queries.
#include "vorn/scene/internal.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene {

namespace errs = core::errs;

// An error from storeFor is passed on unchanged, and a null record becomes scene.dead_node, so a
// successful result is never null.
errs::Result<void*> Scene::AddByType(NodeHandle h, schema::TypeID type) {
  auto s = storeFor(type);
  if (!s) return std::unexpected(s.error());
  if (void* p = (*s)->addRaw(h)) return p;
  return std::unexpected(errs::New("scene.dead_node", "cannot add a component to a destroyed node"));
}

// Null means either that the type has no store or that its store has no record for the node. The
// overlay that target falls back on is not consulted here.
void* Scene::GetByType(NodeHandle h, schema::TypeID type) const {
  auto it = maps_->storesByID.find(type);
  return it == maps_->storesByID.end() ? nullptr : it->second->pointer(h);
}

void Scene::RemoveByType(NodeHandle h, schema::TypeID type) {
  if (auto it = maps_->storesByID.find(type); it != maps_->storesByID.end()) it->second->removeNode(h);
}

errs::Result<scene::Target> Scene::target(NodeHandle h, schema::TypeID type) {
  // A store for the type settles the matter: if it has no record for the node, the overlay is
  // skipped and the call ends in scene.no_component. Only a type without a store is tried as a
  // script type.
  if (auto it = maps_->storesByID.find(type); it != maps_->storesByID.end()) {
    // The empty shared_ptr makes an aliasing reference that counts nothing, so the descriptor must
    // outlive the Target.
    if (void* p = it->second->pointer(h)) return scene::Target{p, schema::TypeRef(std::shared_ptr<void>(), it->second->descriptor())};
  } else if (registry_ && types_ && types_->overlay()) {
    // Not owned: a script type found by a lookup stays valid through the next frame.
    schema::TypeRef d(std::shared_ptr<void>(), registry_->ByID(type));
    if (d && d->Kind == schema::TypeKind::Script) {
      if (void* p = types_->overlay()->Bag(*this, h, *d)) return scene::Target{p, std::move(d)};
    }
  }
  return std::unexpected(errs::New("scene.no_component", "node does not have this component"));
}

errs::Result<schema::Value> Scene::GetProperty(NodeHandle h, schema::TypeID type, schema::FieldID field) {
  auto t = target(h, type);
  if (!t) return std::unexpected(t.error());
  const schema::FieldDescriptor* f = t->Desc->FieldByID(field);
  if (!f) return std::unexpected(errs::New("schema.bad_field", "unknown field"));
  schema::Value v;
  f->Get(t->Record, v);
  return v;
}

errs::Status Scene::SetProperty(NodeHandle h, schema::TypeID type, schema::FieldID field, const schema::Value& v) {
  auto t = target(h, type);
  if (!t) return std::unexpected(t.error());
  const schema::FieldDescriptor* f = t->Desc->FieldByID(field);
  if (!f) return std::unexpected(errs::New("schema.bad_field", "unknown field"));
  // Checked before Set, so a refused write leaves the record, the revision and the subscribers
  // untouched.
  if (f->Flags.Has(schema::FlagReadOnly))
    return std::unexpected(errs::New("scene.read_only", "field is read-only", errs::F("field", f->Name)));
  if (auto st = f->Set(t->Record, v); !st) return st;
  // Reached only after a successful Set. A field without the serialized flag leaves the revision
  // alone but is still announced, and subscribers run with the new value already stored.
  if (f->Flags.Has(schema::FlagSerialized)) revision_++;
  emit(EventKind::PropertyChanged, h, type, field);
  return {};
}

int64_t Scene::WithComponent(schema::TypeID type, std::span<NodeHandle> out) {
  if (out.empty()) return 0;
  auto it = maps_->storesByID.find(type);
  return it == maps_->storesByID.end() ? 0 : it->second->collect(out, false);
}

int64_t Scene::InRect(std::span<NodeHandle> out, core::mathx::Rect r) {
  if (orderDirty_) rebuildOrder();
  size_t n = 0;
  // Stops once out is full, so a short span receives the first matches in pre-order.
  for (size_t i = 0; i < preOrder_.size() && n < out.size(); i++) {
    const NodeHandle h = preOrder_[i];
    if (h == root_ || !node(h)) continue;
    const uint8_t f = flags_[h.Index];
    if ((f & flagPendingDestroy) || !(f & flagActive) || (f & flagUnder3D)) continue;
    if (f & flag3D) continue;
    const core::mathx::Vec2 p = WorldPosition(h);
    // Edges count as inside: with X 0 and W 10, both 0 and 10 match, so a node on the border of
    // two adjoining rectangles is found by both.
    if (r.X <= p.X && p.X <= r.X + r.W && r.Y <= p.Y && p.Y <= r.Y + r.H) out[n++] = h;
  }
  return int64_t(n);
}

scene::Stats Scene::Stats() {
  scene::Stats st{};
  st.Nodes = nodes_.Len();
  for (NodeHandle h : PreOrder()) st.Alive += IsAlive(h);
  st.PendingOps = pendingOps_;
  for (const anyStore* s : storeList_) st.Components += s->count();
  return st;
}

}  // namespace vorn::scene

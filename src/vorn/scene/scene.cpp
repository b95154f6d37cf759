#include "vorn/scene/scene.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::scene {

namespace errs = core::errs;
namespace mathx = core::mathx;

mathx::Mat3 Transform2D::Matrix() const {
  mathx::Vec2 s = Scale;
  if (s.X == 0 && s.Y == 0) s = {1, 1};
  return mathx::Mat3TRS(Position, Rotation, s);
}

namespace {
constexpr Transform2D identityLocal{{0, 0}, 0, {1, 1}};
}

std::unique_ptr<Scene> New(std::shared_ptr<scene::Types> types, int64_t capacity) {
  return std::unique_ptr<Scene>(new Scene(std::move(types), capacity));
}

Scene::Scene(std::shared_ptr<scene::Types> t, int64_t capacity)
    : types(std::move(t)), registry(types ? types->Schema() : nullptr), nodes(capacity <= 0 ? 1024 : size_t(capacity)) {
  const size_t cap = capacity <= 0 ? 1024 : size_t(capacity);
  preOrder.reserve(cap);
  byID.reserve(cap);
  ops.reserve(64);
  scratch.reserve(64);
  auto [h, rec] = nodes.Alloc();
  rec->id = core::ids::NewNodeID();
  rec->name = interner.Intern("root");
  rec->local = identityLocal;
  rec->world = mathx::Mat3Identity();
  rec->layers = ~uint64_t(0);
  rec->flags = flagAttached | flagEnabled | flagActive | flagWorldDirty;
  root = h;
  byID.emplace(rec->id, h);
}

Scene::~Scene() = default;

const nodeData* Scene::node(NodeHandle h) const {
  const nodeData* r = nodes.Get(h);
  return r && (r->flags & flagAttached) ? r : nullptr;
}

nodeData* Scene::nodeMut(NodeHandle h) {
  nodeData* r = nodes.Get(h);
  return r && (r->flags & flagAttached) ? r : nullptr;
}

bool Scene::IsAlive(NodeHandle h) const {
  const nodeData* r = node(h);
  return r && !(r->flags & flagPendingDestroy);
}

core::ids::NodeID Scene::ID(NodeHandle h) const {
  const nodeData* r = nodes.Get(h);
  return r ? r->id : core::ids::NodeID{};
}

NodeHandle Scene::ByID(core::ids::NodeID id) const {
  auto it = byID.find(id);
  return it == byID.end() ? NodeHandle{} : it->second;
}

std::string_view Scene::Name(NodeHandle h) const {
  const nodeData* r = nodes.Get(h);
  return r ? interner.String(r->name) : std::string_view();
}

NodeHandle Scene::Create(NodeHandle parent, std::string_view name) { return CreateWithID(parent, name, {}); }

NodeHandle Scene::CreateWithID(NodeHandle parent, std::string_view name, core::ids::NodeID id) {
  if (parent.IsZero()) parent = root;
  if (!node(parent)) return {};
  return create(parent, name, id);
}

NodeHandle Scene::create(NodeHandle parent, std::string_view name, core::ids::NodeID id) {
  if (id.IsZero()) id = core::ids::NewNodeID();
  if (auto it = byID.find(id); it != byID.end()) return it->second;
  auto [h, rec] = nodes.Alloc();
  rec->id = id;
  rec->name = interner.Intern(name.empty() ? std::string_view("Node") : name);
  rec->local = identityLocal;
  rec->world = mathx::Mat3Identity();
  rec->layers = 1;
  rec->flags = flagAttached | flagEnabled | flagWorldDirty;
  byID.emplace(id, h);
  attach(h, parent);
  orderDirty = true;
  structureRev++;
  revision += 2;
  return h;
}

void Scene::attach(NodeHandle h, NodeHandle parent) {
  nodeData* n = nodes.Get(h);
  nodeData* p = nodes.Get(parent);
  n->parent = parent;
  n->nextSib = {};
  n->prevSib = p->lastChild;
  if (nodeData* last = nodes.Get(p->lastChild)) {
    last->nextSib = h;
  } else {
    p->firstChild = h;
  }
  p->lastChild = h;
  p->childCount++;
}

void Scene::detach(NodeHandle h) {
  nodeData* n = nodes.Get(h);
  if (!n) return;
  nodeData* p = nodes.Get(n->parent);
  if (!p) return;
  if (nodeData* prev = nodes.Get(n->prevSib)) {
    prev->nextSib = n->nextSib;
  } else {
    p->firstChild = n->nextSib;
  }
  if (nodeData* next = nodes.Get(n->nextSib)) {
    next->prevSib = n->prevSib;
  } else {
    p->lastChild = n->prevSib;
  }
  p->childCount--;
  n->parent = n->nextSib = n->prevSib = {};
}

void Scene::Destroy(NodeHandle h) {
  const nodeData* n = node(h);
  if (!n || (n->flags & flagPendingDestroy) || h == root) return;
  markDestroy(h);
  ops.push_back(h);
  pendingOps++;
  orderDirty = true;
  structureRev++;
  revision++;
}

void Scene::markDestroy(NodeHandle top) {
  // Parents before children, with an explicit stack: the depth comes from the data.
  walk.clear();
  walk.push_back(top);
  while (!walk.empty()) {
    NodeHandle h = walk.back();
    walk.pop_back();
    nodeData* n = nodeMut(h);
    if (!n || (n->flags & flagPendingDestroy)) continue;
    n->flags = uint8_t((n->flags | flagPendingDestroy) & ~flagActive);
    const size_t at = walk.size();
    for (NodeHandle c = n->firstChild; nodes.Valid(c); c = nodes.Get(c)->nextSib) walk.push_back(c);
    std::reverse(walk.begin() + std::ptrdiff_t(at), walk.end());
  }
}

void Scene::appendSubtree(NodeHandle top) {
  // Descendants before their ancestors: a post-order walk.
  walk.clear();
  if (!nodes.Valid(top)) return;
  walk.push_back(top);
  const size_t start = scratch.size();
  while (!walk.empty()) {
    NodeHandle h = walk.back();
    walk.pop_back();
    scratch.push_back(h);
    for (NodeHandle c = nodes.Get(h)->firstChild; nodes.Valid(c); c = nodes.Get(c)->nextSib) walk.push_back(c);
  }
  // The walk gave each node before its children, last child first; reversed, children
  // come before their parent in sibling order.
  std::reverse(scratch.begin() + std::ptrdiff_t(start), scratch.end());
}

void Scene::finalizeDestroy(NodeHandle h) {
  nodeData* n = nodes.Get(h);
  if (!n) return;
  for (anyStore* s : storeList) s->dropNode(h);
  detach(h);
  byID.erase(n->id);
  n->flags = uint8_t(n->flags & ~flagAttached);
  nodes.Free(h);
}

void Scene::Flush() {
  if (pendingOps == 0 && !orderDirty) return;
  for (anyStore* s : storeList) s->flush(*this);
  for (NodeHandle h : ops) {
    scratch.clear();
    appendSubtree(h);
    for (NodeHandle d : scratch) finalizeDestroy(d);
  }
  // A reader of the order since Destroy (a transform pass) rebuilt it with the queued
  // nodes still in it; freeing them changes the order again.
  if (!ops.empty()) {
    structureRev++;
    orderDirty = true;
  }
  ops.clear();
  pendingOps = 0;
  if (orderDirty) PreOrder();
}

const std::vector<NodeHandle>& Scene::PreOrder() {
  if (!orderDirty) return preOrder;
  preOrder.clear();
  walk.clear();
  walk.push_back(root);
  while (!walk.empty()) {
    NodeHandle h = walk.back();
    walk.pop_back();
    const nodeData* n = node(h);
    if (!n) continue;
    preOrder.push_back(h);
    const size_t at = walk.size();
    for (NodeHandle c = n->firstChild; nodes.Valid(c); c = nodes.Get(c)->nextSib) walk.push_back(c);
    std::reverse(walk.begin() + std::ptrdiff_t(at), walk.end());
  }
  orderDirty = false;
  return preOrder;
}

// ---- transforms -------------------------------------------------------------------

Transform2D Scene::Local(NodeHandle h) const {
  const nodeData* n = nodes.Get(h);
  return n ? n->local : identityLocal;
}

void Scene::SetLocal(NodeHandle h, Transform2D t) {
  if (!IsAlive(h)) return;
  nodeMut(h)->local = t;
  markWorldDirty(h);
}

void Scene::markWorldDirty(NodeHandle top) {
  walk.clear();
  walk.push_back(top);
  while (!walk.empty()) {
    NodeHandle h = walk.back();
    walk.pop_back();
    nodeData* n = nodes.Get(h);
    if (!n || (n->flags & flagWorldDirty)) continue;  // its descendants are dirty already
    n->flags |= flagWorldDirty;
    for (NodeHandle c = n->firstChild; nodes.Valid(c); c = nodes.Get(c)->nextSib) walk.push_back(c);
  }
}

mathx::Mat3 Scene::World(NodeHandle h) {
  const nodeData* n = nodes.Get(h);
  if (!n) return mathx::Mat3Identity();
  if (n->flags & flagWorldDirty) {
    UpdateTransforms();
    n = nodes.Get(h);
  }
  return n->world;
}

mathx::Vec2 Scene::WorldPosition(NodeHandle h) {
  const mathx::Mat3 w = World(h);
  return {w.M[6], w.M[7]};
}

bool Scene::EffectiveEnabled(NodeHandle h) const {
  const nodeData* n = nodes.Get(h);
  return n && (n->flags & flagActive);
}

void Scene::UpdateTransforms() {
  for (NodeHandle h : PreOrder()) {
    nodeData* n = nodes.Get(h);
    if (!n || !(n->flags & flagAttached)) continue;
    if (h == root) {
      if (n->flags & flagWorldDirty) {
        n->world = n->local.Matrix();
        n->flags = uint8_t(n->flags & ~flagWorldDirty);
      }
      n->flags = uint8_t((n->flags & ~flagActive) | ((n->flags & flagEnabled) ? flagActive : 0));
      continue;
    }
    const nodeData* p = nodes.Get(n->parent);
    if (!p) continue;
    if (n->flags & flagWorldDirty) {
      n->world = p->world.Mul(n->local.Matrix());
      n->flags = uint8_t(n->flags & ~flagWorldDirty);
    }
    const bool active = (n->flags & flagEnabled) && (p->flags & flagActive) && !(n->flags & flagPendingDestroy);
    n->flags = uint8_t((n->flags & ~flagActive) | (active ? flagActive : 0));
  }
}

// ---- components by type -----------------------------------------------------------

anyStore* Scene::storeByGo(const schema::NativeType* t) const {
  auto it = storesByGo.find(t);
  return it == storesByGo.end() ? nullptr : it->second;
}

void Scene::enterStore(const schema::NativeType* t, std::unique_ptr<anyStore> s) {
  anyStore* p = s.get();
  owned.push_back(std::move(s));
  storesByGo[t] = p;
  storesByID[p->typeID()] = p;
  storeList.push_back(p);
}

errs::Result<anyStore*> Scene::storeFor(schema::TypeID id) {
  if (auto it = storesByID.find(id); it != storesByID.end()) return it->second;
  if (!types) return std::unexpected(errs::New("scene.unknown_component",
                                               "component type is registered in the schema but not as a scene component",
                                               errs::F("type", "unknown")));
  auto f = types->factoryFor(id);
  if (!f) return std::unexpected(f.error());
  return (*f)(*this);
}

errs::Result<void*> Scene::AddByType(NodeHandle h, schema::TypeID id) {
  auto s = storeFor(id);
  if (!s) return std::unexpected(s.error());
  if (void* p = (*s)->addRaw(h)) return p;
  return std::unexpected(errs::New("scene.dead_node", "cannot add a component to a destroyed node"));
}

void* Scene::GetByType(NodeHandle h, schema::TypeID id) const {
  auto it = storesByID.find(id);
  return it == storesByID.end() ? nullptr : it->second->pointer(h);
}

void Scene::RemoveByType(NodeHandle h, schema::TypeID id) {
  if (auto it = storesByID.find(id); it != storesByID.end()) it->second->removeNode(h);
}

}  // namespace vorn::scene

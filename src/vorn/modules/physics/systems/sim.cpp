/*
 * Scene nodes with physics components are mirrored here as bodies, shapes and joints of a physics
 * world. Scene events only raise a dirty flag; the next Sync walks the tree, marks the records
 * still wanted and sweeps the others, then brings bodies, shapes and joints up to date in that
 * order, since each relies on handles from the one before. The maps own the records, while the
 * vectors hold plain pointers to them in walk order. A body that cannot be created keeps its
 * record with a zero handle, and lookups treat it as absent.
 */
#include "vorn/modules/physics/systems/sim.hpp"

#include <cmath>

#include "vorn/core/check/check.hpp"
#include "vorn/scene/events.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::physics::systems {

const errs::Error ErrNoBody = errs::Plain("node has no simulated physics body");

// ---- pose functions ---------------------------------------------------------------

pose frame(const Mat3& m) { return pose{{m.M[6], m.M[7]}, float(std::atan2(double(m.M[1]), double(m.M[0])))}; }

// Only the owner's position and angle are taken out; its scale stays in the result for the shape
// to absorb. An owner at (5, 5) with scale 2 and a child at local (1, 0) give position (2, 0) and
// scale 2.
Mat3 relative(const Mat3& owner, const Mat3& node) {
  const pose f = frame(owner);
  const Mat3 t = core::mathx::Mat3TRS(f.p, f.a, {1, 1});
  auto inv = t.Inverse();
  return inv.Ok ? inv.Value.Mul(node) : node;
}

// Turns a world point into the body's frame by rotating the offset back by the angle. For p = (5,
// 5), a quarter turn and w = (5, 6), the offset (0, 1) becomes (1, 0).
Vec2 toBody(Vec2 p, float a, Vec2 w) {
  const double c = std::cos(double(a)), s = std::sin(double(a));
  const double dx = double(w.X - p.X), dy = double(w.Y - p.Y);
  return {float(c * dx + s * dy), float(-s * dx + c * dy)};
}

// ---- construction -------------------------------------------------------------------

errs::Result<std::unique_ptr<Sim>> Sim::New(scene::Scene& s, const world::Config& cfg,
                                            const std::array<uint32_t, 32>& matrix,
                                            std::shared_ptr<core::log::Logger> log) {
  // Both steps that can fail come before the subscription, so an early return leaves nothing to
  // undo.
  auto w = world::World::New(cfg);
  if (!w) return std::unexpected(w.error());
  if (auto ok = (*w)->SetLayerMatrix(matrix); !ok) return std::unexpected(ok.error());
  std::unique_ptr<Sim> sim(new Sim());
  sim->w_ = std::move(*w);
  sim->s_ = &s;
  sim->log_ = (log ? log : core::log::Nop())->With("physics");
  // Nodes that existed before the subscription sent no event to this object, so the first Sync has
  // to walk the whole scene.
  sim->dirty_ = true;
  Sim* self = sim.get();
  // The callback holds a raw pointer, so it must be unsubscribed before the object dies; the
  // destructor does this through Close.
  sim->unsub_ = s.Events()->Subscribe([self](const scene::Event& e) { self->onEvent(e); });
  return sim;
}

Sim::~Sim() { Close(); }

void Sim::Close() {
  if (!unsub_) return;
  // The member is emptied before the call, so a second or nested Close finds nothing to do.
  auto f = std::move(unsub_);
  unsub_ = nullptr;
  f();
}

// Nothing is rebuilt inside the event; a burst of changes costs one reconcile. Transform and field
// edits need no flag because Sync compares their values.
void Sim::onEvent(const scene::Event& e) {
  switch (e.Kind) {
    case scene::EventKind::NodeDestroyed:
    case scene::EventKind::NodeReparented:
    case scene::EventKind::SpaceChanged: dirty_ = true; break;
    case scene::EventKind::ComponentAdded:
    case scene::EventKind::ComponentRemoved:
      if (comp::IsPhysicsType(e.Type)) dirty_ = true;
      break;
    default: break;
  }
}

// Unnamed slots never match, and of two layers with the same name the lower index wins.
std::pair<int64_t, bool> Sim::LayerIndex(std::string_view name) const {
  if (name.empty()) return {-1, false};
  for (size_t i = 0; i < 32; ++i)
    if (!layers_[i].empty() && layers_[i] == name) return {int64_t(i), true};
  return {-1, false};
}

bool Sim::BodyOf(NodeHandle n, world::BodyHandle& h) const {
  auto it = byBody_.find(n);
  if (it == byBody_.end() || it->second->h.IsZero()) {
    h = {};
    return false;
  }
  h = it->second->h;
  return true;
}

// Unlike BodyOf, this first syncs a changed scene, so it can create and destroy bodies.
bool Sim::Body(NodeHandle n, world::BodyHandle& h) {
  if (dirty_) Sync();
  return BodyOf(n, h);
}

world::ShapeHandle Sim::ShapeOf(NodeHandle n, comp::Kind k) const {
  auto it = byShape_.find(shapeKey{n, k});
  return it == byShape_.end() ? world::ShapeHandle{} : it->second->h;
}

world::JointHandle Sim::JointOf(NodeHandle n, uint8_t kind) const {
  auto it = byJoint_.find(jointKey{n, kind});
  return it == byJoint_.end() ? world::JointHandle{} : it->second->h;
}

// ---- synchronisation -------------------------------------------------------------------

void Sim::Sync() {
  // World matrices have to be fresh, since new bodies take their pose from them.
  s_->UpdateTransforms();
  if (dirty_) reconcile();
  for (bodyRec* b : bodies_) {
    syncBody(*b);
    // Exclusion is worked out anew on each Sync, so a body comes back once its bad shape is cured.
    b->excluded = false;
  }
  for (shapeRec* r : shapes_) buildShape(*r);
  // A second loop is needed because one bad shape disables its whole body, and that is known only
  // after all shapes were built.
  for (shapeRec* r : shapes_) enableShape(*r);
  for (bodyRec* b : bodies_)
    if (b->excluded && !b->h.IsZero()) (void)w_->Sleep(b->h);
  for (jointRec* j : joints_) syncJoint(*j);
}

void Sim::reconcile() {
  // Cleared before the walk, so a change signalled during it leads to another reconcile.
  dirty_ = false;
  // A record belongs to this pass when its mark equals the new number, which saves resetting the
  // old marks.
  ++mark_;
  nb_.clear();
  ns_.clear();
  nj_.clear();
  const std::vector<NodeHandle>& pre = s_->PreOrder();
  const NodeHandle root = s_->Root();
  for (size_t i = 0; i < pre.size(); ++i) {
    const NodeHandle n = pre[i];
    if (n == root || !s_->IsAlive(n)) continue;
    // Bodies get a walk of their own, so each Body2D is marked before a collider looks for its
    // owner, and explicit bodies precede newly kept implicit ones in the list.
    if (scene::Has<comp::Body2D>(*s_, n)) keepBody(n, false);
  }
  for (size_t i = 0; i < pre.size(); ++i) {
    const NodeHandle n = pre[i];
    if (n == root || !s_->IsAlive(n)) continue;
    for (int k = 0; k < comp::kKinds; ++k)
      if (comp::HasCollider(*s_, n, comp::Kind(k))) keepShape(n, comp::Kind(k));
    if (scene::Has<comp::DistanceJoint2D>(*s_, n)) keepJoint(n, 0);
    if (scene::Has<comp::RevoluteJoint2D>(*s_, n)) keepJoint(n, 1);
  }
  sweep();
}

namespace {
std::string physicsJointKeyName(uint8_t kind) {
  return kind == 0 ? "joint/physics.DistanceJoint2D" : "joint/physics.RevoluteJoint2D";
}
std::string physicsShapeKeyName(comp::Kind k) {
  return "shape/" + std::string(comp::ColliderTypeNames[size_t(k) % comp::kKinds]);
}
}  // namespace

// Dependents go first: joints, then shapes, then the bodies they are attached to.
void Sim::sweep() {
  for (jointRec* j : joints_) {
    if (j->mark == mark_) continue;
    dropJoint(*j);
    // The key is copied because the erase frees the record that holds it.
    const jointKey k = j->key;
    byJoint_.erase(k);
    resolve(k.node, physicsJointKeyName(k.kind));
  }
  for (shapeRec* r : shapes_) {
    if (r->mark == mark_) continue;
    dropShape(*r);
    const shapeKey k = r->key;
    byShape_.erase(k);
    resolve(k.node, physicsShapeKeyName(k.kind));
  }
  for (bodyRec* b : bodies_) {
    if (b->mark == mark_) continue;
    dropBody(*b);
    const NodeHandle n = b->node;
    byBody_.erase(n);
    // A body problem goes with its record: the user removed what was wrong.
    resolve(n, "body");
    resolve(n, "space");
    forget(n);
  }
  // Until this swap the old list still holds pointers to erased records, so nothing in between may
  // walk it.
  bodies_.swap(nb_);
  nb_.clear();
  shapes_.swap(ns_);
  ns_.clear();
  joints_.swap(nj_);
  nj_.clear();
  VORN_ASSERT(bodies_.size() == byBody_.size() && shapes_.size() == byShape_.size() &&
                  joints_.size() == byJoint_.size(),
              "physics records and their maps disagree after a reconcile");
}

bodyRec* Sim::keepBody(NodeHandle n, bool implicit) {
  auto it = byBody_.find(n);
  bodyRec* b = it == byBody_.end() ? nullptr : it->second.get();
  // Several colliders on one node without a body above ask for the same implicit body; later ones
  // get it from here.
  if (b && b->mark == mark_) return b;
  // Adding or removing a Body2D on the node switches the kind. The old body is dropped, and the
  // zero handle makes the code below create the new one.
  if (b && b->implicit != implicit) {
    dropBody(*b);
    b->implicit = implicit;
  }
  if (!b) {
    auto rec = std::make_unique<bodyRec>();
    rec->node = n;
    rec->implicit = implicit;
    b = rec.get();
    byBody_.emplace(n, std::move(rec));
  }
  b->mark = mark_;
  nb_.push_back(b);
  const NodeHandle parent = s_->Parent(n);
  // Only moving bodies need this, as a static body follows its node's world matrix anyway. A zero
  // parent means the record is new.
  if (!b->h.IsZero() && b->moves() && !b->parent.IsZero() && b->parent != parent) reparent(*b);
  b->parent = parent;
  // This also retries bodies that were refused earlier, once per reconcile.
  if (b->h.IsZero()) createBody(*b, {0, 0}, 0);
  return b;
}

// Climbs to the nearest node whose Body2D was marked in this pass. Implicit bodies are passed
// over, so a collider below another bare collider gets its own static body.
NodeHandle Sim::ownerOf(NodeHandle n) const {
  const NodeHandle root = s_->Root();
  for (NodeHandle c = n; !c.IsZero() && c != root && s_->IsAlive(c); c = s_->Parent(c)) {
    auto it = byBody_.find(c);
    if (it != byBody_.end() && it->second->mark == mark_ && !it->second->implicit) return c;
  }
  return {};
}

// In contrast to ownerOf, implicit bodies count here and the mark is not checked.
bodyRec* Sim::bodyAt(NodeHandle n) const {
  const NodeHandle root = s_->Root();
  for (NodeHandle c = n; !c.IsZero() && c != root && s_->IsAlive(c); c = s_->Parent(c)) {
    auto it = byBody_.find(c);
    if (it != byBody_.end()) return it->second.get();
  }
  return nullptr;
}

void Sim::keepShape(NodeHandle n, comp::Kind k) {
  const NodeHandle owner = ownerOf(n);
  // A non-zero owner was just found in the map, so this lookup needs no check.
  bodyRec* b = owner.IsZero() ? keepBody(n, true) : byBody_.find(owner)->second.get();
  auto it = byShape_.find(shapeKey{n, k});
  shapeRec* r;
  if (it == byShape_.end()) {
    auto rec = std::make_unique<shapeRec>();
    rec->key = shapeKey{n, k};
    r = rec.get();
    // The map owns the record on the heap, so the plain pointers in the lists survive a rehash.
    byShape_.emplace(rec->key, std::move(rec));
  } else {
    r = it->second.get();
  }
  if (r->mark != mark_) {
    r->mark = mark_;
    ns_.push_back(r);
  }
  // A new record has no owner yet and passes here as well. After a change of owner the shape is
  // built again in Sync's shape loop.
  if (r->owner != b->node) {
    dropShape(*r);
    r->owner = b->node;
  }
}

void Sim::keepJoint(NodeHandle n, uint8_t kind) {
  auto it = byJoint_.find(jointKey{n, kind});
  jointRec* j;
  if (it == byJoint_.end()) {
    auto rec = std::make_unique<jointRec>();
    rec->key = jointKey{n, kind};
    j = rec.get();
    byJoint_.emplace(rec->key, std::move(rec));
  } else {
    j = it->second.get();
  }
  if (j->mark != mark_) {
    j->mark = mark_;
    nj_.push_back(j);
  }
}

// ---- stepping -------------------------------------------------------------------------

void Sim::Step(float dt) {
  // Fresh describes one step only, so older touches lose it before new ones are added.
  for (Touch& t : touch_) t.Fresh = false;
  w_->Step(dt);
  for (const world::ContactEvent& e : w_->Events().Contacts) {
    if (e.Kind == world::EventKind::BeginContact) {
      touch_.push_back(Touch{e.ShapeA, e.ShapeB, true});
    } else if (e.Kind == world::EventKind::EndContact) {
      for (size_t i = 0; i < touch_.size(); ++i)
        if (touch_[i].ShapeA == e.ShapeA && touch_[i].ShapeB == e.ShapeB) {
          // The last entry fills the gap, so the list does not keep the order in which touches
          // began: ending p in [p, q, r] leaves [r, q].
          touch_[i] = touch_.back();
          touch_.pop_back();
          break;
        }
    }
  }
}

// ---- bodies -----------------------------------------------------------------------------

namespace {

world::BodyDef physicsBodyDef(const comp::Body2D& c, uint64_t user) {
  world::BodyDef d{};
  d.Type = world::BodyType(c.Type);
  d.MassMode = world::MassMode(c.MassMode);
  d.Mass = c.Mass;
  d.GravityScale = c.GravityScale;
  d.LinearDamping = c.LinearDamping;
  d.AngularDamping = c.AngularDamping;
  d.FixedRotation = c.FixedRotation;
  d.Bullet = c.Bullet;
  d.AllowSleep = c.AllowSleep;
  // Out-of-range layers are clamped, not refused: -1 becomes 0 and 40 becomes 31.
  d.Layer = uint8_t(c.Layer < 0 ? 0 : (c.Layer > 31 ? 31 : c.Layer));
  // The low 32 bits are kept, so a mask of -1 selects all 32 layers.
  d.Mask = uint32_t(uint64_t(c.Mask));
  d.UserData = user;
  return d;
}

// Velocity and the awake flag change while the simulation runs. Zeroing them lets a comparison
// react to edited settings only.
comp::Body2D physicsSettingsOf(comp::Body2D c) {
  c.Velocity = {0, 0};
  c.AngularVelocity = 0;
  c.Awake = false;
  return c;
}

}  // namespace

void Sim::velocity(const bodyRec& b, Vec2& v, float& w) const {
  v = {0, 0};
  w = 0;
  if (!b.h.IsZero() && !w_->BodyVelocity(b.h, v, w)) {
    // The outputs are zeroed again in case the failed call wrote to them.
    v = {0, 0};
    w = 0;
  }
}

void Sim::createBody(bodyRec& b, Vec2 v, float w) {
  if (s_->Under3D(b.node)) {
    report(b.node, "space", "PHY005", "physics needs a 2D node that is not under a 3D parent", true);
    return;
  }
  resolve(b.node, "space");
  world::BodyDef def{};
  def.Type = world::BodyType::Dynamic;
  def.GravityScale = 1;
  def.AllowSleep = true;
  def.Mask = 0xFFFFFFFFu;
  if (b.implicit) {
    def.Type = world::BodyType::Static;
    def.UserData = Pack(b.node);
    b.cfg = comp::Body2D{};
  } else {
    const comp::Body2D* c = scene::Get<comp::Body2D>(*s_, b.node);
    if (!c) return;
    // Stored before the world is asked, so a refused definition is not retried on each Sync, only
    // after a settings change or a reconcile.
    b.cfg = physicsSettingsOf(*c);
    def = physicsBodyDef(b.cfg, Pack(b.node));
    def.LinearVelocity = v;
    def.AngularVelocity = w;
  }
  const Mat3 wm = s_->World(b.node);
  const pose p = frame(wm);
  def.Position = p.p;
  def.Angle = p.a;
  auto h = w_->CreateBody(def);
  if (!h) {
    report(b.node, "body", "PHY003", "Body2D: " + h.error().Text(), true);
    return;
  }
  resolve(b.node, "body");
  b.h = *h;
  // These copies are what syncBody compares against to notice that the node was moved from
  // outside.
  b.local = s_->IsAlive(b.node) ? s_->Local(b.node) : scene::Transform2D{{0, 0}, 0, {1, 1}};
  b.world = wm;
  // Equal poses give a new body nothing to interpolate from, so it does not slide in from
  // elsewhere.
  b.prev = b.cur = p;
  b.parentWorld = s_->World(s_->Parent(b.node));
}

void Sim::dropBody(bodyRec& b) {
  unpresent(b);
  if (!b.h.IsZero()) (void)w_->DestroyBody(b.h);
  b.h = {};
  b.excluded = false;
}

void Sim::syncBody(bodyRec& b) {
  if (!b.implicit) {
    const comp::Body2D* c = scene::Get<comp::Body2D>(*s_, b.node);
    if (!c) {
      // The walk of this Sync is already over, so the record is left for the next one to sweep.
      dirty_ = true;
      return;
    }
    const comp::Body2D now = physicsSettingsOf(*c);
    if (!(now == b.cfg)) {
      // With the type unchanged the body is edited in place and keeps its handle and motion. A new
      // type, or a body that was refused, goes through creation.
      if (!b.h.IsZero() && now.Type == b.cfg.Type) {
        b.cfg = now;
        if (auto ok = w_->SetBodyProps(b.h, physicsBodyDef(now, Pack(b.node))); !ok)
          report(b.node, "body", "PHY003", "Body2D: " + ok.error().Text(), true);
        else
          resolve(b.node, "body");
      } else {
        Vec2 v;
        float w;
        // The velocity has to be read before dropBody clears the handle.
        velocity(b, v, w);
        dropBody(b);
        createBody(b, v, w);
      }
    }
  }
  if (b.h.IsZero()) return;
  // A static body compares world matrices, so moving a parent moves it too. A moving body compares
  // only the local transform: its parent's motion does not drag it, but an edit to its own node
  // teleports it.
  if (!b.moves()) {
    if (s_->World(b.node) == b.world) return;
  } else if (s_->Local(b.node) == b.local) {
    return;
  }
  teleport(b);
}

}  // namespace vorn::modules::physics::systems

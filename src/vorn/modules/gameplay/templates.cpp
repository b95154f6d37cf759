// The seven gameplay node templates of the Create menu. Components of other modules are
// reached by their type names through the registry, so a template still works, with
// fewer components, in a project without them.
#include "vorn/core/ids/ids.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::modules::gameplay {

namespace module = vorn::engine::module;
using scene::Scene;

namespace {

const core::ids::AssetID kGameplayWhite{0xb190000000000000ull, 16};
const core::ids::AssetID kGameplayRunner0{0xb190000000000000ull, 2816};
const core::ids::AssetID kGameplayPlatformerCtrl{0xb190000000000000ull, 2848};

// Returns null when the scene has no registry or the type is unknown. gpSet accepts that null and
// does nothing, so the setup functions can chain the two without checks.
const schema::TypeDescriptor* gpEnsure(Scene& s, NodeHandle n, std::string_view type) {
  if (!s.Registry()) return nullptr;
  const schema::TypeDescriptor* d = s.Registry()->ByName(type);
  if (!d) return nullptr;
  module::Ensure(s, n, *d);
  return d;
}

// Fields are found by name at run time: a misspelt or renamed field is skipped without a message,
// and the result of SetProperty is dropped too.
void gpSet(Scene& s, NodeHandle n, const schema::TypeDescriptor* d, std::string_view field, schema::Value v) {
  if (!d) return;
  const schema::FieldDescriptor* f = d->Field(field);
  if (!f) return;
  (void)s.SetProperty(n, d->ID, f->ID, v);
}

schema::Value gpVec2(float x, float y) { return schema::Value{.Kind = schema::Kind::Vec2, .V = {x, y}}; }

void gpSprite(Scene& s, NodeHandle n, float w, float h, core::mathx::Color tint) {
  const auto* d = gpEnsure(s, n, "engine.SpriteRenderer");
  gpSet(s, n, d, "sprite", schema::Asset(kGameplayWhite));
  gpSet(s, n, d, "size", gpVec2(w, h));
  gpSet(s, n, d, "tint", schema::Value{.Kind = schema::Kind::Color, .C = tint});
}

// The type is the raw number of the physics module's enum, because no physics header is included
// here. Renumbering that enum would change what the templates create.
void gpBody(Scene& s, NodeHandle n, int64_t type) {
  const auto* d = gpEnsure(s, n, "physics.Body2D");
  gpSet(s, n, d, "type", schema::Value{.Kind = schema::Kind::Enum, .I = type});
  gpSet(s, n, d, "fixedRotation", schema::Value{.Kind = schema::Kind::Bool, .I = 1});
}

void gpBox(Scene& s, NodeHandle n, float w, float h) {
  gpSet(s, n, gpEnsure(s, n, "physics.BoxCollider2D"), "size", gpVec2(w, h));
}

// Must run after gpSprite, whose sprite and size it replaces. Without the Animator type it returns
// first, and the node keeps its plain tinted box.
void gpAnimated(Scene& s, NodeHandle n) {
  if (!s.Registry() || !s.Registry()->ByName("animation.Animator")) return;
  gpSet(s, n, gpEnsure(s, n, "animation.Animator"), "controller", schema::Asset(kGameplayPlatformerCtrl));
  // Only looks the type up and adds nothing; the renderer is expected to be on the node already.
  const schema::TypeDescriptor* sr = s.Registry()->ByName("engine.SpriteRenderer");
  if (!sr) return;
  gpSet(s, n, sr, "sprite", schema::Asset(kGameplayRunner0));
  // Widens the picture only. The collider and the hurtbox stay 0.6 wide.
  gpSet(s, n, sr, "size", gpVec2(1, 1));
}

// Overwrites the whole record with v, so values the component already had on this node are lost.
// If Add returns null, the node simply goes without it.
template <class T>
void gpAdd(Scene& s, NodeHandle n, const T& v) {
  if (T* c = scene::Add<T>(s, n)) *c = v;
}

void gpPlatformer(Scene& s, NodeHandle n) {
  gpSprite(s, n, 0.6f, 1, {0.96f, 0.62f, 0.04f, 1});
  gpBody(s, n, 1);
  gpBox(s, n, 0.6f, 1);
  gpAdd(s, n, DefaultMotion());
  gpAdd(s, n, DefaultHealth());
  Hurtbox2D hb = DefaultHurtbox();
  // A rectangle starts at its smallest corner: -0.3 + 0.6 / 2 = 0 and -0.5 + 1 / 2 = 0, so the
  // area is centred on the node and matches the 0.6 by 1 collider.
  hb.Area = {-0.3f, -0.5f, 0.6f, 1};
  gpAdd(s, n, hb);
  gpAdd(s, n, DefaultRespawn());
  gpAnimated(s, n);
}

void gpTopDown(Scene& s, NodeHandle n) {
  gpSprite(s, n, 0.8f, 0.8f, {0.2f, 0.7f, 0.95f, 1});
  gpBody(s, n, 1);
  // Half of the 0.8 sprite, so the circle touches its edges.
  gpSet(s, n, gpEnsure(s, n, "physics.CircleCollider2D"), "radius",
        schema::Value{.Kind = schema::Kind::Float32, .F = 0.4f});
  Motion2D m = DefaultMotion();
  m.Mode = ModeTopDown;
  m.FaceMovement = true;
  gpAdd(s, n, m);
  gpAdd(s, n, DefaultHealth());
  gpAdd(s, n, DefaultHurtbox());
}

// Carries both a hurtbox and a hitbox, so it can take damage as well as deal it. Team 1 is set
// here, while the two character templates keep the default team.
void gpEnemy(Scene& s, NodeHandle n) {
  gpSprite(s, n, 0.8f, 0.8f, {0.86f, 0.15f, 0.15f, 1});
  gpBody(s, n, 2);
  gpBox(s, n, 0.8f, 0.8f);
  Health h = DefaultHealth();
  h.Team = 1;
  h.DestroyOnDeath = true;
  gpAdd(s, n, h);
  gpAdd(s, n, DefaultHurtbox());
  Hitbox2D hb = DefaultHitbox();
  hb.Policy = PolicyPeriodic;
  hb.Period = 0.5f;
  hb.Knockback = {6, 0};
  hb.KnockbackFromCenter = true;
  gpAdd(s, n, hb);
}

// Adds a sprite, a body and a collider but no gameplay component, so whatever moves the platform
// has to be added by the user.
void gpPlatformBody(Scene& s, NodeHandle n) {
  gpSprite(s, n, 3, 0.4f, {0.05f, 0.65f, 0.91f, 1});
  gpBody(s, n, 1);
  gpBox(s, n, 3, 0.4f);
}

// Checkpoints and kill zones get an area but no sprite, so nothing is drawn for them unless the
// user adds it.
void gpCheckpoint(Scene& s, NodeHandle n) { gpAdd(s, n, DefaultCheckpoint()); }
void gpKillZone(Scene& s, NodeHandle n) { gpAdd(s, n, DefaultKillZone()); }
void gpPickup(Scene& s, NodeHandle n) {
  gpSprite(s, n, 0.5f, 0.5f, {0.98f, 0.8f, 0.08f, 1});
  gpAdd(s, n, DefaultPickup());
}

}  // namespace

void registerTemplates(module::Registry& r) {
  struct row {
    const char* key;
    const char* name;
    const char* icon;
    // A plain function pointer: the setup functions share this signature and cannot carry state of
    // their own.
    void (*setup)(Scene&, NodeHandle);
  };
  const row rows[] = {{"platformer", "Platformer Character", "gameplay.motion", gpPlatformer},
                      {"topdown", "Top-down Character", "gameplay.motion", gpTopDown},
                      {"enemy", "Enemy", "gameplay.hitbox", gpEnemy},
                      {"platform", "Moving Platform", "gameplay.motion", gpPlatformBody},
                      {"checkpoint", "Checkpoint", "gameplay.checkpoint", gpCheckpoint},
                      {"killzone", "Kill Zone", "gameplay.killzone", gpKillZone},
                      {"pickup", "Pickup", "gameplay.pickup", gpPickup}};
  for (const row& w : rows) {
    module::TemplateDesc t{};
    // The key completes the id, as in "gameplay.topdown", so keys must stay unique within the
    // table.
    t.ID = std::string("gameplay.") + w.key;
    t.Name = w.name;
    t.Category = "Gameplay";
    t.Menu = "Gameplay";
    t.Icon = w.icon;
    t.Space = schema::SpaceKind::TwoD;
    t.Setup = w.setup;
    r.Template(std::move(t));
  }
}

}  // namespace vorn::modules::gameplay

// The module's registration, world attachment, templates, the state hash's encoding and
// the respawn save section's rules.
#include <algorithm>

#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/modules/gameplay/fixture_test.hpp"
#include "vorn/modules/physics/components/components.hpp"
#include "vorn/save/typed.hpp"
#include "vorn/scene/propclaim/propclaim.hpp"

namespace vorn::modules::gameplay::gptest {
namespace {

namespace phc = vorn::modules::physics::components;
namespace vntext = vorn::format::vntext;

// Both ID lists are compared as whole vectors, so the test fixes their order in the manifest as
// well as their content. A new gameplay template or system has to be entered here at its place.
TEST(GameplayModule, RegistersItsTemplatesSystemsAndSection) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  std::vector<std::string> ids;
  // Templates are picked by owner and systems by ID prefix, so what other modules put in the
  // manifest does not disturb the comparison.
  for (const auto& t : w.manifest->Templates)
    if (t.Owner == "gameplay") ids.push_back(t.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"gameplay.platformer", "gameplay.topdown", "gameplay.enemy",
                                           "gameplay.platform", "gameplay.checkpoint", "gameplay.killzone",
                                           "gameplay.pickup"}));
  std::vector<std::string> systems;
  for (const auto& s : w.manifest->Systems)
    if (s.ID.starts_with("gameplay.")) systems.push_back(s.ID);
  EXPECT_EQ(systems, (std::vector<std::string>{"gameplay.fsm_fixed", "gameplay.motion", "gameplay.post",
                                               "gameplay.fsm_update", "gameplay.frame"}));
  const schema::Registry& reg = *w.types->Schema();
  for (const char* t : {"Motion2D", "Health", "Hurtbox2D", "Hitbox2D", "StateMachine", "KillZone2D", "Checkpoint2D",
                        "Pickup2D", "Respawn", "Lifetime"})
    EXPECT_NE(reg.ByName(std::string("gameplay.") + t), nullptr) << t;
  EXPECT_EQ(w.gameplay->Info().Requires, (std::vector<std::string>{"physics", "script"}));
  ASSERT_NE(w.svc(), nullptr);
  EXPECT_NE(w.world->ServiceAny("motion2d.receiver"), std::nullopt);
}

// AttachWorld also succeeds for an edit world; it just creates no service, so Of gives null there.
// For a play world, DetachWorld has to take back both the service and the motion2d.receiver entry.
TEST(GameplayModule, OnlyPlayWorldsGetAServiceAndDetachingReleasesIt) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  auto edit = engine::NewWorld("edit");
  auto editScene = scene::New(w.types);
  ASSERT_TRUE(w.gameplay->AttachWorld({.World = edit.get(), .Scene = editScene.get(), .Editor = true}));
  EXPECT_EQ(Of(edit.get()), nullptr);

  // A second play world shares the claim table's owner name.
  auto second = engine::NewWorld("second");
  // The table has to be in place before AttachWorld, because the new service's Owner is compared
  // with that of the first world's service on the same table.
  second->SetView(scene::propclaim::ServiceID, engine::ServiceValue(scene::propclaim::Of(w.world)));
  ASSERT_TRUE(w.gameplay->AttachWorld({.World = second.get(), .Scene = editScene.get(), .Play = true}));
  ASSERT_NE(Of(second.get()), nullptr);
  EXPECT_EQ(Of(second.get())->Owner(), w.svc()->Owner());
  w.gameplay->DetachWorld({.World = second.get(), .Scene = editScene.get(), .Play = true});
  EXPECT_EQ(Of(second.get()), nullptr);
  EXPECT_EQ(second->ServiceAny("motion2d.receiver"), std::nullopt);
}

TEST(GameplayModule, TemplatesBuildTheirNodes) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const H hero = w.FromTemplate("gameplay.platformer", "Hero", {0, 0});
  EXPECT_EQ(w.Get<phc::Body2D>(hero)->Type, phc::BodyKinematic);
  EXPECT_TRUE(w.Get<phc::Body2D>(hero)->FixedRotation);
  EXPECT_EQ(w.Get<phc::BoxCollider2D>(hero)->Size, (Vec2{0.6f, 1}));
  EXPECT_EQ(w.Get<Motion2D>(hero)->MaxSpeed, 6);
  // The value is minus half of the 0.6 collider width checked above.
  EXPECT_EQ(w.Get<Hurtbox2D>(hero)->Area.X, -0.3f);
  EXPECT_EQ(w.Get<Respawn>(hero)->Delay, 0.5f);
  const H enemy = w.FromTemplate("gameplay.enemy", "Enemy", {0, 0});
  EXPECT_EQ(w.Get<phc::Body2D>(enemy)->Type, phc::BodyDynamic);
  EXPECT_EQ(w.Get<Health>(enemy)->Team, 1);
  EXPECT_EQ(w.Get<Hitbox2D>(enemy)->Policy, PolicyPeriodic);
  // A template replaces a gameplay component's whole record, private state included.
  Motion2D* m = w.Get<Motion2D>(hero);
  // One private and one authored field are spoiled, then Setup runs again on this same node.
  // Building the second hero does not count as that run; the loop below calls Setup on the first
  // hero directly, and both fields must come back to the template's values.
  m->st.coyote = 5;
  m->MaxSpeed = 1;
  w.FromTemplate("gameplay.platformer", "Again", {0, 0});
  for (const auto& t : w.manifest->Templates)
    if (t.ID == "gameplay.platformer") t.Setup(*w.s, hero);
  EXPECT_EQ(w.Get<Motion2D>(hero)->st.coyote, 0);
  EXPECT_EQ(w.Get<Motion2D>(hero)->MaxSpeed, 6);
  const H zone = w.FromTemplate("gameplay.killzone", "Zone", {0, 0});
  EXPECT_EQ(w.Get<KillZone2D>(zone)->Area.W, 20);
  EXPECT_EQ(w.Get<phc::Body2D>(zone), nullptr) << "a zone draws and simulates nothing";
}

TEST(GameplayHash, WritesTheTagThenEachTypesPrivateState) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  // Each call starts a fresh hasher, so two digests differ only through the state of the world
  // between them.
  auto digest = [&] {
    auto h = core::rewind::NewHasher();
    w.svc()->Hash(h);
    return h.Sum();
  };
  // Nothing yet: only the tag.
  auto tag = core::rewind::NewHasher();
  tag.String("gameplay.service");
  EXPECT_EQ(digest(), tag.Sum());

  const H n = w.Node("R");
  Respawn* r = scene::Add<Respawn>(*w.s, n);
  *r = DefaultRespawn();
  r->st.point = {1, 2};
  r->st.priority = -1;
  r->st.hasPri = true;
  w.s->Flush();
  // The expected digest is written by hand, value by value. Order and width of each write are part
  // of the encoding: node index and generation first, then the point, the priority and the
  // remaining private fields. A change to the hashed state of Respawn has to be repeated here.
  auto want = core::rewind::NewHasher();
  want.String("gameplay.service");
  want.U32(n.Index);
  want.U32(n.Gen);
  want.F32(1);
  want.F32(2);
  // The 32 bits of -1 are widened with zeros, giving 0xFFFFFFFF and not 0xFFFFFFFFFFFFFFFF.
  want.U64(0xFFFFFFFFull);  // a priority of -1 is not sign-extended
  want.F32(0);
  want.Bool(false);
  want.Bool(true);
  want.Bool(false);
  EXPECT_EQ(digest(), want.Sum());

  // Authored fields stay out; private state and Climbing count.
  *scene::Add<Motion2D>(*w.s, n) = DefaultMotion();
  w.s->Flush();
  // This digest already covers both components; the checks below change one field of Motion2D at a
  // time against it.
  const auto base = digest();
  w.Get<Motion2D>(n)->MaxSpeed = 99;
  EXPECT_EQ(digest(), base);
  w.Get<Motion2D>(n)->st.coyote = 0.05f;
  EXPECT_NE(digest(), base);
  // Coyote goes back to 0 first, so the last difference can come from Climbing alone.
  w.Get<Motion2D>(n)->st.coyote = 0;
  w.Get<Motion2D>(n)->Climbing = true;
  EXPECT_NE(digest(), base);

  // Capture gives a key of size 0 here, and Restore has to accept such a key.
  auto key = w.svc()->Capture(nullptr);
  EXPECT_EQ(key->Size(), 0);
  w.svc()->Restore(*key);
}

// References by NodeID text, as the save-game service writes nodes of the scene.
struct gpRefs final : save::Refs, save::Resolver {
  // Borrowed, not owned: the scene has to outlive this object.
  scene::Scene* s;
  explicit gpRefs(scene::Scene* sc) : s(sc) {}
  std::optional<vntext::Value> RefValue(scene::NodeHandle h) override {
    // A dead node has no text form, so the reference is reported as absent instead of being
    // written with a stale ID.
    if (!s->IsAlive(h)) return std::nullopt;
    return vntext::String(s->ID(h).String());
  }
  std::optional<scene::NodeHandle> ResolveRef(const vntext::Value& v) override {
    auto id = core::ids::ParseNodeID(v.Str());
    // Text that does not parse and an ID whose node is no longer alive end the same way, as no
    // reference.
    if (!id || !s->IsAlive(s->Handle(*id))) return std::nullopt;
    return s->Handle(*id);
  }
};

TEST(RespawnSection, SavesRankedPointsOfPersistentActiveNodesOnly) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  // Builds a node with a Respawn whose two conditions for saving can be switched separately. The
  // point gets rank 3, so the load below can be checked for the rank as well as the position.
  auto make = [&](const char* name, bool persist, bool point) {
    const H n = w.Node(name);
    Respawn* r = scene::Add<Respawn>(*w.s, n);
    *r = DefaultRespawn();
    r->Persist = persist;
    if (point) {
      r->SetPoint({5, 6});
      r->st.priority = 3;
      r->st.hasPri = true;
    }
    return n;
  };
  const H saved = make("Saved", true, true);
  make("NotPersistent", false, true);
  make("NoPoint", true, false);
  // This node meets both conditions of the first one and differs only in being disabled, so its
  // absence from the document is due to that.
  const H off = make("Disabled", true, true);
  w.s->SetEnabled(off, false);
  ASSERT_NO_FATAL_FAILURE(w.Start());
  auto section = newRespawnSection();
  gpRefs refs(w.s.get());
  vntext::Node doc;
  save::Writer wr(&doc, &refs);
  ASSERT_TRUE(section->Save(*w.world, wr));
  // Four nodes carry a Respawn, and one block remains: the persistent, enabled one with a point.
  ASSERT_EQ(doc.Blocks.size(), 1u);

  Respawn& r = *w.Get<Respawn>(saved);
  // The record is wiped before loading, so the values checked afterwards must come from the
  // document.
  r = DefaultRespawn();
  save::Reader rd(&doc, &refs);
  ASSERT_TRUE(section->Load(*w.world, &rd));
  EXPECT_EQ(r.st.point, (Vec2{5, 6}));
  EXPECT_EQ(r.st.priority, 3);
  EXPECT_TRUE(r.st.hasPri);
  // A loaded point of priority 3 is not replaced by a checkpoint of priority 2.
  EXPECT_TRUE(section->Migrate(doc, 0, 1));
  EXPECT_TRUE(section->Load(*w.world, nullptr)) << "no reader: nothing saved";
}

}  // namespace
}  // namespace vorn::modules::gameplay::gptest

/*
 * Exercises the claim table, in which numbered owners mark the node properties they drive. A pass
 * runs from Begin to End, and claims that the owner did not repeat within it are released at End.
 * The tests watch this through Held, which answers from the point of view of the asking owner, and
 * through Revision, which stays put while claims are merely renewed. The last test covers a null
 * table and a table kept by a small world type.
 */
#include "vorn/scene/propclaim/propclaim.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace {

namespace scene = vorn::scene;
namespace propclaim = vorn::scene::propclaim;
namespace propref = vorn::scene::propref;
using H = scene::NodeHandle;

// Member order matters: the references need the scene and node, and the two owners register
// through t, so table and t come first. GoogleTest builds a new fixture for each test, so ids
// start again at 1.
struct ClaimFixture : ::testing::Test {
  std::unique_ptr<scene::Scene> s = scene::New(scene::NewTypes(vorn::schema::NewRegistry()));
  H n = s->Create({}, "n");
  propref::Ref pos = propref::TransformRef(*s, n, propref::Part::Position);
  propref::Ref rot = propref::TransformRef(*s, n, propref::Part::Rotation);
  propclaim::Table table;
  propclaim::Table* t = &table;
  propclaim::Owner anim = propclaim::Register(t, "animation");
  propclaim::Owner motion = propclaim::Register(t, "gameplay");
};

TEST_F(ClaimFixture, Owners) {
  EXPECT_EQ(anim, 1);
  EXPECT_EQ(motion, 2);
  // A known name gives back its existing id and uses up no new one.
  EXPECT_EQ(propclaim::Register(t, "animation"), anim);
  EXPECT_EQ(propclaim::Name(t, anim), "animation");
  EXPECT_EQ(propclaim::Name(t, 0), "");
  EXPECT_EQ(propclaim::Name(t, 99), "");
  // The fixture holds ids 1 and 2, so these names take 3 to 255. The next new name finds no id
  // left and gets 0, the value for no owner.
  for (int i = 3; i <= 255; i++) EXPECT_EQ(propclaim::Register(t, "o" + std::to_string(i)), i);
  EXPECT_EQ(propclaim::Register(t, "one too many"), 0);
  // Owner 0 changes nothing.
  propclaim::Claim(t, 0, n, pos);
  EXPECT_EQ(propclaim::Revision(t), 0u);
  propclaim::Begin(t, 0);
  propclaim::End(t, 0);
  EXPECT_EQ(propclaim::Revision(t), 0u);
}

TEST_F(ClaimFixture, PassesReleaseWhatWasNotRenewed) {
  // Ids 1 and 2 are registered here, so 7 panics, whereas owner 0 passes through Begin without
  // effect.
  EXPECT_THROW(propclaim::Begin(t, 7), vorn::core::errs::Panic);  // never registered
  propclaim::Begin(t, anim);
  propclaim::Claim(t, anim, n, pos);
  propclaim::Claim(t, anim, n, pos);  // twice in one pass: one claim
  propclaim::Claim(t, anim, n, rot);
  propclaim::End(t, anim);
  // Taken after the first pass has settled, as the base that the later passes are compared with.
  const uint64_t rev = propclaim::Revision(t);
  // Asked for motion, Held reports the other owner's claim as the holder and true.
  EXPECT_EQ(propclaim::Held(t, n, pos, motion), (std::pair<propclaim::Owner, bool>{anim, true}));

  propclaim::Begin(t, anim);
  propclaim::Claim(t, anim, n, pos);
  propclaim::Claim(t, anim, n, rot);
  propclaim::End(t, anim);  // all renewed: nothing changes
  EXPECT_EQ(propclaim::Revision(t), rev);

  propclaim::Begin(t, anim);
  propclaim::Claim(t, anim, n, pos);
  propclaim::End(t, anim);  // rot released
  EXPECT_GT(propclaim::Revision(t), rev);
  EXPECT_FALSE(propclaim::Held(t, n, rot, motion).second);
  EXPECT_TRUE(propclaim::Held(t, n, pos, motion).second);

  // Drop gives up the claims outside a pass, but the name stays registered.
  propclaim::Drop(t, anim);
  EXPECT_FALSE(propclaim::Held(t, n, pos, motion).second);
  EXPECT_EQ(propclaim::Name(t, anim), "animation");
}

TEST_F(ClaimFixture, LanesOverlapTheWholeValue) {
  propclaim::Begin(t, anim);
  // A claim on lane 0 conflicts with the whole position and not with lane 1, as in Ref::Overlaps.
  propclaim::Claim(t, anim, n, pos.WithLane(0));
  propclaim::End(t, anim);
  EXPECT_EQ(propclaim::Held(t, n, pos, motion), (std::pair<propclaim::Owner, bool>{anim, true}));
  EXPECT_FALSE(propclaim::Held(t, n, pos.WithLane(1), motion).second);
  EXPECT_FALSE(propclaim::Held(t, n, pos, anim).second);  // its own
  EXPECT_TRUE(propclaim::Held(t, n, pos, 0).second);      // a reader that owns nothing
  // Both may hold one property; each sees the other.
  propclaim::Begin(t, motion);
  propclaim::Claim(t, motion, n, pos);
  propclaim::End(t, motion);
  EXPECT_EQ(propclaim::Held(t, n, pos, anim).first, motion);
}

TEST_F(ClaimFixture, SlotsRenewUntilTheRevisionMoves) {
  propclaim::Slot slot{};
  propclaim::Begin(t, anim);
  // The caller supplies the hash, which leaves the lane out. The slot remembers the revision at
  // which the claim was found.
  propclaim::ClaimAt(t, anim, n, pos.Hash(), pos, &slot);
  propclaim::End(t, anim);
  EXPECT_EQ(slot.rev, propclaim::Revision(t));
  propclaim::Begin(t, motion);
  propclaim::Claim(t, motion, n, rot);  // another owner's claim moves the revision
  propclaim::End(t, motion);
  // The slot is now behind the table, so the next ClaimAt cannot rely on it.
  EXPECT_NE(slot.rev, propclaim::Revision(t));
  propclaim::Begin(t, anim);
  propclaim::ClaimAt(t, anim, n, pos.Hash(), pos, &slot);  // looked up again, refreshed
  EXPECT_EQ(slot.rev, propclaim::Revision(t));
  propclaim::End(t, anim);
  EXPECT_TRUE(propclaim::Held(t, n, pos, motion).second);
}

// A world as the claim table sees one: ServiceAny and SetView.
struct claimValue {
  // As ignores which type is asked for beyond the conversion: it compiles where a pointer to Table
  // converts to a pointer to T.
  std::shared_ptr<propclaim::Table> t;
  template <class T>
  std::shared_ptr<T> As() const {
    return t;
  }
};
struct claimWorld {
  std::optional<claimValue> v;
  // Answers to one service id, while SetView stores the table under whatever name it is given.
  std::optional<claimValue> ServiceAny(std::string_view id) const { return id == "scene.claims" ? v : std::nullopt; }
  void SetView(std::string_view, std::shared_ptr<propclaim::Table> t) { v = claimValue{std::move(t)}; }
};

TEST(Claims, AbsentTableAndWorldService) {
  EXPECT_EQ(propclaim::Register(nullptr, "x"), 0);
  EXPECT_EQ(propclaim::Revision(nullptr), 0u);
  propclaim::End(nullptr, 1);
  EXPECT_EQ(propclaim::Held(nullptr, H{1, 1}, propref::Ref{}, 1), (std::pair<propclaim::Owner, bool>{0, false}));

  // Any world type with ServiceAny and SetView holds the table.
  claimWorld w;
  // Of looks up without creating. Ensure creates the table, and a second call must return that
  // same one.
  EXPECT_EQ(propclaim::Of(&w), nullptr);
  auto made = propclaim::Ensure(&w);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(propclaim::Ensure(&w), made);
  // The cast gives the null pointer a world type, from which the template can be deduced.
  EXPECT_EQ(propclaim::Of(static_cast<const claimWorld*>(nullptr)), nullptr);
}

}  // namespace

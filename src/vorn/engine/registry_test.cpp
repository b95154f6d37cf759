/*
 * Exercises registration and ordering through the public calls of Registry and SystemRegistry,
 * with systems that do nothing. sys builds a description, and orderOf joins a phase's ids into one
 * string, so an expected order reads as a short line. The table tests make a new registry for each
 * case, so one case cannot affect the next, and compare either the run order or the full error
 * text. The order of descriptions within a case matters, because registration order settles ties.
 */
#include "vorn/engine/registry.hpp"

#include <gtest/gtest.h>

namespace errs = vorn::core::errs;
namespace engine = vorn::engine;
using engine::Phase;

namespace {

// Register demands an implementation, but no test here runs a system, so an empty Run is enough.
struct RegistryNop final : engine::System {
  void Run(engine::Context&) override {}
};

// Scope and Pause keep their defaults, so with a non-empty id and a phase in range the description
// is valid by itself.
engine::SystemDesc sys(std::string id, Phase p = Phase::Update, std::vector<std::string> before = {},
                       std::vector<std::string> after = {}) {
  return engine::SystemDesc{.ID = std::move(id),
                            .Phase = p,
                            .Before = std::move(before),
                            .After = std::move(after),
                            .System = std::make_shared<RegistryNop>()};
}

// The space goes only between ids, so a phase without systems, or one not yet frozen, gives an
// empty string.
std::string orderOf(const engine::Registry& r, Phase p) {
  std::string out;
  for (const auto& id : r.Systems()->Order(p)) out += (out.empty() ? "" : " ") + id;
  return out;
}

TEST(Phase, Names) {
  EXPECT_EQ(engine::String(Phase::FrameBegin), "FrameBegin");
  EXPECT_EQ(engine::String(Phase::RenderPrepare), "RenderPrepare");
  EXPECT_EQ(engine::String(Phase::FrameEnd), "FrameEnd");
  // The sixteen phases are numbered 0 to 15, so 16 is the first value without a name.
  EXPECT_EQ(engine::String(Phase(16)), "UnknownPhase");
  EXPECT_EQ(engine::String(Phase(255)), "UnknownPhase");
}

TEST(SystemRegister, Refusals) {
  struct Case {
    std::string name;
    engine::SystemDesc desc;
    std::string want;
  };
  // These start from a valid description and spoil one field, so only the check under test can
  // refuse them.
  engine::SystemDesc noImpl = sys("a");
  noImpl.System = nullptr;
  engine::SystemDesc badPause = sys("a");
  // 3 lies above PauseWhenPaused, the highest mode Register accepts.
  badPause.Pause = engine::PauseMode(3);
  const Case cases[] = {
      {"empty id", sys(""), "engine.system.invalid: system needs an id and an implementation system="},
      {"no implementation", noImpl, "engine.system.invalid: system needs an id and an implementation system=a"},
      {"phase 16", sys("a", Phase(16)), "engine.system.phase_mismatch: unknown phase system=a phase=16"},
      {"pause mode 3", badPause, "engine.system.invalid: unknown pause mode system=a"},
      {"duplicate id in another phase", sys("taken", Phase::Render),
       "engine.system.duplicate: duplicate system id system=taken"},
  };
  for (const auto& c : cases) {
    engine::Registry r;
    // Gives the duplicate case an id to collide with, and lets the IDs check below show that a
    // refused system leaves nothing behind.
    ASSERT_TRUE(r.Systems()->Register(sys("taken")));
    auto st = r.Systems()->Register(c.desc);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Text(), c.want) << c.name;
    EXPECT_EQ(r.Systems()->IDs(), std::vector<std::string>{"taken"}) << c.name;
  }
}

TEST(SystemRegister, FrozenRefusesAndScopeZeroIsOne) {
  engine::Registry r;
  auto d = sys("a");
  d.Scope = 0;
  ASSERT_TRUE(r.Systems()->Register(d));
  auto e = sys("b");
  e.Scope = 6;
  ASSERT_TRUE(r.Systems()->Register(e));
  // Scope 0 was replaced on registering, while the 6 below is stored unchanged; an unknown id
  // gives no value rather than a default.
  EXPECT_EQ(r.Systems()->ScopeOf("a"), engine::SystemScope(1));
  EXPECT_EQ(r.Systems()->ScopeOf("b"), engine::SystemScope(6));
  EXPECT_EQ(r.Systems()->ScopeOf("c"), std::nullopt);
  EXPECT_EQ(r.Systems()->IDs(), (std::vector<std::string>{"a", "b"}));

  ASSERT_TRUE(r.Freeze());
  EXPECT_TRUE(r.Frozen());
  EXPECT_TRUE(r.Freeze());  // a second freeze is no error
  auto st = r.Systems()->Register(sys("c"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "engine.registry.frozen: registry is frozen system=c");
  // Checked before everything else, even an invalid description.
  EXPECT_EQ(r.Systems()->Register(sys(""))
                .error()
                .Code(),
            "engine.registry.frozen");
}

TEST(SystemOrder, ConstraintsAndTies) {
  struct Case {
    std::string name;
    std::vector<engine::SystemDesc> descs;
    std::string want;
  };
  // Blocked systems are passed over until released. In "before an earlier one", A waits for C, so
  // B goes first, then C, then A. In "two after the same", placing C frees A and B together, and A
  // wins by registration order. In "repeated name", B holds A back twice, and placing B removes
  // both holds.
  const Case cases[] = {
      {"registration order", {sys("A"), sys("B"), sys("C")}, "A B C"},
      {"before an earlier one", {sys("A"), sys("B"), sys("C", Phase::Update, {"A"})}, "B C A"},
      {"after a later one", {sys("A", Phase::Update, {}, {"C"}), sys("B"), sys("C")}, "B C A"},
      {"two after the same", {sys("A", Phase::Update, {}, {"C"}), sys("B", Phase::Update, {}, {"C"}), sys("C")},
       "C A B"},
      {"before names a later system", {sys("A", Phase::Update, {"Z"}), sys("Z")}, "A Z"},
      {"repeated name", {sys("A", Phase::Update, {}, {"B", "B"}), sys("B")}, "B A"},
  };
  for (const auto& c : cases) {
    engine::Registry r;
    for (const auto& d : c.descs) ASSERT_TRUE(r.Systems()->Register(d)) << c.name;
    EXPECT_EQ(orderOf(r, Phase::Update), "") << c.name;  // nothing before freezing
    ASSERT_TRUE(r.Freeze()) << c.name;
    EXPECT_EQ(orderOf(r, Phase::Update), c.want) << c.name;
  }
}

TEST(SystemOrder, PhasesSortApart) {
  engine::Registry r;
  ASSERT_TRUE(r.Systems()->Register(sys("r1", Phase::Render)));
  ASSERT_TRUE(r.Systems()->Register(sys("u1", Phase::Update)));
  // Registered last, yet it must run ahead of r1. Its position in descs_ is 2 but its number
  // within the Render group is 1, so this also covers the mapping between the two.
  ASSERT_TRUE(r.Systems()->Register(sys("r2", Phase::Render, {"r1"})));
  ASSERT_TRUE(r.Freeze());
  EXPECT_EQ(orderOf(r, Phase::Render), "r2 r1");
  EXPECT_EQ(orderOf(r, Phase::Update), "u1");
  EXPECT_EQ(orderOf(r, Phase::FrameBegin), "");
  // A phase out of range gets the shared empty list instead of an index past the array.
  EXPECT_TRUE(r.Systems()->Order(Phase(16)).empty());
}

TEST(SystemOrder, FreezeFailuresLeaveTheRegistryOpen) {
  struct Case {
    std::string name;
    std::vector<engine::SystemDesc> descs;
    std::string want;
  };
  // In the cycle case x is placed first and so is not reported; A and B hold each other back, and
  // C is listed only because it waits for B. In the self case, A's edge to itself keeps its
  // pending count at 1, so it is never ready. The last two cases fail earlier, while names are
  // being resolved.
  const Case cases[] = {
      {"cycle",
       {sys("x"), sys("A", Phase::Update, {"B"}), sys("B", Phase::Update, {"A"}), sys("C", Phase::Update, {}, {"B"})},
       "engine.system.cycle: system ordering has a cycle phase=Update systems=A,B,C"},
      {"self", {sys("A", Phase::Update, {"A"})}, "engine.system.cycle: system ordering has a cycle phase=Update systems=A"},
      {"unknown", {sys("A", Phase::Update, {}, {"nope"})},
       "engine.system.unknown_dependency: unknown system in ordering constraint system=A dependency=nope"},
      {"crosses phases", {sys("A", Phase::Update, {"R"}), sys("R", Phase::Render)},
       "engine.system.phase_mismatch: ordering constraint crosses phases system=A dependency=R phase=Update "
       "dependency_phase=Render"},
  };
  for (const auto& c : cases) {
    engine::Registry r;
    for (const auto& d : c.descs) ASSERT_TRUE(r.Systems()->Register(d)) << c.name;
    auto st = r.Freeze();
    ASSERT_FALSE(st) << c.name;
    // The whole text is compared, so the order of the fields and of the ids in the list is fixed
    // too.
    EXPECT_EQ(st.error().Text(), c.want) << c.name;
    EXPECT_FALSE(r.Frozen()) << c.name;
    // Registration must still work, since frozen_ is set only after every phase has sorted.
    EXPECT_TRUE(r.Systems()->Register(sys("later"))) << c.name;
  }
}

}  // namespace

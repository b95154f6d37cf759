/*
 * Checks how a module registry numbers, accepts and refuses script events. Most tests declare
 * events from the reg callback of a fake module, then look at the ids ScriptEvent returned, the
 * error of the build and the resulting event list. A refused declaration returns a marker id to
 * its caller and leaves its message as a registry error. The last two tests need no module and
 * call ScriptEvent directly on a new registry.
 */
#include <gtest/gtest.h>

#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module_test.hpp"

namespace errs = vorn::core::errs;
namespace mod = vorn::engine::module;
namespace scriptevents = vorn::contracts::scriptevents;
using mod::testing::fake;
using mod::testing::field;
using mod::testing::msgs;

namespace {

namespace abi = vorn::script::abi;

// One past the highest id an event can get (65534), so a refusal can't be mistaken for a position
// in the event list.
constexpr scriptevents::EventID refused = 0xFFFF;

// Parameter names are optional, but a list that is given must be as long as params: two names for
// three parameters are refused.
scriptevents::Event ev(std::string name, std::vector<abi::TypeRef> params = {}, std::vector<std::string> names = {}) {
  return scriptevents::Event{std::move(name), std::move(params), std::move(names), ""};
}

TEST(ModuleEvents, RefusedDeclarationsAreRecordedWithTheModule) {
  auto t = [](abi::Kind k) { return abi::T(k); };
  struct Case {
    scriptevents::Event e;
    std::string msg;
  } cases[] = {
      {ev("hit"), "script event \"hit\" needs an exported name"},
      {ev(""), "script event \"\" needs an exported name"},
      {ev("_Hit"), "script event \"_Hit\" needs an exported name"},
      {ev("Update"), "script event Update collides with a lifecycle method"},
      {ev("Ready"), "script event Ready collides with a lifecycle method"},
      {ev("FixedUpdate"), "script event FixedUpdate collides with a lifecycle method"},
      {ev("Reloaded"), "script event Reloaded collides with a lifecycle method"},
      {ev("Hurt", {t(abi::Kind::Int), t(abi::Kind::Float), t(abi::Kind::Bool)}, {"a", "b"}),
       "script event Hurt names 2 parameters, it has 3"},
      {ev("Listed", {abi::SliceOf(t(abi::Kind::Int))}), "script event Listed param 0 has type []int, which cannot be an event parameter"},
      {ev("Waits", {t(abi::Kind::Int), t(abi::Kind::Coroutine)}),
       "script event Waits param 1 has type Coroutine, which cannot be an event parameter"},
      {ev("Nothing", {t(abi::Kind::Void)}), "script event Nothing param 0 has type void, which cannot be an event parameter"},
      {ev("Linked", {t(abi::Kind::Connection)}),
       "script event Linked param 0 has type Connection, which cannot be an event parameter"},
      {ev("Scripted", {abi::TypeRef{abi::Kind::ScriptRef, "Enemy", nullptr}}),
       "script event Scripted param 0 has type ScriptRef<Enemy>, which cannot be an event parameter"},
  };
  // Each case gets its own registry, so the error list compared below holds exactly one message.
  for (const auto& c : cases) {
    auto r = mod::testing::newRegistry();
    auto game = fake("game");
    // Starts as a valid id, so the check for refused also proves that the callback ran and stored
    // its result.
    scriptevents::EventID got = 0;
    // The callback reports success even though its event was refused; the build must fail from the
    // recorded error alone.
    game->reg = [&](mod::Registry& reg) {
      got = reg.ScriptEvent(c.e);
      return errs::Status{};
    };
    ASSERT_TRUE(r->Add(game));
    auto m = r->Build();
    EXPECT_EQ(got, refused) << c.msg;
    ASSERT_FALSE(m) << c.msg;
    EXPECT_EQ(msgs(m.error()), std::vector<std::string>{c.msg});
    EXPECT_EQ(m.error().Code(), "engine.module");
    // The message itself doesn't say which module declared the event, so the error carries it as a
    // field.
    EXPECT_EQ(field(m.error(), "module"), "game");
    EXPECT_TRUE(r->Events().empty()) << c.msg;
  }
}

TEST(ModuleEvents, AcceptedEventsGetTheirPositionAndReachTheManifest) {
  auto t = [](abi::Kind k) { return abi::T(k); };
  auto physics = fake("physics");
  auto game = fake("game", {"physics"});
  std::vector<scriptevents::EventID> got;
  physics->reg = [&](mod::Registry& r) {
    got.push_back(r.ScriptEvent(ev("Contact", {t(abi::Kind::NodeRef), t(abi::Kind::Vec2)}, {"other", "normal"})));
    return errs::Status{};
  };
  game->reg = [&](mod::Registry& r) {
    // Names may be left out; strings, handles, structs and a merely similar name pass.
    got.push_back(r.ScriptEvent(ev("OnUpdate", {t(abi::Kind::String), t(abi::Kind::Int), t(abi::Kind::Float)})));
    got.push_back(r.ScriptEvent(ev("Spawned", {abi::TypeRef{abi::Kind::Handle, "game.Wave", nullptr},
                                               abi::TypeRef{abi::Kind::Struct, "game.Info", nullptr}})));
    return errs::Status{};
  };
  // game is passed first but requires physics, so physics registers first: Contact gets id 0, then
  // OnUpdate 1 and Spawned 2.
  auto m = mod::Load(mod::testing::newTypes(), nullptr, {game, physics});
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(got, (std::vector<scriptevents::EventID>{0, 1, 2}));
  ASSERT_EQ((*m)->Events.size(), 3u);
  EXPECT_EQ((*m)->Events[0].Name, "Contact");
  EXPECT_EQ((*m)->Events[0].Names, (std::vector<std::string>{"other", "normal"}));
  EXPECT_EQ((*m)->Events[2].Name, "Spawned");
  EXPECT_EQ((*m)->EventOwners.at("Contact"), "physics");
  EXPECT_EQ((*m)->EventOwners.at("OnUpdate"), "game");
}

TEST(ModuleEvents, ASecondDeclarationOfANameNamesBothModules) {
  auto physics = fake("physics");
  auto game = fake("game", {"physics"});
  physics->reg = [](mod::Registry& r) {
    r.ScriptEvent(ev("Contact"));
    return errs::Status{};
  };
  // None of the starting zeros matches an expected value, so every one of the three must be
  // assigned by the callback.
  scriptevents::EventID again = 0, twice = 0, after = 0;
  game->reg = [&](mod::Registry& r) {
    // Contact already holds position 0 from physics. The callback carries on after this refusal,
    // so one build reports both clashes.
    again = r.ScriptEvent(ev("Contact"));
    after = r.ScriptEvent(ev("Landed"));
    twice = r.ScriptEvent(ev("Landed"));
    return errs::Status{};
  };
  auto m = mod::Load(mod::testing::newTypes(), nullptr, {physics, game});
  ASSERT_FALSE(m);
  EXPECT_EQ(again, refused);
  EXPECT_EQ(after, 1);  // a refusal takes no position
  EXPECT_EQ(twice, refused);
  // The first declarer is named before the refused one, which is why a module repeating its own
  // event appears twice.
  EXPECT_EQ(msgs(m.error()), (std::vector<std::string>{"script event Contact is declared by physics and game",
                                                       "script event Landed is declared by game and game"}));
}

TEST(ModuleEvents, TheLastIdIsGivenBeforeTheListIsFull) {
  auto r = mod::testing::newRegistry();
  scriptevents::EventID last = 0;
  // Fills the registry with E0 to E65534, which take ids 0 to 65534. One more would get 65535, the
  // value of refused.
  for (int i = 0; i < 65535; ++i) last = r->ScriptEvent(ev("E" + std::to_string(i)));
  EXPECT_EQ(last, 65534);
  EXPECT_TRUE(r->errors().empty());
  EXPECT_EQ(r->ScriptEvent(ev("Overflow")), refused);
  ASSERT_EQ(r->errors().size(), 1u);
  EXPECT_EQ(r->errors()[0].Msg(), "too many script events");
  // The refused event isn't appended, so the list stays at 65535 entries.
  EXPECT_EQ(r->Events().size(), 65535u);
}

TEST(ModuleEvents, EventsIsACopy) {
  auto r = mod::testing::newRegistry();
  r->ScriptEvent(ev("Hit"));
  auto list = r->Events();
  // Edits the returned list only; the second call to Events below must still give the registered
  // name.
  list[0].Name = "Changed";
  EXPECT_EQ(r->Events()[0].Name, "Hit");
}

}  // namespace

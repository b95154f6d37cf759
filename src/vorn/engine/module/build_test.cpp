/*
 * Exercises the registry's build with small fake modules whose Register bodies are lambdas set by
 * each test. The empty, ordering and cycle tests fill a registry and call Build themselves; the
 * others hand their fakes to Load. Failures are compared as whole texts or as lists of messages,
 * so the order of errors is part of what is checked: registration first, then finalisers, then the
 * checks in the order Build runs them. Some tests write to declared() directly and then give the
 * owners by hand.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "vorn/engine/module/builder_test.hpp"
#include "vorn/engine/module/guard.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/settings/store.hpp"

// game::Body comes from the builder tests' header: one definition per name.
namespace game {
namespace schema = vorn::schema;
// Registered as a component, so references to game.Sprite are the valid ones in the component
// reference test.
struct Sprite {
  int32_t layer;
  static void vorn_fields(schema::FieldList<Sprite>& f) { VORN_FIELD(layer); }
};
// Registered with RegisterStruct, so the schema knows its name but not as a component. That makes
// it the case where the lookup succeeds and the kind is wrong.
struct Point {
  float x;
  static void vorn_fields(schema::FieldList<Point>& f) { VORN_FIELD(x); }
};
}  // namespace game

namespace errs = vorn::core::errs;
namespace engine = vorn::engine;
namespace mod = vorn::engine::module;
namespace schema = vorn::schema;
namespace settings = vorn::engine::settings;
using mod::testing::fake;
using mod::testing::sys;
using mod::testing::field;
using mod::testing::msgs;
using mod::testing::parts;

namespace {

std::vector<std::string> ids(const std::vector<mod::Info>& infos) {
  std::vector<std::string> out;
  for (const auto& i : infos) out.push_back(i.ID);
  return out;
}

// Gives the lambdas' success path the type errs::Status. Where a lambda also returns an error,
// that return spells out errs::Status as well, since all returns must deduce to one type.
errs::Status ok() { return {}; }

TEST(ModuleBuild, EmptyRegistryBuildsAnEmptyManifest) {
  auto r = mod::testing::newRegistry();
  auto m = r->Build();
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_TRUE((*m)->Modules.empty());
  EXPECT_TRUE((*m)->Systems.empty());
  EXPECT_TRUE((*m)->Sections().empty());
}

// Both a and c name an unknown module, and both must appear in one error, in the order they were
// added. Module b is sound, yet it must not register either, because sort() fails before the first
// Register call.
TEST(ModuleBuild, MissingRequirementsAreAllReportedBeforeAnyRegistration) {
  int registered = 0;
  // Makes each fake count its Register call in the shared counter, which has to stay at 0.
  auto counting = [&](std::shared_ptr<mod::testing::Fake> m) {
    m->reg = [&](mod::Registry&) {
      ++registered;
      return ok();
    };
    return m;
  };
  auto m = mod::Load(mod::testing::newTypes(), nullptr,
                     {counting(fake("a", {"ghost"})), counting(fake("b")), counting(fake("c", {"b", "spirit"}))});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Text(),
            "engine.module: module a requires ghost, which is not registered module=a\n"
            "engine.module: module c requires spirit, which is not registered module=c");
  EXPECT_EQ(registered, 0);
}

TEST(ModuleBuild, DependencyOrderPlacesTheEarliestReadyModuleFirst) {
  // In the first case b waits for c, so the passes place a, then c, then b. In the third, d and c
  // wait at first, so b goes first; c still waits in the second pass, so a follows, then c, then
  // d. The last case has no requirements and keeps the order of adding.
  struct Case {
    std::vector<std::pair<std::string, std::vector<std::string>>> added;
    std::vector<std::string> order;
  } cases[] = {
      {{{"b", {"c"}}, {"a", {}}, {"c", {}}}, {"a", "c", "b"}},
      {{{"b", {"a"}}, {"a", {}}}, {"a", "b"}},
      {{{"d", {"c", "b"}}, {"c", {"a"}}, {"b", {}}, {"a", {}}}, {"b", "a", "c", "d"}},
      {{{"x", {}}, {"y", {}}}, {"x", "y"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> registered;
    auto r = mod::testing::newRegistry();
    for (const auto& [id, reqs] : c.added) {
      auto m = fake(id, reqs);
      m->reg = [&registered, id](mod::Registry&) {
        registered.push_back(id);
        return ok();
      };
      ASSERT_TRUE(r->Add(m));
    }
    auto m = r->Build();
    ASSERT_TRUE(m) << m.error().Text();
    // The manifest's list and the actual sequence of Register calls are checked apart, as they
    // come from separate loops over the same order.
    EXPECT_EQ(ids((*m)->Modules), c.order);
    EXPECT_EQ(registered, c.order);
  }
}

TEST(ModuleBuild, CyclesAreNamedAlongTheirPath) {
  // In the first case a only leads into the cycle and is left out of the text. A module requiring
  // itself gives the shortest cycle, "a -> a". In the third, free gets placed, so the walk from x
  // skips it and goes on through y and z back to x.
  struct Case {
    std::vector<std::pair<std::string, std::vector<std::string>>> added;
    std::string cycle;
  } cases[] = {
      {{{"a", {"b"}}, {"b", {"c"}}, {"c", {"b"}}}, "b -> c -> b"},
      {{{"a", {"a"}}}, "a -> a"},
      {{{"free", {}}, {"x", {"free", "y"}}, {"y", {"z"}}, {"z", {"x"}}}, "x -> y -> z -> x"},
  };
  for (const auto& c : cases) {
    auto r = mod::testing::newRegistry();
    for (const auto& [id, reqs] : c.added) ASSERT_TRUE(r->Add(fake(id, reqs)));
    auto m = r->Build();
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().Text(), "engine.module: module requirements form a cycle: " + c.cycle);
  }
}

// A requirement sets the order only: later needs bad and is added before it, so bad registers
// first and fails, and later still has its turn.
TEST(ModuleBuild, AFailingModuleDoesNotStopTheOthers) {
  bool laterRegistered = false;
  auto bad = fake("bad");
  bad->reg = [](mod::Registry& r) {
    // The empty id is noted as an error during the call, while bad is the current module. Hence it
    // comes before the error for the failed registration and carries module=bad.
    r.Service("", nullptr);
    return errs::Status(std::unexpected(mod::testing::fault("no luck")));
  };
  auto later = fake("later", {"bad"});
  later->reg = [&](mod::Registry&) {
    laterRegistered = true;
    return ok();
  };
  auto m = mod::Load(mod::testing::newTypes(), nullptr, {later, bad});
  ASSERT_FALSE(m);
  EXPECT_TRUE(laterRegistered);
  EXPECT_EQ(m.error().Text(),
            "engine.module: service needs an id and a value module=bad\n"
            "engine.module: module bad failed to register module=bad: test.fault: no luck");
}

// A thrown Panic and a thrown standard exception must both end up as an error with the "panic: "
// text, wrapped with the module's name, and the module after them must still register.
TEST(ModuleBuild, AThrowingRegistrationBecomesAnErrorNamingTheModule) {
  auto panics = fake("panics");
  panics->reg = [](mod::Registry&) -> errs::Status { throw errs::Panic("boom"); };
  auto throwsStd = fake("throws");
  throwsStd->reg = [](mod::Registry&) -> errs::Status { throw std::runtime_error("oops"); };
  bool fine = false;
  auto good = fake("good");
  good->reg = [&](mod::Registry&) {
    fine = true;
    return ok();
  };
  auto m = mod::Load(mod::testing::newTypes(), nullptr, {panics, throwsStd, good});
  ASSERT_FALSE(m);
  EXPECT_TRUE(fine);
  auto ps = parts(m.error());
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].Text(), "engine.module: module panics failed to register module=panics: panic: boom");
  // The wrapper keeps the panic reachable as a typed error, with its bare message and a stack, not
  // just as text.
  auto* p = ps[0].As<mod::Panicked>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Msg, "boom");
  EXPECT_FALSE(p->Stack.empty());
  EXPECT_EQ(ps[1].Text(), "engine.module: module throws failed to register module=throws: panic: oops");
}

TEST(ModuleBuild, SystemsAreNamedAfterTheirModuleAndKeepOutOfReservedPhases) {
  // The third argument makes this fake a built-in module, so its system in FrameBegin must bring
  // no error.
  auto core = fake("engine", {}, true);
  core->reg = [](mod::Registry& r) {
    r.System(sys("engine.begin", engine::Phase::FrameBegin));
    return ok();
  };
  auto game = fake("game");
  game->reg = [](mod::Registry& r) {
    r.System(sys("game.begin", engine::Phase::FrameBegin));
    r.System(sys("game.poll", engine::Phase::PollEvents));
    r.System(sys("move", engine::Phase::Update));
    // Wrong twice over: the name starts with "game" but not with "game.", and the phase is
    // reserved. Both messages are expected, the name first.
    r.System(sys("gameplay.end", engine::Phase::FrameEnd));
    r.System(sys("game.update"));
    return ok();
  };
  auto m = mod::Load(mod::testing::newTypes(), nullptr, {game, core});
  ASSERT_FALSE(m);
  EXPECT_EQ(msgs(m.error()), (std::vector<std::string>{
                                 "system game.begin uses the reserved phase FrameBegin",
                                 "system game.poll uses the reserved phase PollEvents",
                                 "system move must be named game.<name>",
                                 "system gameplay.end must be named game.<name>",
                                 "system gameplay.end uses the reserved phase FrameEnd",
                             }));
  // None of the errors may belong to the built-in engine module, which used a reserved phase too.
  for (const auto& e : parts(m.error())) EXPECT_EQ(field(e, "module"), "game");
}

// Declaration order follows registration, not adding: game is added first but requires engine, so
// engine's system and event lead. Within game, game.b stays ahead of game.a, which shows that
// nothing is sorted by name.
TEST(ModuleBuild, ManifestListsSystemsAndEventsInDeclarationOrder) {
  auto core = fake("engine", {}, true);
  core->reg = [](mod::Registry& r) {
    r.System(sys("engine.begin", engine::Phase::FrameBegin));
    // The event is put into the declarations directly, so its owner is written out here instead of
    // coming from the current module.
    r.declared()->events.push_back(mod::ownedEvent{{.Name = "Started"}, "engine"});
    return ok();
  };
  auto game = fake("game", {"engine"});
  game->reg = [](mod::Registry& r) {
    r.System(sys("game.b"));
    r.System(sys("game.a"));
    r.declared()->events.push_back(mod::ownedEvent{{.Name = "Scored"}, "game"});
    return ok();
  };
  auto m = mod::Load(mod::testing::newTypes(), nullptr, {game, core});
  ASSERT_TRUE(m) << m.error().Text();
  std::vector<std::string> systems;
  for (const auto& s : (*m)->Systems) systems.push_back(s.ID);
  EXPECT_EQ(systems, (std::vector<std::string>{"engine.begin", "game.b", "game.a"}));
  ASSERT_EQ((*m)->Events.size(), 2u);
  EXPECT_EQ((*m)->Events[1].Name, "Scored");
  EXPECT_EQ((*m)->EventOwners.at("Started"), "engine");
  EXPECT_EQ((*m)->EventOwners.at("Scored"), "game");
}

// Three modules declare the same id. The errors for zoom and shake both name camera, so the third
// is not told of the second, and each error belongs to the module that came too late.
TEST(ModuleBuild, ADuplicateServiceNamesItsFirstDeclarer) {
  auto declare = [](std::string id) {
    auto m = fake(id);
    m->reg = [](mod::Registry& r) {
      r.Service("camera.adjust", engine::ServiceValue(std::make_shared<int>(1)));
      return ok();
    };
    return m;
  };
  auto m = mod::Load(mod::testing::newTypes(), nullptr, {declare("camera"), declare("zoom"), declare("shake")});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Text(),
            "engine.module: service camera.adjust is already registered by camera module=zoom\n"
            "engine.module: service camera.adjust is already registered by camera module=shake");
}

TEST(ModuleBuild, TemplatesGetIdentifiersAndNeedASetup) {
  auto setup = mod::TemplateSetup([](vorn::scene::Scene&, vorn::scene::NodeHandle) {});
  auto tmpl = [&](std::string id, std::string name, mod::TemplateSetup s) {
    mod::TemplateDesc t;
    t.ID = std::move(id);
    t.Name = std::move(name);
    t.Setup = std::move(s);
    return t;
  };
  auto game = fake("game");
  game->reg = [&](mod::Registry& r) {
    // Gets the derived ID "game.spawner", which the template named Other below then claims in
    // writing. The clash shows that derived and written IDs are compared alike.
    r.Template(tmpl("", "Spawner", setup));
    // Without a name no ID can be derived, so this one yields a single error and takes no part in
    // the later checks.
    r.Template(tmpl("", "", setup));
    r.Template(tmpl("game.spawner", "Other", setup));
    // A null setup and a default-constructed one must both count as having none.
    r.Template(tmpl("game.empty", "Empty", nullptr));
    r.Template(tmpl("game.hollow", "Hollow", mod::TemplateSetup()));
    return ok();
  };
  auto m = mod::Load(mod::testing::newTypes(), nullptr, {game});
  ASSERT_FALSE(m);
  EXPECT_EQ(msgs(m.error()), (std::vector<std::string>{
                                 "template needs a name",
                                 "template game.spawner is already registered by game",
                                 "template game.empty needs Setup func(*scene.Scene, scene.NodeHandle)",
                                 "template game.hollow needs Setup func(*scene.Scene, scene.NodeHandle)",
                             }));

  // Derived identifiers are lower-cased, letter by letter.
  auto named = fake("game");
  // A second module set is needed because the first build ends in errors and gives no manifest to
  // read IDs from. The Ä shows that lower-casing reaches letters outside ASCII.
  named->reg = [&](mod::Registry& r) {
    r.Template(tmpl("", "Spawner", setup));
    r.Template(tmpl("", "ÄrgerBox", setup));
    return ok();
  };
  auto m2 = mod::Load(mod::testing::newTypes(), nullptr, {named});
  ASSERT_TRUE(m2) << m2.error().Text();
  EXPECT_EQ((*m2)->Templates[0].ID, "game.spawner");
  EXPECT_EQ((*m2)->Templates[1].ID, "game.ärgerbox");
}

// The bare owner's name and a dotted name below it are both accepted, while input is neither.
// Former names are claimed just like IDs, across modules and within one section.
TEST(ModuleBuild, ProjectSectionsAreNamedAndClaimedOnce) {
  auto section = [](std::string id, std::string owner, std::vector<std::string> former = {}) {
    auto s = std::make_shared<mod::Section>();
    s->ID = std::move(id);
    s->Owner = std::move(owner);
    s->Former = std::move(former);
    return std::shared_ptr<const mod::Section>(s);
  };
  auto physics = fake("physics");
  physics->reg = [&](mod::Registry& r) {
    r.declared()->sections.push_back(section("physics", "physics", {"phys", "physics2d"}));
    r.declared()->sections.push_back(section("physics.layers", "physics"));
    r.declared()->sections.push_back(section("input", "physics"));
    return ok();
  };
  auto other = fake("other");
  other->reg = [&](mod::Registry& r) {
    // The ID other is claimed first, so the former name phys clashes with physics, the former name
    // other clashes with this very section, and older is free.
    r.declared()->sections.push_back(section("other", "other", {"phys", "other", "older"}));
    return ok();
  };
  auto m = mod::Load(mod::testing::newTypes(), nullptr, {physics, other});
  ASSERT_FALSE(m);
  EXPECT_EQ(msgs(m.error()), (std::vector<std::string>{
                                 "project section input must be named physics or physics.<name>",
                                 "project section phys is already registered by physics",
                                 "project section other is already registered by other",
                             }));
  // The clash over phys is charged to the module that claimed it second, although the message
  // names physics.
  EXPECT_EQ(field(parts(m.error())[1], "module"), "other");
}

TEST(ModuleBuild, SettingsAreNamedAfterTheirModuleAndDeclaredOnce) {
  // Leaves Owner unset; the expected messages depend on Setting supplying it from the registering
  // module.
  auto setting = [](std::string id) {
    settings::Desc d;
    d.ID = std::move(id);
    d.Kind = schema::Kind::Bool;
    return d;
  };
  auto audio = fake("audio");
  audio->reg = [&](mod::Registry& r) {
    r.Setting(setting("audio.volume"));
    // Has the right prefix but is not a valid path, and it gets the same message as a name with
    // the wrong prefix.
    r.Setting(setting("audio.bus.2d"));
    r.Setting(setting("display.mode"));
    r.Setting(setting("audio.volume"));
    return ok();
  };
  auto m = mod::Load(mod::testing::newTypes(), nullptr, {audio});
  ASSERT_FALSE(m);
  EXPECT_EQ(msgs(m.error()), (std::vector<std::string>{
                                 "setting audio.bus.2d must be named audio.<name>",
                                 "setting display.mode must be named audio.<name>",
                                 "setting audio.volume is already registered by audio",
                             }));
}

// The first finaliser returns an error, the second throws, and the one added on the way still runs
// at the end of the list. The expected texts show the difference: the returned error stands as it
// is, the thrown one is wrapped with module a.
TEST(ModuleBuild, FinalisersRunAfterEveryModuleWithoutAnOwner) {
  std::vector<std::string> seen;
  auto a = fake("a");
  a->reg = [&](mod::Registry& r) {
    r.Finalize([&](mod::Registry& r) {
      // Owner() is empty by now, because the current module is cleared after each Register call;
      // hence the bare "first:" expected below.
      seen.push_back("first:" + r.Owner());
      // Appends to the list being run, so it lands behind the throwing finaliser and must run
      // although two errors came before it.
      r.Finalize([&](mod::Registry&) {
        seen.push_back("added");
        return ok();
      });
      return errs::Status(std::unexpected(mod::testing::fault("final words")));
    });
    r.Finalize([&](mod::Registry&) -> errs::Status { throw errs::Panic("final panic"); });
    return ok();
  };
  auto b = fake("b");
  b->reg = [&](mod::Registry&) {
    seen.push_back("b registered");
    return ok();
  };
  auto m = mod::Load(mod::testing::newTypes(), nullptr, {a, b});
  ASSERT_FALSE(m);
  // Module b registers after a has declared its finalisers, yet its entry comes first: finalisers
  // wait for all modules.
  EXPECT_EQ(seen, (std::vector<std::string>{"b registered", "first:", "added"}));
  EXPECT_EQ(m.error().Text(),
            "test.fault: final words\n"
            "engine.module: finalizer of module a failed module=a: panic: final panic");
}

TEST(ModuleBuild, ComponentReferencesMustNameRegisteredComponents) {
  auto game = fake("game");
  game->reg = [](mod::Registry& r) {
    auto body = schema::Register<game::Body>(r.Schema());
    auto sprite = schema::Register<game::Sprite>(r.Schema());
    auto point = schema::RegisterStruct<game::Point>(r.Schema());
    if (!body || !sprite || !point) return errs::Status(std::unexpected(mod::testing::fault("registration")));
    (*body)->Owner = "game";
    (*body)->Requires = {"game.Sprite", "game.Point"};
    (*body)->RequiresAny = {{"game.Sprite", "ghost.One"}};
    (*body)->Suggests = {"ghost.Two"};
    (*body)->Conflicts = {"game.Sprite", "ghost.Three"};
    // Only Body is listed among the declared components. Sprite is still a valid reference, since
    // names are looked up in the schema and not in this list.
    r.declared()->comps.push_back(*body);
    return ok();
  };
  auto m = mod::Load(mod::testing::newTypes(), nullptr, {game});
  ASSERT_FALSE(m);
  // Names appear in the order Requires, RequiresAny, Suggests, Conflicts. The valid game.Sprite
  // brings no message, even in the same group as ghost.One.
  EXPECT_EQ(msgs(m.error()), (std::vector<std::string>{
                                 "component game.Body requires game.Point, which is not a registered component",
                                 "component game.Body requires ghost.One, which is not a registered component",
                                 "component game.Body suggests ghost.Two, which is not a registered component",
                                 "component game.Body conflicts with ghost.Three, which is not a registered component",
                             }));
  for (const auto& e : parts(m.error())) EXPECT_EQ(field(e, "module"), "game");
}

TEST(ModuleBuild, AComponentTemplateTakesTheComponentsCategoryIconAndIdentifier) {
  auto game = fake("game");
  // Kept outside the lambda so that the component's own template can be examined after the build.
  schema::TypeDescriptor* desc = nullptr;
  game->reg = [&](mod::Registry& r) {
    auto body = schema::Register<game::Body>(r.Schema());
    if (!body) return errs::Status(std::unexpected(body.error()));
    desc = *body;
    desc->Owner = "game";
    desc->Category = "Physics";
    mod::TemplateDesc t;
    t.Name = "Body";
    t.Setup = mod::TemplateSetup([](vorn::scene::Scene&, vorn::scene::NodeHandle) {});
    // From here on there are two copies: one held by the component and one handed to addTemplate
    // along with the descriptor that ties them together.
    desc->Template = t;
    r.declared()->comps.push_back(desc);
    r.addTemplate(t, desc);
    return ok();
  };
  auto m = mod::Load(mod::testing::newTypes(), nullptr, {game});
  ASSERT_TRUE(m) << m.error().Text();
  ASSERT_EQ((*m)->Templates.size(), 1u);
  EXPECT_EQ((*m)->Templates[0].ID, "game.body");
  EXPECT_EQ((*m)->Templates[0].Category, "Physics");
  EXPECT_EQ((*m)->Templates[0].Owner, "game");
  // The component's copy was stored with neither ID, category nor owner. It must match the
  // manifest's now, because the build writes the completed template back to it.
  ASSERT_TRUE(desc->Template);
  EXPECT_EQ(desc->Template->ID, "game.body");
  EXPECT_EQ(desc->Template->Category, "Physics");
  EXPECT_EQ(desc->Template->Owner, "game");
}

}  // namespace

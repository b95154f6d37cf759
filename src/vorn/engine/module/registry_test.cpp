/*
 * Checks how modules are added to a registry, how their declarations are collected and what the
 * built manifest holds. A typical test adds fake modules whose `reg` callback makes the
 * declarations; Build runs those callbacks in dependency order and yields either a manifest or an
 * error. Refused declarations do not stop a callback: they pile up and come back joined in Build's
 * error, in the order they were made. Callbacks often write to locals captured by reference, so
 * those locals are read only after Build returns. Expected messages are compared word for word, so
 * rewording one in the registry means changing it here too.
 */
#include "vorn/engine/module/registry.hpp"

#include <gtest/gtest.h>

#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/vfs/memfs/memfs.hpp"

namespace errs = vorn::core::errs;
namespace engine = vorn::engine;
namespace mod = vorn::engine::module;
namespace persistence = vorn::contracts::persistence;
namespace settings = vorn::engine::settings;
namespace bind = vorn::script::bind;
using mod::testing::fake;
using mod::testing::sys;
using mod::testing::field;
using mod::testing::msgs;

namespace {

struct nopSection final : persistence::Section {
  errs::Status Load(engine::World&, vorn::save::Reader*) override { return {}; }
  errs::Status Migrate(vorn::format::vntext::Node&, int64_t, int64_t) override { return {}; }
  errs::Status Save(engine::World&, vorn::save::Writer&) override { return {}; }
  int64_t Version() const override { return 1; }
};

// The wrapped number lets a test tell provisions of the same kind apart, as when a result is read
// back with `As<int>()` and compared with 2.
engine::ServiceValue value(int v = 1) { return engine::ServiceValue(std::make_shared<int>(v)); }

// Supplies a non-null file source where a test cares about who declared it and under which folder,
// not about its contents.
mod::FileTree tree() { return std::make_shared<vorn::vfs::memfs::Source>(nullptr); }

// Each segment must start with a lowercase letter and may go on with letters, digits and
// underscores: `a_.b9` passes, while `game.1st` fails on its second segment. The reserved name
// covers `engine` itself and anything after `engine.`, but only for modules not marked builtin;
// `engineer` passes because the prefix has to end at a dot.
TEST(ModuleAdd, IdentifierGrammar) {
  struct Case {
    std::string id;
    bool builtin;
    std::string msg;  // empty: accepted
  } cases[] = {
      {"physics", false, ""},
      {"render2d", false, ""},
      {"game.level_1", false, ""},
      {"engineer", false, ""},
      {"a_.b9", false, ""},
      {"engine", true, ""},
      {"engine.extra", true, ""},
      {"Physics", false, "module id Physics must be lowercase segments separated by dots"},
      {"2d", false, "module id 2d must be lowercase segments separated by dots"},
      {"game..level", false, "module id game..level must be lowercase segments separated by dots"},
      {".game", false, "module id .game must be lowercase segments separated by dots"},
      {"game.", false, "module id game. must be lowercase segments separated by dots"},
      {"game.1st", false, "module id game.1st must be lowercase segments separated by dots"},
      {"_game", false, "module id _game must be lowercase segments separated by dots"},
      {"game-x", false, "module id game-x must be lowercase segments separated by dots"},
      {"engine", false, "module id engine is reserved for the engine"},
      {"engine.extra", false, "module id engine.extra is reserved for the engine"},
  };
  for (const auto& c : cases) {
    // A new registry for each case keeps the cases independent: `engine` and `engine.extra` both
    // occur twice in the table, and a shared registry could refuse the second one as a duplicate
    // instead.
    auto r = mod::testing::newRegistry();
    auto ok = r->Add(fake(c.id, {}, c.builtin));
    if (c.msg.empty()) {
      // The streamed part is evaluated only when the expectation fails, so `error()` is not called
      // on a successful result.
      EXPECT_TRUE(ok) << c.id << ": " << ok.error().Text();
      continue;
    }
    ASSERT_FALSE(ok) << c.id;
    EXPECT_EQ(ok.error().Code(), "engine.module");
    EXPECT_EQ(ok.error().Msg(), c.msg);
    // The offending id travels in the `module` field as well as in the message, even when the id
    // itself is malformed.
    EXPECT_EQ(field(ok.error(), "module"), c.id);
  }

  auto r = mod::testing::newRegistry();
  auto empty = r->Add(fake(""));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), "engine.module: module needs an id");

  // Add has to ask a module for its identity, and that call can throw. The panic must come back as
  // an ordinary error with its text kept, and the module must not be left in the registry.
  struct throwing final : mod::Module {
    mod::Info Info() const override { throw errs::Panic("no identity"); }
    errs::Status Register(mod::Registry&) override { return {}; }
  };
  auto thrown = r->Add(std::make_shared<throwing>());
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().Text(), "engine.module: module info failed: panic: no identity");
  EXPECT_TRUE(r->GameModules().empty());
}

// Ids are checked for the whole list before the first callback runs, so a duplicate leaves no
// module half registered; the counter staying at 0 proves it.
TEST(ModuleAdd, TwiceStopsLoadBeforeAnyRegistration) {
  int registered = 0;
  auto a = fake("game");
  a->reg = [&](mod::Registry&) {
    ++registered;
    return errs::Status{};
  };
  // A separate object with the same id: it is the id that must be unique, not the pointer.
  auto again = fake("game");
  auto m = mod::Load(mod::testing::newTypes(), nullptr, {a, again, fake("other")});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Text(), "engine.module: module game is registered twice module=game");
  EXPECT_EQ(registered, 0);
}

TEST(ModuleAdd, RefusedOnceBuildStarted) {
  auto r = mod::testing::newRegistry();
  auto bad = fake("game", {"missing"});
  // Add accepts an unmet dependency, since the needed module may still be added later; only Build
  // can tell that `missing` never came.
  ASSERT_TRUE(r->Add(bad));
  // A failed Build closes the registry just as a successful one would: neither a further Add nor a
  // second Build is accepted, and both give the same message.
  ASSERT_FALSE(r->Build());
  auto late = r->Add(fake("later"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Text(), "engine.module: module registry is already built");
  auto second = r->Build();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), "engine.module: module registry is already built");
}

// Services and provisions may be declared with no module registering, and then carry an empty
// owner. The other five kinds tried here need an owner; each refusal is recorded in `errors()`
// rather than thrown, so the calls simply continue.
TEST(ModuleDeclare, OutsideRegistration) {
  auto r = mod::testing::newRegistry();
  r->Service("game.clock", value());
  r->Provide("shape", value(2));
  ASSERT_EQ(r->Provided("shape").size(), 1u);
  EXPECT_EQ(r->Provided("shape")[0].Owner, "");
  EXPECT_TRUE(r->errors().empty());

  r->System(sys("game.move"));
  settings::Desc d;
  d.ID = "game.speed";
  r->Setting(d);
  r->SettingsVersion(2, nullptr);
  // Its Info must return a real id, because the refusal quotes it: `game.physics` appears in the
  // expected message.
  struct eng final : engine::Module {
    engine::ModuleInfo Info() const override { return {"game.physics", "1"}; }
    errs::Status Register(engine::Registry&) override { return {}; }
  };
  r->Use(std::make_shared<eng>());
  r->SaveSection("game", std::make_shared<nopSection>());
  std::vector<std::string> got;
  for (const auto& e : r->errors()) {
    got.push_back(std::string(e.Msg()));
    EXPECT_EQ(field(e, "module"), "");
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "system game.move is registered outside a module",
                     "setting game.speed is registered outside a module",
                     "settings version is set outside a module",
                     "engine module game.physics is used outside a module",
                     "save section game is registered outside a module",
                 }));
  EXPECT_TRUE(r->Components().empty());
}

TEST(ModuleDeclare, MissingContributionsAreRefusedAndBuildListsThem) {
  auto r = mod::testing::newRegistry();
  auto m = fake("game");
  // Twelve bad calls must give twelve messages in call order. An empty id and a null value share
  // one message, which is why the service and provision texts each appear twice.
  m->reg = [](mod::Registry& r) {
    r.Service("", value());
    r.Service("game.svc", nullptr);
    r.Provide("", value());
    r.Provide("kind", nullptr);
    r.Icons(nullptr, "game.");
    r.Docs(nullptr);
    r.Messages(nullptr);
    r.Dev(nullptr);
    r.Editor(nullptr);
    r.Finalize(nullptr);
    r.Use(nullptr);
    r.SaveSection("game", nullptr);
    // The callback itself reports success, so Build's failure comes solely from the recorded
    // refusals.
    return errs::Status{};
  };
  ASSERT_TRUE(r->Add(m));
  auto built = r->Build();
  ASSERT_FALSE(built);
  EXPECT_EQ(msgs(built.error()), (std::vector<std::string>{
                                     "service needs an id and a value",
                                     "service needs an id and a value",
                                     "provision needs a kind and a value",
                                     "provision needs a kind and a value",
                                     "icon source is nil",
                                     "docs source is nil",
                                     "messages source is nil",
                                     "dev hook is nil",
                                     "editor hook is nil",
                                     "finalizer is nil",
                                     "engine module is nil",
                                     "save section game is nil",
                                 }));
  for (const auto& e : mod::testing::parts(built.error())) EXPECT_EQ(field(e, "module"), "game");
}

TEST(ModuleDeclare, ScriptModulesWithAndWithoutBindings) {
  // Without a table the refusal is recorded, yet the returned module is usable.
  auto r = mod::testing::newRegistry();
  auto m = fake("game");
  std::string path;
  m->reg = [&](mod::Registry& r) {
    bind::Module& sm = r.ScriptModule("game.util");
    path = sm.Path();
    return errs::Status{};
  };
  ASSERT_TRUE(r->Add(m));
  auto built = r->Build();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().Text(), "engine.module: script module game.util needs script bindings module=game");
  EXPECT_EQ(path, "game.util");
  // A refused script module gets no owner entry, although the callback was given a module to work
  // with.
  EXPECT_TRUE(r->declared()->owners.empty());

  // With a table the first opener owns the name; every opener gets the same module.
  auto table = std::make_shared<bind::Registry>();
  mod::Registry r2(mod::testing::newTypes(), table);
  bind::Module* first = nullptr;
  bind::Module* second = nullptr;
  auto a = fake("audio");
  a->reg = [&](mod::Registry& r) {
    first = &r.ScriptModule("sound");
    return errs::Status{};
  };
  // `music` is added first but depends on `audio`, so `audio` registers first and becomes the
  // owner of `sound`. Without the dependency the owner would not be settled by this test's setup.
  auto b = fake("music", {"audio"});
  b->reg = [&](mod::Registry& r) {
    second = &r.ScriptModule("sound");
    r.ScriptModule("music");
    return errs::Status{};
  };
  ASSERT_TRUE(r2.Add(b));
  ASSERT_TRUE(r2.Add(a));
  auto m2 = r2.Build();
  ASSERT_TRUE(m2) << m2.error().Text();
  EXPECT_EQ(first, second);
  // Compares addresses: the module handed to callbacks is the table's own entry, not a copy.
  EXPECT_EQ(first, &table->Module("sound"));
  EXPECT_EQ((*m2)->ScriptOwners(), (std::map<std::string, std::string, std::less<>>{{"music", "music"}, {"sound", "audio"}}));
}

// A section id must equal the module's id or start with it plus a dot, so `physicsx` is refused to
// `physics`. `physics.extra` fits that rule even though another module bears the name; the first
// to claim it keeps it.
TEST(ModuleDeclare, SaveSectionsAreNamedAfterTheirModule) {
  auto r = mod::testing::newRegistry();
  auto physics = fake("physics");
  physics->reg = [](mod::Registry& r) {
    r.SaveSection("physics", std::make_shared<nopSection>());
    r.SaveSection("physics.bodies", std::make_shared<nopSection>());
    r.SaveSection("physicsx", std::make_shared<nopSection>());
    r.SaveSection("physics.extra", std::make_shared<nopSection>());
    return errs::Status{};
  };
  // The dependency makes `physics` register first, so it is this module's claim to its own name
  // that fails, while `physics.extra.joints` is still accepted.
  auto other = fake("physics.extra", {"physics"});
  other->reg = [](mod::Registry& r) {
    r.SaveSection("physics.extra.joints", std::make_shared<nopSection>());
    r.SaveSection("physics.extra", std::make_shared<nopSection>());
    return errs::Status{};
  };
  ASSERT_TRUE(r->Add(physics));
  ASSERT_TRUE(r->Add(other));
  auto built = r->Build();
  ASSERT_FALSE(built);
  EXPECT_EQ(msgs(built.error()), (std::vector<std::string>{
                                     "save section physicsx must be named physics or physics.<name>",
                                     "save section physics.extra is already registered by physics",
                                 }));
  EXPECT_EQ(field(mod::testing::parts(built.error())[1], "module"), "physics.extra");
  std::vector<std::string> ids;
  // Read from the registry because the failed Build returned no manifest; the accepted sections
  // are still there, in registration order.
  for (const auto& s : r->SaveSections()) ids.push_back(s.Owner + ":" + s.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"physics:physics", "physics:physics.bodies", "physics:physics.extra",
                                           "physics.extra:physics.extra.joints"}));
}

// GameModules leaves out the builtin module and keeps the order of adding, ignoring dependencies.
// The manifest uses build order instead: `engine` leads though added second, and `b`, added first,
// comes after `c`, which it needs.
TEST(ModuleRegistry, GameModulesKeepTheOrderAdded) {
  auto r = mod::testing::newRegistry();
  ASSERT_TRUE(r->Add(fake("b", {"c"})));
  ASSERT_TRUE(r->Add(fake("engine", {}, true)));
  ASSERT_TRUE(r->Add(fake("a")));
  ASSERT_TRUE(r->Add(fake("c")));
  std::vector<std::string> ids;
  for (const auto& i : r->GameModules()) ids.push_back(i.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "c"}));
  auto m = r->Build();
  ASSERT_TRUE(m) << m.error().Text();
  ids.clear();
  for (const auto& i : (*m)->Modules) ids.push_back(i.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"engine", "a", "c", "b"}));
}

// The modules are added in reverse, but dependencies make them register as shapes, physics, late.
// Physics therefore counts 1 before its own provision and 2 after it, and never sees the one from
// `late`; the manifest holds all 3.
TEST(ModuleRegistry, ProvisionsSeenDuringRegistrationAreThoseDeclaredSoFar) {
  auto r = mod::testing::newRegistry();
  std::vector<size_t> seen;
  auto shapes = fake("shapes");
  shapes->reg = [&](mod::Registry& r) {
    r.Provide("geometry", value(1));
    return errs::Status{};
  };
  auto physics = fake("physics", {"shapes"});
  physics->reg = [&](mod::Registry& r) {
    seen.push_back(r.Provided("geometry").size());
    r.Provide("geometry", value(2));
    seen.push_back(r.Provided("geometry").size());
    return errs::Status{};
  };
  auto late = fake("late", {"physics"});
  late->reg = [&](mod::Registry& r) {
    r.Provide("geometry", value(3));
    return errs::Status{};
  };
  ASSERT_TRUE(r->Add(late));
  ASSERT_TRUE(r->Add(physics));
  ASSERT_TRUE(r->Add(shapes));
  auto m = r->Build();
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(seen, (std::vector<size_t>{1, 2}));
  auto all = (*m)->Provided("geometry");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Owner, "shapes");
  EXPECT_EQ(*all[1].Value.As<int>(), 2);
  EXPECT_EQ(all[2].Owner, "late");
  EXPECT_TRUE((*m)->Provided("other").empty());
}

class packaged final : public mod::testing::Fake {
 public:
  packaged(std::string id, std::string path) : Fake(mod::Info{.ID = std::move(id)}), path(std::move(path)) {}
  std::string PackagePath() const override { return path; }
  std::string path;
};

// Keeps its own id and callback and exposes the wrapped module only through Unwrap, so a test can
// see which facts are taken from which of the two.
class wrapper final : public mod::testing::Fake {
 public:
  wrapper(std::string id, std::shared_ptr<mod::Module> inner) : Fake(mod::Info{.ID = std::move(id)}), inner(std::move(inner)) {}
  std::shared_ptr<mod::Module> Unwrap() const override { return inner; }
  std::shared_ptr<mod::Module> inner;
};

// The folder is the package path without its leading `vorn/` and with `/res/docs` appended:
// `vorn/modules/physics` gives `modules/physics/res/docs`. A path outside that tree, or a module
// with no package path set, leaves the folder empty.
TEST(ModuleDeclare, DocsFolderFollowsTheInnermostPackage) {
  auto declareDocs = [](mod::Registry& r) {
    r.Docs(tree());
    return errs::Status{};
  };
  auto physics = std::make_shared<packaged>("physics", "vorn/modules/physics");
  physics->reg = declareDocs;
  // The id `ignored` must not show up in the result: the owner comes from the wrapper, the folder
  // from this inner module.
  auto inner = std::make_shared<packaged>("ignored", "vorn/modules/audio");
  auto wrapped = std::make_shared<wrapper>("audio", inner);
  wrapped->reg = declareDocs;
  auto outside = std::make_shared<packaged>("game", "example.com/game");
  outside->reg = declareDocs;
  auto plain = fake("plain");
  plain->reg = declareDocs;

  auto r = mod::testing::newRegistry();
  // The vector's element type is spelled out because the four pointers have different static
  // types, from which a bare braced list could not be deduced.
  for (std::shared_ptr<mod::Module> m : std::vector<std::shared_ptr<mod::Module>>{physics, wrapped, outside, plain})
    ASSERT_TRUE(r->Add(m));
  // Runs before Build, so its entry comes first, with neither owner nor folder, which prints as a
  // lone colon.
  r->Docs(tree());  // outside registration
  auto m = r->Build();
  ASSERT_TRUE(m) << m.error().Text();
  std::vector<std::string> got;
  for (const auto& d : (*m)->Docs()) got.push_back(d.Owner + ":" + d.Dir);
  EXPECT_EQ(got, (std::vector<std::string>{":", "physics:modules/physics/res/docs", "audio:modules/audio/res/docs",
                                           "game:", "plain:"}));
}

// Ownership is set by the registry from the module being registered. The callback fills in
// `forged` and `someone` as owners, and both must come out as `engine`; the template's builtin
// mark likewise follows the module.
TEST(ModuleDeclare, ContributionsAreBookedToTheirModule) {
  auto r = mod::testing::newRegistry();
  auto core = fake("engine", {}, true);
  // Created outside the callback so that the manifest's hook can be compared with this very
  // pointer.
  auto devHook = std::make_shared<const mod::DevHook>();
  core->reg = [devHook](mod::Registry& r) {
    mod::TemplateDesc t;
    t.ID = "engine.empty";
    t.Name = "Empty";
    t.Owner = "forged";
    t.Setup = mod::TemplateSetup([](vorn::scene::Scene&, vorn::scene::NodeHandle) {});
    r.Template(t);
    settings::Desc d;
    d.ID = "engine.speed";
    d.Owner = "someone";
    r.Setting(d);
    r.SettingsVersion(2, nullptr);
    r.Messages(tree());
    r.Dev(devHook);
    r.Editor(std::make_shared<const mod::EditorHook>());
    // A warning does not fail the build; it reaches the manifest with the module's name put in
    // front.
    r.Warn("engine", "careful");
    return errs::Status{};
  };
  ASSERT_TRUE(r->Add(core));
  auto m = r->Build();
  ASSERT_TRUE(m) << m.error().Text();
  const auto& man = **m;
  ASSERT_EQ(man.Templates.size(), 1u);
  EXPECT_EQ(man.Templates[0].Owner, "engine");
  EXPECT_TRUE(man.Templates[0].Builtin);
  ASSERT_EQ(man.Settings().size(), 1u);
  EXPECT_EQ(man.Settings()[0].Owner, "engine");
  ASSERT_EQ(man.SettingVersions().size(), 1u);
  EXPECT_EQ(man.SettingVersions()[0].Owner, "engine");
  EXPECT_EQ(man.SettingVersions()[0].Version, 2);
  ASSERT_EQ(man.Messages().size(), 1u);
  EXPECT_EQ(man.Messages()[0].Owner, "engine");
  ASSERT_EQ(man.Dev().size(), 1u);
  EXPECT_EQ(man.Dev()[0].Fn, devHook);
  ASSERT_EQ(man.Editor().size(), 1u);
  EXPECT_EQ(man.Editor()[0].Owner, "engine");
  EXPECT_EQ(man.Warnings(), (std::vector<std::string>{"module engine: careful"}));
}

}  // namespace

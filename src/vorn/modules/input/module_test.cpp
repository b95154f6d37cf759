/*
 * Tests the input module from the merge of action sets up to a running headless engine. The merge
 * is called directly on configurations, while the other tests open a Game, which loads the module,
 * reads a project text, starts the settings store and attaches the main world for play. Key events
 * go into the Game's platform state, a frame carries them through the module's systems, and the
 * checks then read the Service or the store. Open has to succeed before the world, service or
 * store is used.
 */
#include <gtest/gtest.h>

#include <map>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/input/input_test.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/vfs/tree.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::input {
namespace {

using namespace testing;
namespace mod = vorn::engine::module;
namespace ia = vorn::contracts::inputactions;
namespace errs = vorn::core::errs;
namespace settings = vorn::engine::settings;
namespace vntext = vorn::format::vntext;

// A module that offers one action set.
class provider final : public mod::Module {
 public:
  // Stands in for a module that other code might ship: its set reaches the input module through
  // the registry, as in a real project, and not through a direct call to merge.
  provider(std::string id, ia::Set s) : id_(std::move(id)), set_(std::move(s)) {}
  mod::Info Info() const override { return {.ID = id_, .Version = "1"}; }
  errs::Status Register(mod::Registry& r) override {
    r.Provide("inputactions", std::make_shared<const ia::Set>(set_));
    return {};
  }

 private:
  std::string id_;
  ia::Set set_;
};

// Builds by hand the provision merge expects, so the merge can be tested without loading modules.
mod::Provision provided(std::string owner, ia::Set s) {
  return {std::move(owner), engine::ServiceValue(std::make_shared<const ia::Set>(std::move(s)))};
}

TEST(InputModule, MergesProvidedSets) {
  Config c = configOf("stack=[Play]\naction {\n name=Jump\n bind=[\"Key.Space\"]\n}\ncontext {\n name=Play\n actions=[Jump]\n}\n");
  // Jump clashes with the project's action and has another type, which shows that the losing entry
  // is dropped as a whole. Dash is new and carries a time without an interaction.
  ia::Set a{.Actions = {{.Name = "Jump", .Type = "axis1"}, {.Name = "Dash", .Type = "button", .Bindings = {"Key.F"}, .Time = 3}},
            .Contexts = {{.Name = "Play", .Actions = {"Dash"}, .Default = true}, {.Name = "Menu", .Actions = {"Jump", "Dash"}, .Default = true}}};
  // The second provider repeats Dash with another type and Menu with no actions. Both lose to the
  // first provider, and Menu must not land on the stack twice.
  ia::Set b{.Actions = {{.Name = "Dash", .Type = "axis1"}}, .Contexts = {{.Name = "Menu", .Default = true}}};
  ASSERT_TRUE(merge(c, {provided("one", a), provided("two", b)}));
  ASSERT_EQ(c.Actions.size(), 2u);
  EXPECT_EQ(c.Actions[0].Kind, KindButton) << "the project's action wins";
  EXPECT_EQ(c.Actions[1].Kind, KindButton) << "the first provider wins";
  EXPECT_EQ(c.Actions[1].Interaction.Time, 0.0f) << "a time without an interaction is dropped";
  EXPECT_EQ(c.Contexts[0].Actions, (std::vector<std::string>{"Jump"})) << "the project's context wins";
  EXPECT_EQ(c.Stack, (std::vector<std::string>{"Play", "Menu"}));

  struct row {
    ia::Set set;
    std::string msg;
  };
  // The first three rows fail inside mergeSet and so carry the module's name. The last one passes
  // mergeSet and fails in the final validation, which covers the whole configuration and names no
  // module.
  const row rows[] = {
      {{.Actions = {{.Name = "Fly"}}}, "engine.module: input actions of module m module=m: project.bad_file: input: action Fly: unknown type "},
      {{.Actions = {{.Name = "Fly", .Type = "button", .Interaction = "wiggle"}}},
       "engine.module: input actions of module m module=m: project.bad_file: input: action Fly: unknown interaction wiggle"},
      {{.Actions = {{.Name = "Fly", .Type = "button", .Bindings = {"Key.Nope"}}}},
       "engine.module: input actions of module m module=m: project.bad_file: input: unknown control Key.Nope"},
      {{.Contexts = {{.Name = "Air", .Actions = {"Ghost"}}}}, "project.bad_file: input: context Air names the unknown action Ghost"},
  };
  for (const auto& r : rows) {
    // A fresh configuration per row, because a failed merge can leave earlier additions behind.
    Config d = Default();
    auto ok = merge(d, {provided("m", r.set)});
    ASSERT_FALSE(ok) << r.msg;
    // Compares just the beginning, since a message may go on after the part that matters here.
    EXPECT_EQ(ok.error().Text().substr(0, r.msg.size()), r.msg);
  }
  Config d = Default();
  // A provision holding an int instead of an action set must be refused by its type, with the
  // owner named.
  auto wrong = merge(d, {{"m", engine::ServiceValue(std::make_shared<int>(1))}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(), "engine.module: module m provides input actions that are not an inputactions.Set module=m");
}

// An in-memory user folder.
struct memFiles final : Files {
  std::map<std::string, std::string, std::less<>> files;
  // A missing path gives an error, which the import of the old bindings file takes as nothing to
  // import.
  errs::Result<std::vector<uint8_t>> ReadFile(std::string_view path) override {
    auto it = files.find(path);
    if (it == files.end()) return std::unexpected(errs::New("io.not_found", std::string(path)));
    return std::vector<uint8_t>(it->second.begin(), it->second.end());
  }
  errs::Status WriteFile(std::string_view path, std::span<const uint8_t> data) override {
    files[std::string(path)] = std::string(data.begin(), data.end());
    return {};
  }
};

// The input module loaded with the engine's core module, initialised from a project file
// with a settings store, and a headless engine whose main world is attached for play.
struct Game {
  std::shared_ptr<scene::Types> types;
  // Kept as its own pointer next to the manifest so that tests can call SetFiles and
  // migrateUserFile on the very module the engine runs.
  std::shared_ptr<Module> input = std::make_shared<Module>();
  std::shared_ptr<mod::Manifest> manifest;
  std::shared_ptr<settings::Store> store;
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  // Formats log records into lines for the tests to search. Members are initialised in declaration
  // order, so lines has to stay declared above this one.
  std::shared_ptr<core::log::Logger> log = std::make_shared<core::log::Logger>(
      std::vector<std::shared_ptr<core::log::Sink>>{std::make_shared<core::log::FuncSink>(
          [l = lines](const core::log::Record& r) { core::log::FormatLine(l->emplace_back(), r); })});
  std::unique_ptr<engine::Engine> eng;
  engine::World* world = nullptr;
  std::unique_ptr<scene::Scene> scene;
  std::function<void()> detach;
  pin::State st;
  vntext::Node file;
  std::shared_ptr<memFiles> user = std::make_shared<memFiles>();

  // Follows the order of a real start: load modules, read the project, create settings, build the
  // engine, initialise, attach. The first failure is returned, and detach is then still empty.
  errs::Status Open(const std::string& project, std::vector<std::shared_ptr<mod::Module>> extra = {}) {
    auto t = engine::base::NewTypes();
    if (!t) return std::unexpected(t.error());
    types = *t;
    std::vector<std::shared_ptr<mod::Module>> mods{std::make_shared<engine::base::Core>(), input};
    for (auto& m : extra) mods.push_back(m);
    auto m = mod::Load(types, std::make_shared<script::bind::Registry>(), mods);
    if (!m) return std::unexpected(m.error());
    manifest = *m;
    auto doc = vntext::Parse(project, "project.vorn");
    if (!doc) return std::unexpected(doc.error());
    // Stored in the member before the sections are loaded, because the lookup below returns
    // pointers into it.
    file = *doc;
    auto sections = manifest->LoadSections(
        [this](std::string_view head) -> const vntext::Node* {
          // Accepts both layouts: a file that is itself the wanted block, or a project file that
          // contains it.
          if (file.Head == head) return &file;
          return file.Block(head);
        },
        {});
    if (!sections) return std::unexpected(sections.error());
    auto ns = manifest->NewSettings();
    if (ns.Err) return std::unexpected(ns.Err);
    store = ns.Store;
    engine::Builder b({.Headless = true, .Workers = 1});
    b.WithLogger(log).Use(manifest->Engine());
    auto e = b.Build();
    if (!e) return std::unexpected(e.error());
    eng = std::move(*e);
    world = eng->MainWorld();
    // The world reads input through this pointer, so a Game must stay at its address once opened.
    world->Input = &st;
    mod::InitContext ictx;
    ictx.Engine = eng.get();
    ictx.Log = log;
    ictx.Sections = *sections;
    ictx.Settings = store.get();
    if (auto ok = manifest->Init(ictx); !ok) return ok;
    // Has to follow Init, which may set the engine's own file system; the later call wins, and the
    // tests then read no real user folder.
    input->SetFiles(user);
    // Init registers the settings, so the store is frozen after it and not before.
    store->Freeze();
    store->Start();
    scene = scene::New(types);
    // Play has to be true here, as AttachWorld creates no Service otherwise.
    auto att = manifest->Attach({.World = world, .Scene = scene.get(), .Log = log, .Play = true});
    if (!att) return std::unexpected(att.error());
    detach = *att;
    return {};
  }
  ~Game() {
    // The destructor body runs before any member is destroyed, so the world and the scene still
    // exist while the modules detach.
    if (detach) detach();
  }
  Service* svc() const { return Of(world); }
  // Ticks first and rolls the state over afterwards. The other way round, a key pressed before the
  // call would lose its pressed edge before the service reads it.
  void frame() {
    eng->TickWorld(world, 1, 1.0 / 60);
    st.BeginFrame();
  }
  void down(uint16_t k) { st.ApplyKeyDown(pin::Scancode{k}, pin::Keycode{}, pin::Mods{}, false); }
  void up(uint16_t k) { st.ApplyKeyUp(pin::Scancode{k}, pin::Keycode{}, pin::Mods{}); }
};

// The tests index actions by this order: 0 is Jump, 1 is Fire, 2 is Look. Jump has two bindings,
// so slot 2 appends, and the shared context Play is what makes a clash between Jump and Fire count
// as a conflict.
const char* kProject =
    "project version=1 {\n"
    "  input version=2 {\n"
    "    stack=[Play]\n"
    "    action {\n name=Jump\n type=button\n bind=[\"Key.Space\", \"Pad.A\"]\n    }\n"
    "    action {\n name=Fire\n type=button\n bind=[\"Key.F\"]\n    }\n"
    "    action {\n name=Look\n type=axis2\n bind=[\"Pad.RightStick\"]\n    }\n"
    "    context {\n name=Play\n actions=[Jump, Fire, Look]\n    }\n"
    "  }\n"
    "}\n";

TEST(InputModule, RunsThroughTheFrameLoopInPlayWorldsOnly) {
  Game g;
  ASSERT_TRUE(g.Open(kProject));
  Service* s = g.svc();
  ASSERT_NE(s, nullptr);
  auto reader = engine::ServiceOf<ia::Reader>(g.world, "inputactions.reader");
  ASSERT_TRUE(reader);
  EXPECT_TRUE(reader->Has("Fire"));
  EXPECT_EQ(s->Config().Actions.size(), 3u) << "the project's block replaces the built-in actions";
  g.down(kSpace);
  g.frame();
  EXPECT_TRUE(s->Held("Jump"));
  EXPECT_TRUE(reader->Pressed("Jump"));
  // Space is still down but no new press came in, so the pressed edge must be gone.
  g.frame();
  EXPECT_FALSE(reader->Pressed("Jump"));

  // The module's pages and message catalogues come built in.
  bool docs = false, msgs = false;
  for (const auto& d : g.manifest->Docs())
    if (d.Owner == "input") docs = d.FS && d.FS->ReadFile("input.md").has_value() && d.FS->ReadFile("vorn-input.ru.md").has_value();
  for (const auto& m : g.manifest->Messages())
    if (m.Owner == "input") msgs = m.FS && m.FS->ReadFile("ru.vntext").has_value();
  EXPECT_TRUE(docs);
  EXPECT_TRUE(msgs);

  // An editor world that is not played gets no service.
  auto w = engine::NewWorld("edit");
  // This module was neither registered nor initialised, which is enough because AttachWorld
  // returns at once for a world without Play.
  Module m;
  ASSERT_TRUE(m.AttachWorld({.World = w.get(), .Editor = true}));
  EXPECT_EQ(Of(w.get()), nullptr);
  EXPECT_EQ(Of(nullptr), nullptr);
}

TEST(InputModule, WithoutAWorldClockTheNextTickComesFromTheContext) {
  Game g;
  ASSERT_TRUE(g.Open(kProject));
  Service* s = g.svc();
  core::clock::Time* saved = g.world->Time;
  // Sends frameSystem into the branch that takes the tick from the context.
  g.world->Time = nullptr;
  // The context's tick is 0 without a clock, so every frame runs with next tick 1.
  ASSERT_TRUE(s->Inject(2, "Jump", 1));
  // Runs the input phase alone, so no other phase has to cope with the missing clock.
  for (int i = 0; i < 3; ++i) g.eng->RunPhase(g.world, engine::Phase::Input, 1, 1.0 / 60, 0);
  EXPECT_FALSE(s->Held("Jump")) << "tick 2 never comes";
  // Next is 0 + 1 = 1 in each of these frames, so an injection for tick 1 is applied at once,
  // unlike the one for tick 2.
  ASSERT_TRUE(s->Inject(1, "Fire", 1));
  g.eng->RunPhase(g.world, engine::Phase::Input, 1, 1.0 / 60, 0);
  EXPECT_TRUE(s->Held("Fire"));
  // Put back before the Game is torn down, which needs the world as the engine made it.
  g.world->Time = saved;
}

TEST(InputModule, ProjectWithoutBlockAndOlderBlock) {
  Game plain;
  ASSERT_TRUE(plain.Open("project version=1 {\n}\n"));
  // With no input block the built-in configuration stays: four actions and the context Default.
  EXPECT_EQ(plain.svc()->Config().Actions.size(), 4u);
  EXPECT_EQ(plain.svc()->Contexts(), (std::vector<std::string>{"Default"}));

  Game old;
  // The older form has no version and lists axes with a negative and a positive key. It must still
  // work as an action, with one warning to the user.
  ASSERT_TRUE(old.Open("project version=1 {\n  input {\n    axes {\n      Walk {\n negative=A\n positive=D\n }\n    }\n  }\n}\n"));
  EXPECT_TRUE(old.svc()->Has("Walk"));
  int warned = 0;
  // Each comparison adds 0 or 1, so the sum counts the matching lines and would expose a repeated
  // warning.
  for (const auto& l : *old.lines) warned += l.find("input axes were converted to input actions") != std::string::npos;
  EXPECT_EQ(warned, 1);
  old.down(kD);
  old.frame();
  // D is the positive key, so holding it alone gives the full value 1.
  EXPECT_EQ(old.svc()->Axis("Walk"), 1.0f);

  Game bad;
  auto ok = bad.Open("project version=1 {\n  input version=3 {\n  }\n}\n");
  ASSERT_FALSE(ok);
  EXPECT_NE(ok.error().Text().find("written by a newer engine, version 3, supported 2"), std::string::npos)
      << ok.error().Text();

  Game provided;
  // A default context from another module goes behind the project's own stack: [Play] becomes
  // [Play, Pause].
  ia::Set set{.Actions = {{.Name = "Pause", .Type = "button", .Bindings = {"Key.Escape"}}},
              .Contexts = {{.Name = "Pause", .Actions = {"Pause"}, .Default = true}}};
  ASSERT_TRUE(provided.Open(kProject, {std::make_shared<provider>("menu", set)}));
  EXPECT_EQ(provided.svc()->Contexts(), (std::vector<std::string>{"Play", "Pause"}));
}

TEST(InputModule, RebindingStoresPlayerSettings) {
  Game g;
  ASSERT_TRUE(g.Open(kProject));
  Service* s = g.svc();
  const auto& keys = s->Keys();
  ASSERT_NE(keys.Store, nullptr);
  ASSERT_TRUE(keys.Bind.contains("Jump"));
  // Pins the flag bits registerSettings gives to binding settings; changing them there has to be
  // matched here.
  EXPECT_EQ(g.store->Desc(keys.Bind.at("Jump"))->Flags.Bits, 65);

  // Jump has two bindings, so slots 0 and 1 replace and slot 2 appends. Slot 3 would leave a gap
  // and is refused, as are a negative slot and an unknown action.
  EXPECT_FALSE(s->BeginRebind("Jump", 3));
  EXPECT_FALSE(s->BeginRebind("Jump", -1));
  EXPECT_FALSE(s->BeginRebind("Ghost", 0));
  ASSERT_TRUE(s->BeginRebind("Jump", 2));
  // Escape cancels and is never bound.
  g.down(kEscape);
  g.frame();
  EXPECT_FALSE(s->Rebinding());
  g.up(kEscape);
  // F is Fire's: stored, and the conflict names Fire.
  ASSERT_TRUE(s->BeginRebind("Jump", 2));
  // A frame with no new press must leave the rebinding waiting.
  g.frame();
  EXPECT_TRUE(s->Rebinding()) << "waits for a control";
  g.down(kF);
  g.frame();
  EXPECT_FALSE(s->Rebinding());
  EXPECT_EQ(s->RebindConflict(), "Fire");
  // Slot 2 equals the old count, so Key.F was appended as the third binding. The conflict with
  // Fire is reported but does not stop the change.
  ASSERT_EQ(s->Config().Actions[0].Bindings.size(), 3u);
  EXPECT_EQ(s->Config().Actions[0].Bindings[2].String(), "Key.F");
  EXPECT_TRUE(g.store->UserValue(keys.Bind.at("Jump"))) << "the binding lives in the player's settings";
  g.up(kF);
  g.frame();
  // The space bar cannot drive a 2D action: refused, nothing stored.
  ASSERT_TRUE(s->BeginRebind("Look", 0));
  g.down(kSpace);
  g.frame();
  // The same text field carries the refusal, so a caller tells it from an action name by its
  // wording.
  EXPECT_EQ(s->RebindConflict(), "Key.Space cannot drive Look");
  EXPECT_EQ(s->Config().Actions[2].Bindings[0].String(), "Pad.RightStick");

  // A player list with an unparsable and an unfitting entry keeps the rest.
  auto tx = g.store->Begin();
  auto items = std::make_shared<std::vector<schema::Value>>();
  for (const char* t : {"Key.Q", "no binding", "Pad.LeftStick"})
    items->push_back(schema::Value{.Kind = schema::Kind::String, .S = t});
  ASSERT_TRUE(tx.Set(keys.Bind.at("Fire"), schema::Value{.Kind = schema::Kind::List, .List = items}));
  // The checks below follow without a frame in between: applying the transaction alone has to
  // bring the new list into the service's configuration.
  ASSERT_TRUE(tx.Apply());
  // Of the three entries, the second does not parse and the third is a stick, which cannot drive a
  // button, so Key.Q is left.
  ASSERT_EQ(s->Config().Actions[1].Bindings.size(), 1u);
  EXPECT_EQ(s->Config().Actions[1].Bindings[0].String(), "Key.Q");
  // Clearing the player's value uncovers the project's binding again, here Key.F.
  s->ResetBinding("Fire");
  EXPECT_EQ(s->Config().Actions[1].Bindings[0].String(), "Key.F");
  s->ResetBindings();
  // Jump drops from three bindings back to the project's two.
  EXPECT_EQ(s->Config().Actions[0].Bindings.size(), 2u);
  EXPECT_TRUE(s->SaveBindings()) << "without persistence nothing is written and nothing fails";
  // A persist function that fails each time shows that SaveBindings hands the error on.
  g.store->SetPersist([](std::span<const uint8_t>) -> errs::Status {
    return std::unexpected(errs::New("io.failed", "disk full"));
  });
  auto failed = s->SaveBindings();
  ASSERT_FALSE(failed) << "the store's write error is passed on";
  EXPECT_NE(failed.error().Text().find("disk full"), std::string::npos) << failed.error().Text();
}

TEST(InputModule, MigratesTheOldUserFileOnce) {
  Game g;
  // Covers the odd cases of the old format: a fractional slot, where 1.9 counts as 1, a block with
  // another head, which is skipped, and a slot beyond the end of the list.
  g.user->files["user://input.vntext"] =
      "input {\n bind {\n action=\"Jump\"\n slot=0\n to=\"Key.W\"\n}\nbind {\n action=\"Jump\"\n slot=1.9\n to=\"Pad.B\"\n}\n"
      "other {\n}\nbind {\n action=\"Fire\"\n slot=5\n to=\"Key.Q\"\n}\n}\n";
  ASSERT_TRUE(g.Open(kProject));
  // If the import already ran during Open, this call returns at the first binding that has a
  // player value.
  g.input->migrateUserFile();
  const auto& keys = g.svc()->Keys();
  auto jump = g.store->UserValue(keys.Bind.at("Jump"));
  ASSERT_TRUE(jump);
  ASSERT_TRUE(jump->List);
  // Both slots were replaced, so the list went from Key.Space and Pad.A to Key.W and Pad.B with
  // its length unchanged.
  ASSERT_EQ(jump->List->size(), 2u);
  EXPECT_EQ((*jump->List)[0].S, "Key.W");
  EXPECT_EQ((*jump->List)[1].S, "Pad.B");
  auto fire = g.store->UserValue(keys.Bind.at("Fire"));
  ASSERT_TRUE(fire);
  EXPECT_EQ(fire->List->size(), 1u) << "slot 5 of a one-entry list changes nothing";
  EXPECT_EQ(g.svc()->Config().Actions[0].Bindings[0].String(), "Key.W");
  // Once any binding has a player value, the file is not read again.
  g.user->files["user://input.vntext"] = "input {\n bind {\n action=\"Jump\"\n slot=0\n to=\"Key.Z\"\n}\n}\n";
  g.input->migrateUserFile();
  EXPECT_EQ((*g.store->UserValue(keys.Bind.at("Jump"))->List)[0].S, "Key.W");
}

}  // namespace
}  // namespace vorn::modules::input

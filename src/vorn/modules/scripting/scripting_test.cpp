// The scripting module as the module registry and the engine see it: identity, the
// script component, the libraries, finalisers, world attachment, and the nine systems
// in the frame loop.
#include <algorithm>

#include "vorn/engine/registry.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/modules/scripting/harness_test.hpp"
#include "vorn/modules/scripting/services.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::scripttest::module {

namespace scripting = vorn::modules::scripting;
namespace systems = vorn::modules::scripting::systems;

// Loads the module with a null binding table, the case in which nothing can be bound but the
// component, its editor details and the overlay must still be there.
TEST(ScriptingModule, IdentityAndComponentWithoutABindingTable) {
  const auto info = scripting::Module().Info();
  EXPECT_EQ(info.ID, "script");
  EXPECT_EQ(info.Version, std::string(engine::Version));
  EXPECT_TRUE(info.Builtin);
  EXPECT_EQ(info.DisplayName, "Vorn Script");
  EXPECT_EQ(info.DocsOrder, 10);
  EXPECT_EQ(info.DocsIcon, "cat.scripts");
  EXPECT_EQ(info.DocsGroup, "script");

  // No binding table: the component is still declared and both finalisers pass.
  auto types = engine::base::NewTypes();
  ASSERT_TRUE(types);
  auto m = mod::Load(*types, nullptr, {std::make_shared<engine::base::Core>(), std::make_shared<scripting::Module>()});
  ASSERT_TRUE(m) << m.error().Text();
  const schema::TypeDescriptor* d = (*types)->Schema()->ByName("engine.Script");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Owner, "script");
  EXPECT_EQ(d->Doc, "Holds the Vorn Script attachments of a node.");
  EXPECT_EQ(d->Category, "Scripts");
  EXPECT_EQ(d->DisplayName, "Scripts");
  EXPECT_EQ(d->Icon, "comp.script");
  EXPECT_EQ(d->NodeIcon, 20);
  // ScriptNone leaves a list of script fields that is present but empty, which is why presence and
  // emptiness are checked separately.
  ASSERT_TRUE(d->ScriptFields.has_value());
  EXPECT_TRUE(d->ScriptFields->empty());
  EXPECT_TRUE(d->ScriptMethods.empty());
  EXPECT_NE((*types)->overlay(), nullptr);
}

// Events that the binding table already holds fail to bind; the others still bind.
class preDeclared final : public mod::Module {
 public:
  mod::Info Info() const override { return {.ID = "clash", .Version = "1"}; }
  // Recording the three events succeeds here; the clash comes up later, when bindEvents runs as a
  // finaliser.
  core::errs::Status Register(mod::Registry& r) override {
    for (const char* n : {"OnA", "OnB", "OnC"}) r.ScriptEvent({n, {}, {}, "doc"});
    return {};
  }
};

// Puts OnA and OnB into the table first, so that loading fails for those two. OnC, declared last,
// shows that bindEvents went on after both failures.
TEST(ScriptingModule, FailingEventsAreJoinedAndTheRestStillBind) {
  auto types = engine::base::NewTypes();
  ASSERT_TRUE(types);
  auto table = std::make_shared<sc::bind::Registry>();
  ASSERT_TRUE(table->Event("OnA", {}));
  ASSERT_TRUE(table->Event("OnB", {}));
  auto m = mod::Load(*types, table,
                     {std::make_shared<engine::base::Core>(), std::make_shared<scripting::Module>(),
                      std::make_shared<preDeclared>()});
  ASSERT_FALSE(m);
  const std::string text = m.error().Text();
  EXPECT_NE(text.find("script event OnA: "), std::string::npos) << text;
  EXPECT_NE(text.find("script event OnB: "), std::string::npos) << text;
  const auto events = table->Events();
  // Two events from the setup plus OnC: the failed declarations added no entries of their own.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].Name, "OnC");
}

// Attaches and detaches one world by hand, without an engine. Two services that do not belong to
// the module stand before and after the first attachment, to show that neither attaching again nor
// detaching disturbs them.
TEST(ScriptingModule, ServicesOnlyInPlayWorldsReplacedOnReattachAndRemovedExactly) {
  scripting::Module m;
  auto w = engine::NewWorld("w");
  // Play is left unset, so AttachWorld succeeds without publishing anything.
  m.AttachWorld({.World = w.get(), .Editor = true});
  EXPECT_FALSE(w->ServiceAny("script.events"));
  EXPECT_EQ(w->Services(), 0u);

  w->SetService("before", engine::ServiceValue(std::make_shared<int>(1)));
  ASSERT_TRUE(m.AttachWorld({.World = w.get(), .Play = true}));
  w->SetService("after", engine::ServiceValue(std::make_shared<int>(2)));
  const auto hubBefore = w->ServiceAny("signal.hub")->Get();
  // Attached again with no detach in between: the module's services must be replaced, not added a
  // second time.
  ASSERT_TRUE(m.AttachWorld({.World = w.get(), .Play = true}));
  // The module's seven services plus "before" and "after"; a second set would have raised the
  // count.
  EXPECT_EQ(w->Services(), 9u);
  EXPECT_NE(w->ServiceAny("signal.hub")->Get(), hubBefore);  // a fresh hub each attachment
  for (const char* id : scripting::ServiceIDs) EXPECT_TRUE(w->ServiceAny(id)) << id;
  std::vector<std::string> owned;
  w->EachOwner([&](const std::string& id, const engine::ServiceValue&) { owned.push_back(id); });
  EXPECT_EQ(owned, (std::vector<std::string>{"before", "after"}));  // the services are views

  m.DetachWorld({.World = w.get(), .Play = true});
  // 9 - 7 = 2: what is left are the two services that the test set itself.
  EXPECT_EQ(w->Services(), 2u);
  EXPECT_TRUE(w->ServiceAny("before"));
  EXPECT_TRUE(w->ServiceAny("after"));
}

// Checks the systems' place in the frame loop through an engine built by the harness, then
// registers the same engine module twice in a separate registry.
TEST(ScriptingSystems, RegisteredInTheirPhasesAndOrder) {
  PlayWorld w;
  // An ASSERT inside Open returns from Open alone; this wrapper ends the test too, so that a
  // half-built world is not used.
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const auto* reg = w.eng->Registry()->Systems();
  auto scripts = [&](engine::Phase p) {
    std::vector<std::string> ids;
    // Other modules may have systems in the same phase, so only the script ones are kept, in the
    // order in which they run.
    for (const auto& id : reg->Order(p))
      if (id.starts_with("script.")) ids.push_back(id);
    return ids;
  };
  using P = engine::Phase;
  EXPECT_EQ(scripts(P::FrameBegin), (std::vector<std::string>{"script.swap"}));
  EXPECT_EQ(scripts(P::PrePhysics), (std::vector<std::string>{"script.fixed"}));
  EXPECT_EQ(scripts(P::PostPhysics), (std::vector<std::string>{"script.events_fixed"}));
  // The order counts, not just the set: the three update systems come before both coroutine
  // systems.
  EXPECT_EQ(scripts(P::Update), (std::vector<std::string>{"script.update", "script.update_always",
                                                          "script.update_paused", "script.coroutines",
                                                          "script.coroutines_unscaled"}));
  EXPECT_EQ(scripts(P::PostUpdate), (std::vector<std::string>{"script.events"}));

  // Used twice, the engine module fails on its first row.
  engine::Registry twice;
  systems::Module sm;
  ASSERT_TRUE(sm.Register(twice));
  auto again = sm.Register(twice);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().Text().find("duplicate system id"), std::string::npos);
  EXPECT_NE(again.error().Text().find("script.swap"), std::string::npos) << again.error().Text();
}

// Goes through the cases in which RuntimeOf must give null: no world, no service, and a service of
// another type under the right name. Only then is a real runtime published and found.
TEST(ScriptingSystems, RuntimeLookup) {
  auto w = engine::NewWorld("w");
  EXPECT_EQ(systems::RuntimeOf(nullptr), nullptr);
  EXPECT_EQ(systems::RuntimeOf(w.get()), nullptr);
  // The right name with an int behind it: the lookup has to check the type of the service, not
  // just its presence.
  w->SetService("script.runtime", engine::ServiceValue(std::make_shared<int>(3)));
  EXPECT_EQ(systems::RuntimeOf(w.get()), nullptr);
  sc::bind::Registry table;
  rt::Options o;
  o.Bindings = &table;
  auto r = std::make_shared<rt::Runtime>(std::move(o));
  w->SetService("script.runtime", engine::ServiceValue(r));
  EXPECT_EQ(systems::RuntimeOf(w.get()), r.get());
  // Closed by hand, as there is no PlayWorld here whose destructor would do it.
  r->Close();
}

// One script for each pause mode: the default, "always" and "whenPaused". Each counts its updates.
// Normal and Always also start a coroutine, one waiting for a frame and the other for unscaled
// time, so that the test can tell which waits go on during a pause. Always pauses the world itself
// on its second update.
const char* const kModes = R"(package game

import "vorn/time"

script Normal {
	var updates int
	var waited int

	func Ready() {
		start Wait()
	}

	func Update(dt float) {
		updates++
	}

	func Wait() coroutine {
		yield frames(1)
		waited++
	}
}

@pause("always")
script Always {
	var updates int
	var lastDt float
	var real int

	func Ready() {
		start Real()
	}

	func Update(dt float) {
		updates++
		lastDt = dt
		if updates == 2 {
			time.SetPaused(true)
		}
	}

	func Real() coroutine {
		yield waitUnscaled(0.0625)
		real++
	}
}

@pause("whenPaused")
script Paused {
	var updates int

	func Update(dt float) {
		updates++
	}
}
)";

// Runs one frame before the scene is instantiated and four after it. Of those four, two run
// unpaused and two paused, and the counters at the end follow from that split.
TEST(ScriptingSystems, PauseModesDeferredWorkAndScriptsOnlyWithAScene) {
  PlayWorld w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  ASSERT_NO_FATAL_FAILURE(w.Link(kModes));
  const H n = w.Node("N", {"game.Normal", "game.Always", "game.Paused"});
  int deferred = 0;
  // Queued on the runtime before it is published; the first frame has to run it even though no
  // scene has been instantiated.
  w.r->Defer([&] { ++deferred; });

  // Linked, published, not instantiated: deferred work runs, scripts do not.
  w.world->SetService("script.runtime", engine::ServiceValue(w.r));
  w.Frame();
  EXPECT_EQ(deferred, 1);
  // The node and its attachments exist already, but there are no script instances until Start
  // calls Instantiate.
  EXPECT_FALSE(w.r->InstanceOf(n, "game.Normal"));

  ASSERT_NO_FATAL_FAILURE(w.Start());
  w.Frame();  // Always pauses the world at the end of its second Update
  w.Frame();
  // Checked after the second frame with scripts, in which Always counted to 2 and called
  // SetPaused.
  EXPECT_TRUE(w.world->Time->Paused());
  w.Frame();
  w.Frame();
  // Normal ran in the two unpaused frames. It still got its second update in the frame that set
  // the pause, as script.update comes before script.update_always.
  EXPECT_EQ(w.Field(n, "game.Normal", "updates")->Int(), 2);
  EXPECT_EQ(w.Field(n, "game.Normal", "waited")->Int(), 1);
  // Always ran in all four frames: 2 unpaused + 2 paused.
  EXPECT_EQ(w.Field(n, "game.Always", "updates")->Int(), 4);
  // Paused ran in the last two frames only. It did not run in the frame that set the pause,
  // although its system comes after the one that runs Always.
  EXPECT_EQ(w.Field(n, "game.Paused", "updates")->Int(), 2);
  // While paused, the always script got the real frame time and real-time waits went on.
  EXPECT_FLOAT_EQ(w.Field(n, "game.Always", "lastDt")->Float(), 1.0f / 32);
  // The wait of 0.0625 s is two frames of 1/32 s. The coroutine has no loop, so the count stays at
  // 1 however many frames follow.
  EXPECT_EQ(w.Field(n, "game.Always", "real")->Int(), 1);
}

}  // namespace vorn::scripttest::module

namespace vorn::scripttest::module {

// Reads the documentation through the manifest, as an application would, and compiles its sample
// scripts against the harness's frozen binding table. A change to the script libraries that breaks
// a sample therefore fails here.
TEST(ScriptingModule, DocumentationIsRegisteredAndItsSamplesCompile) {
  PlayWorld w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const auto& docs = w.manifest->Docs();
  auto it = std::find_if(docs.begin(), docs.end(), [](const mod::DocSource& d) { return d.Owner == "script"; });
  ASSERT_NE(it, docs.end());
  EXPECT_EQ(it->Dir, "modules/scripting/res/docs");
  // Six pages, each in two languages, so a page added in one language alone is caught once it is
  // listed here.
  for (const char* page : {"language", "builtins", "stdlib", "api", "script-example", "tags-example"})
    for (const char* suffix : {".md", ".ru.md"}) {
      auto text = it->FS->ReadFile(std::string(page) + suffix);
      ASSERT_TRUE(text) << page << suffix;
      // Each page has to open with the "---" line that starts a front matter block.
      EXPECT_EQ(std::string(text->begin(), text->begin() + 4), "---\n") << page << suffix;
    }
  for (const char* sample : {"ScriptGuideOriginal", "TagsGuideOriginal", "try/Script", "try/Tags"}) {
    SCOPED_TRACE(sample);
    auto src = it->FS->ReadFile(std::string(sample) + ".vns");
    ASSERT_TRUE(src);
    const std::string text(src->begin(), src->end());
    // CompileSource takes the package name apart from the text, so it is chosen here by how the
    // source begins. A diagnostic fails the test on its own; the check on the result catches a
    // compile that gave no module.
    EXPECT_TRUE(w.Compile(text.starts_with("package guide") ? "guide" : "trydemo", text));
    // Every sample script needs a scene file with the same base name beside it.
    EXPECT_TRUE(it->FS->ReadFile(std::string(sample) + ".vnscene"));
  }
}

}  // namespace vorn::scripttest::module

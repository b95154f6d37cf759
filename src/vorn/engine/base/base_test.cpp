/*
 * Checks the engine's built-in module on two levels: direct calls to its tag and settings
 * validators, and the same rules reached through the module manifest. The coreRig fixture builds
 * the type tables first and loads the module into them, so later tests can read project sections,
 * validate a scene or build an engine from one manifest. The last tests cover the built-in type
 * registration and the frame runner's systems with their recorder adapter. Expected texts are
 * compared in full almost throughout, so rewording a message in the module breaks tests here.
 */
#include "vorn/engine/base/base.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/module/validate.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/tags.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace base = vorn::engine::base;
namespace engine = vorn::engine;
namespace mod = vorn::engine::module;
namespace errs = vorn::core::errs;
namespace vntext = vorn::format::vntext;

namespace {

// Flattens each diagnostic to "code message", so one comparison pins the code, the wording and the
// list order. The context is left empty, which means the tag rules have to work without one.
std::vector<std::string> check(std::vector<std::string> tags) {
  std::vector<std::string> out;
  for (const auto& d : base::validateTags({}, vorn::scene::Tags{std::move(tags)}))
    out.push_back(d.Code + " " + d.Message);
  return out;
}

TEST(CoreTags, Validation) {
  // The common tail of the TAG001 messages; each expectation puts the quoted tag in front of it.
  const std::string malformed = " is malformed and ignored; use letters, digits and _ joined by dots";
  EXPECT_TRUE(check({"Enemy", "Enemy.Flying", "Pickup_2"}).empty());
  EXPECT_EQ(check({"Enemy", "Enemy"}), std::vector<std::string>{"TAG002 tag \"Enemy\" is listed twice"});
  // Tags are case sensitive: "enemy" and "Enemy" are two different tags, not a repeat.
  EXPECT_TRUE(check({"enemy", "Enemy"}).empty());
  // Each of these has either an empty segment or a character outside the set. "a..b", for one,
  // splits at its dots into "a", "" and "b", and the middle segment is empty.
  EXPECT_EQ(check({"", ".a", "a.", "a..b", "a-b", "a b"}),
            (std::vector<std::string>{"TAG001 tag \"\"" + malformed, "TAG001 tag \".a\"" + malformed,
                                      "TAG001 tag \"a.\"" + malformed, "TAG001 tag \"a..b\"" + malformed,
                                      "TAG001 tag \"a-b\"" + malformed, "TAG001 tag \"a b\"" + malformed}));
  // A repeated malformed tag gives TAG001 for each occurrence and no TAG002, since the duplicate
  // rule looks at well-formed tags only.
  EXPECT_EQ(check({"a-b", "a-b"}), (std::vector<std::string>{"TAG001 tag \"a-b\"" + malformed,
                                                             "TAG001 tag \"a-b\"" + malformed}));
  // Letters here means ASCII letters. The message still shows the tag's UTF-8 text as it is,
  // without escapes.
  EXPECT_EQ(check({"Враг"}), std::vector<std::string>{"TAG001 tag \"Враг\"" + malformed});
  // Control characters are escaped in the message, so the tab comes out as a backslash and t, and
  // byte 1 as a backslash and x01.
  EXPECT_EQ(check({"a\tb\x01"}), std::vector<std::string>{"TAG001 tag \"a\\tb\\x01\"" + malformed});
  // Looks at the raw diagnostic, because check drops the severity and the owner.
  auto d = base::validateTags({}, vorn::scene::Tags{{"x", "x"}});
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Severity, vorn::engine::problems::Warning);
  EXPECT_EQ(d[0].Owner, "");  // the module layer fills it in
}

// Pins the limits and the order of the range checks, then the rule that zero clock values leave a
// configuration as it was.
TEST(CoreSettings, RangeChecksAndApply) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Starts from the defaults and overrides the four numbers, so CrashScene keeps its default in
  // every case.
  auto s = [](double hz, double delta, int32_t steps, double spike) {
    base::Settings v = base::DefaultSettings();
    v.FixedHz = hz;
    v.MaxFrameDelta = delta;
    v.MaxFixedSteps = steps;
    v.SpikeMs = spike;
    return v;
  };
  // The first row sits on the upper limits 1000, 1 and 64 and passes, so they are inclusive. The
  // NaN row matters because both v < 0 and v > 1000 are false for NaN: a check written that way
  // would let it through. The last row breaks all four limits and expects fixedHz alone, which
  // fixes the order of the checks.
  struct Case {
    base::Settings v;
    const char* want;  // "" when valid
  } cases[] = {
      {s(1000, 1, 64, 0), ""},
      {s(1000.5, 0, 0, 0), "engine: fixedHz must be between 0 and 1000"},
      {s(nan, 0, 0, 0), "engine: fixedHz must be between 0 and 1000"},
      {s(0, 1.01, 0, 0), "engine: maxFrameDelta must be between 0 and 1 second"},
      {s(0, 0, 65, 0), "engine: maxFixedSteps must be between 0 and 64"},
      {s(0, 0, -1, 0), "engine: maxFixedSteps must be between 0 and 64"},
      {s(0, 0, 0, -0.001), "engine: spikeMs must not be negative"},
      {s(2000, 5, 99, -1), "engine: fixedHz must be between 0 and 1000"},  // only the first
  };
  for (const auto& c : cases) {
    auto r = base::validate(c.v);
    if (*c.want == 0) {
      EXPECT_TRUE(r) << r.error().Text();
    } else {
      ASSERT_FALSE(r) << c.want;
      // Text() puts the error code and a colon in front of the message, hence the prefix added
      // here.
      EXPECT_EQ(r.error().Text(), std::string("project.bad_file: ") + c.want);
    }
  }
  EXPECT_TRUE(base::DefaultSettings().CrashScene);

  // Starts with non-zero values, so a zero copied over by Apply would show.
  engine::Config cfg{.FixedHz = 60, .MaxFrameDelta = 0.1, .MaxFixedSteps = 4};
  base::DefaultSettings().Apply(cfg);
  EXPECT_EQ(cfg.FixedHz, 60);
  EXPECT_EQ(cfg.MaxFrameDelta, 0.1);
  EXPECT_EQ(cfg.MaxFixedSteps, 4);
  // Only the rate is positive here: 60 becomes 30, while the zero delta must not replace 0.1.
  s(30, 0, 0, 0).Apply(cfg);
  EXPECT_EQ(cfg.FixedHz, 30);
  EXPECT_EQ(cfg.MaxFrameDelta, 0.1);
}

// The core module through the module registry, as the hosts use it.
struct coreRig {
  // The tables handed to Load. Tests look up the module's types in them and create scenes from
  // them, so they must be the same tables the manifest was loaded with.
  std::shared_ptr<vorn::scene::Types> types;
  std::shared_ptr<mod::Manifest> manifest;
  coreRig() {
    auto t = base::NewTypes();
    EXPECT_TRUE(t);
    types = *t;
    auto m = mod::Load(types, nullptr, {std::make_shared<base::Core>()});
    EXPECT_TRUE(m) << m.error().Text();
    manifest = *m;
  }
  // Parses a project text and lets the manifest fetch blocks by their head. The lookup borrows the
  // local document, so it may be used only during this LoadSections call.
  errs::Result<std::shared_ptr<mod::Sections>> load(const char* project) {
    auto doc = vntext::Parse(project, "project.vorn");
    EXPECT_TRUE(doc);
    const std::vector<std::string> reserved{"window", "defaults"};
    return manifest->LoadSections([&](std::string_view head) { return doc->Block(head); }, reserved);
  }
};

// Follows the module's declarations to where they end up: the manifest's templates, the built
// engine's system order and the schema.
TEST(CoreModule, Registration) {
  coreRig r;
  base::Core core;
  EXPECT_TRUE(core.Info().Builtin);
  EXPECT_EQ(core.Info().ID, "engine");
  EXPECT_EQ(core.Info().DisplayName, "Core");

  // Templates are checked by index, so the order in which the module registers them counts too.
  ASSERT_EQ(r.manifest->Templates.size(), 2u);
  EXPECT_EQ(r.manifest->Templates[0].ID, "engine.empty");
  EXPECT_EQ(r.manifest->Templates[0].Node, "Node");
  EXPECT_EQ(r.manifest->Templates[1].ID, "engine.empty3d");
  EXPECT_EQ(r.manifest->Templates[1].Space, vorn::schema::SpaceKind::ThreeD);
  EXPECT_TRUE(r.manifest->Templates[0].Builtin);

  // Headless with one worker, so the build needs no window.
  engine::Builder b({.Headless = true, .Workers = 1});
  b.WithLogger(vorn::core::log::Nop()).Use(r.manifest->Engine());
  auto e = b.Build();
  ASSERT_TRUE(e) << e.error().Text();
  // Both anchors land in PrePhysics, intents before motion. Other systems order themselves against
  // these ids, so renaming one affects more than this module.
  EXPECT_EQ((*e)->Registry()->Systems()->Order(engine::Phase::PrePhysics),
            (std::vector<std::string>{"engine.intents", "engine.motion"}));
  EXPECT_EQ((*e)->Registry()->Systems()->ScopeOf("engine.motion"), engine::SystemScope(1));

  auto tags = r.types->Schema()->ByName("engine.Tags");
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->Owner, "engine");
  EXPECT_EQ(tags->Category, "Engine");
  EXPECT_EQ(tags->Icon, "comp.tags");
  EXPECT_NE(r.types->Schema()->ByName("engine.Settings"), nullptr);

  // The same id from a module that is not built in is refused by the module registry.
  auto fake = mod::testing::fake("engine");
  auto refused = mod::Load(mod::testing::newTypes(), nullptr, {fake});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Msg(), "module id engine is reserved for the engine");
}

// The tag check again, this time reached through the manifest's hooks on a real scene instead of
// by a direct call.
TEST(CoreModule, TagsAreCheckedInScenes) {
  coreRig r;
  auto scene = vorn::scene::New(r.types);
  auto node = scene->Create(scene->Root(), "Hero");
  scene->Flush();
  auto* t = vorn::scene::Add<vorn::scene::Tags>(*scene, node);
  ASSERT_NE(t, nullptr);
  // "Enemy" is well formed and "bad tag" has a space, so exactly one diagnostic is expected.
  t->List = {"Enemy", "bad tag"};
  scene->Flush();
  auto diags = mod::ValidateScene(r.manifest->Hooks(), *scene, {});
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].Code, "TAG001");
  // A direct validateTags call leaves Owner empty; on this path it holds the module's id, and the
  // subject names the component type.
  EXPECT_EQ(diags[0].Owner, "engine");
  EXPECT_EQ(diags[0].Subject.Field, "engine.Tags");
}

// Covers the four forms of the section: absent, partly filled, out of range and with an unknown
// key.
TEST(CoreModule, EngineSection) {
  coreRig r;
  // A project without an engine block still yields a section value, made of the defaults:
  // CrashScene is true and the clock values are zero.
  auto none = r.load("project version=1 {\n}");
  ASSERT_TRUE(none) << none.error().Text();
  auto v = mod::SectionAs<base::Settings>(*(*none)->Get("engine"));
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->CrashScene);
  EXPECT_EQ(v->FixedHz, 0);

  // Keys left out of a present block keep their defaults, so maxFixedSteps stays 0 although the
  // block exists.
  auto some = r.load("project version=1 {\n  engine {\n    fixedHz=30\n    crashScene=false\n  }\n}");
  ASSERT_TRUE(some) << some.error().Text();
  v = mod::SectionAs<base::Settings>(*(*some)->Get("engine"));
  EXPECT_EQ(v->FixedHz, 30);
  EXPECT_FALSE(v->CrashScene);
  EXPECT_EQ(v->MaxFixedSteps, 0);

  auto bad = r.load("project version=1 {\n  engine {\n    maxFixedSteps=65\n  }\n}");
  ASSERT_FALSE(bad);
  // Searches for the message instead of comparing the whole text, so the loader may add its own
  // words around it.
  EXPECT_NE(bad.error().Text().find("engine: maxFixedSteps must be between 0 and 64"), std::string::npos)
      << bad.error().Text();
  // An unknown key fails the load rather than being ignored, so a misspelt setting cannot pass
  // unnoticed.
  auto unknown = r.load("project version=1 {\n  engine {\n    speed=2\n  }\n}");
  EXPECT_FALSE(unknown);
}

TEST(CoreTypes, NewTypesHasTheEngineEnumerations) {
  auto t = base::NewTypes();
  ASSERT_TRUE(t);
  // Enumerations are looked up by their C++ type, the other built-in types by name.
  EXPECT_NE((*t)->Schema()->EnumOf(vorn::schema::NativeOf<vorn::scene::frame::BlendMode>()), nullptr);
  EXPECT_NE((*t)->Schema()->EnumOf(vorn::schema::NativeOf<vorn::gpu::FilterMode>()), nullptr);
  EXPECT_NE((*t)->Schema()->ByName("engine.Unknown"), nullptr);
  EXPECT_NE((*t)->Schema()->ByName("engine.PrefabInstance"), nullptr);
  EXPECT_FALSE(base::RegisterTypes(**t));  // twice: the schema refuses
}

// Registers the runner's systems without the module and checks their place in each phase.
TEST(FrameRunnerSystems, RegisteredAroundTheAppSystems) {
  engine::Builder b({.Headless = true, .Workers = 1});
  b.WithLogger(vorn::core::log::Nop());
  ASSERT_TRUE(base::RegisterFrameRunner(*b.Registry()));
  auto e = b.Build();
  ASSERT_TRUE(e) << e.error().Text();
  auto* sr = (*e)->Registry()->Systems();
  EXPECT_EQ(sr->Order(engine::Phase::RenderPrepare), std::vector<std::string>{"engine.transform"});
  // The test never registers "app.render" itself; it is already in the builder's registry, and the
  // views must be submitted before it runs.
  EXPECT_EQ(sr->Order(engine::Phase::Render), (std::vector<std::string>{"engine.views_submit", "app.render"}));
  EXPECT_EQ(sr->Order(engine::Phase::RenderUI), (std::vector<std::string>{"engine.present", "engine.overlays"}));
  // Without a runner in any world the systems do nothing.
  EXPECT_TRUE((*e)->Step(nullptr));

  // The adapter turns the runner's kind strings into the recorder's enumeration, and the snapshot
  // returns the records in the order they were written.
  vorn::engine::recorder::Recorder rec(4);
  base::FrameRecorder fr(&rec);
  fr.Record("spawn", {1, 2}, "Hero");
  fr.Record("despawn", {1, 2}, "Hero");
  std::vector<vorn::engine::recorder::Record> got;
  rec.Snapshot(got);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Kind, vorn::engine::recorder::Kind::Spawn);
  EXPECT_EQ(got[1].Kind, vorn::engine::recorder::Kind::Despawn);
  EXPECT_EQ(got[1].Name, "Hero");
  base::FrameRecorder none(nullptr);
  none.Record("spawn", {}, "x");  // no recorder: nothing happens
}

}  // namespace

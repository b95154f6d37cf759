// Truncated and mutated scene and prefab documents go through every reader: none
// may crash, hang or leak into an unbounded structure, and every scene that loads must
// save to a document that loads again and then saves to the same bytes.
#include <gtest/gtest.h>

#include "vorn/core/strs/mutate_test.hpp"
#include "vorn/scene/sceneio/fixture_test.hpp"

namespace stage {
namespace fuzz_cases {

const std::string kPrefab =
    "prefab version=1 {\n"
    "  node \"" + Hex('a') + "\" name=\"Door\" {\n"
    "    transform { position=[1, 2] rotation=0.5 scale=[1, 1] }\n"
    "    component \"stage.Sprite\" { label=\"door\" target=node(\"" + Hex('b') + "\") tint=#ff8000ff blends=[Add] }\n"
    "    node \"" + Hex('b') + "\" name=\"Hinge\" {\n"
    "      component \"engine.Script\" { script \"stage.Mover\" { speed=2 follow=node(\"" + Hex('a') + "\") } }\n"
    "    }\n"
    "    node \"" + Hex('c') + "\" name=\"Knob\" prefab=asset(\"" + Hex('8') + "\") {\n"
    "      override \"" + Hex('d') + "\" prop=\"node.name\" value=\"Inner\" {}\n"
    "    }\n"
    "  }\n"
    "}\n";

const std::string kKnob = "prefab version=1 {\n  node \"" + Hex('d') + "\" name=\"Knob\" {\n"
                          "    component \"stage.Health\" { max=3 }\n  }\n}\n";

const std::string kScene =
    "scene version=1 space=\"3d\" {\n"
    "  node \"" + Hex('1') + "\" name=\"World\" layers=3 {\n"
    "    transform { position=[0, 1] }\n"
    "    component \"stage.Sprite\" { order=2 fade={ ease=linear keys=[[0, 1], [2, 3, 0, 0, step, free]] } "
    "pivot={ x=1 } links=[node(\"" + Hex('2') + "\")] }\n"
    "    component \"mod.Unknown\" version=3 { q=[1, 2] sub { r=1 } }\n"
    "    node \"" + Hex('2') + "\" prefab=asset(\"" + Hex('9') + "\") {\n"
    "      id \"" + Hex('b') + "\" node=node(\"" + Hex('3') + "\") {}\n"
    "      override \"" + Hex('a') + "\" prop=\"stage.Sprite.label\" value=\"front\" {}\n"
    "      override \"" + Hex('e') + "\" prop=\"node.name\" value=\"lost\" orphan=true {}\n"
    "      addComponent \"" + Hex('b') + "\" { component \"stage.Health\" { max=9 } }\n"
    "      addNode \"" + Hex('a') + "\" { node \"" + Hex('4') + "\" name=\"Added\" { } }\n"
    "      order \"" + Hex('a') + "\" children=[\"" + Hex('4') + "\"] {}\n"
    "      remove \"" + Hex('c') + "/" + Hex('d') + "\" {}\n"
    "    }\n"
    "    node \"" + Hex('5') + "\" prefab=asset(\"" + Hex('7') + "\") { }\n"
    "  }\n"
    "  node \"" + Hex('6') + "\" name=\"Box\" space=\"3d\" {\n"
    "    transform3d { position=[1, 2, 3] rotation=[0, 0, 0, 1] }\n"
    "    component \"stage.Mesh\" { size=[1, 1, 1] }\n"
    "  }\n"
    "}\n";

// A mutation of the text, or the text cut short.
std::string mutate(const std::string& src, vorn::core::strs::testing::Rng& rng) {
  if (rng.below(4) == 0) return src.substr(0, rng.below(src.size()));
  return vorn::core::strs::testing::Mutate(src, rng, "{}[]()\"=, \n#.-0123456789abcdef/");
}

// Loads, saves, loads the saved text and saves again: the second text equals the first
// when stable is set. (A prefab whose node labels are no ids gets new random keys on
// every read, so instances of it cannot be stable.)
void roundTrip(const std::string& text, Assets& assets, sceneio::LoadOptions opts, bool stable = true) {
  sceneio::Library lib(Shared().reg.get(), &assets);
  auto r = sceneio::Load(text, "fuzz", Shared().types, &assets, opts, &lib);
  if (r.Err) return;
  const std::string once = sceneio::SaveWith(*r.Scene, &lib);
  sceneio::Library lib2(Shared().reg.get(), &assets);
  auto again = sceneio::Load(once, "again", Shared().types, &assets, {.KeepIDs = true}, &lib2);
  ASSERT_FALSE(again.Err) << again.Err.Text() << "\n--- input\n" << text << "\n--- saved\n" << once;
  const std::string twice = sceneio::SaveWith(*again.Scene, &lib2);
  if (stable) {
    ASSERT_EQ(twice, once) << "--- input\n" << text;
  }
}

TEST(Fuzz, MutatedScenesLoadOrFailCleanly) {
  Assets assets;
  assets.Put(Asset('9'), kPrefab);
  assets.Put(Asset('8'), kKnob);
  roundTrip(kScene, assets, {.KeepIDs = true});
  vorn::core::strs::testing::Rng rng{1};
  for (int i = 0; i < 1500; i++) {
    const std::string text = mutate(kScene, rng);
    roundTrip(text, assets, {.KeepIDs = true});
    if (::testing::Test::HasFatalFailure()) return;
    (void)sceneio::Load(text, "fuzz", Shared().types, &assets, {.Strict = true, .KeepIDs = true}, nullptr);
  }
}

TEST(Fuzz, MutatedPrefabsBehindAFixedScene) {
  vorn::core::strs::testing::Rng rng{2};
  for (int i = 0; i < 1500; i++) {
    Assets assets;
    assets.Put(Asset('9'), mutate(kPrefab, rng));
    assets.Put(Asset('8'), mutate(kKnob, rng));
    (void)sceneio::ParsePrefab(mutate(kPrefab, rng), "p", *Shared().reg);
    roundTrip(kScene, assets, {.KeepIDs = true}, false);
    if (::testing::Test::HasFatalFailure()) return;
    sceneio::Library lib(Shared().reg.get(), &assets);
    (void)lib.Template(Asset('9'));
  }
}

}  // namespace fuzz_cases
}  // namespace stage

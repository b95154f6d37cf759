#include "vorn/app/docstool/demorunner_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "vorn/app/docstool/docstool.hpp"

namespace docs = vorn::engine::docs;
namespace dc = vorn::engine::docs::democheck;
namespace dt = vorn::app::docstool;
namespace pg = vorn::app::playground;

namespace {

struct DemoRunnerFixture : ::testing::Test {
  static void SetUpTestSuite() {
    auto compiled = dt::ExportRegistry(nullptr, {});
    ASSERT_TRUE(compiled) << compiled.error().Text();
    reg = std::move(*compiled);
    auto p = pg::New();
    ASSERT_TRUE(p) << p.error().Text();
    play = std::move(*p);
    play->SetGame({.Headless = true, .FrameTime = 1.0 / 60});
  }
  static void TearDownTestSuite() {
    if (play && play->GetGame() != nullptr) {
      play->Stop();
      play->GetGame()->Close();
    }
    play.reset();
    reg.reset();
  }
  // The shipped Health contract with one action: Max set to a value and the script's
  // death count expected after 180 frames, from a baseline three seconds in (one death).
  static dc::Contract health(std::string value, std::string died) {
    const auto* e = reg->Find("gameplay.Health");
    EXPECT_TRUE(e != nullptr && e->Demo);
    dc::Contract c = *e->Demo;
    c.WarmupFrames = 180;
    c.Actions = {dc::Action{.ID = "max",
                            .Field = "gameplay.Health.Max",
                            .Value = std::move(value),
                            .Toggle = {},
                            .Expected = {{.Observable = "died", .Equals = std::move(died), .Changes = true, .Tolerance = 0}},
                            .Keys = {},
                            .Frames = 180,
                            .Inputs = {},
                            .Visual = {}}};
    c.Environments = {{"native", {.Mode = "runtime", .Reason = {}}}, {"chromium", {.Mode = "runtime", .Reason = {}}}};
    return c;
  }
  static dc::Result only(const dc::Contract& c) {
    std::vector<dc::Component> comps;
    for (auto& d : docs::ComponentDemos(*reg))
      if (d.ID == c.ComponentID) comps.push_back({d.ID, d.DocumentID, d.Scene, d.Identity, d.Fields});
    dt::demotest::PlaygroundRunner runner(*play, *reg);
    auto report = dc::Check(comps, {c}, &runner);
    EXPECT_EQ(report.Results.size(), 1u);
    return report.Results.empty() ? dc::Result{} : report.Results[0];
  }
  static inline std::shared_ptr<docs::Registry> reg;
  static inline std::unique_ptr<pg::Playground> play;
};

// The probe sets the field on the live scene, plays the frames and reads the script's
// exported variable; a wrong expectation and a missing observable are reported with the
// checker's texts, and the web environment is refused by this runner.
TEST_F(DemoRunnerFixture, ProbesAFieldEditThroughThePlayground) {
  struct Case {
    const char* name;
    dc::Contract contract;
    std::vector<std::string> errors;
  };
  auto missing = health("20", "0");
  missing.Actions[0].Expected[0].Observable = "nothing";
  const Case cases[] = {
      {"more hit points keep the dummy alive", health("20", "0"),
       {"chromium: this runner has only the native environment"}},
      {"a wrong expectation", health("20", "1"),
       {"chromium: this runner has only the native environment",
        "native: action max: unexpected observable died: got 0, want 1 (tolerance 0)"}},
      {"an observable no script exports", missing,
       {"chromium: this runner has only the native environment",
        "native: action max: unexpected observable nothing: got null, want 0 (tolerance 0)"}},
  };
  for (const auto& c : cases) {
    const auto r = only(c.contract);
    EXPECT_EQ(r.Errors, c.errors) << c.name;
    EXPECT_EQ(r.Environments, c.errors.size() == 1 ? std::vector<std::string>{"native"} : std::vector<std::string>{})
        << c.name;
  }
}

// A script toggle replays the scene with the script switched off: nobody bleeds.
TEST_F(DemoRunnerFixture, ProbesAScriptToggle) {
  auto c = health("5", "0");
  c.EditableFields.clear();
  c.Actions[0].Field.clear();
  c.Actions[0].Value.reset();
  c.Actions[0].Toggle = dc::ScriptToggle{.Script = "game.trydemo.Drain", .Enabled = false};
  c.Environments.erase("chromium");
  c.Environments["firefox"] = {.Mode = "runtime", .Reason = {}};
  dt::demotest::PlaygroundRunner runner(*play, *reg);
  auto in = runner.Open(c, "native");
  ASSERT_TRUE(in) << in.error().Text();
  auto before = (*in)->Observe();
  ASSERT_TRUE(before) << before.error().Text();
  EXPECT_EQ(before->Observables.at("died"), "1");
  EXPECT_TRUE(before->RuntimeExecuting);
  EXPECT_NE(std::find(before->Components.begin(), before->Components.end(), "gameplay.Health"), before->Components.end());
  EXPECT_EQ(before->Identity, docs::TryIdentity(*reg->Find("gameplay.Health")));
  ASSERT_TRUE((*in)->Action(c.Actions[0]));
  auto after = (*in)->Observe();
  ASSERT_TRUE(after);
  // The script is off: its instance does not exist and no value is read.
  EXPECT_FALSE(after->Observables.contains("died"));
  ASSERT_TRUE((*in)->Reset(c.Reset));
  auto reset = (*in)->Observe();
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->Observables.at("died"), "1");
  EXPECT_TRUE((*in)->Close());
}

// Every shipped contract naming the native environment is verified there, but for the
// ones listed: the camera contracts ask for game-view frames, which this headless runner
// does not capture, and the pickup's coin count is no try script's variable yet. Those still load
// their own payload (identity, component, dependencies, a running runtime). Web
// environments fail with this runner's refusal.
TEST_F(DemoRunnerFixture, EveryShippedNativeContractIsVerifiedNatively) {
  const std::set<std::string> notYet = {"camera.CameraBrain2D", "camera.CameraFollow2D",  "camera.CameraShake2D",
                                        "camera.CameraZone2D",  "camera.VirtualCamera2D", "gameplay.Pickup2D"};
  dt::demotest::PlaygroundRunner runner(*play, *reg);
  const auto report = docs::CheckComponentDemos(*reg, &runner);
  std::set<std::string> verified;
  int64_t probed = 0;
  for (const auto& r : report.Results) {
    if (r.DemoID.empty()) continue;
    const auto* e = reg->Find(r.ComponentID);
    ASSERT_TRUE(e != nullptr && e->Demo);
    if (!e->Demo->Environments.contains("native")) continue;
    ++probed;
    std::vector<std::string> native;
    for (const auto& err : r.Errors) {
      if (err.starts_with("native: ")) native.push_back(err);
      else EXPECT_TRUE(err.ends_with(": this runner has only the native environment")) << r.ComponentID << ": " << err;
    }
    if (native.empty()) verified.insert(r.ComponentID);
    EXPECT_EQ(std::find(r.Environments.begin(), r.Environments.end(), "native") != r.Environments.end(), native.empty())
        << r.ComponentID;
    if (!notYet.contains(r.ComponentID)) {
      EXPECT_TRUE(native.empty()) << r.ComponentID << ": " << native.front();
      continue;
    }
    EXPECT_FALSE(native.empty()) << r.ComponentID << " passes now: take it off the list";
    for (const auto& err : native)
      for (const char* load : {"stale Try payload", "does not contain the demonstrated component",
                               "unresolved dependency", "did not execute", "does not load"})
        EXPECT_EQ(err.find(load), std::string::npos) << r.ComponentID << ": " << err;
  }
  EXPECT_GE(probed, 27);
  EXPECT_GE(verified.size(), 21u);
}

}  // namespace

#include "vorn/app/docstool/demorunner_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "vorn/app/docstool/docstool.hpp"
#include "vorn/app/export/icon/icon.hpp"
#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"

namespace docs = vorn::engine::docs;
namespace dc = vorn::engine::docs::democheck;
namespace dt = vorn::app::docstool;
namespace pg = vorn::app::playground;
using vorn::gpu::gl33::testing::GLContext;

namespace {

struct DemoRunnerFixture : ::testing::Test {
  static void SetUpTestSuite() {
    auto compiled = dt::ExportRegistry(nullptr, {});
    ASSERT_TRUE(compiled) << compiled.error().Text();
    reg = std::move(*compiled);
    auto p = pg::New();
    ASSERT_TRUE(p) << p.error().Text();
    play = std::move(*p);
    pg::GameConfig cfg{.Headless = true, .FrameTime = 1.0 / 60, .Device = {}};
    // With an OpenGL context the game draws and the probe captures its game view.
    drawing = GLContext::Get() != nullptr;
    if (drawing)
      cfg.Device = []() -> vorn::core::errs::Result<std::unique_ptr<vorn::gpu::Device>> {
        auto d = vorn::gpu::gl33::Device::New(GLContext::Proc, false, nullptr);
        if (!d) return std::unexpected(d.error());
        return std::unique_ptr<vorn::gpu::Device>(std::move(*d));
      };
    play->SetGame(std::move(cfg));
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
  static inline bool drawing = false;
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

// Key actions reach the game as a device's events would: a key reads as down through
// the action's frames (the warm-up's count, or 4, standing in when it names none), the
// input steps change what is held (a key held across two steps is pressed once), every
// key is up once the action is over, and an unknown key name is refused.
TEST_F(DemoRunnerFixture, KeyActionsHoldTheirKeysThroughTheirFrames) {
  docs::Entry e;
  e.ID = "test.Keys";
  e.Try = "scene version=1 {\n  node \"7e570000000000000000000000000001\" name=\"Pad\" enabled=true layers=1 {\n"
          "    component \"engine.Script\" version=1 {\n      script \"game.trydemo.Keys\" enabled=true {}\n    }\n"
          "  }\n}\n";
  e.TrySelect = e.ID;
  e.TryScript = "package trydemo\n\nimport \"vorn/input\"\n\nscript Keys {\n\t@export\n\tvar right int\n\t@export\n"
                "\tvar jumps int\n\t@export\n\tvar held bool\n\n\tfunc Update(dt float) {\n"
                "\t\tif input.Down(input.KeyRight) {\n\t\t\tright++\n\t\t}\n"
                "\t\tif input.KeyPressed(input.KeySpace) {\n\t\t\tjumps++\n\t\t}\n"
                "\t\theld = input.Down(input.KeyRight) || input.Down(input.KeySpace)\n\t}\n}\n";
  auto keys = [](std::vector<std::string> k, int64_t frames, std::vector<dc::InputStep> steps = {}) {
    return dc::Action{.ID = "keys", .Field = {}, .Value = {}, .Toggle = {},
                      .Expected = {{.Observable = "right", .Equals = "0", .Changes = true, .Tolerance = 0},
                                   {.Observable = "jumps", .Equals = "0", .Changes = false, .Tolerance = 0},
                                   {.Observable = "held", .Equals = "false", .Changes = false, .Tolerance = 0}},
                      .Keys = std::move(k), .Frames = frames, .Inputs = std::move(steps), .Visual = {}};
  };
  struct Case {
    const char* name;
    int64_t warmup;
    dc::Action action;
    const char *right, *jumps;
  };
  const Case cases[] = {
      {"held through the action's frames", 0, keys({"Right"}, 5), "5", "0"},
      {"no frames: four stand in", 0, keys({"Right"}, 0), "4", "0"},
      {"no frames: the warm-up's count stands in", 3, keys({"Right"}, 0), "3", "0"},
      {"steps", 0, keys({}, 0, {{{"Right"}, 3}, {{"Right", "Space"}, 2}, {{"Space"}, 2}}), "5", "1"},
      {"a key let go between steps is pressed again", 0, keys({"Space"}, 1, {{{}, 1}, {{"Space"}, 1}}), "0", "2"},
  };
  for (const auto& c : cases) {
    dc::Contract k;
    k.DocumentID = e.ID;
    k.WarmupFrames = c.warmup;
    k.Actions = {c.action};
    dt::demotest::PlaygroundRunner runner(*play, e);
    auto in = runner.Open(k, "native");
    ASSERT_TRUE(in) << in.error().Text();
    ASSERT_TRUE((*in)->Action(c.action)) << c.name;
    auto o = (*in)->Observe();
    ASSERT_TRUE(o) << o.error().Text();
    EXPECT_EQ(o->Observables.at("right"), c.right) << c.name;
    EXPECT_EQ(o->Observables.at("jumps"), c.jumps) << c.name;
    EXPECT_EQ(o->Observables.at("held"), "false") << c.name << ": every key is up after the action";
    ASSERT_TRUE((*in)->Reset("scene"));
    o = (*in)->Observe();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->Observables.at("right"), "0") << c.name << ": no key is held into the replay";
    auto bad = (*in)->Action(keys({"Right", "NoSuchKey"}, 2));
    ASSERT_FALSE(bad) << c.name;
    EXPECT_EQ(bad.error().Text(), "unknown key NoSuchKey");
    EXPECT_TRUE((*in)->Close());
  }
}

// With a drawing game each observation carries one frame of the game view: nothing drawn
// before the first frame of a play (also after a replay that drew), the scene once frames
// ran, and a field that changes the view changes the frame.
TEST_F(DemoRunnerFixture, CapturesTheGameViewOfEachPlay) {
  if (!drawing) GTEST_SKIP() << GLContext::Reason();
  dc::Contract c = *reg->Find("camera.VirtualCamera2D")->Demo;
  c.WarmupFrames = 0;
  dt::demotest::PlaygroundRunner runner(*play, *reg);
  auto in = runner.Open(c, "native");
  ASSERT_TRUE(in) << in.error().Text();
  auto drawn = [](const dc::Observation& o) {
    EXPECT_EQ(o.Frames.size(), 1u);
    int64_t n = 0;
    for (size_t i = 0; !o.Frames.empty() && i + 3 < o.Frames[0].Pixels.size(); i += 4)
      n += o.Frames[0].Pixels[i] != 0 || o.Frames[0].Pixels[i + 1] != 0 || o.Frames[0].Pixels[i + 2] != 0 ||
           o.Frames[0].Pixels[i + 3] != 0;
    return n;
  };
  auto before = (*in)->Observe();
  ASSERT_TRUE(before);
  EXPECT_EQ(drawn(*before), 0) << "nothing is drawn before the first frame";
  auto wide = c.Actions[0];
  wide.Value = "32";
  wide.Frames = 2;
  ASSERT_TRUE((*in)->Action(wide));
  auto first = (*in)->Observe();
  ASSERT_TRUE(first);
  EXPECT_EQ(drawn(*first), dt::demotest::kDrFrameW * dt::demotest::kDrFrameH) << "the clear colour covers the view";
  ASSERT_TRUE((*in)->Action(c.Actions[0]));  // zoom 64: the crate and the post grow
  auto closer = (*in)->Observe();
  ASSERT_TRUE(closer);
  auto diff = dc::frameDifference(first->Frames.at(0), closer->Frames.at(0));
  ASSERT_TRUE(diff) << diff.error().Text();
  EXPECT_GT(*diff, 1000);
  ASSERT_TRUE((*in)->Reset("scene"));
  auto reset = (*in)->Observe();
  ASSERT_TRUE(reset);
  EXPECT_EQ(drawn(*reset), 0) << "a replay starts from a cleared view";
  EXPECT_TRUE((*in)->Close());
}

// Every shipped contract naming the native environment is verified there. Without an
// OpenGL context the game draws nothing and the contracts that compare game-view frames
// (the camera demos) must fail, and only for the missing frames: they still load their
// own payload (identity, component, dependencies, a running runtime). Web environments
// fail with this runner's refusal.
TEST_F(DemoRunnerFixture, EveryShippedNativeContractIsVerifiedNatively) {
  std::set<std::string> notYet;
  if (!drawing)
    notYet = {"camera.CameraBrain2D", "camera.CameraFollow2D", "camera.CameraShake2D", "camera.CameraZone2D",
              "camera.VirtualCamera2D"};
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
    ASSERT_EQ(native.size(), 1u) << r.ComponentID;
    EXPECT_TRUE(native[0].ends_with(": missing Game View frames")) << r.ComponentID << ": " << native[0];
  }
  EXPECT_GE(probed, 27);
  EXPECT_GE(verified.size(), 27u - notYet.size());
}

}  // namespace

namespace {

// Every try scene of the engine's documentation shows something once it runs: the game
// view after a second of play holds more than one colour (a scene without a camera, or
// with a camera and nothing in its view, shows one colour or nothing). A view that fails
// is kept as a PNG in the test artifacts folder.
TEST_F(DemoRunnerFixture, EveryTrySceneDraws) {
  if (!drawing) GTEST_SKIP() << GLContext::Reason();
  dt::demotest::PlaygroundRunner runner(*play, *reg);
  int64_t tried = 0;
  for (const auto& e : reg->Entries()) {
    if (e.Try.empty()) continue;
    ++tried;
    dc::Contract c;
    c.DocumentID = e.ID;
    c.WarmupFrames = 60;
    auto in = runner.Open(c, "native");
    ASSERT_TRUE(in) << e.ID << ": " << in.error().Text();
    auto o = (*in)->Observe();
    ASSERT_TRUE(o) << e.ID << ": " << o.error().Text();
    ASSERT_EQ(o->Frames.size(), 1u) << e.ID;
    const auto& px = o->Frames[0].Pixels;
    int64_t other = 0;
    for (size_t i = 4; i + 3 < px.size(); i += 4)
      other += px[i] != px[0] || px[i + 1] != px[1] || px[i + 2] != px[2] || px[i + 3] != px[3];
    EXPECT_GT(other, 50) << e.ID << ": the try scene shows one colour";
    if (other <= 50) {
      const char* dir = std::getenv("VORN_TEST_ARTIFACTS");
      const std::string where = std::string(dir && *dir ? dir : "/tmp") + "/try-scenes";
      std::filesystem::create_directories(where);
      vorn::app::exporter::icon::Image img{.W = int(o->Frames[0].Width), .H = int(o->Frames[0].Height),
                                          .Straight8 = true, .Pix8 = px, .Pix16 = {}};
      if (auto png = vorn::app::exporter::icon::PNG(img)) {
        std::string name = e.ID;
        std::replace(name.begin(), name.end(), '/', '_');
        std::ofstream(where + "/" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
      }
    }
    EXPECT_TRUE((*in)->Close());
  }
  EXPECT_GE(tried, 50);
}

}  // namespace

/*
 * Runs the render module inside a headless engine and checks its frame driving and problem
 * reporting. The fixture builds the engine with the module and a logger that collects text lines.
 * One test steps whole frames with an app that draws a view; the others call shaderError and
 * shaderReady directly, as the material cache would, and read the outcome through ShaderProblems.
 */
#include "vorn/render/host/host.hpp"

#include <gtest/gtest.h>

#include "vorn/engine/fakes_test.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/material/material.hpp"

namespace vorn::render::host {
namespace {

namespace errs = core::errs;

// Each test gets its own module and engine, so problem lists and revisions start empty and at
// zero.
struct RenderModule : ::testing::Test {
  std::shared_ptr<Module> mod = New({});
  std::unique_ptr<engine::Engine> eng;
  std::vector<std::string> log;
  void SetUp() override {
    engine::Builder b(engine::testing::Headless());
    auto sink = std::make_shared<core::log::FuncSink>([this](const core::log::Record& r) {
      // Flattens a record to "channel LEVEL message key=value ...", the form the log checks
      // compare against.
      std::string s = std::string(r.Channel) + " " + core::log::String(r.Level) + " " + std::string(r.Msg);
      for (const auto& f : r.Fields) {
        s += " " + std::string(f.Key) + "=";
        f.Val.AppendPlain(s);
      }
      log.push_back(std::move(s));
    });
    b.WithLogger(std::make_shared<core::log::Logger>(std::vector<std::shared_ptr<core::log::Sink>>{sink}));
    b.Use(mod);
    auto e = b.Build();
    ASSERT_TRUE(e.has_value()) << e.error().Text();
    eng = std::move(*e);
  }
  // Makes a shader with two variants and nothing compiled. Variant 1 has mask 5, bits 0 and 2,
  // which selects keywords A and C.
  static material::ShaderRef shaderNamed(std::string name, core::ids::AssetID id) {
    auto sh = std::make_shared<material::Shader>();
    sh->Name = std::move(name);
    sh->ID = id;
    sh->Keywords = {"A", "B", "C"};
    material::Variant v0, v1;
    v1.Mask = 5;
    sh->Variants = {v0, v1};
    return sh;
  }
  // Appending to an empty list returns just the module's own entries.
  std::vector<engine::problems::Diagnostic> problems() {
    return mod->ShaderProblems().Append({});
  }
  uint64_t rev() { return mod->ShaderProblems().Revision(); }
};

TEST_F(RenderModule, DrivesOneRendererFramePerDrawnFrame) {
  EXPECT_EQ(mod->Info().ID, "vorn.render");
  EXPECT_EQ(mod->Info().Version, "0.2.0");
  ASSERT_NE(mod->Renderer(), nullptr);
  const auto order = eng->Registry()->Systems()->Order(engine::Phase::Render);
  EXPECT_EQ(order, (std::vector<std::string>{"render.begin", "app.render"}));
  EXPECT_EQ(eng->Registry()->Systems()->Order(engine::Phase::RenderUI), std::vector<std::string>{"render.end"});
  // A view drawn by the app between the two systems is counted in the module's stats.
  struct drawingApp final : engine::App {
    Module* m;
    explicit drawingApp(Module* mm) : m(mm) {}
    void Event(const platform::Event&) override {}
    void FixedUpdate(double) override {}
    errs::Status Init(engine::Engine&) override { return {}; }
    void Render(double) override {
      if (m->Renderer() == nullptr) return;
      ViewFrame& vf = m->Renderer()->View({});
      EXPECT_EQ(vf.View().PixelScale, 1.0f);  // a display scale of 0 arrives as 1
      vf.End();
    }
    void Shutdown() override {}
    void Update(double) override {}
  };
  auto drawing = std::make_shared<drawingApp>(mod.get());
  ASSERT_TRUE(eng->Step(drawing));
  // Two steps draw two views in total, yet Views is 1 below, because the statistics restart with
  // each frame.
  ASSERT_TRUE(eng->Step(drawing));
  EXPECT_EQ(mod->Stats().Views, 1u);
  EXPECT_EQ(mod->Renderer()->CurrentClock().Frame, eng->FrameNumber());
  mod->Close();
  // The second Close and the step after it check that a released renderer is tolerated.
  EXPECT_EQ(mod->Renderer(), nullptr);
  mod->Close();
  ASSERT_TRUE(eng->Step(drawing));  // without a renderer the systems do nothing
  // A module that was never initialised has no renderer and must still close cleanly.
  Module unused({});
  unused.Close();
}

TEST_F(RenderModule, DomainMismatchesAppendAndReloadsClear) {
  // The id is not zero, so the later removal matches entries by asset, not by name.
  auto sh = shaderNamed("fx.vnshader", {1, 2});
  const errs::Error mismatch(std::make_shared<material::DomainMismatch>(shader::Domain::Postfx, shader::Domain::Sprite));
  mod->shaderError(sh, 0, mismatch);
  // The same mismatch inside another error has to be recognised too; it adds a second entry
  // instead of replacing the first.
  mod->shaderError(sh, 0, errs::Plain("context", mismatch));
  auto ps = problems();
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].Code, "MAT004");
  EXPECT_EQ(ps[0].Owner, "render");
  EXPECT_EQ(ps[0].Message, "MAT004: postfx shader cannot draw sprite geometry");
  EXPECT_EQ(ps[0].Subject.Kind, engine::problems::SubjectAsset);
  EXPECT_EQ(ps[0].Subject.File, "fx.vnshader");
  // One step per mismatch; clearing both entries at once below adds just one more.
  EXPECT_EQ(rev(), 2u);
  mod->shaderReady(sh);
  EXPECT_TRUE(problems().empty());
  EXPECT_EQ(rev(), 3u);
  mod->shaderReady(sh);  // nothing to remove: the revision stays
  EXPECT_EQ(rev(), 3u);
  bool logged = false;
  for (const auto& l : log)
    logged = logged || l.starts_with("render ERROR material cannot be used on this geometry code=MAT004");
  EXPECT_TRUE(logged);
}

TEST_F(RenderModule, CompileFailuresBecomeSourceProblems) {
  // An empty id makes the module match old entries by file name, which is how the second case
  // replaces the first.
  auto sh = shaderNamed("lit.vnshader", {});
  struct tc {
    const char* name;
    int variant;
    errs::Error err;
    std::string message;
  };
  // The first case has no stage, hence "link/layout", and variant -1 is out of range, hence
  // "default". In the second, the log cannot be mapped to source lines, so the message falls back
  // to the whole error text, fields included.
  const tc cases[] = {
      {"no log", -1, errs::New("gpu.shader", "link failed"),
       "GL33 link/layout variant default: gpu.shader: link failed"},
      {"keywords of the variant", 1,
       errs::New("gpu.shader", "compile failed", errs::F("stage", "fragment"), errs::F("log", "nonsense")),
       "GL33 fragment variant A+C: gpu.shader: compile failed stage=fragment log=nonsense"},
  };
  for (const tc& c : cases) {
    mod->shaderError(sh, c.variant, c.err);
    auto ps = problems();
    ASSERT_EQ(ps.size(), 1u) << c.name;  // the previous failure's entries are replaced
    EXPECT_EQ(ps[0].Code, "SHD009") << c.name;
    EXPECT_EQ(ps[0].Owner, "vorn.render") << c.name;
    EXPECT_EQ(ps[0].Message, c.message) << c.name;
    EXPECT_EQ(ps[0].Subject.Kind, engine::problems::SubjectFile) << c.name;
    EXPECT_EQ(ps[0].Subject.File, "lit.vnshader") << c.name;  // matched by name: no identifier
  }
}

}  // namespace
}  // namespace vorn::render::host

/*
 * Runs one engine that shows either a scene with its scripts or a grid of bench sprites.
 * Game::make wires it up once; Play and Bench each stop what ran before, then start the new
 * content, and Poll collects log lines, faults and statistics. Frames come from a thread of the
 * game's own or, when headless or stepped, from calls to Step. Both hold mu_ for a whole frame, so
 * update, render and LoadScene, which run inside one, must not lock it. The log lines have a lock
 * of their own, linesMu_.
 */
#include "vorn/app/playground/game.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/asset/loader/loader.hpp"
#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/module/validate.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/animation/animation.hpp"
#include "vorn/render/host/host.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::app::playground {

namespace errs = vorn::core::errs;
namespace vlog = vorn::core::log;
namespace pga = vorn::app::assembly::playground;
using vlog::F;

// Defined with the snippet runs: a log record as a line, and a fault report as a fault.
Line lineOf(const vlog::Record& r, uint64_t frame);
Fault faultOf(const script::runtime::FaultReport& r);

namespace {

class pgGameSink final : public vlog::Sink {
 public:
  explicit pgGameSink(Game* g) : g_(g) {}
  void Write(const vlog::Record& r) override {
    // These records stay out of the line buffer; Poll gets script faults through newFaults, which
    // reads the runtime's own list.
    if (r.Msg.starts_with("script stopped: ")) return;
    // The frame 0 passed here is overwritten by record, which stamps the current frame count.
    g_->record(lineOf(r, 0));
  }

 private:
  Game* g_;
};

// The save games' host: loading a save game restarts the playing scene.
class pgSaveHost final : public contracts::persistence::Host {
 public:
  explicit pgSaveHost(Game* g) : g_(g) {}
  core::ids::AssetID SceneID() const override { return g_->SceneID(); }
  errs::Status LoadScene(core::ids::AssetID id) override { return g_->LoadScene(id); }

 private:
  Game* g_;
};

}  // namespace

// The application the engine drives: only updates and renders reach the game.
class pgDriver final : public engine::App {
 public:
  explicit pgDriver(Game* g) : g_(g) {}
  void Event(const platform::Event&) override {}
  void FixedUpdate(double) override {}
  errs::Status Init(engine::Engine&) override { return {}; }
  void Render(double) override { g_->render(); }
  void Shutdown() override {}
  void Update(double dt) override { g_->update(dt); }

 private:
  Game* g_;
};

// Any failure destroys g, whose destructor calls Close, so Close has to cope with members that are
// not set yet. The sink, driver and save host keep a bare pointer to the game, which works because
// it stays at one heap address.
errs::Result<std::unique_ptr<Game>> Game::make(const GameConfig& cfg, std::shared_ptr<scene::Types> types,
                                               std::shared_ptr<script::bind::Registry> reg,
                                               std::shared_ptr<engine::module::Manifest> man,
                                               std::shared_ptr<engine::module::Sections> sections) {
  std::unique_ptr<Game> g(new Game());
  g->cfg_ = cfg;
  g->types_ = std::move(types);
  g->reg_ = std::move(reg);
  g->man_ = std::move(man);
  g->runner_ = std::make_shared<scene::frame::Runner>();
  g->log_ = vlog::New({std::make_shared<pgGameSink>(g.get())});
  g->log_->SetLevel(vlog::Level::INFO);
  render::Options ropt;
  ropt.MaxSprites = 16384;
  g->render_ = render::host::New(ropt);
  engine::Config ecfg;
  ecfg.Title = "Vorn Playground";
  ecfg.Width = 960;
  ecfg.Height = 540;
  ecfg.VSync = platform::VSyncMode::On;
  ecfg.Headless = cfg.Headless;
  ecfg.HeadlessFrameTime = cfg.FrameTime;
  ecfg.AppID = "vorn-playground";
  ecfg.Seed = 1;
  auto builder = engine::NewBuilder(ecfg);
  builder->WithLogger(g->log_);
  builder->Use(g->render_);
  if (auto ok = engine::base::RegisterFrameRunner(*builder->Registry()); !ok) return std::unexpected(ok.error());
  // Sections are optional; settings found under "engine" can override the configuration values set
  // above.
  if (sections)
    if (auto v = sections->Get("engine"))
      if (auto s = engine::module::SectionAs<engine::base::Settings>(*v))
        builder->Configure([&](engine::Config& c) { s->Apply(c); });
  builder->Use(g->man_->Engine());
  // The device factory is used only by a headless game; a windowed one ignores it.
  if (cfg.Headless && cfg.Device) {
    auto dev = cfg.Device();
    if (!dev) return std::unexpected(dev.error());
    builder->WithDevice(std::move(*dev));
  }
  auto e = builder->Build();
  if (!e) return std::unexpected(e.error());
  g->e_ = std::move(*e);
  render::Renderer* renderer = g->render_->Renderer();
  if (renderer == nullptr) {
    g->e_->Close();
    return std::unexpected(errs::New("engine.module", "the render module made no renderer"));
  }
  g->loader_ = std::make_shared<asset::loader::Loader>(*g->e_->GPU(), renderer->Textures(), g->log_);
  g->loader_->SetMaterials(&renderer->Materials());
  g->loader_->SetAnimCodec(modules::animation::Codec());
  // The loader shares the renderer's material cache: it closes while the engine closes,
  // before the renderer goes.
  g->e_->OnClose([l = g->loader_] { l->Close(); });
  // The loader is mounted on an empty index and a new VFS, since Play receives the scene's bytes
  // and the compiled scripts directly.
  asset::Index empty;
  if (auto ok = g->loader_->Mount(&empty, std::make_shared<vfs::VFS>()); !ok) {
    g->e_->Close();
    return std::unexpected(ok.error());
  }
  g->e_->SetService("asset.loader", engine::ServiceValue::Of<asset::Resolver>(g->loader_));
  pga::UseMemorySaves(*g->e_);
  // This pointer leads to the renderer but shares ownership of render_, so the service keeps the
  // whole render module alive.
  g->e_->SetService("render", std::shared_ptr<render::Renderer>(g->render_, renderer));
  engine::base::SetRunner(*g->e_->MainWorld(), g->runner_);
  g->e_->SetView("save.host",
                 engine::ServiceValue::Of<contracts::persistence::Host>(std::make_shared<pgSaveHost>(g.get())));
  g->recorder_ = std::make_unique<engine::recorder::Recorder>(1024);
  // The world gets a bare pointer; recorder_ keeps the ownership.
  g->e_->MainWorld()->Recorder = g->recorder_.get();
  g->problems_ = std::make_shared<engine::problems::Service>();
  engine::module::InitContext ictx;
  ictx.Engine = g->e_.get();
  ictx.Assets = g->loader_;
  ictx.Log = g->log_;
  ictx.Sections = std::move(sections);
  ictx.Problems = g->problems_;
  // Init comes after the loader, renderer and save services are registered, so that modules can
  // find them there.
  if (auto ok = g->man_->Init(ictx); !ok) {
    g->e_->Close();
    return std::unexpected(ok.error());
  }
  g->driver_ = std::make_shared<pgDriver>(g.get());
  return g;
}

Game::~Game() { Close(); }

// Takes linesMu_ and not mu_, because log calls also come from code that already holds mu_, such
// as update.
void Game::record(Line line) {
  std::lock_guard lk(linesMu_);
  line.Frame = frames_.load();
  // At 500 lines the oldest are dropped and the last 250 kept, so the buffer holds 251 after this
  // line is added. Cutting in bulk saves shifting the buffer for every new line.
  if (lines_.size() >= 500) lines_.erase(lines_.begin(), lines_.end() - 250);
  lines_.push_back(std::move(line));
}

errs::Status Game::Play(std::string_view name, std::string_view bytes, pga::CompiledModules mods) {
  std::lock_guard lk(mu_);
  if (closed_) return std::unexpected(errs::Plain("the playground game is closed"));
  return playLocked(name, bytes, std::move(mods));
}

// The caller holds mu_. name and bytes must not refer to example_ or source_, which stopLocked
// clears first. The old scene is gone even if the new one then fails to load.
errs::Status Game::playLocked(std::string_view name, std::string_view bytes, pga::CompiledModules mods) {
  stopLocked();
  script::runtime::Options o;
  o.Bindings = reg_.get();
  o.Schema = types_->Schema();
  o.Log = log_;
  o.VM = pga::SandboxVM();
  auto rt = std::make_shared<script::runtime::Runtime>(std::move(o));
  if (auto ok = rt->Link(mods); !ok) {
    rt->Close();
    return ok;
  }
  // Whatever the loader puts in its report is only logged below; loaded.Err alone prevents the
  // start.
  const scene::sceneio::LoadOptions asRun{.Strict = false, .KeepIDs = true, .CheckLiterals = false};
  auto loaded = scene::sceneio::Load(bytes, "scenes/" + std::string(name) + ".vnscene", types_, loader_.get(), asRun,
                                     nullptr);
  if (loaded.Err) {
    rt->Close();
    return std::unexpected(loaded.Err);
  }
  vlog::ChannelLogger clog = log_->With("engine");
  for (const auto& w : loaded.Report.Warnings)
    clog.Warn("scene warning", F("path", w.Path), F("line", w.Pos.Line), F("msg", w.Msg));
  for (const auto& t : loaded.Report.Unknown) clog.Warn("unknown component preserved", F("type", t));
  // Up to here a failure closes only the local runtime. From here on the members are set, so a
  // failure goes through stopLocked, which also unbinds the scene and removes the service.
  rt_ = rt;
  scene_ = std::shared_ptr<scene::Scene>(std::move(loaded.Scene));
  engine::World* w = e_->MainWorld();
  w->SetService("script.runtime", engine::ServiceValue(rt_));
  engine::base::SetScene(*w, scene_);
  runner_->Bind(scene_.get(), render_->Renderer(), loader_.get());
  if (auto ok = rt_->Instantiate(*scene_); !ok) {
    stopLocked();
    return ok;
  }
  // Modules attach once the scripts are instantiated. The returned function undoes this, and
  // stopLocked calls it before anything else is taken down.
  auto det = man_->Attach(engine::module::AttachContext{.World = w, .Scene = scene_.get(), .Log = log_,
                                                        .Editor = false, .Play = true});
  if (!det) {
    stopLocked();
    return std::unexpected(det.error());
  }
  detach_ = std::move(*det);
  // Kept so that LoadScene can start the same scene again; they are set only after a complete
  // start.
  source_ = std::string(bytes);
  modules_ = std::move(mods);
  example_ = std::string(name);
  running_ = true;
  // The new runtime has a fault list of its own, so reading begins at 0 and includes faults from
  // Instantiate.
  faults_ = 0;
  overflow_ = false;
  start();
  return {};
}

void Game::start() {
  // looping_ is tested last, so headless and stepped games never set it. It stays set afterwards:
  // the thread starts at most once, outlives Stop and serves later calls of Play and Bench.
  if (cfg_.Headless || cfg_.Stepped || looping_.exchange(true)) return;
  // The loop runs frame by frame under the game's lock, so a caller's call never meets a
  // frame half done.
  loop_ = std::thread([this] {
    while (!quit_.load()) {
      bool more = false;
      {
        std::lock_guard lk(mu_);
        more = e_->Step(driver_);
      }
      if (!more) {
        if (auto err = e_->Err()) log_->With("engine").Error("the game loop stopped", F("err", err));
        return;
      }
    }
  });
}

// Runs up to n frames on the caller's thread. If the engine ends early without an error the result
// is still success, so fewer frames may have run.
errs::Status Game::Step(int64_t n) {
  std::lock_guard lk(mu_);
  if (closed_) return std::unexpected(errs::Plain("the playground game is closed"));
  for (int64_t i = 0; i < n; ++i)
    if (!e_->Step(driver_)) {
      if (auto err = e_->Err()) return std::unexpected(err);
      return {};
    }
  return {};
}

void Game::Stop() {
  std::lock_guard lk(mu_);
  stopLocked();
}

// Takes down in reverse of playLocked: modules detach while runtime and scene still exist, then
// the runtime closes, then the scene goes. The caller holds mu_, and calling it with nothing
// running is fine.
void Game::stopLocked() {
  if (auto d = std::exchange(detach_, {})) d();
  engine::World* w = e_ ? e_->MainWorld() : nullptr;
  if (rt_) {
    rt_->Close();
    rt_.reset();
    if (w) w->RemoveService("script.runtime");
  }
  if (scene_) {
    // The runner is unbound before the scene is released, so it does not keep a pointer to a scene
    // that is gone.
    runner_->Bind(nullptr, render_->Renderer(), loader_.get());
    scene_.reset();
    if (w) engine::base::SetScene(*w, nullptr);
  }
  // The cache was given the bare pointer by Bench, so it must let go before bench_ is cleared.
  if (bench_.mat && render_ && render_->Renderer()) render_->Renderer()->Materials().Release(bench_.mat.get());
  bench_ = benchState{};
  // Lifts the pin set by Bench, or the next scene would be shaded with a clock that stands still.
  if (render_ && render_->Renderer()) render_->Renderer()->PinClock(nullptr);
  running_ = false;
  example_.clear();
  source_.clear();
  modules_.clear();
}

// Works in two locked steps. The first marks the game closed, which makes Play, Bench and Step
// refuse and a second Close return at once; the second takes everything down, with the engine
// last.
void Game::Close() {
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    closed_ = true;
    quit_ = true;
  }
  // Joined without the lock: the loop needs mu_ to finish its frame, so waiting for it while
  // holding mu_ would deadlock.
  if (loop_.joinable()) loop_.join();
  std::lock_guard lk(mu_);
  stopLocked();
  if (man_) man_->Shutdown();
  if (runner_) runner_->Close();
  if (e_) e_->Close();  // closes the loader too
}

void Game::update(double dt) {
  // Runs inside a frame, under the lock its caller holds.
  ++frames_;
  const double m = e_->Stats()->FrameTime * 1000;
  // A running average in milliseconds in which each new frame weighs a tenth: after 16, a frame of
  // 26 gives 17. Zero means no sample yet, so the first frame is taken as it is.
  frameMs_ = frameMs_ == 0 ? m : frameMs_ + 0.1 * (m - frameMs_);
  bench_.t += dt;
  // Only sets a flag, since this runs inside a frame that still uses the scene; the next Poll does
  // the stopping. The flag also keeps the error from being logged on every frame.
  if (scene_ && !overflow_ && scene_->Stats().Alive > kMaxNodes) {
    overflow_ = true;
    log_->With("engine").Error("the scene grew past " + std::to_string(kMaxNodes) + " nodes, the game was stopped");
  }
}

errs::Status Game::Bench(int64_t count, bool animate, bool material) {
  std::lock_guard lk(mu_);
  if (closed_) return std::unexpected(errs::Plain("the playground game is closed"));
  stopLocked();
  // Out-of-range counts are clamped, not refused: 0 becomes 1.
  bench_.count = std::clamp<int64_t>(count, 1, kMaxBenchSprites);
  bench_.animate = animate;
  bench_.t = 0;
  if (material) {
    auto m = BenchMaterial();
    if (!m) {
      // The count is already set, so it is cleared again to keep render from drawing a bench that
      // failed to start.
      bench_ = benchState{};
      return std::unexpected(m.error());
    }
    bench_.mat = std::move(*m);
    render::Renderer* r = render_->Renderer();
    r->Materials().Track(bench_.mat.get());
    // The material waves with the clock: pinned, every frame shades alike.
    const render::Clock pinned{.Time = 0.5f, .Delta = 1.0f / 60, .Unscaled = 1.0f / 60, .Frame = 30};
    r->PinClock(&pinned);
  }
  example_ = "bench";
  running_ = true;
  start();
  return {};
}

void Game::render() {
  // Runs inside a frame, under the lock its caller holds.
  render::Renderer* r = render_ ? render_->Renderer() : nullptr;
  if (bench_.count <= 0 || r == nullptr) return;
  const platform::WindowMetrics m = e_->Metrics();
  // A window without pixels is skipped; a height of zero would also be a divisor below.
  if (m.PixelW <= 0 || m.PixelH <= 0) return;
  const float d = m.Density();
  render::view::View v = render::view::ScreenView(m.PixelW, m.PixelH, d);
  v.Clear = {0.07f, 0.08f, 0.1f, 1};
  v.DoClear = true;
  v.Label = "playground.bench";
  render::ViewFrame& f = r->View(v);
  const float w = float(m.PixelW) / v.PixelScale, h = float(m.PixelH) / v.PixelScale;
  const int64_t n = bench_.count;
  // Picks the columns so that cells come out about square. Ten sprites in 960 by 540 give
  // sqrt(17.8) + 0.5 = 4.7, so 4 columns, and 3 rows by rounding up; cells are 240 by 180 and
  // sprites 126 wide.
  const int64_t cols = std::max<int64_t>(1, int64_t(std::sqrt(double(n) * w / h) + 0.5));
  const int64_t rows = (n + cols - 1) / cols;
  const float cw = w / float(cols), ch = h / float(rows);
  const float side = 0.7f * std::min(cw, ch);
  render::sprite::Draw s{};
  s.Region = r->White();
  s.Size = {side, side};
  s.Origin = {0.5f, 0.5f};
  s.Material = bench_.mat.get();
  for (int64_t i = 0; i < n; ++i) {
    s.Position = {(float(i % cols) + 0.5f) * cw, (float(i / cols) + 0.5f) * ch};
    s.Rotation = bench_.animate ? float(bench_.t * 1.5 + double(i) * 0.05) : 0.0f;
    s.Tint = hue(i, n);
    f.Sprite(s);
  }
  f.End();
}

// Walks the colour wheel in six parts, with f as the way through the current one. For i = 3 of 12,
// x is 1.5, so k is 1, f is 0.5 and the colour is {0.5, 1, 0}. i = n wraps round to red, and n = 0
// does not divide by zero.
core::mathx::Color hue(int64_t i, int64_t n) {
  const float x = float(i) / float(std::max<int64_t>(n, 1)) * 6;
  const int64_t k = int64_t(x);
  const float f = x - float(k);
  switch (k % 6) {
    case 0: return {1, f, 0, 1};
    case 1: return {1 - f, 1, 0, 1};
    case 2: return {0, 1, f, 1};
    case 3: return {0, 1 - f, 1, 1};
    case 4: return {f, 0, 1, 1};
    default: return {1, 0, 1 - f, 1};
  }
}

// faults_ counts the faults already handed out: at 3 of 5, the entries 3 and 4 are added and it
// becomes 5. A list shorter than that must be a new one and is read from the start.
void Game::newFaults(std::vector<Fault>& out) {
  if (!rt_) return;
  const auto& all = rt_->Faults();
  if (all.size() < faults_) faults_ = 0;
  for (size_t i = faults_; i < all.size(); ++i) out.push_back(faultOf(all[i]));
  faults_ = all.size();
}

Poll Game::Poll() {
  std::lock_guard lk(mu_);
  playground::Poll p;
  // Handled first, so the same poll already reports the game as not running.
  if (overflow_) {
    overflow_ = false;
    stopLocked();
  }
  newFaults(p.Faults);
  {
    // Taken while mu_ is held; record never asks for mu_, so the two locks cannot block each
    // other. The exchange empties the buffer, and each line is delivered once.
    std::lock_guard ll(linesMu_);
    p.Log = std::exchange(lines_, {});
  }
  p.Stats.Running = running_;
  p.Stats.Example = example_;
  p.Stats.Frames = frames_.load();
  p.Stats.FrameMs = frameMs_;
  if (e_) {
    p.Stats.DrawCalls = e_->Stats()->DrawCalls;
    p.Stats.Renderer = e_->Caps().Renderer;
  }
  if (render_) p.Stats.Sprites = render_->Stats().Instances;
  return p;
}

std::vector<engine::problems::Diagnostic> Game::Problems() {
  std::lock_guard lk(mu_);
  if (!problems_) return {};
  auto c = problems_->Collect();
  return {c.List.begin(), c.List.end()};
}

std::vector<engine::problems::Diagnostic> Game::ValidateScene() {
  std::lock_guard lk(mu_);
  if (!scene_) return {};
  return engine::module::ValidateScene(man_->Hooks(), *scene_, {});
}

// A zero id means the current scene, the only one that can be loaded. During a bench source_ is
// empty, so the reload is refused.
errs::Status Game::LoadScene(core::ids::AssetID id) {
  // Reached from a save game's load, inside a frame or a call that holds the lock.
  if (!id.IsZero()) return std::unexpected(errs::Plain("playground cannot load a different scene asset"));
  if (!running_ || source_.empty()) return std::unexpected(errs::Plain("playground has no running scene to reload"));
  // Copies are needed because playLocked clears example_, source_ and modules_ before it reads its
  // arguments.
  const std::string name = example_, bytes = source_;
  auto mods = modules_;
  return playLocked(name, bytes, std::move(mods));
}

}  // namespace vorn::app::playground

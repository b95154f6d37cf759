/*
 * Plays a game for a counted number of frames and reports what happened: log lines, screenshots,
 * checks, node tracks, counters and a hash of the world. The command turns flags or a JSON request
 * into a run request and prints the report as one line. The play function opens the app, prepares
 * input, checks and watched nodes, steps the engine itself, and closes the app before it reads the
 * log. Requests that cannot be played come back as an error beside the report, while a game that
 * stops part way is noted inside it.
 */
#include "vorn/app/run/tools/agentrun.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/audio/pump/pump.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/app/run/tools/probe.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/modules/audio/audio.hpp"
#include "vorn/modules/camera/camera.hpp"
#include "vorn/modules/camera/service.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/project/project.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::app::run::tools {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace vlog = vorn::core::log;
using agent::Json;

namespace agentrundetail {

constexpr std::string_view noDisplay = "screenshots need xvfb-run or a display; run without shot or install xvfb";

std::string hex(std::span<const uint8_t> b) { return strs::HexEncode(b.data(), b.size()); }

// Other kinds, such as text, have no number to compare, and the document adapter reports them as
// such.
bool numericKind(schema::Kind k) {
  switch (k) {
    case schema::Kind::Int32:
    case schema::Kind::Int64:
    case schema::Kind::Float32:
    case schema::Kind::Float64:
      return true;
    default:
      return false;
  }
}

// The running scene as the probe's assertions address it.
class runDoc final : public app::Document {
 public:
  explicit runDoc(scene::mutate::Document& d) : d_(d) {}
  errs::Status Node(std::string_view address) override {
    auto h = d_.Node(address);
    if (!h) return std::unexpected(h.error());
    return {};
  }
  errs::Result<app::ReadValue> Read(std::string_view address, std::string_view path) override {
    auto r = d_.Read(address, path);
    if (!r) return std::unexpected(r.error());
    // The result moves to the heap and the returned value pointer shares ownership of the whole of
    // it. The raw field pointer therefore stays valid as long as the value is held, and no longer.
    auto hold = std::make_shared<scene::mutate::ReadResult>(std::move(*r));
    return app::ReadValue{hold->Field.get(), std::shared_ptr<const schema::Value>(hold, &hold->Value)};
  }
  std::string Text(const app::ReadValue& v) override {
    // An empty read gives empty text, so callers need not test for it first.
    if (!v.Field || !v.Value) return {};
    return d_.Text(*v.Field, *v.Value);
  }
  std::pair<bool, double> Number(const app::ReadValue& v) override {
    // The flag tells a value that is not a number from a real 0.
    if (!v.Value || !numericKind(v.Value->Kind)) return {false, 0};
    return {true, v.Value->AsFloat()};
  }

 private:
  // Borrowed: the wrapped document must outlive this adapter and the checks that read through it.
  scene::mutate::Document& d_;
};

// One watched node of the run.
struct track {
  // Goes into the report as it is, while the handle and the flag below serve only the sampling.
  agent::Track rec;
  scene::NodeHandle node{};
  bool live = false;
};

// Resolves the addresses once, before the first frame. The result keeps their order and length,
// since an address that finds nothing stays in it with an error text.
std::vector<track> watch(scene::Scene& s, std::span<const std::string> addresses) {
  std::vector<track> out;
  out.reserve(addresses.size());
  for (const auto& a : addresses) {
    track t;
    t.rec.Node = a;
    std::string_view rest = a;
    if (rest.starts_with('#')) {
      // An identifier that does not parse leaves the handle zero and ends as the same "no node"
      // error as a missing path.
      if (auto id = core::ids::ParseNodeID(rest.substr(1))) t.node = s.Handle(*id);
    } else {
      if (rest.starts_with('/')) rest.remove_prefix(1);
      // The search starts below the root, so "/Root/Player", "Root/Player" and "Player" all look
      // for "Player".
      if (rest.starts_with("Root/")) rest.remove_prefix(5);
      t.node = s.Find(s.Root(), rest);
    }
    t.live = !t.node.IsZero() && s.IsAlive(t.node);
    if (!t.live) t.rec.Error = "no node " + a + " in the running scene";
    out.push_back(std::move(t));
  }
  return out;
}

void sample(scene::Scene& s, std::vector<track>& ts, int64_t frame) {
  for (auto& t : ts) {
    // A node that dies during the run keeps the samples it has and gets no more, so tracks can
    // differ in length.
    if (!t.live || !s.IsAlive(t.node)) continue;
    auto p = s.WorldPosition(t.node);
    // Frame and position are added together; equal indexes in the two lists belong to one sample.
    t.rec.Frames.push_back(frame);
    t.rec.At.push_back({p.X, p.Y});
  }
}

}  // namespace agentrundetail

std::string AgentRunResult::JSONLine() const {
  Json o = Json::object();
  o["report"] = Report.ToJSON();
  // The key is present only for a failed run, so a reader can test for it.
  if (!Err.empty()) o["error"] = Err;
  // Dumped without indentation, and line breaks inside strings are escaped, so the result stays on
  // one line.
  return o.dump();
}

std::vector<std::string> logLines(std::string_view text) {
  std::vector<std::string> out;
  text = strs::TrimSpace(text);
  size_t start = 0;
  bool more = false;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    // The last line may lack its line break; the end of the text then closes it.
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = strs::TrimSpace(text.substr(start, nl - start));
    start = nl + 1;
    if (line.empty()) continue;
    // Tested after blank lines are skipped, so the mark for more appears only when a 201st line
    // with text exists. Exactly 200 such lines come back without it.
    if (out.size() == 200) {
      more = true;
      break;
    }
    out.emplace_back(line);
  }
  if (more) out.emplace_back("\u2026");
  return out;
}

// Gives "level-s7" for "scenes/level.vnscene" with seed 7, and "main-s1" for an empty scene with
// seed 0.
std::string shotStem(std::string_view scene, uint64_t seed) {
  std::string_view base = scene;
  if (size_t slash = base.find_last_of('/'); slash != std::string_view::npos) base = base.substr(slash + 1);
  // A dot in first place is part of the name and not the start of an extension, so ".level" stays
  // whole.
  if (size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
  std::string stem = base.empty() || base == "." ? std::string("main") : std::string(base);
  // Seed 0 is played as 1, so the name shows the seed that was really used.
  return fmt::format("{}-s{}", stem, seed == 0 ? 1 : seed);
}

// Problems are put into the returned shot instead of failing the run, so one bad picture does not
// cost the rest of the report. A capture error is more exact than a missing image and is tested
// first.
agent::Shot takeShot(std::string_view root, std::string_view stem, int64_t frame, int64_t width,
                     const format::image::Image* img, const errs::Error& captureErr) {
  agent::Shot s;
  s.Frame = frame;
  if (captureErr) {
    s.Error = captureErr.Text();
    return s;
  }
  if (!img) {
    s.Error = "no frame was drawn; " + std::string(agentrundetail::noDisplay);
    return s;
  }
  // A width of zero or less means that none was asked for and becomes 640.
  auto [written, err] = shot(root, stem, frame, width <= 0 ? 640 : width, *img);
  if (err) written.Error = err.Text();
  return written;
}

// Hashes the views in their order, one line of JSON for each, so equal signatures mean the same
// set-up of cameras and outputs.
std::string captureViewSignature(std::span<const render::view::View> views) {
  core::digest::Sha256 h;
  // Taken by value, because the fields blanked next belong to the caller's live views.
  for (render::view::View v : views) {
    // The scopes and target handles are blanked so that they cannot change the signature. Target
    // sizes and subresources still count.
    v.ID.Scope = 0;
    v.OutputID.Scope = 0;
    v.Target = {};
    v.DepthTarget = {};
    Json mat = Json::array();
    for (float f : v.Eye.M) mat.push_back(f);
    Json o{
        {"id", v.ID.Node.String()},
        {"outputID", v.OutputID.Node.String()},
        {"outputPolicy", int(v.OutputPolicy)},
        {"deferResolve", v.DeferResolve},
        {"projection", int(v.Projection)},
        {"camera", {v.Camera.Position.X, v.Camera.Position.Y, v.Camera.Rotation, v.Camera.Zoom}},
        {"eye", std::move(mat)},
        {"fov", v.FOV},
        {"orthoSize", v.OrthoSize},
        {"near", v.Near},
        {"far", v.Far},
        {"viewport", {v.Viewport.X, v.Viewport.Y, v.Viewport.W, v.Viewport.H}},
        {"target", {v.Target.Index, v.Target.Gen}},
        {"depthTarget", {v.DepthTarget.Index, v.DepthTarget.Gen}},
        {"targetSubresource", {v.TargetSubresource.Layer, v.TargetSubresource.Mip}},
        {"depthSubresource", {v.DepthSubresource.Layer, v.DepthSubresource.Mip}},
        {"targetSize", {v.TargetW, v.TargetH}},
        {"pixelScale", v.PixelScale},
        {"pixelsPerUnit", v.PixelsPerUnit},
        {"z", {v.ZMin, v.ZMax}},
        {"clear", {v.Clear.R, v.Clear.G, v.Clear.B, v.Clear.A}},
        {"doClear", v.DoClear},
        {"clearWholeTarget", v.ClearWholeTarget},
        {"layers", v.Layers},
        {"scale", int(v.Scale)},
        {"virtual", {v.Virtual.X, v.Virtual.Y}},
        {"label", std::string(v.Label)},
    };
    h.Write(o.dump());
    h.Write("\n");
  }
  auto sum = h.Sum();
  return agentrundetail::hex(sum);
}

// A part that the game does not have leaves its keys out, so a missing key differs from a count of
// 0.
std::map<std::string, uint64_t> counters(engine::Engine& e) {
  std::map<std::string, uint64_t> out;
  engine::World* w = e.MainWorld();
  if (!w) return out;
  if (auto* g = modules::gameplay::Of(w)) {
    auto st = g->Stats();
    out["gameplay.hits"] = st.Hits;
    out["gameplay.deaths"] = st.Deaths;
    out["gameplay.respawns"] = st.Respawns;
    out["gameplay.pickups"] = st.Pickups;
    out["gameplay.casts"] = st.Casts;
    out["gameplay.steps"] = st.Steps;
  }
  if (auto* c = modules::camera::Of(w)) {
    uint64_t n = 0;
    c->Outputs([&n](const modules::camera::OutputInfo&) { ++n; });
    // Unlike the gameplay counts, this one is left out at zero, even with the camera service
    // present.
    if (n > 0) out["camera.outputs"] = n;
  }
  // The mixer is looked up on the engine and not on the world, as the modules above are.
  if (auto v = e.ServiceAny("audio.mixer")) {
    if (auto* m = v->Ptr<modules::audio::Module>()) {
      const auto& c = m->Counts();
      out["audio.finished"] = c.Finished;
      out["audio.stolen"] = c.Stolen;
      out["audio.rejected"] = c.Rejected;
      out["audio.starved"] = c.Starved;
      out["audio.underruns"] = m->Stats().Underruns;
    }
  }
  if (w->Recorder) {
    auto n = w->Recorder->Counts();
    // The counts form an array indexed by the event kind's number.
    out["events.audio"] = n[size_t(engine::recorder::Kind::Audio)];
    out["events.gameplay"] = n[size_t(engine::recorder::Kind::Gameplay)];
  }
  return out;
}

namespace agentrundetail {

std::pair<agent::RunReport, errs::Error> play(const project::Project& p, const agent::RunRequest& req,
                                              const SDKModules& extra, const app::Subsystems* sys) {
  using agent::RunReport;
  // Shared with the logger's sink, so the text can still be read after the app has closed.
  auto text = std::make_shared<std::ostringstream>();
  auto logger = vlog::New({vlog::NewTextSink(text)});
  // Keeps information lines out of the report's log.
  logger->SetLevel(vlog::Level::WARN);

  // Input, checks and the number of shots are examined before anything opens, so a bad request
  // costs no start of the game.
  auto sched = parseInput(req.Input);
  if (!sched) return {RunReport{}, sched.error()};
  auto checks = parseChecks(req.Asserts);
  if (!checks) return {RunReport{}, checks.error()};
  if (req.Shots.size() > 3) return {RunReport{}, errs::Plain("at most 3 screenshots a run")};
  const bool shots = !req.Shots.empty();
  const uint64_t seed = req.Seed == 0 ? 1 : req.Seed;

  Config cfg;
  cfg.Systems = sys;
  // Drawing is needed only for screenshots: without them the run is headless, with them it draws
  // hidden.
  cfg.Headless = !shots;
  cfg.Hidden = shots;
  // A fixed step, so that the same request plays the same frames however fast the machine is.
  cfg.FrameTime = 1.0 / 60;
  cfg.NoProfile = true;
  cfg.SharedIndex = true;
  cfg.Seed = seed;
  cfg.ScenePath = req.Scene;
  cfg.Logger = logger;
  // No frame count is set, as the loop below steps the engine itself.
  auto opened = Open(p, extra, std::move(cfg));
  if (!opened) {
    RunReport r;
    // A failed start still returns its log, which often holds the reason.
    r.Log = logLines(text->str());
    if (!shots) return {std::move(r), opened.error()};
    // With shots requested, a missing display is a likely cause, so the hint is added to the
    // error.
    return {std::move(r), errs::Plain(opened.error().Text() + "; " + std::string(noDisplay))};
  }
  App& app = **opened;
  engine::Engine* e = app.Engine();
  scene::Scene& sc = *app.Scene;
  // The app is open from here on, so the early error returns below go through this to close it
  // first.
  auto fail = [&app](errs::Error why, RunReport r = {}) {
    app.Close();
    return std::pair{std::move(r), std::move(why)};
  };

  std::vector<track> tracks = watch(sc, req.Watch);

  std::unique_ptr<app::Injector> input;
  // The input module is required only when there is something to press; a game without one can
  // still be played.
  if (!sched->empty()) {
    input = InputOf(e->MainWorld());
    if (!input) return fail(errs::Plain("this game has no input module to press actions with"));
    for (const auto& in : *sched)
      if (!input->Has(in.action)) return fail(errs::Plain("the project has no input action " + in.action));
  }
  // Takes over the schedule, so it must not be read afterwards. The injector pointer is borrowed
  // and is null when the schedule is empty.
  injector inj{std::move(*sched), input.get()};

  scene::mutate::Env env;
  // Shares ownership with nothing, so it never deletes the types. They belong to the scene, which
  // must outlive this.
  env.Types = std::shared_ptr<scene::Types>(std::shared_ptr<void>{}, sc.Types());
  auto doc = scene::mutate::Document::Wrap(sc, "run", false, env);
  runDoc probeDoc(*doc);

  if (!req.Camera.empty()) {
    if (!shots) return fail(errs::Plain("camera requires at least one requested shot"));
    auto cam = doc->Node(req.Camera);
    if (!cam) return fail(cam.error());
    app.Runner->SelectCaptureView(app.Runner->ViewIDOf(sc.ID(*cam)));
  }

  const std::string stem = shotStem(req.Scene, seed);
  // A set, so a frame asked for twice is drawn once. Frames count from 1, and numbers outside 1 to
  // the total are never reached.
  const std::set<int64_t> shotFrames(req.Shots.begin(), req.Shots.end());
  RunReport rep;
  // Frame 0 is the scene as loaded, before any step; the checks get the same first look below.
  sample(sc, tracks, 0);
  const int64_t total = req.Frames <= 0 ? 120 : req.Frames;
  // Five samples for the default 120 frames, at 0, 30, 60, 90 and 120. Runs under four frames
  // would divide to 0, so the lower bound keeps the remainder test in the loop valid.
  const int64_t every = std::max<int64_t>(1, total / 4);
  for (auto& c : *checks) c.run(probeDoc, 0);

  auto driver = app.Driver();
  int64_t n = 0;
  while (n < total) {
    // Input goes in before the step, so the frame being played already sees it.
    if (auto ok = inj.frame(n); !ok) {
      rep.Error = ok.error().Text();
      break;
    }
    const bool shotHere = shotFrames.contains(n + 1);
    std::optional<errs::Result<format::image::Image>> captured;
    // Has to be set before the step that draws the frame. It writes into a local of this turn of
    // the loop, which is why it is cleared again on both ways out of the step.
    if (shotHere) e->CaptureFrame([&captured](errs::Result<format::image::Image> img) { captured = std::move(img); });
    // The stopped frame is not counted, and the report built so far is still completed after the
    // loop.
    if (!e->Step(driver)) {
      rep.Error = fmt::format("the game stopped at frame {}", n + 1);
      if (e->Err()) rep.Error += ": " + e->Err().Text();
      e->CaptureFrame({});
      break;
    }
    e->CaptureFrame({});
    ++n;
    if (shotHere) {
      const auto& views = app.Runner->Views();
      // The chosen camera drew nothing, so a picture would not show what was asked for; the run
      // fails here instead.
      if (!req.Camera.empty() && views.empty()) {
        rep.Frames = n;
        return fail(errs::Plain(fmt::format("{} did not render a view at frame {}", req.Camera, n)), std::move(rep));
      }
      // Three outcomes: no callback gives neither image nor error, a failed capture gives its
      // error, and a good one gives the image.
      const format::image::Image* img = captured && *captured ? &**captured : nullptr;
      errs::Error capErr = captured && !*captured ? captured->error() : errs::Error();
      agent::Shot s = takeShot(p.Root, stem, n, req.ShotWidth, img, capErr);
      s.ViewSignature = captureViewSignature(views);
      rep.Shots.push_back(std::move(s));
    }
    for (auto& c : *checks) c.run(probeDoc, n);
    // The last frame is sampled even when it is no multiple of the interval: 10 frames give 2, 4,
    // 6, 8 and 10, and 9 frames add 9 after 8.
    if (n % every == 0 || n == total) sample(sc, tracks, n);
  }
  rep.Frames = n;
  for (auto& c : *checks) rep.Checks.push_back(c.finish(n));
  for (auto& t : tracks) rep.Tracks.push_back(std::move(t.rec));
  core::rewind::Hasher h;
  // Hash and counters read the live world, so they come before the close.
  rep.Hash = hex(WorldHash(*e->MainWorld(), h).Sum);
  rep.Counters = counters(*e);
  // The document refers to the scene and is let go before the app closes it.
  doc.reset();
  app.Close();
  // Read last, so that warnings given while closing are in the report.
  rep.Log = logLines(text->str());
  return {std::move(rep), errs::Error()};
}

}  // namespace agentrundetail

// The modules are copied into the returned function, but the subsystems are kept as a bare pointer
// and must outlive it.
PlayTest AgentRunner(const SDKModules& extra, const app::Subsystems* sys) {
  return [extra, sys](const project::Project& p, const agent::RunRequest& req) {
    return agentrundetail::play(p, req, extra, sys);
  };
}

agent::Runner KitRunner(PlayTest run) {
  return [run = std::move(run)](const project::Project& p,
                                const agent::RunRequest& req) -> errs::Result<std::shared_ptr<agent::RunReport>> {
    auto [rep, err] = run(p, req);
    // An error replaces the report here, so what the run had gathered until then is dropped.
    if (err) return std::unexpected(err);
    return std::make_shared<agent::RunReport>(std::move(rep));
  };
}

// Returns 0 when the result was written, even if the run failed, since the error is then part of
// the JSON. Bad flags or a bad request give 2, and output that could not be written gives 1.
int agentRunTool(const project::Project& p, std::span<const std::string> words, std::istream& in, std::ostream& out,
                 std::ostream& err, const PlayTest& run) {
  flags::Set fs("agent-run", err);
  std::string* scene = fs.String("scene", "", "scene file");
  int64_t* frames = fs.Int("frames", 120, "frames to run");
  uint64_t* seed = fs.Uint("seed", 1, "random seed");
  std::string* watchText = fs.String("watch", "", "comma-separated node paths to sample");
  std::string* request = fs.String("request", "", "the whole run request as JSON, as the editor sends it");
  std::string* requestFile =
      fs.String("request-file", "", "read the run request as JSON from this file; - reads standard input");
  fs.HelpTo(out);
  if (auto r = fs.Parse(words); !r) return r.Outcome == flags::Outcome::help ? 0 : 2;

  agent::RunRequest req;
  req.Scene = *scene;
  req.Frames = *frames;
  req.Seed = *seed;
  // The flags fill the request first; a JSON body is then decoded into the same object.
  req.Watch = agent::WatchList(*watchText);
  std::string body = *request;
  if (!requestFile->empty()) {
    if (!body.empty()) {
      err << "agent-run: give -request or -request-file, not both\n";
      return 2;
    }
    if (*requestFile == "-") {
      body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      auto bytes = project::ReadFile(*requestFile);
      if (!bytes) {
        err << "agent-run: " << bytes.error().Text() << '\n';
        return 2;
      }
      body = std::move(*bytes);
    }
  }
  if (!body.empty()) {
    if (auto ok = agent::DecodeRunRequest(body, req); !ok) {
      err << "agent-run: " << ok.error().Text() << '\n';
      return 2;
    }
  }
  AgentRunResult res;
  auto [rep, runErr] = run(p, req);
  res.Report = std::move(rep);
  if (runErr) res.Err = runErr.Text();
  out << res.JSONLine() << '\n';
  // Flushed before the stream is tested, because a failed write may show only then.
  out.flush();
  return out ? 0 : 1;
}

}  // namespace vorn::app::run::tools

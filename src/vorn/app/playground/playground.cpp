/*
 * Builds playground scripts and runs them in two ways. A run compiles the files, puts a node for
 * each linked script into a fresh scene and world, ticks that world on a shared headless engine,
 * and returns log lines, faults and diagnostics as plain data. A scene play decodes already
 * compiled modules from a link and hands them with the scene text to a game that is made on first
 * use and then kept. Both paths share the types, bindings, modules and sections that are assembled
 * once when the playground is made, so a playground is reused across runs.
 */
#include "vorn/app/playground/playground.hpp"

#include <algorithm>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/playground/game.hpp"
#include "vorn/app/scripts/scripts.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/docs/docs.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/lexer/lexer.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/script/source/source.hpp"
#include "vorn/script/vm/fault.hpp"
#include "vorn/script/workspace/workspace.hpp"
#include "vorn/vfs/memfs/memfs.hpp"

namespace vorn::app::playground {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace vlog = vorn::core::log;
namespace pga = vorn::app::assembly::playground;
namespace sdiag = vorn::script::diag;

// The game is closed explicitly while the types, bindings and modules it was made from are still
// members of this object.
Playground::~Playground() {
  if (game_) game_->Close();
}

// What one build hands on. A failed build may still carry modules, so callers look at failed
// before they use them.
struct Playground::building {
  bool failed = false;
  std::vector<Diagnostic> diags;    // every diagnostic of the build
  std::vector<Diagnostic> blocked;  // the packages not compiled, by package name
  pga::CompiledModules modules;     // ascending module name
};

// Undoes the folder prefix that placeName adds, so users see "spam/main.vns" rather than
// "scripts/spam/main.vns". A path without the prefix passes unchanged.
std::string pgRelPath(std::string_view path) {
  if (path.starts_with("scripts/")) path.remove_prefix(8);
  return std::string(path);
}

// Flattens a record to one line: the message, then each field as " key=value". A message "hit"
// with a field hp of 3 reads "hit hp=3".
Line lineOf(const vlog::Record& r, uint64_t frame) {
  std::string text(r.Msg);
  for (const auto& f : r.Fields) {
    if (f.Key == "stack" || f.Key == "go") continue;
    text += ' ';
    text += f.Key;
    text += '=';
    f.Val.AppendPlain(text);
  }
  return Line{frame, vlog::String(r.Level), std::string(r.Channel), std::move(text)};
}

// Starts from the error's plain text, so a report that carries no VM fault still has a message;
// only a VM fault brings a code and a position.
Fault faultOf(const script::runtime::FaultReport& r) {
  Fault f{.Script = r.Type, .Node = r.Path, .Code = {}, .Message = r.Fault.Text(), .File = {}, .Line = 0};
  if (const auto* vf = r.Fault.As<script::vm::Fault>()) {
    f.Code = vf->Code;
    f.Message = vf->Message;
    if (!vf->Stack.empty()) {
      f.File = pgRelPath(vf->Stack.front().File);
      f.Line = vf->Stack.front().Line;
    }
  }
  return f;
}

namespace {

// Goes by the numeric value of the severity: 0 and 2 have names of their own, and 1 or a value
// added later reads as a warning.
std::string pgSeverity(sdiag::Severity s) {
  switch (int(s)) {
    case 0: return "error";
    case 2: return "info";
    default: return "warning";
  }
}

// Resolves the byte span of a diagnostic to line and column pairs. Without a source manager or a
// valid span, the file stays empty and the positions 0.
Diagnostic pgConvert(const script::source::Manager* src, const sdiag::Diagnostic& d) {
  Diagnostic out{.File = {}, .Line = 0, .Col = 0, .EndLine = 0, .EndCol = 0, .Code = d.Code,
                 .Severity = pgSeverity(d.Severity), .Message = d.Message};
  if (src != nullptr && d.Primary.Valid()) {
    out.File = pgRelPath(src->Path(d.Primary.File));
    auto [l, c] = src->LineCol(d.Primary.File, d.Primary.Start);
    auto [el, ec] = src->LineCol(d.Primary.File, d.Primary.End);
    out.Line = l, out.Col = c, out.EndLine = el, out.EndCol = ec;
  }
  return out;
}

// Wraps a failure that has no place in a script. The severity must be "error", since Format prints
// just those and would otherwise show an ordinary result.
Diagnostic pgError(std::string message) {
  return Diagnostic{.File = {}, .Line = 0, .Col = 0, .EndLine = 0, .EndCol = 0, .Code = {}, .Severity = "error",
                    .Message = std::move(message)};
}

// The log sink of a run: records become lines stamped with the run's frame counter; the
// runtime's own "script stopped" lines are dropped, their faults come through Faults.
class pgRecorder final : public vlog::Sink {
 public:
  // Keeps references, not copies: the caller advances the counter and each record picks up its
  // current value, so both the vector and the counter must live as long as records can arrive.
  pgRecorder(std::vector<Line>& out, const uint64_t& frame) : out_(out), frame_(frame) {}
  void Write(const vlog::Record& r) override {
    if (r.Msg.starts_with("script stopped: ")) return;
    out_.push_back(lineOf(r, frame_));
  }

 private:
  std::vector<Line>& out_;
  const uint64_t& frame_;
};

// The package a script text declares: the text of the token after the first "package"
// keyword that is followed by a token with text; "main" without one.
std::string pgPackage(std::string_view text) {
  auto t = script::lexer::TokenizeAll(1, text);
  // The bound i + 1 keeps the look at the following token in range and also holds for an empty
  // token list, where size() - 1 would wrap around.
  for (size_t i = 0; i + 1 < t.Tokens.size(); ++i)
    if (t.Tokens[i].Kind == script::token::Kind::Package && !t.Tokens[i + 1].Text.empty())
      return std::string(t.Tokens[i + 1].Text);
  return "main";
}

}  // namespace

// Gives a file its place in the workspace, where the folder is the package. "main.vns" declaring
// package spam becomes "scripts/spam/main.vns"; "a/b" keeps its own folder and becomes
// "scripts/a/b.vns"; an empty name counts as "main.vns". The leading slash is there for the
// cleaning and is cut off again.
std::string placeName(std::string_view name, std::string_view text) {
  std::string n = strs::Clean("/" + std::string(name)).substr(1);
  if (n.empty()) n = "main.vns";
  if (!n.ends_with(".vns")) n += ".vns";
  if (n.find('/') == std::string::npos) n = pgPackage(text) + "/" + n;
  return "scripts/" + n;
}

// ---- making ---------------------------------------------------------------------------------

errs::Result<std::unique_ptr<Playground>> New() { return NewWith(pga::Catalog()); }

errs::Result<std::unique_ptr<Playground>> NewWith(const assembly::Catalog& cat) {
  std::unique_ptr<Playground> p(new Playground());
  auto proj = loadProject();
  if (!proj) return std::unexpected(proj.error());
  p->proj_ = std::move(*proj);
  // The example's module sections are read before the freeze.
  const ExampleProject* project = &p->proj_;
  // The Loaded hook runs within the assembly, where the module sections can still be read from the
  // project; what it stores in sections_ later feeds both the simulation and the game.
  auto e = assembly::builtin::Assemble(
      {.From = cat,
       .Run = assembly::Options{.Seed = 1, .Testing = true},
       .Loaded = [&](assembly::builtin::Engine& eng) -> errs::Status {
         static const std::vector<std::string> reserved{"window", "defaults"};
         auto sections = eng.Modules->LoadSections([project](std::string_view head) { return project->block(head); }, reserved);
         if (!sections) return std::unexpected(sections.error());
         p->sections_ = *sections;
         return {};
       }});
  if (!e) return std::unexpected(e.error());
  p->types_ = e->Types;
  p->reg_ = e->Bindings;
  p->man_ = e->Modules;
  schema::Registry& schemaReg = *p->types_->Schema();
  auto described = scripts::Manifest(*p->reg_, schemaReg);
  if (!described) return std::unexpected(described.error());
  p->docs_ = std::make_shared<engine::docs::Registry>(
      engine::docs::FromManifest(described->get(), &schemaReg, p->man_.get()));
  // The keywords go into a copy, so the manifest that scripts::Manifest returned stays as it was.
  auto withKeywords = std::make_shared<script::bind::manifest::Manifest>(**described);
  for (auto& [k, v] : p->docs_->Keywords()) withKeywords->Keywords[k] = std::move(v);
  // The workspace opens over no files at all; each build supplies its scripts through Sync.
  auto empty = std::make_shared<vfs::memfs::Source>(std::make_shared<const vfs::memfs::Files>());
  auto ws = script::workspace::Open(script::workspace::Config{.Root = "",
                                                              .FS = empty,
                                                              .Module = "game",
                                                              .Scripts = "scripts",
                                                              .Bindings = &p->reg_->Table(),
                                                              .Docs = withKeywords,
                                                              .Debug = false,
                                                              .Tests = false});
  if (!ws) return std::unexpected(ws.error());
  p->ws_ = *ws;
  return p;
}

std::vector<std::string> Playground::TryScenes() const {
  std::vector<std::string> out;
  for (const auto& e : docs_->Entries())
    if (!e.Try.empty()) out.push_back(e.ID);
  return out;
}

// ---- building -------------------------------------------------------------------------------

errs::Result<Playground::building> Playground::build(const Files& files) {
  // Keyed by placed path, so two names that land on the same path leave one file, the later one's
  // text.
  std::map<std::string, std::string> placed;
  for (const auto& [name, text] : files) placed[placeName(name, text)] = text;
  if (placed.empty()) return std::unexpected(errs::Plain("no script files"));
  ws_->Sync(placed);
  auto built = ws_->Build();
  building b;
  // Positions must be looked up in the sources the build itself saw; the workspace's own are the
  // fallback when there is no generation or it carries none.
  const auto sources = built.Gen && built.Gen->Sources ? built.Gen->Sources : ws_->Sources();
  for (const auto& d : built.Diagnostics) {
    b.diags.push_back(pgConvert(sources.get(), d));
    b.failed = b.failed || d.Severity == sdiag::Severity::Error;
  }
  if (built.Gen) {
    b.failed = b.failed || !built.Gen->Failed.empty();
    // Of the failed packages' diagnostics just VNS2030 is collected, and apart from diags, so that
    // a caller can add these after the others.
    for (const auto& [pkg, ds] : built.Gen->Failed)
      for (const auto& d : ds)
        if (d.Code == "VNS2030")
          b.blocked.push_back(Diagnostic{.File = {}, .Line = 0, .Col = 0, .EndLine = 0, .EndCol = 0, .Code = d.Code,
                                         .Severity = pgSeverity(d.Severity), .Message = d.Message});
    for (const auto& [name, m] : built.Gen->Modules) b.modules.push_back(m);
  } else {
    b.failed = true;
  }
  return b;
}

// Yields the encoded modules that PlayScene takes as its link. On failure the error is the first
// error diagnostic in the form "spam/main.vns:3:5: message"; warnings alone do not stop the
// encoding.
errs::Result<std::string> Playground::TryFiles(const Files& files) {
  auto b = build(files);
  if (!b) return std::unexpected(b.error());
  if (!b->failed) return pga::EncodeTry(b->modules);
  for (const auto& d : b->diags)
    if (d.Severity == "error")
      return std::unexpected(
          errs::Plain(d.File + ":" + std::to_string(d.Line) + ":" + std::to_string(d.Col) + ": " + d.Message));
  // Reached when the build failed without an error among its diagnostics, for instance when just a
  // package is listed as failed.
  return std::unexpected(errs::Plain("the script does not build"));
}

// ---- running --------------------------------------------------------------------------------

errs::Status Playground::simulation() {
  // The engine is made by the first run that gets this far and reused by later ones; each run
  // brings its own world, so no scene is kept in it.
  if (sim_) return {};
  engine::Config cfg;
  cfg.Headless = true;
  cfg.HeadlessFrameTime = 1.0 / 60;
  cfg.AppID = "vorn-playground-console";
  cfg.Seed = 1;
  // One worker: a snippet's world is small, and the documentation checks make many.
  cfg.Workers = 1;
  engine::Builder b(cfg);
  b.WithLogger(vlog::New({}));
  if (auto ok = engine::base::RegisterFrameRunner(*b.Registry()); !ok) return std::unexpected(ok.error());
  b.Use(man_->Engine());
  auto e = b.Build();
  if (!e) return std::unexpected(e.error());
  engine::module::InitContext ctx;
  ctx.Engine = e->get();
  ctx.Log = vlog::New({});
  ctx.Sections = sections_;
  if (auto ok = man_->Init(ctx); !ok) {
    (*e)->Close();
    // sim_ is still null here, so the next run tries again from the start instead of ticking a
    // half-initialised engine.
    return std::unexpected(ok.error());
  }
  sim_ = std::move(*e);
  return {};
}

Result Playground::Run(const Files& files, int64_t frames) {
  // Below 1 means the default, so 0 and -5 both run 120 frames, two seconds at 60 a second; 5000
  // is cut to 3600, one minute.
  if (frames < 1) frames = 120;
  if (frames > 3600) frames = 3600;
  Result r;
  auto b = build(files);
  if (!b) {
    r.Diagnostics.push_back(pgError(b.error().Text()));
    return r;
  }
  r.Diagnostics = std::move(b->diags);
  // The blocked packages are added on failure only, after the diagnostics that explain them.
  // Nothing has been linked yet, so there is nothing to close.
  if (b->failed) {
    r.Diagnostics.insert(r.Diagnostics.end(), b->blocked.begin(), b->blocked.end());
    return r;
  }
  // Declared before the logger because the recorder refers to it. It stays 0 until the loop, so
  // lines logged while linking, instantiating or attaching carry frame 0.
  uint64_t frame = 0;
  auto logger = vlog::New({std::make_shared<pgRecorder>(r.Log, frame)});
  logger->SetLevel(vlog::Level::DEBUG);
  script::runtime::Options o;
  o.Bindings = reg_.get();
  o.Schema = types_->Schema();
  o.Log = logger;
  o.VM = pga::SandboxVM();
  auto runtime = std::make_shared<script::runtime::Runtime>(std::move(o));
  std::function<void()> detach;
  std::shared_ptr<scene::Scene> sc;
  std::unique_ptr<engine::World> world;
  platform::input::State input;
  // Closes everything on every way out: modules first, then the runtime, the world and
  // the scene.
  struct pgEnd {
    // References, because detach and world are filled in further down; on an early failure they
    // are still empty and are skipped. The struct is declared after input and the scene, so the
    // world, which points at input, goes while both still exist.
    std::function<void()>& detach;
    std::shared_ptr<script::runtime::Runtime>& runtime;
    std::unique_ptr<engine::World>& world;
    ~pgEnd() {
      if (detach) detach();
      runtime->Close();
      world.reset();
    }
  } end{detach, runtime, world};
  auto fail = [&](const errs::Error& e) {
    r.Diagnostics.push_back(pgError(e.Text()));
    return r;
  };
  if (auto ok = runtime->Link(b->modules); !ok) return fail(ok.error());
  sc = std::shared_ptr<scene::Scene>(scene::New(types_, nullptr));
  // One node per linked script, named by the part after the last dot: "game.spam.Spam" gets a node
  // "Spam". Each also gets a default sprite, so a script that works on its sprite finds one.
  for (const auto& full : runtime->Linked()) {
    const size_t dot = full.rfind('.');
    const auto n = sc->Create2D(sc->Root(), dot == std::string::npos ? full : full.substr(dot + 1));
    if (auto* s = scene::Add<modules::render2d::SpriteRenderer>(*sc, n)) *s = modules::render2d::DefaultSpriteRenderer();
    auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*sc, n);
    // The attachment list is optional and starts unset, so it has to be created before anything is
    // pushed.
    c->Attachments.emplace();
    c->Attachments->push_back({full, true, {}, std::nullopt});
  }
  sc->Flush();
  sc->UpdateTransforms();
  if (auto ok = runtime->Instantiate(*sc); !ok) return fail(ok.error());
  world = engine::NewWorld("playground");
  world->Input = &input;
  engine::base::SetScene(*world, sc);
  // The input, the scene and the runtime are all put on the world before Attach, so modules find
  // them there when they attach.
  world->SetService("script.runtime", engine::ServiceValue(runtime));
  if (auto ok = simulation(); !ok) return fail(ok.error());
  // The world takes its time settings from the engine that ticks it, which is why the simulation
  // has to exist first.
  world->Time->Configure(sim_->TimeConfig());
  auto att = man_->Attach(engine::module::AttachContext{.World = world.get(), .Scene = sc.get(), .Log = logger,
                                                        .Editor = false, .Play = true});
  if (!att) return fail(att.error());
  detach = *att;
  for (int64_t k = 1; k <= frames; ++k) {
    // Set before the tick, so what a script logs in its first frame is stamped 1.
    frame = uint64_t(k);
    sim_->TickWorld(world.get(), 1, 1.0 / 60);
  }
  r.Frames = frames;
  // Faults are copied out here, before the closing struct shuts the runtime on return. A fault
  // does not end the loop, so Frames is the full count even when a script stopped early.
  for (const auto& f : runtime->Faults()) r.Faults.push_back(faultOf(f));
  return r;
}

// ---- scene plays ----------------------------------------------------------------------------

Playground::Outcome Playground::PlayScene(std::string_view name, std::string_view scene, std::string_view link,
                                          const pga::PrefabTexts& prefabs,
                                          std::span<const std::vector<uint8_t>> bundles) {
  // Failures come back as text in the outcome. The link is decoded before a game is made, so a
  // broken one makes none and does not disturb a scene that is playing; the prefabs and bundles
  // are mounted before Play so that the scene can find them as it loads.
  auto fail = [](const errs::Error& e) { return Outcome{false, e.Text()}; };
  auto mods = pga::DecodeTry(link);
  if (!mods) return fail(mods.error());
  if (auto ok = makeGame(); !ok) return fail(ok.error());
  if (auto ok = pga::MountTry(game_->Loader(), prefabs, bundles); !ok) return fail(ok.error());
  if (auto ok = game_->Play(name, scene, std::move(*mods)); !ok) return fail(ok.error());
  return Outcome{true, {}};
}

errs::Status Playground::makeGame() {
  // An existing game is kept, together with the configuration it was made with; after a failed
  // attempt the next call tries again.
  if (game_) return {};
  auto g = Game::make(gameCfg_, types_, reg_, man_, sections_);
  if (!g) return std::unexpected(g.error());
  game_ = std::move(*g);
  return {};
}

errs::Status Playground::Bench(int64_t count, bool animate, bool material) {
  // Makes the game if needed, so a bench can run before any scene has played. The count goes
  // through as given; the game clamps it.
  if (auto ok = makeGame(); !ok) return ok;
  return game_->Bench(count, animate, material);
}

void Playground::Stop() {
  if (game_) game_->Stop();
}

// Before the first play there is no game, and the empty poll reads as not running, with no lines
// and no faults.
Poll Playground::PollGame() { return game_ ? game_->Poll() : Poll{}; }

// Copies of the returned function share one playground, made on the first call. A failed start is
// remembered and reported on each later call without another try. The shared state has no lock, so
// calls must not overlap.
std::function<std::vector<std::string>(std::string_view)> Snippets() {
  struct state {
    std::unique_ptr<Playground> p;
    std::string err;
    bool tried = false;
  };
  auto st = std::make_shared<state>();
  return [st](std::string_view source) -> std::vector<std::string> {
    if (!st->tried) {
      st->tried = true;
      auto made = New();
      if (made)
        st->p = std::move(*made);
      else
        st->err = made.error().Text();
    }
    if (!st->p) return {"cannot start the snippet runtime: " + st->err};
    return Format(st->p->Run({{"main.vns", std::string(source)}}, 120));
  };
}

// Gives either the errors or the run, not both. Errors read "3:5 CODE message", without the file,
// and one with no position starts "0:0"; warnings are left out. Without errors come the log lines
// as "[1] line", then the scripts that stopped, then a closing "120 frames".
std::vector<std::string> Format(const Result& r) {
  std::vector<std::string> out;
  for (const auto& d : r.Diagnostics)
    if (d.Severity == "error")
      out.push_back(std::to_string(d.Line) + ":" + std::to_string(d.Col) + " " + d.Code + " " + d.Message);
  if (!out.empty()) return out;
  for (const auto& l : r.Log) out.push_back("[" + std::to_string(l.Frame) + "] " + l.Text);
  for (const auto& f : r.Faults) out.push_back(f.Script + " stopped with " + f.Code + ": " + f.Message);
  out.push_back(std::to_string(r.Frames) + " frames");
  return out;
}

}  // namespace vorn::app::playground

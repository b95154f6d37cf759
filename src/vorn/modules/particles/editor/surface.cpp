// The offscreen particle picture: a square target with its own frame runner, framed on the
// preview's live particles; the presets' thumbnails (a preview sampled at a moment worth
// showing) and their text cards; reading a preset's text and finding its component.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "vorn/asset/index.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/offscreen/offscreen.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/modules/particles/editor/parts.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::modules::particles::editor {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
namespace pv = vorn::editor::core::preview;

namespace {
// Bounds and Extract both get this transform, so the box that frames the view is in the same space
// as the particles drawn.
constexpr Mat3 kSurfaceIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
constexpr double kThumbFrame = 1.0 / 60;
// The preview view's label; a literal, so the view may keep a view of it.
constexpr std::string_view kSurfaceLabel = "particles.preview";
}  // namespace

// ---- framing and the surface ----------------------------------------------------------------

framing frameParticles(const Bounds& b, bool thumbnail) {
  // Nothing alive gives a view 2 units wide around the origin, which also keeps the extent from
  // being zero.
  if (!b.Any) return {{0, 0}, 2};
  const mathx::Vec2 c{(b.MinX + b.MaxX) * 0.5f, (b.MinY + b.MaxY) * 0.5f};
  const float w = b.MaxX - b.MinX, h = b.MaxY - b.MinY;
  // The 0.25 floor matters for a single point: a box of size 0 gives an extent of 0.305, where 0
  // would make render divide by zero.
  if (thumbnail) return {c, 1.22f * std::max({w, h, 0.25f})};
  // The panel pulls the view towards the emitter's origin.
  return {{0.7f * c.X, 0.7f * c.Y}, 1.3f * std::max({w, h, 2.0f})};
}

bool surface::ready() const { return out && out->Get() != nullptr && runner; }

uint64_t surface::serial() const { return out ? out->Serial() : 0; }

// Does nothing when the surface is already usable, so the size counts only when the target is
// created. To change it, close the surface first.
errs::Status surface::prepare(EditorCtx* ed, int size) {
  render::Renderer* r = ed != nullptr ? ed->Renderer : nullptr;
  if (!vorn::editor::core::offscreen::Drawing(r)) return std::unexpected(errs::Plain("GPU preview unavailable"));
  gpu::Device& dev = r->Device();
  uint64_t g = 0;
  // A device that reports no context state keeps generation 0, so it never looks changed.
  if (const auto* cs = dynamic_cast<const gpu::ContextState*>(&dev)) {
    if (cs->ContextLost()) return std::unexpected(errs::Plain("graphics context lost"));
    g = cs->ContextGeneration();
  }
  // Must come before the ready check, or a target made in an earlier context would still count as
  // ready.
  if (g != generation) close();
  if (ready()) return {};
  generation = g;
  // Set before Ensure, because the close() on failure hands this renderer to the target.
  rend = r;
  if (!out) out = std::make_shared<vorn::editor::core::offscreen::Target>();
  if (auto st = out->Ensure(dev, gpu::FormatSRGBA8, "editor.particles", size, size, false); !st) {
    close();
    return st;
  }
  runner = scene::frame::NewRunner();
  runner->Bind(nullptr, r, ed->Runtime);
  return {};
}

// Draws one picture of the simulation as it stands, without stepping it. A null simulation still
// clears the target to the background.
void surface::render(std::unique_ptr<Preview>& sim, bool thumbnail) {
  if (!ready() || rend == nullptr) return;
  const render::rt::Target& t = *out->Get();
  const framing f = frameParticles(sim ? sim->Bounds(kSurfaceIdentity) : Bounds{}, thumbnail);
  render::view::View v;
  v.ID = v.OutputID = out->View();
  v.Target = t.Texture;
  // The texture may be larger than the picture, so target and viewport sizes are kept apart; the
  // viewport is square, with side t.W.
  v.TargetW = t.BucketW;
  v.TargetH = t.BucketH;
  v.Viewport = {0, 0, float(t.W), float(t.W)};
  // The zoom is pixels per unit: a side of 256 with an extent of 2 gives 128.
  v.Camera = {f.centre, 0, float(t.W) / f.extent};
  v.PixelScale = 1;
  v.PixelsPerUnit = 1;
  v.ZMin = 0;
  v.ZMax = 1;
  v.Clear = {0.075f, 0.085f, 0.1f, 1};
  v.DoClear = true;
  v.Layers = ~render::view::LayerMask(0);
  v.Label = kSurfaceLabel;
  runner->SetTarget(t.Texture, t.BucketW, t.BucketH);
  runner->Prepare(t.W, t.H, 1);
  runner->AddView(0, v);
  if (sim) sim->Extract(*runner, kSurfaceIdentity);
  runner->Submit(rend);
}

// Can be called again, or after a partly failed prepare, since each part is checked and then
// reset.
void surface::close() {
  if (out) out->Close(rend, false);
  out.reset();
  if (runner) runner->Close();
  runner.reset();
  generation = 0;
}

// ---- sampling a thumbnail -------------------------------------------------------------------

int transport::thumbnailFrames(const ParticleSystem2D& c) {
  // At 60 frames a second this samples 1 to 2.5 seconds: a Lifetime.Y of 1.2 gives 90 frames.
  if (c.Loop && c.Rate > 0) return std::clamp(int(75 * double(c.Lifetime.Y)), 60, 150);
  // Eighteen frames per second of life is 30% of Lifetime.X: 0.5 gives 9 frames, and 24 is the
  // most.
  return std::clamp(int(18 * double(c.Lifetime.X)), 1, 24);
}

// Seconds from a fresh start to the first particle born after it, or infinity when none will be.
double transport::nextBirth(const ParticleSystem2D& c) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double prewarm = c.Loop ? double(c.Prewarm) : 0;
  const double duration = double(c.Duration);
  double t = inf;
  if (c.Rate > 0) {
    const double rate = double(c.Rate);
    // The fraction is the part of a particle already due after prewarming. Prewarm 0.3 at rate 8
    // gives 2.4, so the remaining 0.6 takes 0.075 seconds.
    const double x = prewarm * rate;
    t = (1 - (x - std::floor(x))) / rate;
    if (!c.Loop && t > duration) t = inf;
  }
  // Prewarming 5 seconds of a 2-second loop leaves the clock at 1, so a burst at 0.25 has passed
  // and comes again after 1.25.
  const double shift = duration > 0 ? std::fmod(prewarm, duration) : 0;
  for (const auto& b : c.Bursts) {
    if (b.Y <= 0) continue;
    double d = double(b.X) - shift;
    if (d < 0) {
      if (!c.Loop) continue;
      d += duration;
    }
    t = std::min(t, d);
  }
  return t;
}

// Leaves the simulation at a moment with live particles if it can: first after the usual number of
// frames, then right after a restart, and last just past the next birth.
void transport::sampleThumbnail() {
  if (!sim) return;
  const int n = thumbnailFrames(cfg);
  int64_t work = 0;
  // The budget counts live particles per step, at least one each: 4096 alive would stop the loop
  // after 32 steps.
  for (int i = 0; i < n && work < 131072; ++i) {
    sim->Step(kThumbFrame, kSurfaceIdentity);
    work += std::max<int64_t>(sim->Count(), 1);
  }
  if (sim->Count() > 0) return;
  restart();
  if (sim->Count() > 0) return;
  const double t = nextBirth(cfg);
  if (std::isinf(t)) return;
  // Stops just short of the birth and crosses it in a second, tiny step, so the particle is at
  // most a frame or a quarter of Lifetime.X old and has not yet died.
  const double before = std::nextafter(t, 0.0);
  if (before > 0) sim->Step(before, kSurfaceIdentity);
  sim->Step((t - std::max(before, 0.0)) + std::min(kThumbFrame, 0.25 * double(cfg.Lifetime.X)), kSurfaceIdentity);
}

// ---- preset texts ---------------------------------------------------------------------------

errs::Result<particleDoc> particleNode(std::string_view text, std::string_view name) {
  auto doc = vt::Parse(text, name);
  if (!doc) return std::unexpected(doc.error());
  particleDoc out;
  // The component pointer leads into this tree. Owning it on the heap keeps the pointer valid when
  // the result is moved.
  out.top = std::make_unique<vt::Node>(std::move(*doc));
  for (vt::Node& n : out.top->Blocks) {
    if (n.Head != "node") continue;
    // Only components directly inside a top-level node are looked at, and the first match wins.
    for (vt::Node& c : n.Blocks)
      if (c.Head == "component" && c.Label == "particles.ParticleSystem2D") {
        out.component = &c;
        return out;
      }
  }
  return std::unexpected(pv::ErrNoVisualizer());
}

ReadResult readPresetText(EditorCtx* ed, std::string_view text) {
  std::shared_ptr<scene::Types> types;
  // The document manager's types come first; the editor's own are used when there is no manager or
  // it has none.
  if (ed != nullptr) types = ed->Docs != nullptr && ed->Docs->Types() ? ed->Docs->Types() : ed->Types;
  asset::Resolver* res = ed != nullptr ? static_cast<asset::Resolver*>(ed->Runtime) : nullptr;
  return ReadPreset(types, res, text);
}

// The text of an open document wins over the built artifact, so a thumbnail shows edits not yet
// saved.
errs::Result<std::string> adapter::presetSource(const asset::Entry& e) const {
  if (ed != nullptr && ed->Docs != nullptr)
    if (auto* d = ed->Docs->Script(e.Source); d != nullptr && d->Code) return d->Code->Bytes();
  const asset::Artifact* art = e.Artifact("preset");
  auto fs = art != nullptr && ed != nullptr && ed->Sources != nullptr ? ed->Sources->Artifacts() : nullptr;
  if (art == nullptr || !fs) return std::unexpected(errs::Plain("preset artifact missing"));
  auto read = fs->ReadFile(art->Path);
  if (!read) return std::unexpected(read.error());
  return std::string(reinterpret_cast<const char*>(read->data()), read->size());
}

errs::Result<pv::Surface> adapter::thumbnail(const asset::Entry& e, int size) const {
  auto text = presetSource(e);
  if (!text) return std::unexpected(text.error());
  return thumbnailOf(*text, e.Source, size);
}

errs::Result<pv::Surface> adapter::thumbnailOf(std::string_view text, std::string_view name, int size) const {
  // Checked first so that a text without the component returns the no-visualizer error rather than
  // a reading error.
  if (auto n = particleNode(text, name); !n) return std::unexpected(n.error());
  ReadResult p = readPresetText(ed, text);
  if (!p.Err) return std::unexpected(p.Err.error());
  transport t;
  t.configure(ed, true, p.Value);
  if (!t.bad.empty()) {
    t.close();
    return std::unexpected(errs::Plain(t.bad));
  }
  t.sampleThumbnail();
  auto s = std::make_shared<surface>();
  if (auto st = s->prepare(ed, size); !st) {
    t.close();
    return std::unexpected(st.error());
  }
  s->render(t.sim, true);
  // The simulation is no longer needed once drawn; the surface lives on in the Close function
  // below.
  t.close();
  const gpu::Texture tex = s->out->Get()->Texture;
  pv::Surface out;
  out.Texture = uint64_t(tex.Index) | (uint64_t(tex.Gen) << 32);
  out.Close = [s] { s->close(); };
  return out;
}

// ---- the card -------------------------------------------------------------------------------

std::vector<cardLine> presetCardLines(const vt::Node& c) {
  const vt::Value* shape = c.Field("shape");
  std::string_view shapeName = shape != nullptr ? shape->Ident() : std::string_view();
  if (shapeName.empty()) shapeName = "point";
  // Used only when the field is absent; a present value that is no number goes through AsFloat.
  float rate = 8;
  if (const vt::Value* r = c.Field("rate")) rate = float(r->AsFloat());
  int64_t pool = 64;
  if (const vt::Value* m = c.Field("maxParticles")) pool = m->AsInt();
  std::vector<cardLine> out;
  char line[160];
  out.push_back({3, "PARTICLES", true});
  std::snprintf(line, sizeof line, "%.*s  %.1f/s", int(shapeName.size()), shapeName.data(), double(rate));
  out.push_back({19, line, false});
  std::snprintf(line, sizeof line, "Pool: %lld", static_cast<long long>(pool));
  out.push_back({33, line, false});
  if (const vt::Value* keys = c.Field("colorOverLife")) {
    const size_t n = keys->Kind() == vt::KindList ? keys->List().size() : 0;
    std::snprintf(line, sizeof line, "Gradient: %zu keys", n);
    out.push_back({47, line, false});
  }
  out.push_back({63, "GPU unavailable", false});
  return out;
}

pv::Built presetCard(pv::Card& card) {
  auto doc = particleNode(card.Source ? std::string_view(*card.Source) : std::string_view(), card.Entry.Source);
  if (!doc) {
    // False without an error means there is nothing here for this card to show; a text that does
    // not parse returns true with its error.
    if (pv::IsNoVisualizer(doc.error())) return {false, {}};
    return {true, doc.error()};
  }
  for (const cardLine& l : presetCardLines(*doc->component)) card.Label(4, l.y, l.text, l.accent);
  return {true, {}};
}

}  // namespace vorn::modules::particles::editor

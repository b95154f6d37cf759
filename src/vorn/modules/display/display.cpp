/*
 * Declares the display settings and carries changes to them through to the window, the engine and
 * the frame runner. Register describes the settings with their hooks, and Init later looks up
 * their keys and, in a running game, the platform interfaces. Window changes, vertical sync, frame
 * limit and pixel ratio act through Apply hooks, while the render scale is read by a system
 * whenever it runs. The hooks and the system hold a plain pointer to the module, so it must
 * outlive them. Outside a game the platform pointers stay null and the hooks succeed without doing
 * anything.
 */
#include "vorn/modules/display/display.hpp"

#include <algorithm>
#include <charconv>

#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/frame/frame.hpp"

namespace vorn::modules::display {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace settings = vorn::engine::settings;
using schema::Kind;

namespace displaydetail {

// Hands the current scale to the world's runner on each run, which is why that setting needs no
// Apply hook. A world without a runner is passed over.
struct scaleSystem final : engine::System {
  explicit scaleSystem(Module* m) : m(m) {}
  void Run(engine::Context& ctx) override {
    if (auto* r = engine::base::RunnerOf(ctx.World)) r->SetRenderScale(m->renderScale());
  }
  Module* m;
};

// The whole text must be a number: "12a" stops early and is refused. A minus sign is accepted
// here, so callers check the range themselves.
bool parseInt(std::string_view s, int64_t& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

settings::Desc desc(std::string id, Kind k, schema::Value def, std::string title, std::string category,
                    int64_t order, settings::Flags flags) {
  settings::Desc d;
  d.ID = std::move(id);
  d.Kind = k;
  d.Default = def;
  d.Title = std::move(title);
  d.Category = std::move(category);
  d.Order = order;
  d.Flags = flags;
  return d;
}

void range(settings::Desc& d, double lo, double hi, double step, std::string unit = "") {
  d.Min = lo, d.HasMin = true;
  d.Max = hi, d.HasMax = true;
  d.Step = step;
  d.Unit = std::move(unit);
}

// Values are numbered from 0 in list order. The hooks cast them straight to platform enums, so
// reordering a list changes what a stored setting means.
std::vector<settings::Choice> named(std::initializer_list<std::pair<const char*, const char*>> cs) {
  std::vector<settings::Choice> out;
  int64_t v = 0;
  for (auto [n, l] : cs) out.push_back(settings::Choice{n, l, {.Kind = Kind::Enum, .I = v++}});
  return out;
}

}  // namespace displaydetail

std::pair<std::pair<int64_t, int64_t>, bool> ParseResolution(std::string_view text) {
  // Splits at the first "x". In "2x3x4" the second part is "3x4", which parseInt refuses.
  const size_t x = text.find('x');
  int64_t w = 0, h = 0;
  if (x == std::string_view::npos || !displaydetail::parseInt(text.substr(0, x), w) ||
      !displaydetail::parseInt(text.substr(x + 1), h) || w <= 0 || h <= 0)
    return {{0, 0}, false};
  return {{w, h}, true};
}

std::string FormatResolution(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

std::shared_ptr<Module> New() { return std::make_shared<Module>(); }

module::Info Module::Info() const {
  return module::Info{.ID = "display",
                      .Version = std::string(engine::Version),
                      .Requires = {},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Display",
                      .DocsOrder = 120,
                      .DocsIcon = "view.fullscreen",
                      .DocsGroup = "",
                      .Codes = {}};
}

// The setting is an index into the list as it is now, so a stored monitor that is no longer there
// gives false and not another display.
std::pair<platform::Display, bool> Module::display(const settings::Store& s) const {
  if (!disp) return {{}, false};
  auto all = disp->Displays();
  const int64_t i = s.Value(monitor).I;
  if (i < 0 || i >= int64_t(all.size())) return {{}, false};
  return {all[size_t(i)], true};
}

std::vector<settings::Choice> Module::monitors(const settings::Store&) const {
  std::vector<settings::Choice> out;
  if (!disp) return out;
  auto all = disp->Displays();
  for (size_t i = 0; i < all.size(); i++)
    out.push_back(settings::Choice{"monitor" + std::to_string(i),
                                   all[i].Name.empty() ? "Monitor " + std::to_string(i + 1) : all[i].Name,
                                   {.Kind = Kind::Int64, .I = int64_t(i)}});
  return out;
}

std::vector<settings::Choice> Module::resolutions(const settings::Store& s) const {
  std::vector<settings::Choice> out;
  auto [d, ok] = display(s);
  if (!ok) return out;
  schema::Value empty{.Kind = Kind::String};
  // This choice carries an empty text, which applyWindow takes as the project's size.
  out.push_back(settings::Choice{"project", "Project Default", empty});
  std::vector<std::pair<int64_t, int64_t>> seen;
  for (const auto& m : d.Modes) {
    // Modes that differ in refresh rate alone share one entry, in the order the display gives
    // them.
    if (std::find(seen.begin(), seen.end(), std::pair{m.W, m.H}) != seen.end()) continue;
    seen.emplace_back(m.W, m.H);
    const std::string t = FormatResolution(m.W, m.H);
    schema::Value v{.Kind = Kind::String};
    v.S = t;
    out.push_back(settings::Choice{t, t, v});
  }
  return out;
}

// Borderless, value 1, is the mode in which the size cannot be chosen.
bool Module::sized(const settings::Store& s) const { return s.Value(mode).I != 1; }

// Malformed text is refused in each mode. The size must be one of the display's modes in
// fullscreen only, and if the display is unknown a well-formed size passes.
bool Module::supports(const schema::Value& v) const {
  if (v.S.empty() || !st) return true;
  auto [wh, ok] = ParseResolution(v.S);
  if (!ok) return false;
  auto [d, has] = display(*st);
  if (has && st->Value(mode).I == 2) return d.Has(platform::DisplayMode{wh.first, wh.second, 0});
  return true;
}

// Mode, monitor and resolution share this hook. It ignores the value passed in and reads all three
// from the store, since the window takes them in one call.
errs::Status Module::applyWindow(const schema::Value&) {
  if (!disp || !st) return {};
  // The project size stands unless the text gives a valid one.
  platform::DisplayMode size = project;
  const std::string& text = st->Value(res).S;
  if (auto [wh, ok] = ParseResolution(text); ok) size = {wh.first, wh.second, 0};
  const auto m = platform::WindowMode(st->Value(mode).I);
  // Fullscreen with no size chosen passes zeros, which leaves the mode to the platform in place of
  // forcing the project size.
  if (m == platform::WindowMode::Fullscreen && text.empty()) size = {0, 0, 0};
  return disp->SetWindowMode(m, st->Value(monitor).I, size);
}

errs::Status Module::applyVSync(const schema::Value& v) {
  if (live && eng) eng->SetVSync(platform::VSyncMode(v.I));
  return {};
}

float Module::renderScale() const {
  if (!live || !st) return 1;
  const double v = st->Value(scaleKey).F;
  // Written this way round so that NaN is caught along with zero and negative values.
  if (!(v > 0)) return 1;
  // These bounds are wider than the setting's own range at the low end: 0.1 becomes 0.25, and 3
  // becomes 2.
  return std::clamp(float(v), 0.25f, 2.0f);
}

// The hooks read keys that are still 0 here and are filled in by Init, so Init has to run before
// the settings start applying.
errs::Status Module::Register(module::Registry& r) {
  using displaydetail::desc;
  using displaydetail::range;
  const settings::Flags UP = settings::FlagUser | settings::FlagProject;
  const settings::Flags UPC = UP | settings::FlagConfirm;
  auto win = [this](const schema::Value& v) { return applyWindow(v); };

  auto d = desc("display.window.mode", Kind::Enum, {.Kind = Kind::Enum, .I = 0}, "Window Mode", "Display", 10, UPC);
  d.Choices = displaydetail::named({{"windowed", "Windowed"}, {"borderless", "Borderless"}, {"fullscreen", "Fullscreen"}});
  d.Apply = win;
  r.Setting(std::move(d));

  // Assigning a whole new description also clears what the move above left in d, so no hook
  // carries over from the setting before.
  d = desc("display.window.monitor", Kind::Int64, {.Kind = Kind::Int64, .I = 0}, "Monitor", "Display", 20, UPC);
  d.ChoicesWhen = [this](const settings::Store& s) { return monitors(s); };
  d.Apply = win;
  r.Setting(std::move(d));

  d = desc("display.window.resolution", Kind::String, {.Kind = Kind::String}, "Resolution", "Display", 30, UPC);
  d.Doc = "Window size, or the screen mode in fullscreen. Empty uses the project window size.";
  d.ChoicesWhen = [this](const settings::Store& s) { return resolutions(s); };
  d.EnabledWhen = [this](const settings::Store& s) { return sized(s); };
  d.Supports = [this](const schema::Value& v) { return supports(v); };
  d.Apply = win;
  r.Setting(std::move(d));

  d = desc("display.vsync", Kind::Enum, {.Kind = Kind::Enum, .I = 1}, "VSync", "Display", 40, UP);
  d.Choices = displaydetail::named({{"off", "Off"}, {"on", "On"}, {"adaptive", "Adaptive"}});
  d.Apply = [this](const schema::Value& v) { return applyVSync(v); };
  r.Setting(std::move(d));

  d = desc("display.frameLimit", Kind::Int64, {.Kind = Kind::Int64, .I = 0}, "Frame Limit", "Display", 50, UP);
  d.Doc = "Caps the frame rate while VSync is off, or always on platforms that pace frames themselves. Zero means "
          "no limit.";
  range(d, 0, 1000, 1, "fps");
  // With vertical sync on, the limit is greyed out unless the platform paces frames itself.
  d.EnabledWhen = [this](const settings::Store& s) { return limiter || s.Value(vsync).I == 0; };
  d.Apply = [this](const schema::Value& v) -> errs::Status {
    // A negative value becomes 0, which means no limit.
    if (live && eng) eng->SetFrameLimit(double(std::max<int64_t>(v.I, 0)));
    return {};
  };
  r.Setting(std::move(d));

  d = desc("display.renderScale", Kind::Float64, {.Kind = Kind::Float64, .F = 1.0}, "Render Scale", "Graphics", 20,
           UP);
  range(d, 0.5, 2, 0.05);
  r.Setting(std::move(d));

  d = desc("display.maxPixelRatio", Kind::Float64, {.Kind = Kind::Float64, .F = 1.5}, "Pixel Ratio Limit",
           "Graphics", 30, UP);
  d.Doc = "Highest screen pixel density the game renders at. Lower values draw fewer pixels on high-density "
          "screens.";
  range(d, 1, 4, 0.25);
  d.EnabledWhen = [this](const settings::Store&) { return ratio != nullptr; };
  d.Apply = [this](const schema::Value& v) -> errs::Status {
    if (ratio) ratio->SetMaxPixelRatio(v.Kind == Kind::Float64 || v.Kind == Kind::Float32 ? v.F : double(v.I));
    return {};
  };
  r.Setting(std::move(d));

  d = desc("display.uiScale", Kind::Float64, {.Kind = Kind::Float64, .F = 1.0}, "UI Scale", "Display", 60,
           UP | settings::FlagAccessibility);
  range(d, 0.5, 2, 0.05);
  r.Setting(std::move(d));

  // The default of 2 is "High", counted from 0 in the list below.
  d = desc("display.preset", Kind::Enum, {.Kind = Kind::Enum, .I = 2}, "Quality Preset", "Graphics", 10, UP);
  d.Choices = displaydetail::named({{"Low", "Low"}, {"Medium", "Medium"}, {"High", "High"}, {"Ultra", "Ultra"},
                                    {"Custom", "Custom"}});
  d.Preset = true;
  r.Setting(std::move(d));

  // Runs before the transform system while the frame is being prepared.
  r.System(engine::SystemDesc{.ID = "display.scale",
                              .Phase = engine::Phase::RenderPrepare,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {"engine.transform"},
                              .After = {},
                              .System = std::make_shared<displaydetail::scaleSystem>(this)});
  return {};
}

// The keys are looked up whenever there is a store, in the editor too, so the choice lists can
// read it. The platform is connected for a game alone.
errs::Status Module::Init(module::InitContext& ctx) {
  st = ctx.Settings;
  if (st) {
    mode = st->Key("display.window.mode");
    monitor = st->Key("display.window.monitor");
    res = st->Key("display.window.resolution");
    vsync = st->Key("display.vsync");
    scaleKey = st->Key("display.renderScale");
  }
  if (ctx.Engine && !ctx.Editor) {
    eng = ctx.Engine;
    live = true;
    // A window or platform that lacks one of these interfaces gives null, and the hooks test for
    // that before use.
    disp = dynamic_cast<platform::Displayer*>(eng->Window());
    ratio = dynamic_cast<platform::PixelRatioLimiter*>(eng->Window());
    limiter = dynamic_cast<platform::FrameLimiter*>(eng->Platform()) != nullptr;
    project = {eng->Config().Width, eng->Config().Height, 0};
  }
  return {};
}

}  // namespace vorn::modules::display

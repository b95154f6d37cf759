// Debug drawing: a bounded per-world store of lines, arrows, circles, rectangles,
// polygons, crosses, points and labels on named channels, each with a lifetime in frames
// or seconds, that modules and scripts fill while a frame runs. Expired primitives go at
// the start of each frame; live ones are drawn over every 2D view. The store takes part
// in rewind and the state hash. The Module declares the project block "debug", attaches
// one Service per play world ("debugdraw") and installs "vorn/debug". Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/contracts/debugdraw/debugdraw.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/service_value.hpp"
#include "vorn/schema/native.hpp"

namespace vorn::engine {
class World;
}
namespace vorn::render::debug {
class Draw;
}
namespace vorn::scene::frame {
class Runner;
}
namespace vorn::script::bind {
class Module;
}
namespace vorn::schema {
template <class T>
class FieldList;
}

namespace vorn::modules::debug {

namespace dd = vorn::contracts::debugdraw;
using core::mathx::Color;
using core::mathx::Vec2;
using Handle = dd::Prim;

enum kind : uint8_t { kLine = 0, kArrow, kCircle, kRect, kPolygon, kCross, kPoint, kText };

struct prim {
  kind k = kLine;
  bool closed = false;
  bool gone = false;
  uint8_t space = 0;
  uint8_t layer = 0;
  uint8_t fade = 0;
  uint8_t life = 0;
  uint8_t dom = 0;
  uint16_t ch = 0;
  int32_t pts = 0;
  int32_t n = 0;
  uint32_t id = 0;
  Vec2 a{}, b{};
  float r = 0;
  float thick = 0;
  float left = 0;
  float total = 0;
  Color color{};
  contracts::NodeHandle owner{};
  std::string text;
  std::string src;

  // The fade factor: the share of the lifetime left, 1 for lives not counted down.
  float factor() const;
};

struct channel {
  std::string name;
  int64_t count = 0;
  uint64_t dropped = 0;
  int8_t state = 0;  // 0 follows the hidden prefixes, 1 shown, -1 hidden
};

struct pen {
  std::string ch;
  dd::Lifetime life{};
};

inline constexpr int kMaxChannels = 1024;

class Service final : public dd::Draw, public core::rewind::Keyframer {
 public:
  using vorn_contracts = engine::Contracts<dd::Draw, core::rewind::Keyframer>;

  // A maximum of 0 or less takes the default: 16384 primitives, 4096 per channel.
  Service(bool enabled, int32_t maxPrimitives, int32_t maxPerChannel);

  // ---- the drawing contract ----
  bool Enabled() const override { return enabled_; }
  void HideByDefault(std::string_view prefix) override;
  void ClearChannel(std::string_view prefix) override;
  bool Wants(std::string_view channel) const override;
  Handle Line(Vec2 a, Vec2 b, const dd::Style& s) override { return idOf(add(kLine, &s, a, b, 0)); }
  Handle Circle(Vec2 c, float r, const dd::Style& s) override { return idOf(add(kCircle, &s, c, c, r)); }
  Handle AABB(Vec2 mn, Vec2 mx, const dd::Style& s) override { return idOf(add(kRect, &s, mn, mx, 0)); }
  Handle Arrow(Vec2 a, Vec2 b, const dd::Style& s) override { return idOf(add(kArrow, &s, a, b, 0)); }
  Handle Ray(Vec2 o, Vec2 d, const dd::Style& s) override { return idOf(add(kArrow, &s, o, o.Add(d), 0)); }
  Handle Rect(core::mathx::Rect r, const dd::Style& s) override {
    return idOf(add(kRect, &s, {r.X, r.Y}, {r.X + r.W, r.Y + r.H}, 0));
  }
  Handle Polygon(std::span<const Vec2> pts, bool closed, const dd::Style& s) override;
  Handle Cross(Vec2 c, float size, const dd::Style& s) override { return idOf(add(kCross, &s, c, c, size)); }
  Handle Point(Vec2 p, const dd::Style& s) override { return idOf(add(kPoint, &s, p, p, 0)); }
  Handle Text(Vec2 p, std::string_view text, const dd::Style& s) override;
  void Clear(Handle h) override;
  void Hide(std::string_view channel, bool hidden) override;

  // The expiry step, once per frame.
  void Advance(bool paused, double dt, double unscaled);
  int64_t Live() const;
  uint64_t Dropped() const { return dropped_; }
  void EachChannel(const std::function<void(std::string_view name, int64_t count, uint64_t dropped)>& fn) const;
  // The pen of a script instance: ttl below 0 until cleared, above 0 seconds, 0 one frame.
  void SetPen(uint32_t owner, std::string_view channel, float ttl, bool unscaled);
  const pen* PenOf(uint32_t owner) const;
  // The scratch style the script library fills before each call.
  dd::Style& Scratch() { return tmp_; }

  // Appends the segments of the visible primitives to the renderer's debug lists.
  void Lines(render::debug::Draw& d, float worldPerPixel, float pixelScale, bool screen) const;
  const std::vector<prim>& Prims() const { return prims_; }
  bool visible(uint16_t ch) const;

  std::shared_ptr<core::rewind::Key> Capture(std::shared_ptr<core::rewind::Key> prev) override;
  void Restore(const core::rewind::Key& key) override;
  void Hash(core::rewind::Hasher& h) override;

  core::errs::Status Validate() const;

 private:
  static Handle idOf(const prim* p) { return p ? p->id : 0; }
  prim* add(kind k, const dd::Style* s, Vec2 a, Vec2 b, float r);
  uint16_t channelOf(std::string_view name);
  void kill(prim& p);
  void shape(render::debug::Draw& d, const prim& p, Color c, float shrink, float px, float off) const;

  bool enabled_;
  int32_t maxPrims_;
  int32_t maxPerChannel_;
  std::vector<prim> prims_;
  std::vector<Vec2> pts_;
  std::vector<Vec2> spare_;
  std::vector<channel> chans_;
  std::unordered_map<std::string, uint16_t> byName_;
  std::vector<std::string> hidden_;
  uint32_t next_ = 0;
  uint64_t dropped_ = 0;
  std::map<uint32_t, pen> pens_;  // ordered: hashed by instance id
  dd::Style tmp_{};
};

// The world's debug-draw service, or null.
Service* Of(const engine::World* w);
// Draws the stored primitives, lines and labels, over every 2D view of the runner's
// frame: the work of the system "debug.draw".
void DrawViews(Service& s, scene::frame::Runner& runner);

struct Settings {
  bool Enabled = true;
  int32_t MaxPrimitives = 16384;
  int32_t MaxPerChannel = 4096;
  static void vorn_fields(schema::FieldList<Settings>& f);
};
Settings DefaultSettings();
core::errs::Status validate(const Settings* s);

class Module final : public engine::module::Module {
 public:
  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  core::errs::Status Init(engine::module::InitContext& ctx) override;
  core::errs::Status AttachWorld(const engine::module::AttachContext& ctx) override;
  void DetachWorld(const engine::module::AttachContext& ctx) override;
  std::string PackagePath() const override { return "vorn/modules/debug"; }

  debug::Settings settings = DefaultSettings();
};

void installScript(script::bind::Module& m);

std::span<const std::pair<std::string_view, std::string_view>> embedded();

}  // namespace vorn::modules::debug

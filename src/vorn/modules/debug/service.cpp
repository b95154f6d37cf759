// The debug-draw store: adding, clearing, channels, expiry, pens, keyframes and hash,
// and the turning of stored primitives into renderer lines.
#include <algorithm>
#include <cmath>

#include "vorn/core/check/check.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/debug/debug.hpp"
#include "vorn/render/debug/debug.hpp"

namespace vorn::modules::debug {

namespace errs = vorn::core::errs;
namespace rw = vorn::core::rewind;

namespace debugsvc {

// A colour with four zero parts counts as not set, and add draws it in opaque white. One with any
// part above zero is kept as given, even when its alpha is 0.
bool zero(Color c) { return c.R == 0 && c.G == 0 && c.B == 0 && c.A == 0; }

struct penKey {
  uint32_t owner;
  pen p;
};

// A full copy of the drawn state at one moment. The primitives hold offsets into pts and indexes
// into chans, so the lists must be captured and restored together. The prefixes in hidden_ are not
// part of it.
struct debugKey final : rw::Key {
  std::vector<prim> prims;
  std::vector<Vec2> pts;
  std::vector<channel> chans;
  std::vector<penKey> pens;
  uint32_t next = 0;
  uint64_t dropped = 0;
  int64_t Size() const override {
    return int64_t(prims.size() * sizeof(prim) + pts.size() * sizeof(Vec2) + chans.size() * sizeof(channel) +
                   pens.size() * sizeof(penKey));
  }
};

}  // namespace debugsvc

// The share of life left, which Lines uses for fading: with a total of 2 and 0.5 left it is 0.25.
// Lives without a countdown give 1, as does a total of 0 or less, which would otherwise be divided
// by.
float prim::factor() const {
  if ((life != dd::LifeFrames && life != dd::LifeSeconds) || total <= 0) return 1;
  return std::clamp(left / total, 0.0f, 1.0f);
}

Service::Service(bool enabled, int32_t maxPrimitives, int32_t maxPerChannel)
    : enabled_(enabled),
      maxPrims_(maxPrimitives > 0 ? maxPrimitives : 16384),
      maxPerChannel_(maxPerChannel > 0 ? maxPerChannel : 4096) {
  // The lists grow with what is drawn, up to the limits: a run that draws little keeps
  // little (room for every primitive up front was over 2 MB).
  tmp_.Color = {1, 1, 1, 1};
  tmp_.Channel = "default";
  // Index 0 must exist before the first draw, because channelOf falls back to it without looking.
  chans_.push_back(channel{"default", 0, 0, 0});
  byName_.emplace("default", 0);
}

// Turns a name into an index and makes the channel on first use. The index is stored in
// primitives, so channels are appended and never moved or removed here.
uint16_t Service::channelOf(std::string_view name) {
  if (name.empty()) return 0;
  if (auto it = byName_.find(std::string(name)); it != byName_.end()) return it->second;
  // The lookup comes first, so known names still resolve when the table is full. A new name then
  // shares index 0.
  if (chans_.size() >= size_t(kMaxChannels)) return 0;
  const uint16_t i = uint16_t(chans_.size());
  chans_.push_back(channel{std::string(name), 0, 0, 0});
  byName_.emplace(std::string(name), i);
  return i;
}

// The common path for new primitives. The pointer goes into prims_ and may dangle after the next
// add, so callers finish filling it at once and hand out the id instead. Null means drawing is off
// or a limit was reached.
prim* Service::add(kind k, const dd::Style* s, Vec2 a, Vec2 b, float r) {
  if (!enabled_) return nullptr;
  dd::Style def{};
  if (!s) {
    def.Color = {1, 1, 1, 1};
    s = &def;
  }
  const uint16_t ch = channelOf(s->Channel);
  // The two limits count differently: prims_ still holds cleared entries until Advance removes
  // them, while the channel's count falls as soon as one is cleared. Clearing therefore makes room
  // in a channel at once, but not in the whole store.
  if (prims_.size() >= size_t(maxPrims_) || chans_[ch].count >= maxPerChannel_) {
    chans_[ch].dropped++;
    dropped_++;
    return nullptr;
  }
  prim& p = prims_.emplace_back();
  p.k = k;
  p.closed = p.gone = false;
  p.space = s->Space;
  p.layer = uint8_t(s->Layer);
  p.fade = uint8_t(s->Fade);
  p.life = s->Life.Kind;
  p.dom = s->Life.Domain;
  p.ch = ch;
  p.pts = p.n = 0;
  // Ids start at 1, which leaves 0 free to mean that nothing was drawn.
  p.id = ++next_;
  p.a = a;
  p.b = b;
  p.r = r;
  p.thick = s->Thickness;
  p.left = p.total = s->Life.N;
  p.color = debugsvc::zero(s->Color) ? Color{1, 1, 1, 1} : s->Color;
  p.owner = s->Owner;
  p.text.clear();
  p.src.assign(s->Source);
  chans_[ch].count++;
  return &p;
}

Handle Service::Polygon(std::span<const Vec2> pts, bool closed, const dd::Style& s) {
  if (!enabled_ || pts.size() < 2) return 0;
  // Checked before add, so that no polygon is left without its points. With a limit of 3
  // primitives the buffer takes 6 points.
  if (pts_.size() + pts.size() > size_t(maxPrims_) * 2) {
    dropped_++;
    return 0;
  }
  prim* p = add(kPolygon, &s, {}, {}, 0);
  if (!p) return 0;
  // The start is noted before the points are appended. It is an offset and not a pointer, since
  // the buffer may move when it grows.
  p->pts = int32_t(pts_.size());
  p->n = int32_t(pts.size());
  p->closed = closed;
  pts_.insert(pts_.end(), pts.begin(), pts.end());
  return p->id;
}

Handle Service::Text(Vec2 at, std::string_view text, const dd::Style& s) {
  prim* p = add(kText, &s, at, at, 0);
  if (!p) return 0;
  p->text.assign(text);
  return p->id;
}

// Marks the primitive and leaves it in place, so the loops that call this can go on; Advance
// removes it. The early return keeps a second clear from lowering the channel's count twice.
void Service::kill(prim& p) {
  if (p.gone) return;
  p.gone = true;
  chans_[p.ch].count--;
}

void Service::Clear(Handle h) {
  for (prim& p : prims_)
    if (p.id == h) {
      kill(p);
      return;
    }
}

// A plain text prefix with no regard to dots: "ai" also takes "ai.path" and "aim". An empty prefix
// matches every channel.
void Service::ClearChannel(std::string_view prefix) {
  for (prim& p : prims_)
    if (!p.gone && chans_[p.ch].name.starts_with(prefix)) kill(p);
}

// A choice made through Hide wins over the default prefixes; state 0 means that none was made.
bool Service::visible(uint16_t ch) const {
  const channel& c = chans_[ch];
  if (c.state != 0) return c.state > 0;
  return std::none_of(hidden_.begin(), hidden_.end(), [&](const std::string& h) { return c.name.starts_with(h); });
}

bool Service::Wants(std::string_view ch) const {
  if (!enabled_) return false;
  // Resolving creates the channel, so that the overlay lists what was asked for.
  return visible(const_cast<Service*>(this)->channelOf(ch));
}

// Showing stores 1 and not 0, because 0 would hand the channel back to the hidden prefixes.
void Service::Hide(std::string_view ch, bool hidden) { chans_[channelOf(ch)].state = hidden ? -1 : 1; }

void Service::HideByDefault(std::string_view prefix) {
  if (std::find(hidden_.begin(), hidden_.end(), prefix) == hidden_.end()) hidden_.emplace_back(prefix);
}

// Ages the primitives and packs the survivors to the front in their old order. The points of
// surviving polygons are gathered in spare_, which then takes the place of pts_.
void Service::Advance(bool paused, double dt, double unscaled) {
  spare_.clear();
  size_t kept = 0;
  for (size_t i = 0; i < prims_.size(); i++) {
    prim& p = prims_[i];
    bool stays;
    if (p.gone) {
      stays = false;
    } else {
      switch (p.life) {
        // A pause keeps one-frame primitives, so the still picture does not lose them.
        case dd::LifeOneFrame: stays = paused; break;
        case dd::LifeFrames:
          // A life of 2 frames goes to 1 on the first unpaused call and ends on the second.
          if (!paused) p.left -= 1;
          stays = p.left > 0;
          break;
        case dd::LifeSeconds:
          // The pause flag is not looked at here: game-clock primitives stand still in a pause
          // because dt is 0 then, while real-clock ones go on ageing.
          p.left -= float(p.dom == dd::DomainReal ? unscaled : dt);
          stays = p.left > 0;
          break;
        default: stays = true;
      }
      // This lowers the count for expiry alone; kill has already done so for cleared ones.
      if (!stays) chans_[p.ch].count--;
    }
    if (!stays) continue;
    if (p.k == kPolygon) {
      const int32_t at = int32_t(spare_.size());
      // Reads through the old offset before it is replaced. If the first of two triangles goes,
      // the second one's offset changes from 3 to 0.
      spare_.insert(spare_.end(), pts_.begin() + p.pts, pts_.begin() + p.pts + p.n);
      p.pts = at;
    }
    // The test avoids moving an entry onto itself, which could lose its text.
    if (kept != i) prims_[kept] = std::move(p);
    kept++;
  }
  prims_.resize(kept);
  // Must follow the loop: until then pts_ is still read, and from here on the new offsets are
  // valid. The old buffer is kept for reuse by the next call.
  std::swap(pts_, spare_);
  VORN_VALIDATE(Validate());
}

int64_t Service::Live() const {
  return int64_t(std::count_if(prims_.begin(), prims_.end(), [](const prim& p) { return !p.gone; }));
}

void Service::EachChannel(const std::function<void(std::string_view, int64_t, uint64_t)>& fn) const {
  for (const channel& c : chans_) fn(c.name, c.count, c.dropped);
}

// The sign of ttl picks the life: below 0 lasts until cleared, 0 lasts one frame, and above 0 is a
// number of seconds. The unscaled flag matters for seconds alone.
void Service::SetPen(uint32_t owner, std::string_view ch, float ttl, bool unscaled) {
  pen& p = pens_[owner];
  p.ch.assign(ch);
  if (ttl < 0)
    p.life = {dd::LifeUntilCleared, 0, dd::DomainGame};
  else if (ttl > 0)
    p.life = {dd::LifeSeconds, ttl, unscaled ? dd::DomainReal : dd::DomainGame};
  else
    p.life = {dd::LifeOneFrame, 0, dd::DomainGame};
}

const pen* Service::PenOf(uint32_t owner) const {
  auto it = pens_.find(owner);
  return it == pens_.end() ? nullptr : &it->second;
}

// Recounts the primitives that are not cleared, by channel, and compares the result with the
// stored counts. The channel index is tested first because the counting relies on it. Advance and
// Restore check themselves with this after rebuilding the lists.
errs::Status Service::Validate() const {
  std::vector<int64_t> counts(chans_.size(), 0);
  for (const prim& p : prims_) {
    if (p.ch >= chans_.size()) return std::unexpected(errs::New("debug.invariant", "a primitive names no channel"));
    if (!p.gone) counts[p.ch]++;
    if (p.k == kPolygon && (p.pts < 0 || size_t(p.pts + p.n) > pts_.size()))
      return std::unexpected(errs::New("debug.invariant", "a polygon's points lie outside the point buffer"));
  }
  for (size_t i = 0; i < chans_.size(); i++)
    if (counts[i] != chans_[i].count)
      return std::unexpected(errs::New("debug.invariant", "a channel's count differs from its primitives"));
  return {};
}

// ---- drawing ----------------------------------------------------------------------------

void Service::shape(render::debug::Draw& d, const prim& p, Color c, float shrink, float px, float off) const {
  switch (p.k) {
    case kLine:
    case kArrow: {
      // Shrinking keeps the start fixed and draws the far end back towards it.
      const Vec2 dv = p.b.Sub(p.a).Scale(shrink);
      const float len = dv.Len();
      // A line without length has no direction, and the next step would divide by zero.
      if (len == 0) return;
      const Vec2 dir = dv.Scale(1 / len);
      // Copies of a thick line are shifted along the axis it runs across more: a steep line moves
      // in X, a flat one in Y.
      const Vec2 o = std::abs(dir.Y) > std::abs(dir.X) ? Vec2{off, 0} : Vec2{0, off};
      const Vec2 from = p.a.Add(o), to = p.a.Add(dv).Add(o);
      d.Line(from, to, c);
      if (p.k == kArrow) {
        // The head is 10 pixels long but at most 0.4 of the line, so with px at 1 a line of length
        // 10 gets a head of 4.
        const float h = std::min(10 * px, 0.4f * len);
        d.Line(to, to.Sub(dir.Rotated(0.45f).Scale(h)), c);
        d.Line(to, to.Sub(dir.Rotated(-0.45f).Scale(h)), c);
      }
      return;
    }
    case kCircle: d.Circle(p.a, std::max(shrink * p.r + off, 0.0f), 32, c); return;
    case kRect: d.AABB(core::mathx::AABB2{{p.a.X - off, p.a.Y - off}, {p.b.X + off, p.b.Y + off}}, c); return;
    case kPolygon:
      for (int32_t i = 0; i + 1 < p.n; i++) d.Line(pts_[size_t(p.pts + i)], pts_[size_t(p.pts + i + 1)], c);
      // With two points the closing line would only repeat the one already drawn.
      if (p.closed && p.n > 2) d.Line(pts_[size_t(p.pts + p.n - 1)], pts_[size_t(p.pts)], c);
      return;
    case kCross: d.Cross(p.a, shrink * p.r, c); return;
    case kPoint: d.Cross(p.a, shrink * 6 * px, c); return;
    case kText: return;
  }
}

void Service::Lines(render::debug::Draw& d, float worldPerPixel, float pixelScale, bool screen) const {
  if (pixelScale <= 0) pixelScale = 1;
  for (const prim& p : prims_) {
    // Text has no lines and is passed over, and screen-space primitives wait for a call that asks
    // for them.
    if (p.gone || p.k == kText || (p.space == 1 && !screen) || !visible(p.ch)) continue;
    float px, step;
    if (p.space == 1) {
      d.Space(render::debug::SpaceScreen);
      px = 1;
      step = 1 / pixelScale;
    } else {
      d.Space(p.layer == 1 ? render::debug::SpaceOverlay : render::debug::SpaceWorld);
      px = pixelScale * worldPerPixel;
      step = worldPerPixel;
    }
    int n = 1;
    // Thickness is made from parallel copies one step apart. Polygons, crosses and points stay one
    // line thick.
    if (p.thick > 1 && (p.k == kLine || p.k == kArrow || p.k == kCircle || p.k == kRect)) {
      float w = p.thick * pixelScale;
      if (p.k == kCircle) {
        // Circles get more rings, set closer together, over about the same width. A thickness of 3
        // at scale 1 gives 3 copies of a line, but 4 rings.
        w *= 1.4142135f;
        step /= 1.4142135f;
      }
      n = std::min(int(w + 0.5f), p.k == kCircle ? 12 : 8);
      n = std::max(n, 1);
    }
    const float f = p.factor();
    Color c = p.color;
    // Any fade lowers the alpha; fade 2 also shrinks the shape.
    if (p.fade != 0) c.A *= f;
    const float shrink = p.fade == 2 ? f : 1;
    // The offsets are centred on the true position: three copies lie at -1, 0 and 1 step.
    for (int j = 0; j < n; j++) shape(d, p, c, shrink, px, step * (float(j) - float(n - 1) * 0.5f));
  }
  // Leaves the renderer in world space, whatever the last primitive used.
  d.Space(render::debug::SpaceWorld);
}

// ---- keyframes and hash -------------------------------------------------------------------

std::shared_ptr<rw::Key> Service::Capture(std::shared_ptr<rw::Key> prev) {
  // An earlier key of this type is overwritten and returned to reuse its memory, so its old
  // content is gone afterwards. Null or another key type leads to a new one.
  auto k = std::dynamic_pointer_cast<debugsvc::debugKey>(prev);
  if (!k) k = std::make_shared<debugsvc::debugKey>();
  k->prims.assign(prims_.begin(), prims_.end());
  k->pts.assign(pts_.begin(), pts_.end());
  k->chans.assign(chans_.begin(), chans_.end());
  k->pens.clear();
  for (const auto& [o, p] : pens_) k->pens.push_back({o, p});
  k->next = next_;
  k->dropped = dropped_;
  return k;
}

void Service::Restore(const rw::Key& key) {
  // A key of another type throws std::bad_cast here, before anything has been changed.
  const auto& k = dynamic_cast<const debugsvc::debugKey&>(key);
  prims_.assign(k.prims.begin(), k.prims.end());
  pts_.assign(k.pts.begin(), k.pts.end());
  // Visibility choices survive a rewind, and channels made since stay listed, empty.
  std::vector<std::pair<std::string, int8_t>> noted;
  noted.reserve(chans_.size());
  for (const channel& c : chans_) noted.emplace_back(c.name, c.state);
  chans_.assign(k.chans.begin(), k.chans.end());
  // The map is rebuilt from the captured order, which is the order the restored primitives'
  // indexes refer to.
  byName_.clear();
  for (size_t i = 0; i < chans_.size(); i++) byName_.emplace(chans_[i].name, uint16_t(i));
  for (auto& [name, state] : noted) {
    if (auto it = byName_.find(name); it != byName_.end()) {
      chans_[it->second].state = state;
    } else if (chans_.size() < size_t(kMaxChannels)) {
      // Later channels go behind the captured ones, so captured indexes stay right.
      byName_.emplace(name, uint16_t(chans_.size()));
      chans_.push_back(channel{name, 0, 0, state});
    }
  }
  pens_.clear();
  for (const auto& pk : k.pens) pens_[pk.owner] = pk.p;
  // Numbering goes on from the captured id, so drawing the same things again gives the same
  // handles.
  next_ = k.next;
  dropped_ = k.dropped;
  VORN_VALIDATE(Validate());
}

// Covers the primitives, points and pens but not visibility, colour or style, so hiding a channel
// leaves the sum as it was.
void Service::Hash(rw::Hasher& h) {
  h.String("debugdraw");
  h.U32(next_);
  h.U64(dropped_);
  h.Int(int64_t(prims_.size()));
  for (const prim& p : prims_) {
    h.U32(p.k);
    h.Bool(p.gone);
    h.U32(p.id);
    // The name is used because the index depends on the order in which channels were first asked
    // for.
    h.String(chans_[p.ch].name);
    for (float v : {p.a.X, p.a.Y, p.b.X, p.b.Y, p.r, p.left}) h.F32(v);
    h.U32(p.life);
    h.U32(p.owner.Index);
    h.U32(p.owner.Gen);
    h.String(p.text);
  }
  h.Int(int64_t(pts_.size()));
  for (Vec2 v : pts_) {
    h.F32(v.X);
    h.F32(v.Y);
  }
  for (const channel& c : chans_)
    if (c.count > 0) {
      h.String(c.name);
      h.Int(c.count);
    }
  for (const auto& [o, p] : pens_) {
    h.U32(o);
    h.String(p.ch);
    h.U32(p.life.Kind);
    h.F32(p.life.N);
  }
}

}  // namespace vorn::modules::debug

#include <openssl/rand.h>

#include <set>

#include <fmt/format.h>

#include "vorn/art/internal.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

errs::Error artError(std::string msg) { return errs::Plain(std::move(msg)); }

#define VORN_ART_SHARED_ERROR(name, text)        \
  const errs::Error& name() {                    \
    static const errs::Error e = errs::Plain(text); \
    return e;                                    \
  }
VORN_ART_SHARED_ERROR(ErrClosed, "art: document is closed")
VORN_ART_SHARED_ERROR(ErrRevisionChanged, "art: document revision changed")
VORN_ART_SHARED_ERROR(ErrLimit, "art: document limit exceeded")
VORN_ART_SHARED_ERROR(ErrLocked, "art: layer is locked")
VORN_ART_SHARED_ERROR(ErrFinished, "art: operation is already finished")
#undef VORN_ART_SHARED_ERROR

Limits limitsOrDefault(Limits l) {
  auto def = [](int64_t& v, int64_t d) {
    if (v <= 0) v = d;
  };
  def(l.MaxDimension, 4096);
  def(l.MaxCanvasPixels, 4194304);
  def(l.MaxLayers, 256);
  def(l.MaxFrames, 1024);
  def(l.MaxCels, 262144);
  def(l.MaxPixelBytes, 268435456);
  def(l.MaxFileBytes, 67108864);
  def(l.MaxHistoryBytes, 67108864);
  def(l.MaxHistorySteps, 256);
  return l;
}

std::vector<Swatch> DefaultPalette() {
  static constexpr std::array<Color, 16> kColors{{{0, 0, 0, 0},
                                                  {24, 28, 42, 255},
                                                  {52, 62, 85, 255},
                                                  {98, 111, 137, 255},
                                                  {174, 187, 204, 255},
                                                  {240, 244, 248, 255},
                                                  {255, 105, 110, 255},
                                                  {232, 57, 81, 255},
                                                  {255, 174, 91, 255},
                                                  {255, 219, 110, 255},
                                                  {160, 220, 130, 255},
                                                  {64, 166, 131, 255},
                                                  {77, 195, 209, 255},
                                                  {70, 120, 208, 255},
                                                  {139, 116, 221, 255},
                                                  {224, 137, 207, 255}}};
  std::vector<Swatch> out;
  for (const Color& c : kColors) out.push_back(Swatch{.Color = c, .Name = {}});
  return out;
}

std::string formatID(uint64_t n) { return fmt::format("{:016x}", n); }

bool validChannel(std::string_view c) { return c == "albedo" || c == "normal" || c == "height" || c == "emission"; }

std::string_view channelMode(const state& s, std::string_view channel) {
  if (channel == "albedo" || channel.empty()) return s.Canvas.Mode;
  if (channel == "height") return "grayscale";
  return "rgba";
}

Color decodeValue(uint32_t v, std::string_view mode, const std::vector<Swatch>& palette) {
  if (mode == "indexed") return v < palette.size() ? palette[v].Color : Color{};
  return Color{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

namespace {
uint32_t artNearest(const std::vector<Swatch>& palette, Color c) {
  int64_t best = int64_t(1) << 62;
  uint32_t idx = 0;
  for (size_t i = 0; i < palette.size(); ++i) {
    const Color& s = palette[i].Color;
    const int64_t dr = int64_t(c.R) - s.R, dg = int64_t(c.G) - s.G, db = int64_t(c.B) - s.B, da = int64_t(c.A) - s.A;
    const int64_t d = dr * dr + dg * dg + db * db + 2 * da * da;
    if (d < best) best = d, idx = uint32_t(i);
  }
  return idx;
}
}  // namespace

uint32_t encodeValue(Color c, std::string_view mode, const std::vector<Swatch>& palette) {
  if (mode == "indexed") return artNearest(palette, c);
  if (mode == "grayscale") {
    const uint32_t g = (77u * c.R + 150u * c.G + 29u * c.B + 128u) >> 8;
    return g | g << 8 | g << 16 | uint32_t(c.A) << 24;
  }
  return uint32_t(c.R) | uint32_t(c.G) << 8 | uint32_t(c.B) << 16 | uint32_t(c.A) << 24;
}

Info infoOf(const state& s, const std::string& id, uint64_t revision) {
  return Info{.Id = id,
              .Revision = revision,
              .Canvas = s.Canvas,
              .Palette = s.Palette,
              .Layers = s.Layers,
              .Frames = s.Frames,
              .Cels = s.Cels,
              .Tags = s.Tags,
              .Slices = s.Slices,
              .Properties = s.Properties};
}

Document::Document(std::string id, uint64_t revision, uint64_t next, art::Limits limits,
                   std::shared_ptr<const state> s)
    : id_(std::move(id)), revision_(revision), next_(next), limits_(limits), current_(std::move(s)) {}

Info Document::GetInfo() const {
  std::shared_ptr<const state> s;
  uint64_t rev = 0;
  {
    std::lock_guard lk(mu_);
    s = current_;
    rev = revision_;
  }
  return infoOf(*s, id_, rev);
}

uint64_t Document::Revision() const {
  std::lock_guard lk(mu_);
  return revision_;
}

void Document::Close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  ++revision_;
}

errs::Result<Document::Shared> Document::take() const {
  std::lock_guard lk(mu_);
  if (closed_) return std::unexpected(ErrClosed());
  return Shared{.current = current_, .id = id_, .revision = revision_, .next = next_, .limits = limits_};
}

ID Document::newID() {
  std::lock_guard lk(mu_);
  return formatID(++next_);
}

errs::Result<Snapshot> Document::TakeSnapshot() {
  auto sh = take();
  if (!sh) return std::unexpected(sh.error());
  return Snapshot(std::make_shared<Document>(sh->id, sh->revision, sh->next, sh->limits, sh->current));
}

errs::Result<std::vector<Frame>> Snapshot::PlaybackFrames(const ID& tag) const {
  auto sh = view_->take();
  if (!sh) return std::unexpected(sh.error());
  return frameOrder(*sh->current, tag);
}

errs::Result<std::shared_ptr<Document>> New(int64_t width, int64_t height, std::string_view mode, Limits limits) {
  limits = limitsOrDefault(limits);
  if (width <= 0 || height <= 0 || width > limits.MaxDimension || height > limits.MaxDimension ||
      width * height > limits.MaxCanvasPixels)
    return std::unexpected(ErrLimit());
  if (mode != "rgba" && mode != "grayscale" && mode != "indexed")
    return std::unexpected(artError("art: unsupported color mode " + core::strs::Quote(mode)));
  std::array<unsigned char, 16> rnd{};
  if (RAND_bytes(rnd.data(), int(rnd.size())) != 1)
    return std::unexpected(artError("art: secure random source failed"));
  std::string id;
  for (unsigned char b : rnd) id += fmt::format("{:02x}", b);
  auto s = std::make_shared<state>();
  s->Canvas = art::Canvas{.Width = width, .Height = height, .Mode = std::string(mode), .Profile = "srgb"};
  s->Palette = DefaultPalette();
  s->Layers.push_back(Layer{.Id = formatID(1),
                            .Parent = {},
                            .Name = "Layer 1",
                            .Kind = "raster",
                            .Visible = true,
                            .Locked = false,
                            .AlphaLock = false,
                            .Opacity = 255,
                            .Blend = "normal"});
  s->Frames.push_back(Frame{.Id = formatID(2), .DurationMS = 100});
  s->Images[formatID(3)] = std::make_shared<const pixels>(pixels{.Width = width, .Height = height, .Tiles = {}});
  s->Cels.push_back(Cel{.Id = formatID(4),
                        .Layer = formatID(1),
                        .Frame = formatID(2),
                        .Image = formatID(3),
                        .Channel = "albedo",
                        .X = 0,
                        .Y = 0,
                        .Opacity = 255});
  return std::make_shared<Document>(std::move(id), 1, 4, limits, std::move(s));
}

namespace {
bool artValidBlend(std::string_view b) { return b == "normal" || b == "multiply" || b == "screen" || b == "add"; }
bool artValidKind(std::string_view k) { return k == "raster" || k == "group" || k == "reference"; }
bool artValidDirection(std::string_view d) { return d == "forward" || d == "reverse" || d == "ping-pong"; }
bool artSizeOK(int64_t w, int64_t h, const Limits& l) {
  return w > 0 && h > 0 && w <= l.MaxDimension && h <= l.MaxDimension && w * h <= l.MaxCanvasPixels;
}
}  // namespace

errs::Status validate(const state& s, const Limits& l) {
  auto fail = [](std::string m) { return std::unexpected(artError(std::move(m))); };
  if (!artSizeOK(s.Canvas.Width, s.Canvas.Height, l)) return std::unexpected(ErrLimit());
  if (s.Canvas.Mode != "rgba" && s.Canvas.Mode != "grayscale" && s.Canvas.Mode != "indexed")
    return fail("art: invalid color mode");
  if (s.Canvas.Profile != "srgb") return fail("art: unsupported color profile " + core::strs::Quote(s.Canvas.Profile));
  if (s.Layers.empty() || int64_t(s.Layers.size()) > l.MaxLayers || s.Frames.empty() ||
      int64_t(s.Frames.size()) > l.MaxFrames || int64_t(s.Cels.size()) > l.MaxCels)
    return std::unexpected(ErrLimit());
  if (s.Palette.empty() || s.Palette.size() > 256) return fail("art: palette needs 1..256 entries");
  if (s.Canvas.Mode == "indexed" && s.Palette[0].Color.A != 0)
    return fail("art: indexed entry zero is reserved for transparency");
  std::set<std::string, std::less<>> seen;
  std::map<std::string_view, const Layer*> layers;
  for (const Layer& ly : s.Layers) {
    if (ly.Id.empty() || seen.contains(ly.Id) || ly.Name.size() > 1024 || !artValidBlend(ly.Blend) ||
        !artValidKind(ly.Kind))
      return fail("art: invalid layer");
    seen.insert(ly.Id);
    layers[ly.Id] = &ly;
  }
  for (const Layer& ly : s.Layers) {
    std::string_view cur = ly.Parent;
    for (size_t step = 0; !cur.empty(); ++step) {
      if (step >= s.Layers.size() || cur == ly.Id) return fail("art: cyclic layer group");
      auto it = layers.find(cur);
      if (it == layers.end() || it->second->Kind != "group") return fail("art: invalid layer parent");
      cur = it->second->Parent;
    }
  }
  std::set<std::string_view> frames;
  for (const Frame& f : s.Frames) {
    if (f.Id.empty() || seen.contains(f.Id) || f.DurationMS < 1 || f.DurationMS > kMaxFrameDuration)
      return fail("art: invalid frame");
    seen.insert(f.Id);
    frames.insert(f.Id);
  }
  std::set<std::array<std::string_view, 3>> slots;
  std::map<std::string_view, std::string_view> imageChannel;
  for (const Cel& c : s.Cels) {
    auto ly = layers.find(c.Layer);
    if (ly == layers.end() || ly->second->Kind == "group") return fail("art: invalid cel layer");
    if (!frames.contains(c.Frame)) return fail("art: invalid cel frame");
    auto img = s.Images.find(c.Image);
    if (c.Id.empty() || seen.contains(c.Id) || !validChannel(c.Channel) ||
        slots.contains({c.Layer, c.Frame, c.Channel}) || img == s.Images.end() || !img->second)
      return fail("art: invalid or duplicate cel");
    auto [at, fresh] = imageChannel.emplace(c.Image, c.Channel);
    if (!fresh && at->second != c.Channel) return fail("art: one image cannot link different surface channels");
    if (c.X < -l.MaxDimension || c.X > l.MaxDimension || c.Y < -l.MaxDimension || c.Y > l.MaxDimension)
      return std::unexpected(ErrLimit());
    seen.insert(c.Id);
    slots.insert({c.Layer, c.Frame, c.Channel});
  }
  auto frameIndex = [&](std::string_view id) -> int64_t {
    for (size_t i = 0; i < s.Frames.size(); ++i)
      if (s.Frames[i].Id == id) return int64_t(i);
    return -1;
  };
  for (const Tag& t : s.Tags) {
    const int64_t from = frameIndex(t.From), to = frameIndex(t.To);
    if (t.Id.empty() || seen.contains(t.Id) || from < 0 || to < 0 || to < from || t.Name.empty() ||
        t.Name.size() > 1024 || !artValidDirection(t.Direction))
      return fail("art: invalid animation tag");
    seen.insert(t.Id);
  }
  for (const Slice& sl : s.Slices) {
    if (sl.Id.empty() || seen.contains(sl.Id) || sl.Name.size() > 1024) return fail("art: invalid slice");
    if (!sl.Frame.empty() && !frames.contains(sl.Frame)) return fail("art: invalid slice frame");
    seen.insert(sl.Id);
  }
  std::set<const Tile*> tiles;
  for (const auto& [id, img] : s.Images) {
    if (id.empty() || seen.contains(id) || !imageChannel.contains(id)) return fail("art: invalid or orphan image");
    seen.insert(id);
    if (!img || !artSizeOK(img->Width, img->Height, l)) return std::unexpected(ErrLimit());
    for (const auto& [k, t] : img->Tiles) {
      if (!t || k.X < 0 || k.Y < 0 || k.X * 16 >= img->Width || k.Y * 16 >= img->Height)
        return fail("art: invalid pixel tile");
      tiles.insert(t.get());
    }
  }
  if (int64_t(tiles.size()) * 1024 > l.MaxPixelBytes) return std::unexpected(ErrLimit());
  if (s.Properties.size() > 256) return std::unexpected(ErrLimit());
  for (const auto& [k, v] : s.Properties)
    if (k.size() > 1024 || v.size() > 65536) return std::unexpected(ErrLimit());
  return {};
}

}  // namespace vorn::art

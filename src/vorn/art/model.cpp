/*
 * Implements the document model: shared errors, default limits, id and color helpers, the checks a
 * state must pass, and the document with its snapshots. A Document points to a const state that is
 * replaced rather than altered, so a reader can take the pointer under the lock and go on reading
 * after releasing it. The revision number lets checkpoints and publication refuse work based on an
 * older document. A Snapshot wraps a second Document over the same state and keeps its owner, so
 * that Publish can match the two. Publish holds the owner's lock while its callback runs.
 */
#include <unistd.h>

#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "vorn/art/internal.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

errs::Error artError(std::string msg) { return errs::Plain(std::move(msg)); }
// Keeps the cause attached as well as its text, so that Is can still find a shared error under the
// added context.
errs::Error artWrap(std::string text, const errs::Error& cause) {
  return errs::Plain(text + ": " + cause.Text(), cause);
}

// Each function returns one static object, built on its first call, so callers can compare a
// returned error with it.
#define VORN_ART_SHARED_ERROR(name, text)            \
  const errs::Error& name() {                        \
    static const errs::Error e = errs::Plain(text); \
    return e;                                        \
  }
VORN_ART_SHARED_ERROR(ErrClosed, "art: document is closed")
VORN_ART_SHARED_ERROR(ErrRevisionChanged, "art: document revision changed")
VORN_ART_SHARED_ERROR(ErrLimit, "art: document limit exceeded")
VORN_ART_SHARED_ERROR(ErrLocked, "art: layer is locked")
VORN_ART_SHARED_ERROR(ErrFinished, "art: operation is already finished")
#undef VORN_ART_SHARED_ERROR

bool Is(const errs::Error& err, const errs::Error& target) {
  // Tests the error itself first, then each cause below it. An empty error matches nothing, not
  // even an empty target.
  for (errs::Error e = err; e; e = e.Unwrap())
    if (e == target) return true;
  return false;
}

namespace {
// The context for work that cannot be canceled: its error stays empty.
class modelBackground final : public Context {
 public:
  errs::Error Err() const override { return {}; }
};
}  // namespace

const Context& Background() {
  static const modelBackground bg;
  return bg;
}

void CancelContext::Cancel(errs::Error reason) {
  std::lock_guard lk(mu_);
  // The first reason wins and later calls change nothing. An empty reason is replaced by a text,
  // since an empty error would read as not canceled.
  if (!reason_) reason_ = reason ? std::move(reason) : errs::Plain("context canceled");
}
errs::Error CancelContext::Err() const {
  std::lock_guard lk(mu_);
  return reason_;
}

Rect Rect::Intersect(const Rect& o) const {
  Rect r{{std::max(Min.X, o.Min.X), std::max(Min.Y, o.Min.Y)}, {std::min(Max.X, o.Max.X), std::min(Max.Y, o.Max.Y)}};
  return r.Empty() ? Rect{} : r;
}
// The bounding box of both. An empty side adds nothing, so joining (2,3)-(3,4) with a zero
// rectangle does not stretch the result to the origin.
Rect Rect::Union(const Rect& o) const {
  if (Empty()) return o.Empty() ? Rect{} : o;
  if (o.Empty()) return *this;
  return Rect{{std::min(Min.X, o.Min.X), std::min(Min.Y, o.Min.Y)}, {std::max(Max.X, o.Max.X), std::max(Max.Y, o.Max.Y)}};
}

// Replaces each zero or negative limit by its default and keeps positive ones as given. The
// default pixel count is tighter than the side limit: 4096x1024 just fits, 4096x4096 does not.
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

// Entry zero is fully transparent, which validate demands of an indexed document.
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

// Sixteen zero-padded hex digits, so 1 becomes 0000000000000001 and text order equals number
// order.
std::string formatID(uint64_t n) { return fmt::format("{:016x}", n); }

bool validChannel(std::string_view c) { return c == "albedo" || c == "normal" || c == "height" || c == "emission"; }

// Accepts exactly sixteen hex digits in either case, which fill 64 bits without overflow. Zero is
// refused.
bool validID(std::string_view s) {
  if (s.size() != 16) return false;
  uint64_t v = 0;
  for (char c : s) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) return false;
    v = v << 4 | uint64_t(d);
  }
  return v != 0;
}

// Sixteen random bytes written as 32 hex digits. If the random source fails, the caller gets an
// error rather than a predictable id.
errs::Result<std::string> randomDocumentID() {
  std::array<unsigned char, 16> rnd{};
  // The system's random source (getrandom on Linux, the browser's crypto on the web).
  if (::getentropy(rnd.data(), rnd.size()) != 0)
    return std::unexpected(artError("art: secure random source failed"));
  std::string id;
  for (unsigned char b : rnd) id += fmt::format("{:02x}", b);
  return id;
}

// Picks the entry with the smallest squared distance, alpha counted twice; a tie keeps the lower
// index. A negative alphaFilter admits every entry, another value only entries with that alpha.
// Opaque black is 2*255*255 = 130050 from transparent black but 576+784+1764 = 3124 from
// (24,28,42,255), so the latter wins. With no candidate the result is 0.
uint32_t nearest(const std::vector<Swatch>& palette, Color c, int alphaFilter) {
  int64_t best = int64_t(1) << 62;
  uint32_t idx = 0;
  for (size_t i = 0; i < palette.size(); ++i) {
    const Color& s = palette[i].Color;
    if (alphaFilter >= 0 && s.A != alphaFilter) continue;
    const int64_t dr = int64_t(c.R) - s.R, dg = int64_t(c.G) - s.G, db = int64_t(c.B) - s.B, da = int64_t(c.A) - s.A;
    const int64_t d = dr * dr + dg * dg + db * db + 2 * da * da;
    if (d < best) best = d, idx = uint32_t(i);
  }
  return idx;
}

// The paint's index counts only in indexed mode, where it must lie inside the palette. In other
// modes UseIndex is ignored and the color is encoded.
errs::Result<uint32_t> paintValue(ColorMode m, const std::vector<Swatch>& palette, const Paint& p) {
  if (m == ColorMode::Indexed && p.UseIndex) {
    if (p.Index < 0 || p.Index >= int64_t(palette.size())) return std::unexpected(artError("art: invalid palette index"));
    return uint32_t(p.Index);
  }
  return encodeValue(p.Color, m, palette);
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

// Copies the lists and the image map, but the pixel records behind the map's pointers stay shared.
// This keeps a clone cheap, and a change to an image must put a new record in the map.
std::shared_ptr<state> cloneState(const state& s) { return std::make_shared<state>(s); }

std::pair<Point, bool> Info::FramePivot(const ID& frame) const {
  const Slice *own = nullptr, *global = nullptr;
  for (const Slice& s : Slices) {
    if (s.Name != "pivot") continue;
    // A later match replaces an earlier one, so among several pivots of the same kind the last in
    // the list is used.
    if (s.Frame == frame) own = &s;
    if (s.Frame.empty()) global = &s;
  }
  if (own) return {own->Pivot, true};
  if (global) return {global->Pivot, true};
  return {Point{}, false};
}

int64_t layerIndex(const state& s, std::string_view id) {
  for (size_t i = 0; i < s.Layers.size(); ++i)
    if (s.Layers[i].Id == id) return int64_t(i);
  return -1;
}
int64_t frameIndex(const state& s, std::string_view id) {
  for (size_t i = 0; i < s.Frames.size(); ++i)
    if (s.Frames[i].Id == id) return int64_t(i);
  return -1;
}
// The pointer leads into the layer vector, so it must not be kept across a change to that list.
const Layer* findLayer(const state& s, std::string_view id) {
  const int64_t i = layerIndex(s, id);
  return i < 0 ? nullptr : &s.Layers[size_t(i)];
}
// A layer is locked by its own flag or by that of any group above it. A missing layer or parent
// counts as locked, while an empty id does not.
bool layerLocked(const state& s, std::string_view id) {
  std::string_view cur = id;
  for (size_t step = 0; !cur.empty(); ++step) {
    // A chain without repeats has at most Layers.size() links, so going past that means a cycle,
    // which is answered as locked.
    if (step > s.Layers.size()) return true;
    const Layer* l = findLayer(s, cur);
    if (!l || l->Locked) return true;
    cur = l->Parent;
  }
  return false;
}

// Requires strictly rising keys, which rules out duplicate positions as well as disorder, and a
// tile in each slot.
bool pixels::ordered() const {
  for (size_t i = 0; i < Tiles.size(); ++i) {
    if (!Tiles[i].T) return false;
    if (i > 0 && !(Tiles[i - 1].Key < Tiles[i].Key)) return false;
  }
  return true;
}

errs::Error errPublishReentry() {
  return artError("art: a publish callback cannot call the document it publishes");
}

Document::Document(std::string id, uint64_t revision, uint64_t next, art::Limits limits,
                   std::shared_ptr<const state> s)
    : id_(std::move(id)), revision_(revision), next_(next), limits_(limits), current_(std::move(s)) {}

// State and revision are read under one lock so that they belong together; the lists are copied
// after it is released. closed_ is not checked, so a closed document still answers.
Info Document::GetInfo() const {
  std::shared_ptr<const state> s;
  uint64_t rev = 0;
  {
    guard g(*this);
    s = current_;
    rev = revision_;
  }
  return infoOf(*s, id_, rev);
}

uint64_t Document::Revision() const {
  guard g(*this);
  return revision_;
}

// Raises the revision as well, so that work tied to the earlier revision no longer matches. Called
// from a publish callback, it closes nothing.
void Document::Close() {
  guard g(*this);
  if (g.reentered()) return;
  closed_ = true;
  ++revision_;
}

// Hands out the state, id, revision and counters as one consistent set. The state is shared, not
// copied, and stays alive as long as the caller holds it.
errs::Result<Document::Shared> Document::take() const {
  guard g(*this);
  if (g.reentered()) return std::unexpected(errPublishReentry());
  if (closed_) return std::unexpected(ErrClosed());
  return Shared{.current = current_, .id = id_, .revision = revision_, .next = next_, .limits = limits_};
}

ID Document::newID() {
  guard g(*this);
  // next_ is the last number given out, so it is raised before use: a document from New starts at
  // 4 and its next id is 5.
  return formatID(++next_);
}

// Replaces the state together with its id counter, so that new ids continue from the right number;
// the revision is left as it is.
void Document::resetState(std::shared_ptr<const state> s, uint64_t next) {
  guard g(*this);
  current_ = std::move(s);
  next_ = next;
}

// The checkpoint holds the state pointer itself. This keeps that state alive, so its address
// cannot be reused and DirtySince can compare pointers.
errs::Result<Checkpoint> Document::TakeCheckpoint(uint64_t revision) {
  guard g(*this);
  if (g.reentered()) return std::unexpected(errPublishReentry());
  if (closed_) return std::unexpected(ErrClosed());
  if (revision != revision_) return std::unexpected(ErrRevisionChanged());
  Checkpoint cp;
  cp.owner_ = id_;
  cp.state_ = current_;
  return cp;
}

bool Document::DirtySince(const Checkpoint& cp) const {
  guard g(*this);
  // Compares identity, not content: an undo that restores the same state object is clean again,
  // while an equal state built by another edit counts as dirty.
  return cp.owner_ != id_ || cp.state_ != current_;
}

errs::Result<Snapshot> Document::TakeSnapshot() {
  auto sh = take();
  if (!sh) return std::unexpected(sh.error());
  // The view is a Document of its own over the shared state, so later changes to the owner do not
  // reach it. shared_from_this needs the owner to be held by a shared_ptr.
  return Snapshot(shared_from_this(),
                  std::make_shared<Document>(sh->id, sh->revision, sh->next, sh->limits, sh->current));
}

// Runs the callback only if the snapshot belongs to this document and is still current. The lock
// is held throughout, so no other thread can move the document between the check and the end of
// the callback.
errs::Status Document::Publish(const Snapshot& snap, const std::function<errs::Status()>& callback) {
  if (!snap || snap.owner_.get() != this || !callback)
    return std::unexpected(artError("art: invalid snapshot publication"));
  guard g(*this);
  if (g.reentered()) return std::unexpected(errPublishReentry());
  if (closed_) return std::unexpected(ErrClosed());
  // The view never changes after it was made, so its fields are read without its lock.
  if (revision_ != snap.view_->revision_ || current_ != snap.view_->current_)
    return std::unexpected(ErrRevisionChanged());
  // Records the publishing thread, so that a call from the callback can be told from one on
  // another thread, which simply waits for the lock.
  publisher_ = std::this_thread::get_id();
  reentered_ = false;
  errs::Status r = callback();
  publisher_ = std::thread::id();
  // A refused call from inside fails the whole publication, even if the callback ignored that
  // error and returned success.
  if (reentered_) {
    reentered_ = false;
    return std::unexpected(errPublishReentry());
  }
  return r;
}

Info Snapshot::GetInfo() const { return view_->GetInfo(); }
uint64_t Snapshot::Revision() const { return view_->Revision(); }
errs::Result<std::vector<uint8_t>> Snapshot::Encode() const { return view_->Encode(); }
errs::Result<Image> Snapshot::Render(const ID& frame, const RenderOptions& opt) const {
  return view_->Render(frame, opt);
}
errs::Result<Sheet> Snapshot::ExportSheet(int64_t columns, std::string_view channel) const {
  return view_->ExportSheet(columns, channel);
}
errs::Result<std::vector<Frame>> Snapshot::PlaybackFrames(const ID& tag) const {
  auto sh = view_->take();
  if (!sh) return std::unexpected(sh.error());
  return frameOrder(*sh->current, tag);
}
// Failures travel in the Err field of the result, since this method does not return a Result. An
// empty snapshot gets an error too.
AsepriteExport Snapshot::EncodeAseprite() const {
  if (!view_) return AsepriteExport{.Bytes = {}, .Diagnostics = {}, .Err = artError("art: invalid Aseprite export snapshot")};
  auto sh = view_->take();
  if (!sh || !sh->current)
    return AsepriteExport{.Bytes = {}, .Diagnostics = {}, .Err = artError("art: invalid Aseprite export snapshot")};
  return encodeAseprite(*sh->current, sh->limits);
}

errs::Result<std::shared_ptr<Document>> New(int64_t width, int64_t height, std::string_view mode, Limits limits) {
  limits = limitsOrDefault(limits);
  // The sides are checked before the product is formed, so under the default limits it is at most
  // 4096*4096.
  if (width <= 0 || height <= 0 || width > limits.MaxDimension || height > limits.MaxDimension ||
      width * height > limits.MaxCanvasPixels)
    return std::unexpected(ErrLimit());
  if (mode != "rgba" && mode != "grayscale" && mode != "indexed")
    return std::unexpected(artError("art: unsupported color mode " + core::strs::Quote(mode)));
  auto id = randomDocumentID();
  if (!id) return std::unexpected(id.error());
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
  // The image has no tiles yet, which means a blank canvas; tiles appear as pixels are written.
  s->Images[formatID(3)] = std::make_shared<const pixels>(pixels{.Width = width, .Height = height, .Tiles = {}});
  s->Cels.push_back(Cel{.Id = formatID(4),
                        .Layer = formatID(1),
                        .Frame = formatID(2),
                        .Image = formatID(3),
                        .Channel = "albedo",
                        .X = 0,
                        .Y = 0,
                        .Opacity = 255});
  // Revision 1, and 4 as the last id used: layer 1, frame 2, image 3 and cel 4 were assigned
  // above.
  return std::make_shared<Document>(std::move(*id), 1, 4, limits, std::move(s));
}

namespace {
bool modelValidBlend(std::string_view b) { return b == "normal" || b == "multiply" || b == "screen" || b == "add"; }
bool modelValidKind(std::string_view k) { return k == "raster" || k == "group" || k == "reference"; }
bool modelValidDirection(std::string_view d) { return d == "forward" || d == "reverse" || d == "ping-pong"; }
bool modelSizeOK(int64_t w, int64_t h, const Limits& l) {
  return w > 0 && h > 0 && w <= l.MaxDimension && h <= l.MaxDimension && w * h <= l.MaxCanvasPixels;
}
}  // namespace

// Checks a whole state and returns the first broken rule, so the order of the checks decides which
// error a caller sees. The sets below hold views into the state's own strings and must not outlive
// it.
errs::Status validate(const state& s, const Limits& l) {
  auto fail = [](std::string m) { return std::unexpected(artError(std::move(m))); };
  if (!modelSizeOK(s.Canvas.Width, s.Canvas.Height, l)) return std::unexpected(ErrLimit());
  if (s.Canvas.Mode != "rgba" && s.Canvas.Mode != "grayscale" && s.Canvas.Mode != "indexed")
    return fail("art: invalid color mode");
  if (s.Canvas.Profile != "srgb") return fail("art: unsupported color profile " + core::strs::Quote(s.Canvas.Profile));
  if (s.Layers.empty() || int64_t(s.Layers.size()) > l.MaxLayers || s.Frames.empty() ||
      int64_t(s.Frames.size()) > l.MaxFrames || int64_t(s.Cels.size()) > l.MaxCels)
    return std::unexpected(ErrLimit());
  if (s.Palette.empty() || s.Palette.size() > 256) return fail("art: palette needs 1..256 entries");
  if (s.Canvas.Mode == "indexed" && s.Palette[0].Color.A != 0)
    return fail("art: indexed entry zero is reserved for transparency");
  // One set takes the ids of layers, frames, cels, tags, slices and images, so an id is unique
  // across the whole document and not just within its kind.
  std::unordered_set<std::string_view> seen;
  std::map<std::string_view, const Layer*> layers;
  // Filled before the checks because a parent may stand later in the list than its child.
  for (const Layer& ly : s.Layers) layers.emplace(ly.Id, &ly);
  for (const Layer& ly : s.Layers) {
    if (ly.Id.empty() || seen.contains(ly.Id) || ly.Name.size() > 1024 || !modelValidBlend(ly.Blend) ||
        !modelValidKind(ly.Kind))
      return fail("art: invalid layer");
    seen.insert(ly.Id);
    // The parent chain, walked with a step bound so that a cycle ends it.
    std::string_view cur = ly.Parent;
    for (size_t step = 0; !cur.empty(); ++step) {
      // A layer that meets itself is caught directly; the bound catches a loop further up. With
      // three layers where A's parent is B, and B and C are each other's parents, the walk from A
      // visits B, C, B and stops at step 3.
      if (step >= s.Layers.size() || cur == ly.Id) return fail("art: cyclic layer group");
      auto parent = layers.find(cur);
      if (parent == layers.end() || parent->second->Kind != "group") return fail("art: invalid layer parent");
      cur = parent->second->Parent;
    }
  }
  std::unordered_set<std::string_view> frames;
  for (const Frame& f : s.Frames) {
    if (f.Id.empty() || seen.contains(f.Id) || f.DurationMS < 1 || f.DurationMS > kMaxFrameDuration)
      return fail("art: invalid frame");
    seen.insert(f.Id);
    frames.insert(f.Id);
  }
  std::set<std::array<std::string_view, 3>> slots;
  // Ties each image to the channel of its first cel. The same map later shows which images are
  // used by some cel at all.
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
  std::map<std::string_view, int64_t> frameAt;
  for (size_t i = 0; i < s.Frames.size(); ++i) frameAt[s.Frames[i].Id] = int64_t(i);
  auto index = [&](std::string_view id) -> int64_t {
    auto it = frameAt.find(id);
    return it == frameAt.end() ? -1 : it->second;
  };
  for (const Tag& t : s.Tags) {
    const int64_t from = index(t.From), to = index(t.To);
    // Both ends must exist and be in frame order; equal ends make a valid one-frame tag.
    if (t.Id.empty() || seen.contains(t.Id) || from < 0 || to < 0 || to < from || t.Name.empty() ||
        t.Name.size() > 1024 || !modelValidDirection(t.Direction))
      return fail("art: invalid animation tag");
    seen.insert(t.Id);
  }
  for (const Slice& sl : s.Slices) {
    if (sl.Id.empty() || seen.contains(sl.Id) || sl.Name.size() > 1024) return fail("art: invalid slice");
    if (!sl.Frame.empty() && !frames.contains(sl.Frame)) return fail("art: invalid slice frame");
    seen.insert(sl.Id);
  }
  // Collects tiles by address, so a tile shared between images or positions is charged once
  // against the pixel budget.
  std::unordered_set<const Tile*> tiles;
  size_t held = 0;
  for (const auto& [id, img] : s.Images) held += img ? img->Tiles.size() : 0;
  tiles.reserve(held);
  for (const auto& [id, img] : s.Images) {
    if (id.empty() || seen.contains(id) || !imageChannel.contains(id)) return fail("art: invalid or orphan image");
    seen.insert(id);
    if (!img || !modelSizeOK(img->Width, img->Height, l)) return std::unexpected(ErrLimit());
    for (const TileSlot& t : img->Tiles) {
      // Keys count tiles of 16 pixels, and a tile may hang over the edge: at width 17 key 1 starts
      // at pixel 16 and is valid, at width 16 it is not.
      if (!t.T || t.Key.X < 0 || t.Key.Y < 0 || t.Key.X * 16 >= img->Width || t.Key.Y * 16 >= img->Height)
        return fail("art: invalid pixel tile");
      tiles.insert(t.T.get());
    }
  }
  // A tile counts as 1024 bytes, so the default budget of 268435456 bytes allows 262144 distinct
  // tiles.
  if (int64_t(tiles.size()) > l.MaxPixelBytes / 1024) return std::unexpected(ErrLimit());
  if (s.Properties.size() > 256) return std::unexpected(ErrLimit());
  for (const auto& [k, v] : s.Properties)
    if (k.size() > 1024 || v.size() > 65536) return std::unexpected(ErrLimit());
  return {};
}

}  // namespace vorn::art

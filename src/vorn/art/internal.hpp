// The document state and the pieces the files of this package share: the sparse tile
// images, colour decoding, the compositor and the edit's private machinery with its hot
// pixel-write path.
//
// Rules of the edit internals:
//  1. `gen` rises whenever the working state changes in anything but pixel values (a
//     record list, an image record, a cel's position, the mode). Caches of the hot path
//     (the image view, cel positions) are valid only for the generation they were built
//     at; every code that changes the working state's records calls changed().
//  2. The image view maps the tile grid of one image to its tile objects. A tile the edit
//     allocated (mine) is written in place; any other is copied before its first change.
//  3. Records reachable from `base` are never written; a record becomes writable only
//     when the edit has put a fresh copy of it into `work` (owned).
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vorn/art/art.hpp"

// The first step of every edit operation: ErrFinished on a finished edit.
#define VORN_ART_OPEN()                                                    \
  do {                                                                     \
    if (auto ok_ = p_->open(); !ok_) return std::unexpected(ok_.error()); \
  } while (0)

namespace vorn::art {

using Tile = std::array<uint32_t, 256>;
using TileRef = std::shared_ptr<const Tile>;
// Tile column and row; ordered by row, then column, the order tiles are stored in.
struct TileKey {
  int64_t X = 0, Y = 0;
  friend bool operator<(const TileKey& a, const TileKey& b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; }
  friend bool operator==(const TileKey&, const TileKey&) = default;
};
struct TileSlot {
  TileKey Key;
  TileRef T;
};

// One image: its size and its tiles, sparse, sorted by row then column.
struct pixels {
  int64_t Width = 0, Height = 0;
  std::vector<TileSlot> Tiles;

  int64_t cols() const { return (Width + 15) / 16; }
  int64_t rows() const { return (Height + 15) / 16; }
  // The position of the first tile at or after the key.
  size_t lower(TileKey k) const {
    return size_t(std::lower_bound(Tiles.begin(), Tiles.end(), k,
                                   [](const TileSlot& s, const TileKey& key) { return s.Key < key; }) -
                  Tiles.begin());
  }
  const Tile* find(TileKey k) const {
    const size_t i = lower(k);
    return i < Tiles.size() && Tiles[i].Key == k ? Tiles[i].T.get() : nullptr;
  }
  // The value at an image pixel; 0 outside the image or in an absent tile.
  uint32_t at(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return 0;
    const Tile* t = find(TileKey{x >> 4, y >> 4});
    return t ? (*t)[size_t((y & 15) * 16 + (x & 15))] : 0;
  }
  // Inserts or replaces the tile at a key.
  void put(TileKey k, TileRef t) {
    const size_t i = lower(k);
    if (i < Tiles.size() && Tiles[i].Key == k)
      Tiles[i].T = std::move(t);
    else
      Tiles.insert(Tiles.begin() + int64_t(i), TileSlot{k, std::move(t)});
  }
  void erase(TileKey k) {
    const size_t i = lower(k);
    if (i < Tiles.size() && Tiles[i].Key == k) Tiles.erase(Tiles.begin() + int64_t(i));
  }
  // Tiles strictly sorted, none absent.
  bool ordered() const;
};
using PixelsRef = std::shared_ptr<const pixels>;

struct state {
  art::Canvas Canvas;
  std::vector<Swatch> Palette;
  std::vector<Layer> Layers;
  std::vector<Frame> Frames;
  std::vector<Cel> Cels;
  std::vector<Tag> Tags;
  std::vector<Slice> Slices;
  std::map<ID, PixelsRef> Images;
  std::map<std::string, std::string> Properties;
};

inline constexpr int64_t kMaxFrameDuration = 600000;
inline constexpr int64_t kMaxSheetSide = 16384;
inline constexpr int64_t kMaxCoord = 16384;  // drawing coordinates beyond this are refused
inline constexpr int64_t kMaxPoints = 65536;
inline bool coordOK(Point p) { return p.X >= -kMaxCoord && p.X <= kMaxCoord && p.Y >= -kMaxCoord && p.Y <= kMaxCoord; }

core::errs::Status validate(const state& s, const Limits& l);
// The memory that keeping both states alive costs (the change's Bytes).
int64_t retainedChangeBytes(const state& before, const state& after);
// A Publish callback called a locking operation of its own document.
core::errs::Error errPublishReentry();

// The document's mutex, or, on the thread that runs one of its Publish callbacks, a
// record of the misuse: that thread holds the mutex already, so locking again would hang.
class Document::guard {
 public:
  explicit guard(const Document& d) : d_(d) {
    if (d.publisher_ == std::this_thread::get_id()) {
      d.reentered_ = true;
      return;
    }
    d.mu_.lock();
    locked_ = true;
  }
  ~guard() {
    if (locked_) d_.mu_.unlock();
  }
  guard(const guard&) = delete;
  guard& operator=(const guard&) = delete;
  bool reentered() const { return !locked_; }

 private:
  const Document& d_;
  bool locked_ = false;
};


std::string formatID(uint64_t n);
bool validChannel(std::string_view c);
// An entity ID as archives carry it: 16 hexadecimal digits, not zero.
bool validID(std::string_view s);
core::errs::Error artError(std::string msg);
// "art: <prefix>: <cause>" keeping the cause reachable.
core::errs::Error artWrap(std::string text, const core::errs::Error& cause);
// 16 bytes of the secure random source as 32 lower-case hexadecimal digits.
core::errs::Result<std::string> randomDocumentID();
Info infoOf(const state& s, const std::string& id, uint64_t revision);
std::shared_ptr<state> cloneState(const state& s);

// The colour modes, resolved once per operation from the mode words.
enum class ColorMode : uint8_t { RGBA, Gray, Indexed };
inline ColorMode modeOf(std::string_view m) {
  return m == "indexed" ? ColorMode::Indexed : m == "grayscale" ? ColorMode::Gray : ColorMode::RGBA;
}
// The colour mode of a cel of this channel: the canvas mode for "albedo" (and ""), grey
// for "height", RGBA otherwise.
inline ColorMode channelModeOf(const state& s, std::string_view channel) {
  if (channel.empty() || channel == "albedo") return modeOf(s.Canvas.Mode);
  return channel == "height" ? ColorMode::Gray : ColorMode::RGBA;
}
inline Color unpackColor(uint32_t v) { return Color{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline uint32_t packColor(Color c) {
  return uint32_t(c.R) | uint32_t(c.G) << 8 | uint32_t(c.B) << 16 | uint32_t(c.A) << 24;
}
inline Color decodeValue(uint32_t v, ColorMode m, const std::vector<Swatch>& palette) {
  if (m == ColorMode::Indexed) return v < palette.size() ? palette[v].Color : Color{};
  return unpackColor(v);
}
// The lowest palette index at the smallest distance (alpha weighs twice); with a filter
// only swatches of exactly that alpha qualify, and without a candidate the answer is 0.
uint32_t nearest(const std::vector<Swatch>& palette, Color c, int alphaFilter = -1);
inline uint32_t encodeValue(Color c, ColorMode m, const std::vector<Swatch>& palette) {
  if (m == ColorMode::Indexed) return nearest(palette, c);
  if (m == ColorMode::Gray) {
    const uint32_t g = (77u * c.R + 150u * c.G + 29u * c.B + 128u) >> 8;
    return g | g << 8 | g << 16 | uint32_t(c.A) << 24;
  }
  return packColor(c);
}
core::errs::Result<uint32_t> paintValue(ColorMode m, const std::vector<Swatch>& palette, const Paint& p);

// A palette as a fixed table, for per-pixel decoding.
struct paletteTable {
  std::array<Color, 256> c{};
  size_t n = 0;
  explicit paletteTable(const std::vector<Swatch>& p) : n(std::min<size_t>(p.size(), 256)) {
    for (size_t i = 0; i < n; ++i) c[i] = p[i].Color;
  }
  Color decode(uint32_t v, ColorMode m) const {
    if (m == ColorMode::Indexed) return v < n ? c[v] : Color{};
    return unpackColor(v);
  }
};

enum class BlendKind : uint8_t { Normal, Multiply, Screen, Add };
inline BlendKind blendOf(std::string_view b) {
  return b == "multiply" ? BlendKind::Multiply : b == "screen" ? BlendKind::Screen : b == "add" ? BlendKind::Add
                                                                                                : BlendKind::Normal;
}
Color blendFast(Color dst, Color src, uint32_t opacity, BlendKind blend);

// Lookups over the record lists; -1 or null when absent.
int64_t layerIndex(const state& s, std::string_view id);
int64_t frameIndex(const state& s, std::string_view id);
const Layer* findLayer(const state& s, std::string_view id);
// The lock test: a layer is writable when neither it nor a group above it is locked; a
// missing layer and a cycle count as locked; an empty identifier is writable.
bool layerLocked(const state& s, std::string_view id);

// The compositor: clears the clipped region of dst and draws the frame into it. The
// channel of opt is already defaulted.
core::errs::Status renderRegion(const state& s, const ID& frame, Image& dst, Rect region, const RenderOptions& opt);
core::errs::Result<Image> renderFull(const state& s, const ID& frame, RenderOptions opt);
core::errs::Result<ID> frameAt(const state& s, const ID& tag, int64_t ms);
// One Aseprite export of a state (the snapshot's view).
AsepriteExport encodeAseprite(const state& s, const Limits& limits);
// A copy of pixels from a state.
core::errs::Result<Clipboard> copyPixels(const state& s, const ID& cel, const Selection* sel);
// The magic wand over a state.
core::errs::Result<SelectionRef> wand(const state& s, const ID& cel, int64_t x, int64_t y, int64_t tolerance,
                                      bool contiguous);

// The ordered-dither threshold of a canvas point: the 4 × 4 Bayer matrix.
uint8_t ditherLevel(int64_t x, int64_t y);

// The tile grid of one image as the edit sees it.
struct imageView {
  uint64_t gen = 0;  // 0: not built
  size_t cel = SIZE_MAX;  // the cel it was built for, or SIZE_MAX for an image lookup
  ID image;
  pixels* rec = nullptr;  // writable only when owned
  bool owned = false;
  std::map<TileKey, bool>* marks = nullptr;
  int64_t cols = 0, rows = 0;
  std::vector<Tile*> slot;     // tile objects by grid position; null: absent
  std::vector<uint8_t> mine;   // the edit allocated the tile (writes in place)
  std::vector<Point> shows;    // offsets of the cels that show the image
  bool alphaLock = false;
  ColorMode mode = ColorMode::RGBA;

  uint32_t get(int64_t x, int64_t y) const {
    const Tile* t = slot[size_t((y >> 4) * cols + (x >> 4))];
    return t ? (*t)[size_t((y & 15) * 16 + (x & 15))] : 0;
  }
};

struct Edit::impl {
  std::shared_ptr<Document> doc;
  std::shared_ptr<const state> base;
  std::shared_ptr<state> work;
  uint64_t revision = 0;
  std::string label;
  bool done = false;
  Limits limits;
  // Ownership: an image here has a record this edit made; its tiles marked true are
  // tiles the edit allocated.
  std::map<ID, std::map<TileKey, bool>> owned;
  Rect dirty;
  bool structural = false;
  int64_t allocated = 0;
  ID lastCelID;
  size_t lastCel = SIZE_MAX;
  uint64_t gen = 1;
  imageView view;

  core::errs::Status open() const {
    return done || !work ? core::errs::Status(std::unexpected(ErrFinished())) : core::errs::Status{};
  }
  void changed() { ++gen; }
  void structuralChange() {
    structural = true;
    ++gen;
  }
  const Canvas& canvas() const { return work->Canvas; }

  // The cel's position in the working list through the one-entry cache; SIZE_MAX when
  // absent.
  size_t celIndex(const ID& id);
  core::errs::Result<size_t> celForWrite(const ID& id);
  bool locked(std::string_view layer) const { return layerLocked(*work, layer); }
  void touch(Rect r);
  void touchPixel(int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= work->Canvas.Width || y >= work->Canvas.Height) return;
    if (dirty.Empty()) {
      dirty = Rect{{x, y}, {x + 1, y + 1}};
      return;
    }
    dirty.Min.X = std::min(dirty.Min.X, x), dirty.Min.Y = std::min(dirty.Min.Y, y);
    dirty.Max.X = std::max(dirty.Max.X, x + 1), dirty.Max.Y = std::max(dirty.Max.Y, y + 1);
  }

  // Views.
  imageView& viewOfImage(const ID& image);  // the image must exist
  imageView& viewOfCel(size_t cel) {
    if (view.gen == gen && view.cel == cel) return view;
    return buildView(cel);
  }
  imageView& buildView(size_t cel);
  void buildViewOf(const ID& image, size_t cel);

  // The raw pixel store into an image (image coordinates).
  core::errs::Status raw(const ID& image, int64_t x, int64_t y, uint32_t v);
  // The store through a built view; the point lies inside the image.
  core::errs::Status store(imageView& vw, int64_t x, int64_t y, uint32_t v) {
    const size_t si = size_t((y >> 4) * vw.cols + (x >> 4));
    Tile* t = vw.slot[si];
    const size_t k = size_t((y & 15) * 16 + (x & 15));
    if ((t ? (*t)[k] : 0) == v) return {};
    if (!vw.mine[si]) {
      auto r = ownTile(vw, si);
      if (!r) return std::unexpected(r.error());
      t = *r;
    }
    (*t)[k] = v;
    for (const Point& o : vw.shows) touchPixel(x + o.X, y + o.Y);
    return {};
  }
  core::errs::Result<Tile*> ownTile(imageView& vw, size_t si);
  void ownRecord(imageView& vw);
  // Allocates one tile against the budget.
  core::errs::Status charge() {
    if (allocated > limits.MaxPixelBytes - 1024) return std::unexpected(ErrLimit());
    allocated += 1024;
    return {};
  }
  core::errs::Status expandCel(size_t cel);
  void shareIndependent(const ID& source, const ID& image);
  void collect();
  // Gives a cel a fresh empty image of the size (a new image identifier).
  void freshImage(size_t cel, int64_t w, int64_t h);

  // The write rule for one canvas point (the cel is Cels[cel]; its record may move).
  core::errs::Status write(size_t cel, int64_t x, int64_t y, uint32_t v, const Selection* sel, bool erase) {
    const Canvas& cv = work->Canvas;
    if (x < 0 || y < 0 || x >= cv.Width || y >= cv.Height) return {};
    if (sel && !sel->Contains(x, y)) return {};
    imageView* vw = &viewOfCel(cel);
    int64_t lx = x - work->Cels[cel].X, ly = y - work->Cels[cel].Y;
    if (lx < 0 || ly < 0 || lx >= vw->rec->Width || ly >= vw->rec->Height) {
      if (erase || vw->alphaLock || v == 0) return {};
      if (auto ok = expandCel(cel); !ok) return ok;
      vw = &viewOfCel(cel);
      lx = x - work->Cels[cel].X, ly = y - work->Cels[cel].Y;
    }
    if (erase) {
      if (vw->alphaLock) return {};
      return store(*vw, lx, ly, 0);
    }
    if (vw->alphaLock && !alphaLocked(*vw, vw->get(lx, ly), v)) return {};
    return store(*vw, lx, ly, v);
  }
  // The value painted under the alpha lock: the new colour at the old alpha; false over
  // a transparent pixel, where nothing is written.
  bool alphaLocked(const imageView& vw, uint32_t old, uint32_t& v) const;
  // Every albedo pixel through a function of its value (only tiles that images hold).
  core::errs::Status mapPixels(const std::function<uint32_t(uint32_t)>& f);
};

// The stroke in progress. Pixels of the canvas the gesture touched keep their hit count,
// the value from before the gesture and the stamp call that last visited them, in blocks
// of 16 × 16 canvas pixels made on first touch, so a warm stroke allocates nothing.
struct Gesture::impl {
  Edit* edit = nullptr;
  Edit::impl* e = nullptr;
  ID celID;
  size_t cel = SIZE_MAX;
  Brush brush;
  const Selection* sel = nullptr;  // the caller keeps it alive while the gesture lives
  uint32_t fg = 0, bg = 0;
  art::Point last[2];  // the last two points of the path (the rules look no further back)
  int64_t pathLen = 0;
  struct block {
    uint8_t painted[256];  // hits above 0: what a moving stroke reads for most cells
    int32_t hits[256];
    uint32_t originals[256];
    uint32_t visit[256];
  };
  std::vector<std::unique_ptr<block>> blocks;
  int64_t bcols = 0, W = 0, H = 0;
  uint32_t visitGen = 0;
  struct span {
    int32_t row, from, to;  // footprint row and its columns [from, to)
  };
  std::vector<span> foot;  // the footprint's cells as row spans, rows in order
  std::vector<std::pair<art::Point, uint32_t>> pending; // one smudge step's writes

  core::errs::Status point(art::Point p);
  core::errs::Status add(art::Point p);
  core::errs::Status stamp(art::Point q, int dir);
  core::errs::Status smudge(art::Point from, art::Point to);
  core::errs::Status refresh();
  block& blockAt(int64_t x, int64_t y) {
    auto& b = blocks[size_t((y >> 4) * bcols + (x >> 4))];
    if (!b) [[unlikely]]
      return makeBlock(b);
    return *b;
  }
  block& makeBlock(std::unique_ptr<block>& slot);
  uint32_t nextVisit();
  // The cel's stored value at a canvas point (0 outside its image).
  uint32_t valueAt(int64_t x, int64_t y);
};

// The composed frame images of a session: the last few entries with a snapshot of what
// each was composed from; a request recomposites only the rectangle that changed since.
// Tiles are compared by identity (an edit that copies a tile makes a new object), and
// writes an open edit makes in place are covered by the gesture rectangle.
class previewCache {
 public:
  static constexpr int64_t kMaxBytes = 33554432;
  static constexpr size_t kMaxEntries = 4;
  struct key {
    ID frame;
    RenderOptions options;
    bool operator==(const key& o) const {
      return frame == o.frame && options.Channel == o.options.Channel && options.References == o.options.References &&
             options.Isolate == o.options.Isolate;
    }
  };
  struct imageRecord {
    int64_t width = 0, height = 0;
    std::vector<TileSlot> tiles;
  };
  struct entry {
    key k;
    Canvas canvas;
    std::vector<Swatch> palette;
    std::vector<Layer> layers;
    std::vector<Cel> cels;
    std::map<ID, imageRecord> images;
    Image image;
    Rect draftDamage;
    int64_t bytes = 0;
    // The rectangle that differs between this snapshot and the state's cels of the frame.
    Rect damage(const state& s, const std::vector<const Cel*>& cels) const;
  };
  // The composed frame; gesture is the area an open edit wrote in place (or empty).
  core::errs::Result<Image> render(const state& s, const ID& frame, const RenderOptions& opt, Rect gesture);
  void clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  // The rectangle the last render recomposited (what the damage rules chose).
  Rect lastRegion() const { return lastRegion_; }
  // Counts the renders, so a caller can tell that nobody else rendered since its own.
  uint64_t serial() const { return serial_; }
  core::errs::Status validate() const;

 private:
  std::vector<std::unique_ptr<entry>> entries_;  // least recently composited first
  Rect lastRegion_;
  uint64_t serial_ = 0;
};

// The integer Bresenham line from a to b, both ends visited; the coordinates are checked.
template <class F>
core::errs::Status lineEach(Point a, Point b, F&& visit) {
  if (!coordOK(a) || !coordOK(b)) return std::unexpected(ErrLimit());
  const int64_t dx = std::abs(b.X - a.X), dy = -std::abs(b.Y - a.Y);
  const int64_t sx = a.X < b.X ? 1 : -1, sy = a.Y < b.Y ? 1 : -1;
  int64_t err = dx + dy, x = a.X, y = a.Y;
  for (;;) {
    if (auto ok = visit(Point{x, y}); !ok) return ok;
    if (x == b.X && y == b.Y) return {};
    const int64_t e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

}  // namespace vorn::art

/*
 * Runs each edit as a private copy-on-write transaction on a document. Begin clones the current
 * state, pixel writes replace shared image records and 16 by 16 tiles with private copies, and
 * Prepare trims, validates and packs the result into a Change. Apply and Undo then swap whole
 * states under the document's guard and raise its revision. Writes go through one cached view of
 * raw pointers, which is reused only while its generation and image still match, while the owned
 * map records which records and tiles the edit may alter in place.
 */
#include <unordered_map>
#include <unordered_set>

#include "vorn/art/internal.hpp"
#include "vorn/core/check/check.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

Edit::Edit(std::unique_ptr<impl> p) : p_(std::move(p)) {}
Edit::~Edit() = default;

// The caller names the revision it saw, and any other current revision is refused. base keeps the
// exact state object so that Prepare can later compare by identity. The edit holds a shared
// pointer to the document, which must therefore itself be owned by one.
errs::Result<std::unique_ptr<Edit>> Document::Begin(uint64_t revision, std::string label) {
  guard g(*this);
  if (g.reentered()) return std::unexpected(errPublishReentry());
  if (closed_) return std::unexpected(ErrClosed());
  if (revision != revision_) return std::unexpected(ErrRevisionChanged());
  auto p = std::make_unique<Edit::impl>();
  p->doc = shared_from_this();
  p->base = current_;
  p->work = cloneState(*current_);
  p->revision = revision;
  p->label = std::move(label);
  p->limits = limits_;
  return std::make_unique<Edit>(std::move(p));
}

void Edit::Cancel() {
  p_->done = true;
  p_->work.reset();
  p_->owned.clear();
  // The view holds raw pointers into the state just released, so it has to go as well.
  p_->view = imageView{};
}

errs::Result<Info> Edit::GetInfo() const {
  // The test is on work, not on done: Prepare leaves work in place, so the information stays
  // readable after it, but not after Cancel. The revision reported is the one the edit began from.
  if (!p_->work) return std::unexpected(ErrFinished());
  return infoOf(*p_->work, p_->doc->Id(), p_->revision);
}

Rect Edit::DirtyRect() const { return p_->dirty; }

size_t Edit::impl::celIndex(const ID& id) {
  auto& cels = work->Cels;
  // One remembered position saves the scan for repeated writes to a cel. The id is checked again
  // at that position because cels may have been added, removed or reordered since.
  if (lastCel < cels.size() && lastCelID == id && cels[lastCel].Id == id) return lastCel;
  for (size_t i = 0; i < cels.size(); ++i)
    if (cels[i].Id == id) {
      lastCelID = id;
      lastCel = i;
      return i;
    }
  return SIZE_MAX;
}

errs::Result<size_t> Edit::impl::celForWrite(const ID& id) {
  if (auto ok = open(); !ok) return std::unexpected(ok.error());
  const size_t i = celIndex(id);
  if (i == SIZE_MAX) return std::unexpected(artError("art: missing cel"));
  if (locked(work->Cels[i].Layer)) return std::unexpected(ErrLocked());
  return i;
}

void Edit::impl::touch(Rect r) {
  // Clipping first keeps writes outside the canvas from enlarging the dirty area.
  const Rect c = r.Intersect(Rect{{0, 0}, {work->Canvas.Width, work->Canvas.Height}});
  dirty = dirty.Union(c);
}

// The image must exist in work, since the lookup is dereferenced unchecked. A cel of SIZE_MAX
// means the image is viewed on its own, which leaves alpha lock off and the mode RGBA. Slots form
// a dense row-major grid: with 3 columns, tile (1, 2) is slot 7, and null marks a tile that is not
// stored.
void Edit::impl::buildViewOf(const ID& image, size_t cel) {
  imageView& v = view;
  v.gen = gen;
  v.cel = cel;
  v.image = image;
  auto it = work->Images.find(image);
  v.rec = const_cast<pixels*>(it->second.get());
  auto own = owned.find(image);
  v.owned = own != owned.end();
  v.marks = v.owned ? &own->second : nullptr;
  v.cols = v.rec->cols();
  v.rows = v.rec->rows();
  const size_t n = size_t(v.cols * v.rows);
  v.slot.assign(n, nullptr);
  v.mine.assign(n, 0);
  for (const TileSlot& t : v.rec->Tiles) v.slot[size_t(t.Key.Y * v.cols + t.Key.X)] = const_cast<Tile*>(t.T.get());
  // A mark can be false after shareIndependent, or name a tile that is gone, so only true marks
  // with a stored tile inside the grid count as writable.
  if (v.marks)
    for (const auto& [k, mine] : *v.marks)
      if (mine && k.X < v.cols && k.Y < v.rows && v.slot[size_t(k.Y * v.cols + k.X)]) v.mine[size_t(k.Y * v.cols + k.X)] = 1;
  // Linked cels share one image, so a single pixel write can show at several canvas positions.
  v.shows.clear();
  for (const Cel& c : work->Cels)
    if (c.Image == image) v.shows.push_back(Point{c.X, c.Y});
  v.alphaLock = false;
  v.mode = ColorMode::RGBA;
  if (cel < work->Cels.size()) {
    const Cel& c = work->Cels[cel];
    const Layer* l = findLayer(*work, c.Layer);
    v.alphaLock = l && l->AlphaLock;
    v.mode = channelModeOf(*work, c.Channel);
  }
}

imageView& Edit::impl::buildView(size_t cel) {
  buildViewOf(work->Cels[cel].Image, cel);
  return view;
}

imageView& Edit::impl::viewOfImage(const ID& image) {
  if (view.gen != gen || view.image != image) buildViewOf(image, SIZE_MAX);
  return view;
}

// Copies the record but not its pixels: the tile pointers are still shared with the old record,
// and ownTile must replace each one before it is written. rec, marks and owned are updated
// together so the view stays usable without a rebuild.
void Edit::impl::ownRecord(imageView& vw) {
  if (vw.owned) return;
  auto copy = std::make_shared<pixels>(*vw.rec);
  vw.rec = copy.get();
  work->Images[vw.image] = std::move(copy);
  vw.marks = &owned[vw.image];
  vw.owned = true;
}

// Puts a private copy of the tile in the record, or an all-zero tile where none was stored. charge
// runs before the allocation, so a refusal adds no tile. The slot index converts back to a key:
// with 4 columns, slot 9 is tile (1, 2).
errs::Result<Tile*> Edit::impl::ownTile(imageView& vw, size_t si) {
  ownRecord(vw);
  if (auto ok = charge(); !ok) return std::unexpected(ok.error());
  const TileKey key{int64_t(si) % vw.cols, int64_t(si) / vw.cols};
  auto t = vw.slot[si] ? std::make_shared<Tile>(*vw.slot[si]) : std::make_shared<Tile>(Tile{});
  Tile* raw = t.get();
  vw.rec->put(key, std::move(t));
  (*vw.marks)[key] = true;
  vw.slot[si] = raw;
  vw.mine[si] = 1;
  return raw;
}

errs::Status Edit::impl::raw(const ID& image, int64_t x, int64_t y, uint32_t v) {
  // The existence check has to come before buildViewOf, which dereferences its lookup. Coordinates
  // outside the image succeed without writing.
  if (view.gen != gen || view.image != image) {
    if (!work->Images.contains(image)) return std::unexpected(artError("art: missing image"));
    buildViewOf(image, SIZE_MAX);
  }
  if (x < 0 || y < 0 || x >= view.rec->Width || y >= view.rec->Height) return {};
  return store(view, x, y, v);
}

// Returns false, leaving v alone, when the old pixel is fully transparent. Otherwise v becomes the
// new colour with the old alpha: (255, 0, 0, 255) over alpha 128 gives (255, 0, 0, 128). Indexed
// images can only hold palette entries, so the nearest one is taken.
bool Edit::impl::alphaLocked(const imageView& vw, uint32_t old, uint32_t& v) const {
  const Color o = decodeValue(old, vw.mode, work->Palette);
  if (o.A == 0) return false;
  const Color n = decodeValue(v, vw.mode, work->Palette);
  const Color keep{n.R, n.G, n.B, o.A};
  v = vw.mode == ColorMode::Indexed ? nearest(work->Palette, keep, o.A) : encodeValue(keep, vw.mode, work->Palette);
  return true;
}

// Grows the image to cover both its old area and the whole canvas as seen from this cel. With a
// cel at X 5, image width 8 and canvas width 32, minX is -5, maxX is 27 and the new width is 32.
// At X -3, minX is 0 and the width is 35, since nothing is cut off on the left.
errs::Status Edit::impl::expandCel(size_t cel) {
  Cel& c = work->Cels[cel];
  const pixels& old = *work->Images.at(c.Image);
  const int64_t minX = std::min<int64_t>(0, -c.X), minY = std::min<int64_t>(0, -c.Y);
  const int64_t maxX = std::max(old.Width, work->Canvas.Width - c.X);
  const int64_t maxY = std::max(old.Height, work->Canvas.Height - c.Y);
  const int64_t w = maxX - minX, h = maxY - minY;
  if (w > limits.MaxDimension || h > limits.MaxDimension || w * h > limits.MaxCanvasPixels)
    return std::unexpected(ErrLimit());
  auto grown = std::make_shared<pixels>(pixels{.Width = w, .Height = h, .Tiles = {}});
  const int64_t cols = grown->cols();
  std::vector<std::shared_ptr<Tile>> grid(size_t(cols * grown->rows()));
  std::map<TileKey, bool> marks;
  for (const TileSlot& ts : old.Tiles)
    for (int64_t i = 0; i < 256; ++i) {
      const int64_t x = ts.Key.X * 16 + i % 16, y = ts.Key.Y * 16 + i / 16;
      const uint32_t v = (*ts.T)[size_t(i)];
      // The shift need not be a multiple of 16, so pixels move one at a time: x 14 with minX -5
      // lands at 19, which is tile 1, column 3. Zero pixels are skipped, so tiles that would be
      // blank are neither charged nor allocated.
      if (v == 0 || x >= old.Width || y >= old.Height) continue;
      const int64_t nx = x - minX, ny = y - minY;
      auto& t = grid[size_t((ny >> 4) * cols + (nx >> 4))];
      if (!t) {
        if (auto ok = charge(); !ok) return ok;
        t = std::make_shared<Tile>(Tile{});
      }
      (*t)[size_t((ny & 15) * 16 + (nx & 15))] = v;
    }
  // Row-major order of the grid gives the tile list its sorted order, which lookups by key depend
  // on.
  for (size_t i = 0; i < grid.size(); ++i)
    if (grid[i]) {
      const TileKey k{int64_t(i) % cols, int64_t(i) / cols};
      grown->Tiles.push_back(TileSlot{k, std::move(grid[i])});
      marks[k] = true;
    }
  const ID image = c.Image;
  work->Images[image] = std::move(grown);
  owned[image] = std::move(marks);
  // Every cel linked to this image moves by the same offset, so the existing pixels stay where
  // they were on the canvas.
  for (Cel& o : work->Cels)
    if (o.Image == image) o.X += minX, o.Y += minY;
  changed();
  return {};
}

// Both ids start from the same pixels and copy on write. If the source record is already owned,
// writes would change it in place and show through the new id, so the source gets its own record
// and its tile marks are cleared. An unowned source needs nothing, because ownRecord copies it
// before the first write.
void Edit::impl::shareIndependent(const ID& source, const ID& image) {
  work->Images[image] = work->Images[source];
  auto own = owned.find(source);
  if (own != owned.end()) {
    work->Images[source] = std::make_shared<pixels>(*work->Images[source]);
    for (auto& [k, mine] : own->second) mine = false;
  }
  changed();
}

void Edit::impl::freshImage(size_t cel, int64_t w, int64_t h) {
  const ID image = doc->newID();
  work->Images[image] = std::make_shared<pixels>(pixels{.Width = w, .Height = h, .Tiles = {}});
  // Creates an empty mark map, which is enough to mark the new record as owned and spare it a copy
  // on first write.
  owned[image];
  work->Cels[cel].Image = image;
  changed();
}

// Drops images that no cel uses, then tidies the tiles this edit marked. A tile equal to the
// base's goes back to the base's pointer, which lets later comparisons stop at the pointer and
// saves retained memory. That test comes before the blank one, so a blank tile already in the base
// is kept rather than reported as a removal.
void Edit::impl::collect() {
  std::unordered_set<std::string_view> used;
  for (const Cel& c : work->Cels) used.insert(c.Image);
  std::erase_if(work->Images, [&](const auto& kv) { return !used.contains(kv.first); });
  for (auto& [id, marks] : owned) {
    auto img = work->Images.find(id);
    if (img == work->Images.end()) continue;
    pixels& p = const_cast<pixels&>(*img->second);
    const pixels* before = nullptr;
    if (auto b = base->Images.find(id); b != base->Images.end()) before = b->second.get();
    for (const auto& [k, mine] : marks) {
      // Looked up afresh for each key because an erase shifts the positions of later tiles.
      const size_t i = p.lower(k);
      if (i >= p.Tiles.size() || !(p.Tiles[i].Key == k)) continue;
      TileRef& t = p.Tiles[i].T;
      if (before) {
        const size_t j = before->lower(k);
        if (j < before->Tiles.size() && before->Tiles[j].Key == k && *before->Tiles[j].T == *t) {
          t = before->Tiles[j].T;
          continue;
        }
      }
      if (std::all_of(t->begin(), t->end(), [](uint32_t v) { return v == 0; })) p.Tiles.erase(p.Tiles.begin() + int64_t(i));
    }
    VORN_ASSERT(p.ordered(), "tiles out of order after collect");
  }
  changed();
}

// Only stored tiles of images used by an albedo cel are visited, so f never sees the zeros of
// absent tiles. It should therefore map zero to zero, or blank areas would differ depending on
// whether their tile is stored.
errs::Status Edit::impl::mapPixels(const std::function<uint32_t(uint32_t)>& f) {
  std::unordered_set<std::string_view> albedo;
  for (const Cel& c : work->Cels)
    if (c.Channel == "albedo") albedo.insert(c.Image);
  std::vector<ID> images;
  for (const auto& [id, img] : work->Images)
    if (albedo.contains(id)) images.push_back(id);
  for (const ID& id : images) {
    imageView& vw = viewOfImage(id);
    const std::vector<TileSlot> tiles = vw.rec->Tiles;  // the walk may copy tiles
    const int64_t w = vw.rec->Width, h = vw.rec->Height;
    for (const TileSlot& ts : tiles)
      for (int64_t k = 0; k < 256; ++k) {
        const int64_t x = ts.Key.X * 16 + k % 16, y = ts.Key.Y * 16 + k / 16;
        // Edge tiles reach past the image: at width 20 the second tile column covers x 16 to 31,
        // and 20 to 31 are skipped.
        if (x >= w || y >= h) continue;
        const uint32_t v = (*ts.T)[size_t(k)];
        const uint32_t nv = f(v);
        if (nv == v) continue;
        if (auto ok = store(viewOfImage(id), x, y, nv); !ok) return ok;
      }
  }
  return {};
}

namespace {

// Maps are sorted by id, so both can be walked in step. Equal pointers skip the pixel comparison.
// A blank tile stored on one side only counts as a difference, which is why Prepare runs collect
// first.
bool editImagesEqual(const std::map<ID, PixelsRef>& a, const std::map<ID, PixelsRef>& b) {
  if (a.size() != b.size()) return false;
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return false;
    if (ia->second == ib->second) continue;
    const pixels &pa = *ia->second, &pb = *ib->second;
    if (pa.Width != pb.Width || pa.Height != pb.Height || pa.Tiles.size() != pb.Tiles.size()) return false;
    for (size_t i = 0; i < pa.Tiles.size(); ++i) {
      const TileSlot &ta = pa.Tiles[i], &tb = pb.Tiles[i];
      if (!(ta.Key == tb.Key) || (ta.T != tb.T && *ta.T != *tb.T)) return false;
    }
  }
  return true;
}

bool editStatesEqual(const state& a, const state& b) {
  return a.Canvas == b.Canvas && a.Palette == b.Palette && a.Layers == b.Layers && a.Frames == b.Frames &&
         a.Cels == b.Cels && a.Tags == b.Tags && a.Slices == b.Slices && a.Properties == b.Properties &&
         editImagesEqual(a.Images, b.Images);
}

// An estimate from element counts and string lengths, not measured memory. A property with key "a"
// and value "bcd" adds 68.
int64_t editMetaBytes(const state& s) {
  int64_t n = 1024 + 128 * int64_t(s.Cels.size()) + 192 * int64_t(s.Layers.size()) + 64 * int64_t(s.Frames.size()) +
              96 * int64_t(s.Images.size()) + 96 * int64_t(s.Tags.size()) + 128 * int64_t(s.Slices.size()) +
              64 * int64_t(s.Palette.size());
  for (const Layer& l : s.Layers) n += int64_t(l.Name.size());
  for (const Tag& t : s.Tags) n += int64_t(t.Name.size());
  for (const Slice& sl : s.Slices) n += int64_t(sl.Name.size());
  for (const Swatch& sw : s.Palette) n += int64_t(sw.Name.size());
  for (const auto& [k, v] : s.Properties) n += int64_t(k.size() + v.size()) + 64;
  return n;
}

}  // namespace

// The memory that keeping both states alive costs: their metadata, the image records
// and the tile objects that only one of them holds.
int64_t retainedChangeBytes(const state& before, const state& after) {
  int64_t n = editMetaBytes(before) + editMetaBytes(after);
  // Sets of pointers count a record once even when several image ids share it.
  std::unordered_set<const pixels*> recBefore, recAfter;
  for (const auto& [id, p] : before.Images) recBefore.insert(p.get());
  for (const auto& [id, p] : after.Images) recAfter.insert(p.get());
  std::unordered_set<const Tile*> tilesBefore, tilesAfter;
  std::vector<const pixels*> shared;
  for (const pixels* p : recBefore) {
    if (recAfter.contains(p)) {
      shared.push_back(p);
      continue;
    }
    n += 64 * int64_t(p->Tiles.size()) + 128;
    for (const TileSlot& t : p->Tiles) tilesBefore.insert(t.T.get());
  }
  for (const pixels* p : recAfter) {
    if (recBefore.contains(p)) continue;
    n += 64 * int64_t(p->Tiles.size()) + 128;
    for (const TileSlot& t : p->Tiles) tilesAfter.insert(t.T.get());
  }
  // Tiles of records that only one side holds may still be held by a record both share.
  std::unordered_set<const Tile*> candidates;
  // Tiles found on both sides cost nothing extra, so only those private to one side remain.
  // Changing one pixel of a stored tile leaves two candidates, the old tile and its copy, or 2048
  // bytes at 256 four-byte values each.
  for (const Tile* t : tilesBefore)
    if (!tilesAfter.contains(t)) candidates.insert(t);
  for (const Tile* t : tilesAfter)
    if (!tilesBefore.contains(t)) candidates.insert(t);
  for (const pixels* p : shared) {
    if (candidates.empty()) break;
    for (const TileSlot& t : p->Tiles) candidates.erase(t.T.get());
  }
  return n + 1024 * int64_t(candidates.size());
}

// Finishes the edit. Success with a null Change means nothing differs from the base, so callers
// must test the pointer as well as the result. done is set only after validation and the revision
// check have passed.
errs::Result<std::unique_ptr<Change>> Edit::Prepare() {
  if (auto ok = p_->open(); !ok) return std::unexpected(ok.error());
  p_->collect();
  if (auto ok = validate(*p_->work, p_->limits); !ok) return std::unexpected(ok.error());
  {
    Document& d = *p_->doc;
    // The guard covers this early check only. The document can move on once it is released, so
    // Apply checks again.
    Document::guard g(d);
    if (g.reentered()) return std::unexpected(errPublishReentry());
    if (d.closed_) return std::unexpected(ErrClosed());
    if (d.revision_ != p_->revision || d.current_ != p_->base) return std::unexpected(ErrRevisionChanged());
  }
  p_->done = true;
  p_->view = imageView{};
  if (editStatesEqual(*p_->work, *p_->base)) return std::unique_ptr<Change>();
  auto c = std::make_unique<Change>();
  c->doc_ = p_->doc;
  c->before_ = p_->base;
  c->after_ = p_->work;
  c->expected_ = p_->revision;
  c->label_ = p_->label;
  c->bytes_ = retainedChangeBytes(*p_->base, *p_->work);
  // A structural change can alter the picture anywhere, so it reports the whole canvas instead of
  // the collected pixel area.
  c->dirty_ = p_->structural ? Rect{{0, 0}, {p_->work->Canvas.Width, p_->work->Canvas.Height}} : p_->dirty;
  // The working state now belongs to the Change too, so no tile may be treated as privately
  // writable any more.
  p_->owned.clear();
  return c;
}

// Serves both the first apply and redo. status_ is 0 when new, 1 when applied and 2 when undone.
// The expected revision is tested only the first time, because an undo raises it; redo needs just
// the before state to be current. From revision 7, apply gives 8, undo 9 and redo 10.
errs::Status Change::Apply() {
  Document::guard g(*doc_);
  if (g.reentered()) return std::unexpected(errPublishReentry());
  if (doc_->closed_) return std::unexpected(ErrClosed());
  if (status_ == 1 || doc_->current_ != before_ || (status_ == 0 && doc_->revision_ != expected_))
    return std::unexpected(ErrRevisionChanged());
  doc_->current_ = after_;
  ++doc_->revision_;
  status_ = 1;
  return {};
}

errs::Status Change::Undo() {
  Document::guard g(*doc_);
  if (g.reentered()) return std::unexpected(errPublishReentry());
  if (doc_->closed_) return std::unexpected(ErrClosed());
  // Requires this change's own result to be current, so later changes must be undone first.
  if (status_ != 1 || doc_->current_ != after_) return std::unexpected(ErrRevisionChanged());
  doc_->current_ = before_;
  ++doc_->revision_;
  status_ = 2;
  return {};
}

}  // namespace vorn::art

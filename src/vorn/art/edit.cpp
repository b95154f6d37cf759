#include <algorithm>
#include <set>

#include "vorn/art/internal.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

struct Edit::impl {
  std::shared_ptr<Document> doc;
  std::shared_ptr<const state> base;
  std::shared_ptr<state> work;
  uint64_t revision = 0;
  std::string label;
  bool done = false;
  Limits limits;
  // Images whose record this edit made, with the tiles it allocated (true) or shares.
  std::map<ID, std::map<TileKey, bool>> owned;
  int64_t allocated = 0;

  errs::Status open() const { return done ? errs::Status(std::unexpected(ErrFinished())) : errs::Status{}; }

  bool locked(std::string_view layer) const {
    std::string_view cur = layer;
    for (size_t step = 0; !cur.empty(); ++step) {
      if (step > work->Layers.size()) return true;
      auto it = std::find_if(work->Layers.begin(), work->Layers.end(), [&](const Layer& l) { return l.Id == cur; });
      if (it == work->Layers.end() || it->Locked) return true;
      cur = it->Parent;
    }
    return false;
  }

  errs::Result<Cel*> celForWrite(const ID& id) {
    if (auto ok = open(); !ok) return std::unexpected(ok.error());
    auto it = std::find_if(work->Cels.begin(), work->Cels.end(), [&](const Cel& c) { return c.Id == id; });
    if (it == work->Cels.end()) return std::unexpected(artError("art: missing cel"));
    if (locked(it->Layer)) return std::unexpected(ErrLocked());
    return &*it;
  }

  // The image record this edit may change in place.
  pixels& ownImage(const ID& image) {
    auto& rec = work->Images[image];
    if (!owned.contains(image)) {
      rec = std::make_shared<const pixels>(*rec);
      owned[image];
    }
    return const_cast<pixels&>(*rec);
  }

  errs::Result<Tile*> ownTile(const ID& image, pixels& p, TileKey k) {
    auto& marks = owned[image];
    auto& slot = p.Tiles[k];
    if (!marks[k] || !slot) {
      if (allocated > limits.MaxPixelBytes - 1024) {
        if (!slot) p.Tiles.erase(k);
        return std::unexpected(ErrLimit());
      }
      allocated += 1024;
      slot = slot ? std::make_shared<const Tile>(*slot) : std::make_shared<const Tile>(Tile{});
      marks[k] = true;
    }
    return const_cast<Tile*>(slot.get());
  }

  errs::Status raw(const ID& image, int64_t x, int64_t y, uint32_t v) {
    auto it = work->Images.find(image);
    if (it == work->Images.end()) return std::unexpected(artError("art: missing image"));
    if (x < 0 || y < 0 || x >= it->second->Width || y >= it->second->Height) return {};
    if (tileValue(*it->second, x, y) == v) return {};
    pixels& p = ownImage(image);
    auto t = ownTile(image, p, TileKey{x / 16, y / 16});
    if (!t) return std::unexpected(t.error());
    (**t)[size_t((y % 16) * 16 + (x % 16))] = v;
    return {};
  }

  // Grows the cel's image to cover the whole canvas as the cel sees it.
  errs::Status expandCel(Cel& cel) {
    const pixels& old = *work->Images.at(cel.Image);
    const int64_t minX = std::min<int64_t>(0, -cel.X), minY = std::min<int64_t>(0, -cel.Y);
    const int64_t maxX = std::max(old.Width, work->Canvas.Width - cel.X);
    const int64_t maxY = std::max(old.Height, work->Canvas.Height - cel.Y);
    const int64_t w = maxX - minX, h = maxY - minY;
    if (w > limits.MaxDimension || h > limits.MaxDimension || w * h > limits.MaxCanvasPixels)
      return std::unexpected(ErrLimit());
    const std::shared_ptr<const pixels> keep = work->Images.at(cel.Image);
    work->Images[cel.Image] = std::make_shared<const pixels>(pixels{.Width = w, .Height = h, .Tiles = {}});
    owned[cel.Image].clear();
    pixels& grown = const_cast<pixels&>(*work->Images[cel.Image]);
    for (const auto& [k, t] : keep->Tiles)
      for (int64_t i = 0; i < 256; ++i) {
        const int64_t x = k.X * 16 + i % 16, y = k.Y * 16 + i / 16;
        const uint32_t v = (*t)[size_t(i)];
        if (v == 0 || x >= keep->Width || y >= keep->Height) continue;
        const int64_t nx = x - minX, ny = y - minY;
        auto tile = ownTile(cel.Image, grown, TileKey{nx / 16, ny / 16});
        if (!tile) return std::unexpected(tile.error());
        (**tile)[size_t((ny % 16) * 16 + (nx % 16))] = v;
      }
    for (Cel& c : work->Cels)
      if (c.Image == cel.Image) c.X += minX, c.Y += minY;
    cel.X += minX;
    cel.Y += minY;
    return {};
  }

  // The single write rule for one canvas point, without selection or alpha lock
  // handling beyond the layer's own flag.
  errs::Status write(const ID& celID, int64_t x, int64_t y, uint32_t v) {
    auto it = std::find_if(work->Cels.begin(), work->Cels.end(), [&](const Cel& c) { return c.Id == celID; });
    if (it == work->Cels.end()) return std::unexpected(artError("art: missing cel"));
    if (x < 0 || y < 0 || x >= work->Canvas.Width || y >= work->Canvas.Height) return {};
    const Layer* layer = nullptr;
    for (const Layer& l : work->Layers)
      if (l.Id == it->Layer) layer = &l;
    const bool alphaLock = layer && layer->AlphaLock;
    int64_t lx = x - it->X, ly = y - it->Y;
    {
      const pixels& img = *work->Images.at(it->Image);
      if (lx < 0 || ly < 0 || lx >= img.Width || ly >= img.Height) {
        if (alphaLock || v == 0) return {};
        Cel c = *it;
        if (auto ok = expandCel(c); !ok) return ok;
        lx = x - c.X;
        ly = y - c.Y;
      }
    }
    const std::string_view mode = channelMode(*work, it->Channel);
    if (alphaLock) {
      const Color old = decodeValue(tileValue(*work->Images.at(it->Image), lx, ly), mode, work->Palette);
      if (old.A == 0) return {};
      Color n = decodeValue(v, mode, work->Palette);
      n.A = old.A;
      v = encodeValue(n, mode, work->Palette);
    }
    return raw(it->Image, lx, ly, v);
  }

  // Gives unchanged tiles their shared storage back and drops transparent tiles.
  void collect() {
    std::set<ID> used;
    for (const Cel& c : work->Cels) used.insert(c.Image);
    std::erase_if(work->Images, [&](const auto& kv) { return !used.contains(kv.first); });
    for (auto& [id, marks] : owned) {
      auto img = work->Images.find(id);
      if (img == work->Images.end()) continue;
      pixels& p = const_cast<pixels&>(*img->second);
      const pixels* before = nullptr;
      if (auto b = base->Images.find(id); b != base->Images.end()) before = b->second.get();
      for (const auto& [k, mine] : marks) {
        auto t = p.Tiles.find(k);
        if (t == p.Tiles.end()) continue;
        if (before) {
          auto bt = before->Tiles.find(k);
          if (bt != before->Tiles.end() && *bt->second == *t->second) {
            t->second = bt->second;
            continue;
          }
        }
        if (std::all_of(t->second->begin(), t->second->end(), [](uint32_t v) { return v == 0; })) p.Tiles.erase(t);
      }
    }
  }
};

Edit::Edit(std::unique_ptr<impl> p) : p_(std::move(p)) {}
Edit::~Edit() = default;

errs::Result<std::unique_ptr<Edit>> Document::Begin(uint64_t revision, std::string label) {
  std::lock_guard lk(mu_);
  if (closed_) return std::unexpected(ErrClosed());
  if (revision != revision_) return std::unexpected(ErrRevisionChanged());
  auto p = std::make_unique<Edit::impl>();
  p->doc = shared_from_this();
  p->base = current_;
  p->work = std::make_shared<state>(*current_);
  p->revision = revision;
  p->label = std::move(label);
  p->limits = limits_;
  return std::make_unique<Edit>(std::move(p));
}

void Edit::Cancel() {
  p_->done = true;
  p_->work.reset();
  p_->owned.clear();
}

errs::Result<ID> Edit::AddFrame(const ID& after, int64_t durationMS) {
  if (auto ok = p_->open(); !ok) return std::unexpected(ok.error());
  auto& frames = p_->work->Frames;
  if (int64_t(frames.size()) >= p_->limits.MaxFrames) return std::unexpected(ErrLimit());
  auto pos = frames.begin();
  if (!after.empty()) {
    pos = std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.Id == after; });
    if (pos == frames.end()) return std::unexpected(artError("art: missing frame"));
    ++pos;
  }
  if (durationMS < 1 || durationMS > kMaxFrameDuration) return std::unexpected(artError("art: invalid frame duration"));
  ID id = p_->doc->newID();
  frames.insert(pos, Frame{.Id = id, .DurationMS = durationMS});
  return id;
}

errs::Result<ID> Edit::EnsureCel(const ID& layer, const ID& frame, std::string_view channel) {
  if (auto ok = p_->open(); !ok) return std::unexpected(ok.error());
  state& s = *p_->work;
  for (const Cel& c : s.Cels)
    if (c.Layer == layer && c.Frame == frame && c.Channel == channel) return c.Id;
  auto ly = std::find_if(s.Layers.begin(), s.Layers.end(), [&](const Layer& l) { return l.Id == layer; });
  if (ly == s.Layers.end() || ly->Kind == "group") return std::unexpected(artError("art: invalid cel layer"));
  if (p_->locked(layer)) return std::unexpected(ErrLocked());
  if (std::none_of(s.Frames.begin(), s.Frames.end(), [&](const Frame& f) { return f.Id == frame; }) ||
      !validChannel(channel))
    return std::unexpected(artError("art: invalid cel frame/channel"));
  if (int64_t(s.Cels.size()) >= p_->limits.MaxCels) return std::unexpected(ErrLimit());
  ID image = p_->doc->newID();
  ID cel = p_->doc->newID();
  s.Images[image] =
      std::make_shared<const pixels>(pixels{.Width = s.Canvas.Width, .Height = s.Canvas.Height, .Tiles = {}});
  p_->owned[image];
  s.Cels.push_back(Cel{.Id = cel,
                       .Layer = layer,
                       .Frame = frame,
                       .Image = image,
                       .Channel = std::string(channel),
                       .X = 0,
                       .Y = 0,
                       .Opacity = 255});
  return cel;
}

errs::Result<ID> Edit::SetSlice(const Slice& sl) {
  if (auto ok = p_->open(); !ok) return std::unexpected(ok.error());
  auto& slices = p_->work->Slices;
  if (sl.Id.empty()) {
    Slice n = sl;
    n.Id = p_->doc->newID();
    slices.push_back(n);
    return n.Id;
  }
  auto it = std::find_if(slices.begin(), slices.end(), [&](const Slice& x) { return x.Id == sl.Id; });
  if (it == slices.end()) return std::unexpected(artError("art: missing slice"));
  *it = sl;
  return sl.Id;
}

errs::Status Edit::Paste(const ID& celID, const Clipboard& clip, Point at) {
  auto cel = p_->celForWrite(celID);
  if (!cel) return std::unexpected(cel.error());
  const std::string channel = (*cel)->Channel;
  if (clip.Width <= 0 || clip.Height <= 0 || int64_t(clip.Pixels.size()) != clip.Width * clip.Height ||
      (!clip.Mask.empty() && clip.Mask.size() != clip.Pixels.size()) || clip.Width > p_->limits.MaxDimension ||
      clip.Height > p_->limits.MaxDimension)
    return std::unexpected(artError("art: invalid clipboard"));
  if (at.X < -kMaxSheetSide || at.X > kMaxSheetSide || at.Y < -kMaxSheetSide || at.Y > kMaxSheetSide)
    return std::unexpected(ErrLimit());
  const std::string mode(channelMode(*p_->work, channel));
  for (int64_t y = 0; y < clip.Height; ++y)
    for (int64_t x = 0; x < clip.Width; ++x) {
      const size_t i = size_t(y * clip.Width + x);
      if (!clip.Mask.empty() && !clip.Mask[i]) continue;
      const uint32_t v = encodeValue(clip.Pixels[i], mode, p_->work->Palette);
      if (auto ok = p_->write(celID, at.X + x, at.Y + y, v); !ok) return ok;
    }
  return {};
}

namespace {
bool artImagesEqual(const std::map<ID, std::shared_ptr<const pixels>>& a,
                    const std::map<ID, std::shared_ptr<const pixels>>& b) {
  if (a.size() != b.size()) return false;
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return false;
    const pixels &pa = *ia->second, &pb = *ib->second;
    if (pa.Width != pb.Width || pa.Height != pb.Height || pa.Tiles.size() != pb.Tiles.size()) return false;
    for (auto ta = pa.Tiles.begin(), tb = pb.Tiles.begin(); ta != pa.Tiles.end(); ++ta, ++tb)
      if (!(ta->first == tb->first) || (ta->second != tb->second && *ta->second != *tb->second)) return false;
  }
  return true;
}
bool artStatesEqual(const state& a, const state& b) {
  return a.Canvas == b.Canvas && a.Palette == b.Palette && a.Layers == b.Layers && a.Frames == b.Frames &&
         a.Cels == b.Cels && a.Tags == b.Tags && a.Slices == b.Slices && a.Properties == b.Properties &&
         artImagesEqual(a.Images, b.Images);
}
}  // namespace

errs::Result<std::unique_ptr<Change>> Edit::Prepare() {
  if (auto ok = p_->open(); !ok) return std::unexpected(ok.error());
  p_->collect();
  if (auto ok = validate(*p_->work, p_->limits); !ok) return std::unexpected(ok.error());
  {
    std::lock_guard lk(p_->doc->mu_);
    if (p_->doc->closed_) return std::unexpected(ErrClosed());
    if (p_->doc->revision_ != p_->revision || p_->doc->current_ != p_->base)
      return std::unexpected(ErrRevisionChanged());
  }
  p_->done = true;
  if (artStatesEqual(*p_->work, *p_->base)) return std::unique_ptr<Change>();
  auto c = std::make_unique<Change>();
  c->doc_ = p_->doc;
  c->before_ = p_->base;
  c->after_ = std::move(p_->work);
  c->expected_ = p_->revision;
  c->label_ = p_->label;
  p_->owned.clear();
  return c;
}

errs::Status Change::Apply() {
  std::lock_guard lk(doc_->mu_);
  if (doc_->closed_) return std::unexpected(ErrClosed());
  if (status_ == 1 || doc_->current_ != before_ || (status_ == 0 && doc_->revision_ != expected_))
    return std::unexpected(ErrRevisionChanged());
  doc_->current_ = after_;
  ++doc_->revision_;
  status_ = 1;
  return {};
}

}  // namespace vorn::art

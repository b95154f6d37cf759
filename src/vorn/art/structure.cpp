// The structural edits: layers, frames, cels, tags and slices. Each tests only what it
// needs for its own work; the rules across records are the validation's at Prepare.
#include "vorn/art/internal.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

namespace {
// These edits work on p_->work, the working state of one open edit, where layers, frames, cels,
// images, tags and slices refer to one another by id. A call looks up and tests its targets,
// changes the lists and ends with structuralChange(); the early returns for a no-op skip that last
// step. New records take their ids from the document's newID(). The calls build on one another:
// DuplicateFrame uses AddFrame and CopyCel, and CopyCel uses EnsureCel to find or make its target.
// Deleting a layer or frame also removes the cels that name it, so no cel is left pointing at it.
bool structValidKind(std::string_view k) { return k == "raster" || k == "group" || k == "reference"; }
bool structValidDirection(std::string_view d) { return d == "forward" || d == "reverse" || d == "ping-pong"; }
}  // namespace

// Appends the layer at the end of the list whatever its parent, so a child need not sit next to
// its group. An empty parent means top level; otherwise the parent must be an existing, unlocked
// group.
errs::Result<ID> Edit::AddLayer(std::string name, std::string_view kind, const ID& parent) {
  VORN_ART_OPEN();
  state& s = *p_->work;
  if (int64_t(s.Layers.size()) >= p_->limits.MaxLayers) return std::unexpected(ErrLimit());
  if (!structValidKind(kind)) return std::unexpected(artError("art: invalid layer kind"));
  if (!parent.empty()) {
    const Layer* g = findLayer(s, parent);
    if (!g || g->Kind != "group") return std::unexpected(artError("art: invalid group"));
    if (p_->locked(parent)) return std::unexpected(ErrLocked());
  }
  ID id = p_->doc->newID();
  s.Layers.push_back(Layer{.Id = id,
                           .Parent = parent,
                           .Name = std::move(name),
                           .Kind = std::string(kind),
                           .Visible = true,
                           .Locked = false,
                           .AlphaLock = false,
                           .Opacity = 255,
                           .Blend = "normal"});
  p_->structuralChange();
  return id;
}

// Replaces the whole record, Parent and Locked included, and finds the old one by l.Id. The kind
// is fixed because cels may already hang on the layer, or other layers name it as their group.
errs::Status Edit::SetLayer(const Layer& l) {
  VORN_ART_OPEN();
  state& s = *p_->work;
  const int64_t i = layerIndex(s, l.Id);
  if (i < 0) return std::unexpected(artError("art: missing layer"));
  Layer& cur = s.Layers[size_t(i)];
  if (cur.Kind != l.Kind) return std::unexpected(artError("art: layer kind cannot be changed"));
  // Tests the lock of the enclosing group and not the layer's own, since otherwise a locked layer
  // could not be unlocked through this call.
  if (!cur.Parent.empty() && p_->locked(cur.Parent)) return std::unexpected(ErrLocked());
  cur = l;
  p_->structuralChange();
  return {};
}

// Moves a layer by offset places in the flat list, which holds the layers of all groups together.
// The lock is tested before the offset, so a locked layer is refused even for a move that would do
// nothing.
errs::Status Edit::MoveLayer(const ID& layer, int64_t offset) {
  VORN_ART_OPEN();
  auto& layers = p_->work->Layers;
  const int64_t p = layerIndex(*p_->work, layer);
  if (p < 0) return std::unexpected(artError("art: missing layer"));
  if (p_->locked(layer)) return std::unexpected(ErrLocked());
  const int64_t n = int64_t(layers.size());
  // Bounds the offset first so that p + offset cannot overflow; anything outside this range would
  // land off the list anyway.
  if (offset < -n || offset >= n) return {};
  const int64_t t = p + offset;
  if (t < 0 || t >= n) return {};
  if (layers[size_t(t)].Parent != layers[size_t(p)].Parent)
    return std::unexpected(artError("art: reorder must stay within a group"));
  if (t == p) return {};
  Layer moving = std::move(layers[size_t(p)]);
  // t is the final index, so it needs no correction after the erase: in [A, B, C], moving A by 2
  // erases to [B, C] and inserts at 2, giving [B, C, A].
  layers.erase(layers.begin() + p);
  layers.insert(layers.begin() + t, std::move(moving));
  p_->structuralChange();
  return {};
}

errs::Status Edit::DeleteLayer(const ID& layer) {
  VORN_ART_OPEN();
  state& s = *p_->work;
  // This also answers for an unknown id, because a missing layer counts as locked.
  if (p_->locked(layer)) return std::unexpected(ErrLocked());
  // The set holds views of ids, not copies. Below, records of deleted layers are not moved from,
  // so the views into them hold until s.Layers is replaced.
  std::set<std::string_view> gone{layer};
  // Repeats until a pass adds nothing, because a child may stand before its parent. With [C in B,
  // B in A, A] and A deleted, the first pass adds B, the second C, and the third ends the loop.
  // Only a new insertion counts as growth, so the loop ends even if parents form a ring.
  for (bool grew = true; grew;) {
    grew = false;
    for (const Layer& l : s.Layers)
      if (!l.Parent.empty() && gone.contains(l.Parent) && gone.insert(l.Id).second) grew = true;
  }
  // Tested before anything is erased, so a refusal leaves the layers and cels as they were.
  const bool anyLeft = std::any_of(s.Layers.begin(), s.Layers.end(), [&](const Layer& l) { return !gone.contains(l.Id); });
  if (!anyLeft) return std::unexpected(artError("art: cannot delete the last layer"));
  std::erase_if(s.Cels, [&](const Cel& c) { return gone.contains(c.Layer); });
  std::vector<Layer> kept;
  for (Layer& l : s.Layers)
    if (!gone.contains(l.Id)) kept.push_back(std::move(l));
  s.Layers = std::move(kept);
  p_->structuralChange();
  return {};
}

// An empty after puts the new frame first; otherwise it goes directly behind the named frame. The
// frame starts without cels.
errs::Result<ID> Edit::AddFrame(const ID& after, int64_t durationMS) {
  VORN_ART_OPEN();
  auto& frames = p_->work->Frames;
  if (int64_t(frames.size()) >= p_->limits.MaxFrames) return std::unexpected(ErrLimit());
  size_t pos = 0;
  if (!after.empty()) {
    const int64_t i = frameIndex(*p_->work, after);
    if (i < 0) return std::unexpected(artError("art: missing frame"));
    pos = size_t(i) + 1;
  }
  if (durationMS < 1 || durationMS > kMaxFrameDuration) return std::unexpected(artError("art: invalid frame duration"));
  ID id = p_->doc->newID();
  frames.insert(frames.begin() + int64_t(pos), Frame{.Id = id, .DurationMS = durationMS});
  p_->structuralChange();
  return id;
}

// A missing frame and a duration out of range share one error message.
errs::Status Edit::SetDuration(const ID& frame, int64_t durationMS) {
  VORN_ART_OPEN();
  const int64_t i = frameIndex(*p_->work, frame);
  if (i < 0 || durationMS < 1 || durationMS > kMaxFrameDuration)
    return std::unexpected(artError("art: invalid frame duration"));
  p_->work->Frames[size_t(i)].DurationMS = durationMS;
  p_->structuralChange();
  return {};
}

errs::Status Edit::DeleteFrame(const ID& frame) {
  VORN_ART_OPEN();
  state& s = *p_->work;
  const int64_t i = frameIndex(s, frame);
  if (i < 0) return std::unexpected(artError("art: missing frame"));
  if (s.Frames.size() == 1) return std::unexpected(artError("art: cannot delete the last frame"));
  // Tags are repaired while the frame is still in the list, because the neighbours are found by
  // its old index i.
  std::vector<Tag> tags;
  for (Tag t : s.Tags) {
    if (t.From == frame && t.To == frame) continue;
    // The tag ends on a later frame, since From and To differ and SetTag keeps them in order, so i
    // + 1 exists; by the same rule i - 1 exists for To. In [f0, f1, f3], a tag f1 to f3 becomes f3
    // to f3 when f1 goes.
    if (t.From == frame) t.From = s.Frames[size_t(i) + 1].Id;
    if (t.To == frame) t.To = s.Frames[size_t(i) - 1].Id;
    tags.push_back(std::move(t));
  }
  s.Tags = std::move(tags);
  s.Frames.erase(s.Frames.begin() + i);
  std::erase_if(s.Cels, [&](const Cel& c) { return c.Frame == frame; });
  // A slice with an empty Frame belongs to every frame and does not match here.
  std::erase_if(s.Slices, [&](const Slice& sl) { return sl.Frame == frame; });
  p_->structuralChange();
  return {};
}

// Finds the cel of a layer, frame and channel or makes one. The search comes first, so an existing
// cel is returned even when its layer is locked or the cel limit is reached.
errs::Result<ID> Edit::EnsureCel(const ID& layer, const ID& frame, std::string_view channel) {
  VORN_ART_OPEN();
  state& s = *p_->work;
  for (const Cel& c : s.Cels)
    if (c.Layer == layer && c.Frame == frame && c.Channel == channel) return c.Id;
  const Layer* l = findLayer(s, layer);
  if (!l || l->Kind == "group") return std::unexpected(artError("art: invalid cel layer"));
  if (p_->locked(layer)) return std::unexpected(ErrLocked());
  if (frameIndex(s, frame) < 0 || !validChannel(channel))
    return std::unexpected(artError("art: invalid cel frame/channel"));
  if (int64_t(s.Cels.size()) >= p_->limits.MaxCels) return std::unexpected(ErrLimit());
  ID image = p_->doc->newID();
  ID cel = p_->doc->newID();
  // The new image has the size of the canvas and no tiles yet.
  s.Images[image] =
      std::make_shared<const pixels>(pixels{.Width = s.Canvas.Width, .Height = s.Canvas.Height, .Tiles = {}});
  // The index expression is used for its side effect of making an entry for the new image.
  p_->owned[image];
  s.Cels.push_back(Cel{.Id = cel,
                       .Layer = layer,
                       .Frame = frame,
                       .Image = image,
                       .Channel = std::string(channel),
                       .X = 0,
                       .Y = 0,
                       .Opacity = 255});
  p_->structuralChange();
  return cel;
}

errs::Result<ID> Edit::CopyCel(const ID& source, const ID& layer, const ID& frame, bool linked) {
  auto si = p_->celForWrite(source);
  if (!si) return std::unexpected(si.error());
  // The target layer is tested here because EnsureCel hands back an existing cel without looking
  // at the lock.
  if (p_->locked(layer) || !findLayer(*p_->work, layer)) return std::unexpected(ErrLocked());
  // Taken by value: EnsureCel may append to Cels and so invalidate references into it.
  const Cel src = p_->work->Cels[*si];
  auto target = EnsureCel(layer, frame, src.Channel);
  if (!target) return std::unexpected(target.error());
  if (*target == source) return *target;
  const size_t ti = p_->celIndex(*target);
  // Linked, both cels name one image and a stroke on either shows in both; otherwise the target
  // gets an image id of its own. Whatever image the target named before is replaced.
  ID image = src.Image;
  if (!linked) {
    image = p_->doc->newID();
    p_->shareIndependent(src.Image, image);
  }
  Cel& t = p_->work->Cels[ti];
  t.Image = image;
  t.X = src.X;
  t.Y = src.Y;
  t.Opacity = src.Opacity;
  p_->structuralChange();
  return *target;
}

// Gives the cel an image of its own if another cel uses the same one. A sole user is left alone
// and no change is recorded.
errs::Status Edit::Unlink(const ID& cel) {
  auto ci = p_->celForWrite(cel);
  if (!ci) return std::unexpected(ci.error());
  const ID shared = p_->work->Cels[*ci].Image;
  const auto users =
      std::count_if(p_->work->Cels.begin(), p_->work->Cels.end(), [&](const Cel& c) { return c.Image == shared; });
  if (users <= 1) return {};
  const ID image = p_->doc->newID();
  p_->shareIndependent(shared, image);
  p_->work->Cels[*ci].Image = image;
  p_->structuralChange();
  return {};
}

errs::Status Edit::SetCelPosition(const ID& cel, int64_t x, int64_t y) {
  auto ci = p_->celForWrite(cel);
  if (!ci) return std::unexpected(ci.error());
  Cel& c = p_->work->Cels[*ci];
  c.X = x;
  c.Y = y;
  p_->structuralChange();
  return {};
}

// Adds a frame of equal duration behind the original and copies its cels across. If a copy is
// refused, for instance by a locked layer, the error is returned while the new frame and the cels
// copied so far stay in the working state.
errs::Result<ID> Edit::DuplicateFrame(const ID& frame, bool linked) {
  VORN_ART_OPEN();
  const int64_t i = frameIndex(*p_->work, frame);
  if (i < 0) return std::unexpected(artError("art: missing frame"));
  auto added = AddFrame(frame, p_->work->Frames[size_t(i)].DurationMS);
  if (!added) return std::unexpected(added.error());
  // Collected first, because CopyCel appends to the list being searched.
  std::vector<Cel> cels;
  for (const Cel& c : p_->work->Cels)
    if (c.Frame == frame) cels.push_back(c);
  for (const Cel& c : cels)
    if (auto ok = CopyCel(c.Id, c.Layer, *added, linked); !ok) return std::unexpected(ok.error());
  return *added;
}

// An empty Id adds a tag and any other Id updates that tag in place. The range includes both ends,
// so From and To may be the same frame; the name limit counts bytes.
errs::Result<ID> Edit::SetTag(const Tag& t) {
  VORN_ART_OPEN();
  state& s = *p_->work;
  const int64_t from = frameIndex(s, t.From), to = frameIndex(s, t.To);
  if (from < 0 || to < 0 || to < from || t.Name.empty() || t.Name.size() > 256 || !structValidDirection(t.Direction))
    return std::unexpected(artError("art: invalid animation tag"));
  if (!t.Id.empty()) {
    auto it = std::find_if(s.Tags.begin(), s.Tags.end(), [&](const Tag& x) { return x.Id == t.Id; });
    if (it == s.Tags.end()) return std::unexpected(artError("art: missing tag"));
    it->Name = t.Name;
    it->From = t.From;
    it->To = t.To;
    it->Direction = t.Direction;
    p_->structuralChange();
    return t.Id;
  }
  Tag n = t;
  n.Id = p_->doc->newID();
  s.Tags.push_back(n);
  p_->structuralChange();
  return n.Id;
}

// Adds under a new id when Id is empty, otherwise replaces the whole record. Frame and rectangle
// are taken as given at this point.
errs::Result<ID> Edit::SetSlice(const Slice& sl) {
  VORN_ART_OPEN();
  auto& slices = p_->work->Slices;
  if (sl.Id.empty()) {
    Slice n = sl;
    n.Id = p_->doc->newID();
    slices.push_back(n);
    p_->structuralChange();
    return n.Id;
  }
  auto it = std::find_if(slices.begin(), slices.end(), [&](const Slice& x) { return x.Id == sl.Id; });
  if (it == slices.end()) return std::unexpected(artError("art: missing slice"));
  *it = sl;
  p_->structuralChange();
  return sl.Id;
}

errs::Status Edit::DeleteSlice(const ID& slice) {
  VORN_ART_OPEN();
  auto& slices = p_->work->Slices;
  auto it = std::find_if(slices.begin(), slices.end(), [&](const Slice& x) { return x.Id == slice; });
  if (it == slices.end()) return std::unexpected(artError("art: missing slice"));
  slices.erase(it);
  p_->structuralChange();
  return {};
}

}  // namespace vorn::art

// Timeline edits: moving or copying blocks of cels, reordering frames, deleting tags.
// Every check runs before the working state changes, so a refusal leaves it as it was.
#include <optional>
#include <tuple>

#include "vorn/art/internal.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

namespace {
// Moves or copies blocks of cels by a layer and frame offset, reorders frames and deletes tags.
// TransferCels turns each requested cell into a timelineItem, whose cel is empty when the source
// cell holds none, and whose copy of the cel stays usable while the list is rebuilt. TransferCels
// and ReorderFrames build their new lists aside and put them into the working state after the last
// test. Slots are compared by layer, frame and channel together.
struct timelineItem {
  CellSlot from, to;
  std::optional<Cel> cel;
};
using timelineSlotKey = std::tuple<std::string, std::string, std::string>;
timelineSlotKey timelineKey(const CellSlot& s) { return {s.Layer, s.Frame, s.Channel}; }
}  // namespace

// Applies one offset to all cells. Empty source cells take part too: their destination is cleared,
// so the block arrives with its gaps. Copies may be linked to the source images; a move cannot.
errs::Status Edit::TransferCels(std::span<const CellSlot> cells, int64_t layerOffset, int64_t frameOffset, bool copy,
                                bool linked, bool overwrite) {
  VORN_ART_OPEN();
  state& s = *p_->work;
  if (cells.empty() || int64_t(cells.size()) > p_->limits.MaxCels) return std::unexpected(ErrLimit());
  if (linked && !copy) return std::unexpected(artError("art: linked transfer requires Copy"));
  std::map<timelineSlotKey, size_t> at;
  for (size_t i = 0; i < s.Cels.size(); ++i) at[{s.Cels[i].Layer, s.Cels[i].Frame, s.Cels[i].Channel}] = i;
  const int64_t L = int64_t(s.Layers.size()), F = int64_t(s.Frames.size());
  std::vector<timelineItem> items;
  std::set<timelineSlotKey> sources, targets;
  // Taken by value so that the default channel can be filled in without touching the caller's
  // cells.
  for (CellSlot from : cells) {
    if (from.Channel.empty()) from.Channel = "albedo";
    if (!sources.insert(timelineKey(from)).second) return std::unexpected(artError("art: duplicate source cell"));
    const int64_t li = layerIndex(s, from.Layer), fi = frameIndex(s, from.Frame);
    if (li < 0 || fi < 0 || !validChannel(from.Channel) || s.Layers[size_t(li)].Kind == "group")
      return std::unexpected(artError("art: invalid source cell"));
    // Copying only reads the source, so a locked source layer stops a move but not a copy. The
    // destination must be unlocked in both cases.
    if (!copy && p_->locked(from.Layer)) return std::unexpected(ErrLocked());
    // Offsets beyond the timeline are refused before the sum could overflow.
    if (layerOffset < -L || layerOffset > L || frameOffset < -F || frameOffset > F)
      return std::unexpected(artError("art: cell transfer exceeds timeline bounds"));
    const int64_t tl = li + layerOffset, tf = fi + frameOffset;
    if (tl < 0 || tl >= L || tf < 0 || tf >= F) return std::unexpected(artError("art: cell transfer exceeds timeline bounds"));
    const Layer& dest = s.Layers[size_t(tl)];
    if (dest.Kind == "group") return std::unexpected(artError("art: a group cannot contain a cel"));
    if (p_->locked(dest.Id)) return std::unexpected(ErrLocked());
    CellSlot to{.Layer = dest.Id, .Frame = s.Frames[size_t(tf)].Id, .Channel = from.Channel};
    if (!targets.insert(timelineKey(to)).second) return std::unexpected(artError("art: duplicate destination cell"));
    timelineItem item{.from = from, .to = to, .cel = std::nullopt};
    if (auto c = at.find(timelineKey(from)); c != at.end()) item.cel = s.Cels[c->second];
    items.push_back(std::move(item));
  }
  // Comes after the tests, so a bad cell is reported even when nothing would move.
  if (layerOffset == 0 && frameOffset == 0) return {};
  if (!overwrite)
    for (const timelineItem& it : items) {
      const auto k = timelineKey(it.to);
      // A destination that is itself a source is no conflict, so a block may overlap its old
      // place: moving frames 1 and 2 by one puts 1 onto 2 while 2 goes on to 3.
      if (at.contains(k) && !sources.contains(k))
        return std::unexpected(artError("art: destination contains a cel; confirm overwrite"));
    }
  std::vector<Cel> kept;
  for (const Cel& c : s.Cels) {
    const timelineSlotKey k{c.Layer, c.Frame, c.Channel};
    // Drops what the block lands on and, for a move, the old places of the block; the moved cels
    // are added again below from their items.
    if (targets.contains(k) || (!copy && sources.contains(k))) continue;
    kept.push_back(c);
  }
  const int64_t moving = std::count_if(items.begin(), items.end(), [](const timelineItem& i) { return i.cel.has_value(); });
  // Counts the final list, so replaced cels make room and empty cells add nothing.
  if (int64_t(kept.size()) + moving > p_->limits.MaxCels) return std::unexpected(ErrLimit());
  std::map<ID, ID> images;  // source image to its unlinked copy
  for (const timelineItem& it : items) {
    if (!it.cel) continue;
    Cel c = *it.cel;
    c.Layer = it.to.Layer;
    c.Frame = it.to.Frame;
    if (copy) {
      // A copy needs an id of its own, while a moved cel keeps its id.
      c.Id = p_->doc->newID();
      if (!linked) {
        // One new image per source image: two cels that share an image are copied to two cels
        // sharing one new image, so links inside the block survive.
        auto [m, fresh] = images.emplace(c.Image, ID());
        if (fresh) {
          m->second = p_->doc->newID();
          p_->shareIndependent(c.Image, m->second);
        }
        c.Image = m->second;
      }
    }
    kept.push_back(std::move(c));
  }
  s.Cels = std::move(kept);
  p_->structuralChange();
  return {};
}

// Equal length, no duplicates and every id found together prove that order is a permutation. Tags
// keep covering the same set of frames, or the reorder is refused.
errs::Status Edit::ReorderFrames(std::span<const ID> order) {
  VORN_ART_OPEN();
  state& s = *p_->work;
  if (order.size() != s.Frames.size()) return std::unexpected(artError("art: frame order must be a permutation"));
  std::map<ID, int64_t> newPos;
  std::vector<Frame> frames;
  for (const ID& id : order) {
    if (newPos.contains(id)) return std::unexpected(artError("art: duplicate frame"));
    const int64_t i = frameIndex(s, id);
    if (i < 0) return std::unexpected(artError("art: missing frame"));
    newPos[id] = int64_t(frames.size());
    frames.push_back(s.Frames[size_t(i)]);
  }
  std::vector<Tag> tags = s.Tags;
  for (Tag& t : tags) {
    const int64_t a = frameIndex(s, t.From), b = frameIndex(s, t.To);
    // A tag whose range cannot be resolved is carried over unchanged.
    if (a < 0 || b < 0 || b < a) continue;
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (int64_t i = a; i <= b; ++i) {
      const int64_t p = newPos.at(s.Frames[size_t(i)].Id);
      lo = std::min(lo, p), hi = std::max(hi, p);
    }
    // The positions are distinct, so the span equals b - a exactly when the frames stay adjacent.
    // For frames A B C D and a tag B to C, the order C B A D gives positions 1 and 0, and the tag
    // becomes C to B; B A C D gives 0 and 2 and is refused.
    if (hi - lo != b - a)
      return std::unexpected(artError("art: frame reorder would split animation tag " + core::strs::Quote(t.Name)));
    t.From = frames[size_t(lo)].Id;
    t.To = frames[size_t(hi)].Id;
  }
  s.Frames = std::move(frames);
  s.Tags = std::move(tags);
  p_->structuralChange();
  return {};
}

// Removes the tag record alone; the frames it covered stay.
errs::Status Edit::DeleteTag(const ID& tag) {
  VORN_ART_OPEN();
  auto& tags = p_->work->Tags;
  auto it = std::find_if(tags.begin(), tags.end(), [&](const Tag& t) { return t.Id == tag; });
  if (it == tags.end()) return std::unexpected(artError("art: missing animation tag"));
  tags.erase(it);
  p_->structuralChange();
  return {};
}

}  // namespace vorn::art

// The read side of animation editing: motion paths in the scene view (drawn every frame
// into the caller's lists) and the timeline's view model of a clip.
#include <algorithm>
#include <numeric>

#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/mutate/blocks.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::animedit {

namespace pr = vorn::scene::propref;
namespace vt = vorn::format::vntext;
namespace mx = vorn::core::mathx;

namespace animedit_view_detail {

// The track kinds this file tells apart. They are compared with Track::Kind directly, so the
// numbers must stay equal to the ones the tracks carry.
enum : uint8_t { kBool = 1, kI32 = 2, kI64 = 3, kV2 = 6, kEnum = 10, kAsset = 11 };

// Bools, enums and assets always step, integers unless the track is Numeric. Other kinds go by
// their first key alone: Step followed by another mode still gives a step row, and a track without
// keys does not.
bool stepRow(const anim::Track& tr) {
  switch (tr.Kind) {
    case kBool:
    case kEnum:
    case kAsset: return true;
    case kI32:
    case kI64: return !tr.Numeric;
    default: return !tr.Keys.empty() && tr.Keys[0].Interp == vorn::core::curve::Interp::Step;
  }
}

// Reads a bare identifier and a quoted string alike; a missing attribute gives an empty view. The
// view points into the value, so copy it to keep it.
std::string_view word(const vt::Value* v) {
  if (v == nullptr) return {};
  return v->Kind() == vt::KindIdent ? v->Ident() : v->Str();
}

}  // namespace animedit_view_detail

namespace avd = animedit_view_detail;

// Without a clip the view stays empty even if a document is given; without a document it has rows
// but no events.
View BuildView(const anim::Clip* clip, const scene::mutate::AnimDocument* doc) {
  View v;
  if (clip == nullptr) return v;
  // Indices are sorted instead of tracks, so Row::Track still holds the track's index in the clip.
  std::vector<size_t> order(clip->Tracks.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // Stable, so tracks of one target keep their clip order. Targets "b", "", "b" give the order 1,
  // 0, 2, with the clip's own node first.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return clip->Tracks[a].Target < clip->Tracks[b].Target; });
  for (size_t n = 0; n < order.size(); ++n) {
    const anim::Track& tr = clip->Tracks[order[n]];
    // A header opens where the target differs from the previous one, which works only because
    // equal targets are adjacent now. Track -1 marks a header.
    if (n == 0 || clip->Tracks[order[n - 1]].Target != tr.Target)
      v.Rows.push_back(Row{.Label = tr.Target.empty() ? i18n::Tr("editor.animedit.this_node", "This node") : tr.Target,
                           .Depth = 0, .Track = -1, .Keys = {}, .Assets = {}, .Step = false});
    Row r{.Label = tr.Property, .Depth = 1, .Track = int(order[n]), .Keys = {}, .Assets = {}, .Step = avd::stepRow(tr)};
    for (const anim::Key& k : tr.Keys) {
      r.Keys.push_back(k.T);
      // Parallel to Keys on asset tracks, empty on others.
      if (tr.Kind == avd::kAsset) r.Assets.push_back(k.V.A);
    }
    v.Rows.push_back(std::move(r));
  }
  if (doc == nullptr) return v;
  int index = 0;
  for (const vt::Node& b : doc->Root().Blocks) {
    if (b.Head != "event") continue;
    // Index counts event blocks only, not the blocks of other kinds between them.
    EventRow e{.Index = index++, .T = 0, .Name = {}, .Mode = 0};
    if (const vt::Value* t = b.Attr("t"); t && (t->Kind() == vt::KindInt || t->Kind() == vt::KindFloat))
      e.T = float(t->AsFloat());
    e.Name = std::string(avd::word(b.Attr("name")));
    const std::string_view mode = avd::word(b.Attr("mode"));
    // A missing or unknown mode counts as 0.
    e.Mode = mode == "presentation" ? 1 : mode == "preview" ? 2 : 0;
    v.Events.push_back(std::move(e));
  }
  return v;
}

// Position values are local to the parent, so this matrix takes them to the world. Identity stands
// in for no scene, a dead node or a root.
mx::Mat3 Service::parentWorld(NodeHandle node) {
  if (scene_ == nullptr || node.IsZero() || !scene_->IsAlive(node)) return mx::Mat3Identity();
  const NodeHandle up = scene_->Parent(node);
  if (up.IsZero()) return mx::Mat3Identity();
  return scene_->World(up);
}

std::pair<int, bool> Service::PathTrack(NodeID node) {
  if (!applied_) return {-1, false};
  // The first pose binding of the whole position wins; a binding to a single lane has Lane() at 0
  // or above and is passed over.
  const NodeHandle h = scene_->Handle(node);
  for (const binding& b : binds_)
    if (!h.IsZero() && b.node == h && b.pose && b.ref.Part() == pr::Part::Position && b.ref.Lane() < 0 &&
        clip_->Tracks[size_t(b.track)].Kind == avd::kV2)
      return {b.track, true};
  return {-1, false};
}

void Service::Path(NodeID node, int track, std::vector<mx::Vec2>& points, std::vector<mx::Vec2>& keys) {
  // Cleared before the checks, so an early return leaves nothing stale to draw.
  points.clear();
  keys.clear();
  if (scene_ == nullptr || !clip_ || track < 0 || size_t(track) >= clip_->Tracks.size()) return;
  const NodeHandle h = scene_->Handle(node);
  if (h.IsZero()) return;
  const mx::Mat3 m = parentWorld(h);
  // A sampler of its own, so this sweep over the clip leaves samp_ alone.
  anim::Sampler fresh;
  fresh.Reset(*clip_);
  // 0.015625 is 1/64, so 65 points include both ends; with Length 2, i = 32 samples t = 1.
  for (int i = 0; i <= 64; ++i) {
    const float t = float(i) * clip_->Length * 0.015625f;
    const anim::Value v = fresh.Track(*clip_, size_t(track), t);
    points.push_back(m.Apply({v.L[0], v.L[1]}));
  }
  for (const anim::Key& k : clip_->Tracks[size_t(track)].Keys) keys.push_back(m.Apply({k.V.L[0], k.V.L[1]}));
}

void Service::Flashes(NodeID node, int track, std::vector<mx::Vec2>& points, std::vector<float>& fades) {
  points.clear();
  fades.clear();
  if (scene_ == nullptr || !clip_ || track < 0 || size_t(track) >= clip_->Tracks.size()) return;
  const NodeHandle h = scene_->Handle(node);
  if (h.IsZero()) return;
  const mx::Mat3 m = parentWorld(h);
  for (const Flash& f : flash_) {
    const anim::Value v = samp_.Track(*clip_, size_t(track), f.T);
    points.push_back(m.Apply({v.L[0], v.L[1]}));
    // Parallel to points: a Life of 0.8 gives 1, 0.4 gives 0.5.
    fades.push_back(f.Life / 0.8f);
  }
}

errs::Status Service::MovePathKey(NodeID node, int track, int key, float x, float y) {
  if (!clip_ || track < 0 || size_t(track) >= clip_->Tracks.size() || key < 0 ||
      size_t(key) >= clip_->Tracks[size_t(track)].Keys.size())
    return std::unexpected(errNoPreview());
  const NodeHandle h = scene_ ? scene_->Handle(node) : NodeHandle{};
  const auto inv = parentWorld(h).Inverse();
  // A parent that cannot be inverted, such as one scaled to zero, has no local point for x, y; the
  // move then does nothing and reports success.
  if (!inv.Ok) return {};
  const mx::Vec2 local = inv.Value.Apply({x, y});
  // The op names the key by its time, not its index, so the move changes the value and keeps the
  // time.
  const float t = clip_->Tracks[size_t(track)].Keys[size_t(key)].T;
  std::vector<mutate::Op> ops;
  ops.push_back(setOpKind(track, TimeText(t), anim::Lanes({local.X, local.Y, 0, 0})));
  return EditClip(i18n::Tr("editor.history.move_path_key", "Move Path Key"), std::move(ops));
}

void Service::HoldPose(bool hold) {
  if (hold == hold_) return;
  // Stored before the applied_ test, so the hold is remembered even with nothing applied.
  hold_ = hold;
  if (!hold) {
    sample();
    return;
  }
  if (!applied_) return;
  for (size_t i = 0; i < posed_.size(); ++i) {
    // Only entries marked in posedSet_ are dropped, and clearing the mark keeps a later pass from
    // dropping them again.
    if (posedSet_[i]) scene_->DropPresentationLocal(posed_[i].first);
    posedSet_[i] = 0;
  }
}

}  // namespace vorn::editor::core::animedit

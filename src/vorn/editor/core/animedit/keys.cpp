// Key editing of the edited clip: moving, deleting, re-interpolating, copying and pasting
// keys, and keying what the scene holds. Every change is a list of clip operations run as
// one file edit of the clip through the document's history; the decoded clip is never
// edited in place.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/mutate/blocks.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::animedit {

namespace pr = vorn::scene::propref;
namespace vt = vorn::format::vntext;

namespace animedit_keys_detail {

// A key's time as the file writes it: an integer or a float; anything else counts as 0.
double keyTimeOf(const vt::Node& key) {
  // A key without the attribute counts as lying at 0 too.
  const vt::Value* t = key.Attr("t");
  if (t == nullptr) return 0;
  return t->Kind() == vt::KindInt || t->Kind() == vt::KindFloat ? t->AsFloat() : 0;
}

std::string_view propOf(const vt::Node& track) {
  const vt::Value* p = track.Attr("prop");
  if (p == nullptr) return {};
  // The property may be written as an identifier or as a string; both give the same text to
  // compare.
  return p->Kind() == vt::KindIdent ? p->Ident() : p->Str();
}

mutate::Op keyOp(const char* kind, const std::string& node, const std::string& path, std::string key) {
  mutate::Op o;
  o.Kind = kind;
  o.Node = node;
  o.Path = path;
  o.Key = std::move(key);
  return o;
}

vt::Node valuesNode(std::vector<vt::Field> attrs) {
  vt::Node n;
  n.Head = "values";
  for (auto& f : attrs) n.Attrs.push_back(std::move(f));
  return n;
}

}  // namespace animedit_keys_detail

namespace akd = animedit_keys_detail;

// The key edits in this code end here. Without an edited clip the result is an error; without
// operations it is a success that adds nothing to the history. Otherwise the whole list becomes
// one history step.
errs::Status Service::EditClip(std::string label, std::vector<mutate::Op> ops) {
  if (!clip_) return std::unexpected(errNoPreview());
  if (ops.empty()) return {};
  return doc_->History.Exec(keyEdit(std::move(label), std::move(ops)));
}

// Searches the document's node tree, not the decoded clip: the track block must match in target
// and property, then the key in time. If a matching block has no such key, the search goes on with
// later blocks. The result points into that tree, so use it before an edit can change the tree.
const vt::Node* Service::keyBlock(int track, float t, bool needKey) const {
  if (!clip_ || !adoc_ || track < 0 || size_t(track) >= clip_->Tracks.size()) return nullptr;
  const anim::Track& tr = clip_->Tracks[size_t(track)];
  for (const vt::Node& b : adoc_->Root().Blocks) {
    if (b.Head != "track" || b.Label != tr.Target || akd::propOf(b) != tr.Property) continue;
    for (const vt::Node& k : b.Blocks) {
      if (needKey && k.Head != "key") continue;
      // The tolerance absorbs float rounding: 0.1 held as a float differs from the double 0.1 by
      // about 1.5e-9.
      if (std::abs(akd::keyTimeOf(k) - double(t)) <= 1e-5) return &k;
    }
  }
  return nullptr;
}

const vt::Node* Service::keyNode(int track, float t) const { return keyBlock(track, t, true); }

// Returns a copy, which stays valid after the tree changes.
std::optional<vt::Value> Service::KeyValue(int track, float t) const {
  const vt::Node* k = keyBlock(track, t, false);
  if (k == nullptr) return std::nullopt;
  const vt::Value* v = k->Attr("v");
  if (v == nullptr) return std::nullopt;
  return *v;
}

// On success the returned refs hold the new times, in the order of the move and not of the input,
// without refs to unknown tracks. When the edit fails the old refs come back, since the keys have
// not moved.
std::pair<std::vector<KeyRef>, errs::Status> Service::MoveKeys(const std::vector<KeyRef>& refs, float dt) {
  if (!clip_ || dt == 0 || refs.empty()) return {refs, {}};
  std::vector<KeyRef> order = refs;
  // Keys leave from the leading edge of the move, so that a shifted selection never lands
  // on a selected key that has not moved yet.
  if (dt > 0)
    std::stable_sort(order.begin(), order.end(), [](const KeyRef& a, const KeyRef& b) { return a.T > b.T; });
  else
    std::stable_sort(order.begin(), order.end(), [](const KeyRef& a, const KeyRef& b) { return a.T < b.T; });
  std::vector<KeyRef> out;
  std::vector<mutate::Op> ops;
  for (const KeyRef& r : order) {
    if (r.Track < 0 || size_t(r.Track) >= clip_->Tracks.size()) continue;
    // In a clip of length 1, a key at 0.875 moved by 0.25 would reach 1.125 and is held at 1.
    const float to = std::clamp(r.T + dt, 0.f, clip_->Length);
    out.push_back(KeyRef{r.Track, to});
    // A key already at the edge stays in the result but needs no operation.
    if (to == r.T) continue;
    const anim::Track& tr = clip_->Tracks[size_t(r.Track)];
    mutate::Op o = akd::keyOp("anim-key-move", tr.Target, tr.Property, TimeText(r.T));
    o.Name = TimeText(to);
    ops.push_back(std::move(o));
  }
  auto st = EditClip(i18n::Tr("editor.history.move_keys", "Move Keys"), std::move(ops));
  if (!st) return {refs, st};
  return {std::move(out), {}};
}

errs::Status Service::RemoveKeys(const std::vector<KeyRef>& refs) {
  std::vector<mutate::Op> ops;
  for (const KeyRef& r : refs) {
    // Without a clip each ref is skipped, and EditClip then reports the missing clip.
    if (!clip_ || r.Track < 0 || size_t(r.Track) >= clip_->Tracks.size()) continue;
    const anim::Track& tr = clip_->Tracks[size_t(r.Track)];
    ops.push_back(akd::keyOp("anim-key-remove", tr.Target, tr.Property, TimeText(r.T)));
  }
  return EditClip(i18n::Tr("editor.history.delete_keys", "Delete Keys"), std::move(ops));
}

errs::Status Service::SetInterp(const std::vector<KeyRef>& refs, std::string_view interp) {
  std::vector<mutate::Op> ops;
  for (const KeyRef& r : refs) {
    // A key-set operation carries a value, so the present one is read and sent back unchanged. A
    // hit also proves that the clip exists and the track index is in range, which the next line
    // relies on.
    auto v = KeyValue(r.Track, r.T);
    if (!v) continue;
    const anim::Track& tr = clip_->Tracks[size_t(r.Track)];
    mutate::Op o = akd::keyOp("anim-key-set", tr.Target, tr.Property, TimeText(r.T));
    o.Value = std::move(*v);
    o.HasValue = true;
    o.Values = akd::valuesNode({vt::Field{.Name = "interp", .Value = vt::Ident(interp), .Pos = {}}});
    ops.push_back(std::move(o));
  }
  return EditClip(i18n::Tr("editor.history.key_interpolation", "Key Interpolation"), std::move(ops));
}

// Returns how many keys were found, which can be fewer than the refs. Finding none still empties
// the board, while a call without a clip or refs leaves it as it was.
int Service::CopyKeys(const std::vector<KeyRef>& refs) {
  if (!clip_ || refs.empty()) return 0;
  float t0 = FLT_MAX;
  // Times are stored relative to the earliest ref: keys at 0.5 and 0.75 become 0 and 0.25, and
  // pasted at 1 they land at 1 and 1.25 if the clip is long enough.
  for (const KeyRef& r : refs) t0 = std::min(t0, r.T);
  std::vector<CopiedKey> out;
  for (const KeyRef& r : refs) {
    const vt::Node* k = keyNode(r.Track, r.T);
    if (k == nullptr) continue;
    const anim::Track& tr = clip_->Tracks[size_t(r.Track)];
    CopiedKey c{.Target = tr.Target, .Prop = tr.Property, .Kind = std::string(KindName(tr.Kind)), .DT = r.T - t0,
                .Value = {}, .Attrs = {}};
    for (const vt::Field& f : k->Attrs) {
      // The value gets its own field and the time is replaced by DT; other attributes, such as the
      // interpolation, travel along as they are.
      if (f.Name == "v") c.Value = f.Value;
      else if (f.Name != "t") c.Attrs.push_back(f);
    }
    out.push_back(std::move(c));
  }
  std::stable_sort(out.begin(), out.end(), [](const CopiedKey& a, const CopiedKey& b) { return a.DT < b.DT; });
  *board_ = std::move(out);
  return int(board_->size());
}

errs::Status Service::PasteKeys() {
  if (!clip_) return std::unexpected(errNoPreview());
  if (board_->empty()) return std::unexpected(errs::New("editor.command", "copy keys first"));
  std::vector<mutate::Op> ops;
  // Copied keys name their track by target and property rather than by index, so they do not
  // depend on the track order of the clip they came from.
  for (const CopiedKey& c : *board_) {
    // Keys that would fall past the end land on the end: DT 0.5 pasted at 0.75 in a clip of length
    // 1 gives 1.
    const float t = std::clamp(c.DT + time_, 0.f, clip_->Length);
    mutate::Op o = akd::keyOp("anim-key-set", c.Target, c.Prop, TimeText(t));
    o.Value = c.Value;
    o.HasValue = true;
    o.Comp = c.Kind;
    if (!c.Attrs.empty()) o.Values = akd::valuesNode(c.Attrs);
    ops.push_back(std::move(o));
  }
  return EditClip(i18n::Tr("editor.history.paste_keys", "Paste Keys"), std::move(ops));
}

// Gives the value to key from the scene's side: the stored one for ordinary bindings, the node's
// current local transform for pose bindings. A node that is no longer alive counts as an identity
// transform.
anim::Value Service::original(const binding& b) const {
  if (!b.pose) return b.orig;
  const scene::Transform2D t = scene_->IsAlive(b.node) ? scene_->Local(b.node) : scene::Transform2D{{0, 0}, 0, {1, 1}};
  anim::Value v;
  switch (b.ref.Part()) {
    case pr::Part::Position: v.L = {t.Position.X, t.Position.Y, 0, 0}; break;
    case pr::Part::Rotation: v.L = {t.Rotation, 0, 0, 0}; break;
    default: v.L = {t.Scale.X, t.Scale.Y, 0, 0}; break;
  }
  // A binding to a single lane moves that lane to the front, where one-lane values are held: lane
  // 1 of {3, 5, 0, 0} gives {5, 0, 0, 0}.
  if (const int lane = b.ref.Lane(); lane >= 0 && lane < 4) v.L = {v.L[size_t(lane)], 0, 0, 0};
  return v;
}

// Does not check the clip or the index, so callers must have a clip and a valid track.
mutate::Op Service::setOpKind(int track, std::string time, const anim::Value& v) const {
  const anim::Track& tr = clip_->Tracks[size_t(track)];
  mutate::Op o = akd::keyOp("anim-key-set", tr.Target, tr.Property, std::move(time));
  o.Value = anim::writeValue(tr.Kind, v);
  o.HasValue = true;
  o.Comp = std::string(KindName(tr.Kind));
  return o;
}

// Keys only those tracks of the node whose scene value differs from what the clip yields at the
// current time. The count is that of the differing tracks, and it is returned even when the edit
// itself fails.
std::pair<int, errs::Status> Service::KeyChanged(NodeID node) {
  if (!applied_) return {0, std::unexpected(errNoPreview())};
  const NodeHandle h = scene_->Handle(node);
  const std::string key = KeyTime();
  const float at = clip_->Local(clip_->Loop, double(time_)).T;
  std::vector<mutate::Op> ops;
  for (const binding& b : binds_) {
    // A zero handle matches no binding, so an unknown node ends with a count of 0 and no error.
    if (h.IsZero() || b.node != h) continue;
    const anim::Value a = original(b);
    const anim::Value c = samp_.Track(*clip_, size_t(b.track), at);
    const int lanes = std::clamp(anim::LaneCount(clip_->Tracks[size_t(b.track)].Kind), 0, 4);
    // Integers and assets must match exactly, while lanes may differ by up to 1e-5, so that
    // rounding alone creates no key. Only the lanes that the track's kind has are compared.
    bool same = a.I == c.I && a.A == c.A;
    for (int i = 0; same && i < lanes; ++i) same = std::abs(a.L[size_t(i)] - c.L[size_t(i)]) <= 1e-5f;
    if (!same) ops.push_back(setOpKind(b.track, key, a));
  }
  const int n = int(ops.size());
  if (n == 0) return {0, {}};
  return {n, EditClip(i18n::Tr("editor.history.key_changed", "Key Changed"), std::move(ops))};
}

errs::Status Service::SetFromScene(const std::vector<KeyRef>& refs) {
  if (!applied_) return std::unexpected(errNoPreview());
  std::vector<mutate::Op> ops;
  for (const KeyRef& r : refs) {
    // Tracks without a binding are skipped, as there is no scene value to read. The scene's
    // present value is written at each ref's own time, whatever the current preview time is.
    auto b = std::find_if(binds_.begin(), binds_.end(), [&](const binding& x) { return x.track == r.Track; });
    if (b != binds_.end()) ops.push_back(setOpKind(r.Track, TimeText(r.T), original(*b)));
  }
  return EditClip(i18n::Tr("editor.history.set_keys_from_scene", "Set Keys from Scene"), std::move(ops));
}

}  // namespace vorn::editor::core::animedit

// Animation clip documents: the clip text's rules as far as editing needs them (what
// decodes, what the clip's problems are), and the key, track, event, attribute, frame and
// splice operations.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "vorn/anim/clip.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/scene/mutate/blocks.hpp"

namespace vorn::scene::mutate {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
using errs::F;

// The clip model and its text reader are the animation package's; what is here are the
// editing helpers of clip documents.
namespace mutate_clip {

// A missing value reads as empty text, so callers can pass the result of Attr directly, but they
// cannot tell a missing attribute from an empty one.
std::string text(const vt::Value* v) {
  if (!v) return {};
  if (v->Kind() == vt::KindIdent) return std::string(v->Ident());
  return std::string(v->Str());
}

// A block without a t attribute counts as being at 0 seconds, both when it is searched for and
// when it is ordered.
float time(const vt::Node& n) {
  const vt::Value* t = n.Attr("t");
  return t ? float(t->AsFloat()) : 0.f;
}

bool animatable(std::string_view k) { return anim::ParseKind(k).Ok; }

// Target "Hero" and property "transform.position" read "Hero: transform.position"; with an empty
// target only the property is shown.
std::string display(std::string_view target, std::string_view prop) {
  return target.empty() ? std::string(prop) : std::string(target) + ": " + std::string(prop);
}

// The whole text has to be one finite number. "1.5s" fails because parsing stops before its end,
// and "inf" parses but is refused by isfinite. Negative times pass here; whether a time lies
// inside the clip is left to the clip's problems.
errs::Result<float> keyTime(std::string_view s) {
  float f = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(f))
    return std::unexpected(errs::New("editor.props", "a time is a number of seconds", F("time", std::string(s))));
  return f;
}

bool near(float a, float b) { return std::fabs(double(a - b)) <= 0.00001; }

// An existing attribute is overwritten where it stands, so the order of attributes is kept; a new
// one goes last.
void setAttr(vt::Node& n, std::string_view name, vt::Value v) {
  if (vt::Value* old = n.Attr(name)) {
    *old = std::move(v);
    return;
  }
  vt::Field f;
  f.Name = name;
  f.Value = std::move(v);
  n.Attrs.push_back(std::move(f));
}

bool removeAttr(vt::Node& n, std::string_view name) {
  for (auto it = n.Attrs.begin(); it != n.Attrs.end(); ++it)
    if (it->Name == name) {
      // The erase invalidates the iterator, so the function returns at once and removes just the
      // first match.
      n.Attrs.erase(it);
      return true;
    }
  return false;
}

// The result is an index into all of the track's blocks, not a count of its keys, so it can be
// used on track.Blocks directly. It is -1 when no key is near t.
int64_t keyAt(const vt::Node& track, float t) {
  for (size_t i = 0; i < track.Blocks.size(); ++i)
    if (track.Blocks[i].Head == "key" && near(time(track.Blocks[i]), t)) return int64_t(i);
  return -1;
}

// The key's position in the track after the call.
int64_t insertKey(vt::Node& track, vt::Node key) {
  // The time is read before the key is moved away. The key goes in front of the first later one:
  // with keys at 0, 0.5 and 1, a key at 0.75 gets index 2. Without a later key it goes to the end,
  // and a key of equal time goes after the one already there.
  const float t = time(key);
  size_t at = track.Blocks.size();
  for (size_t i = 0; i < track.Blocks.size(); ++i)
    if (track.Blocks[i].Head == "key" && time(track.Blocks[i]) > t) {
      at = i;
      break;
    }
  track.Blocks.insert(track.Blocks.begin() + int64_t(at), std::move(key));
  return int64_t(at);
}

// The key is built in layers: a copy of the old key if there is one, then t and v, then the extra
// attributes of values. Attributes that values does not name survive from the old key, and a t or
// v inside values is skipped so that it cannot override the arguments.
vt::Node newKey(const vt::Node* values, const vt::Node* old, float t, const vt::Value& v) {
  vt::Node k;
  if (old) {
    k = *old;
  } else {
    k.Head = "key";
  }
  setAttr(k, "t", vt::Float32(t));
  setAttr(k, "v", v);
  if (values)
    for (const vt::Field& f : values->Attrs)
      if (f.Name != "t" && f.Name != "v") setAttr(k, f.Name, f.Value);
  return k;
}

std::string vText(const vt::Node& key) {
  const vt::Value* v = key.Attr("v");
  return v ? mutate::FormatValue(*v) : std::string();
}

// Sets the key at t of a track block: a new key goes in time order, an existing one keeps
// its other attributes. The key's position, and the block it replaced (empty head for none).
std::pair<int64_t, vt::Node> putKey(vt::Node& track, float t, const vt::Value& v, const vt::Node* values, Change& c) {
  const int64_t at = keyAt(track, t);
  if (at < 0) return {insertKey(track, newKey(values, nullptr, t, v)), vt::Node{}};
  // The old key is moved out, used as the base of its replacement and then handed to the caller,
  // which can put it back to undo the change.
  vt::Node old = std::move(track.Blocks[size_t(at)]);
  c.Before = vText(old);
  track.Blocks[size_t(at)] = newKey(values, &old, t, v);
  return {at, std::move(old)};
}

// For a new track the operation's Node is the target label, Path the property and Comp the kind.
// The track starts with its first key, since a track without keys is reported as a problem.
vt::Node newTrack(const Op& op, float t, const vt::Value& v, const vt::Node* values) {
  vt::Node track;
  track.Head = "track";
  track.Label = op.Node;
  setAttr(track, "prop", vt::String(op.Path));
  setAttr(track, "kind", vt::Ident(op.Comp));
  track.Blocks.push_back(newKey(values, nullptr, t, v));
  return track;
}

}  // namespace mutate_clip

namespace mc = mutate_clip;

errs::Result<std::unique_ptr<AnimDocument>> AnimDocument::Load(std::string_view bytes, std::string name) {
  auto root = vt::Parse(bytes, name);
  if (!root) return std::unexpected(root.error());
  // Decoding is only a gate here: text that parses but is not a clip is refused, and the decoded
  // clip is dropped because the document edits the tree.
  if (auto c = anim::Decode(&*root); !c) return std::unexpected(c.error());
  return std::unique_ptr<AnimDocument>(new AnimDocument(std::move(name), std::move(*root), "anim-splice"));
}

// A successful decode is kept together with the generation of the tree it came from. Edits raise
// gen_, which tells a kept clip from a newer tree. A failed decode leaves the previous clip and
// its generation in place.
errs::Status AnimDocument::decodes() const {
  auto c = anim::Decode(&root_);
  if (!c) return std::unexpected(c.error());
  last_ = std::make_shared<const anim::Clip>(std::move(*c));
  lastGen_ = gen_;
  return {};
}

// Apply and DryRun both come through here and differ only in the dry flag.
errs::Result<Result> AnimDocument::checked(std::string_view label, std::span<const Op> ops, bool dry) {
  // The problems are asked only after every operation succeeded: the clip the last one
  // decoded is the document as it stands, unless the tree changed since.
  return RunChecked(*this, label, ops, dry, [this] {
    const auto c = Decoded();
    return c ? problemsOf(*c) : Problems();
  });
}

errs::Result<Result> AnimDocument::Apply(std::string_view label, std::span<const Op> ops) {
  return checked(label, ops, false);
}
errs::Result<Result> AnimDocument::DryRun(std::string_view label, std::span<const Op> ops) {
  return checked(label, ops, true);
}

std::vector<Problem> AnimDocument::Problems() const {
  auto c = anim::Decode(&root_);
  // A tree that does not decode gives no clip to check, so the decode error becomes the single
  // problem.
  if (!c) return {Problem{true, "", c.error().Text()}};
  return problemsOf(*c);
}

std::vector<Problem> AnimDocument::problemsOf(const anim::Clip& clip) {
  const anim::Clip* c = &clip;
  std::vector<anim::Problem> found;
  c->Check(found);
  std::vector<Problem> out;
  // Each finding of the clip's check becomes one message. A negative track index means that the
  // finding belongs to no track, so the name stays empty and Tracks is not indexed.
  for (const anim::Problem& p : found) {
    const std::string name =
        p.Track >= 0 ? mc::display(c->Tracks[size_t(p.Track)].Target, c->Tracks[size_t(p.Track)].Property) : "";
    std::string m;
    switch (p.Kind) {
      case anim::ProblemLength: m = "ANM002: the clip length must be positive"; break;
      case anim::ProblemTrackKind: m = "ANM001: track " + name + " has a kind that cannot be animated"; break;
      case anim::ProblemNoKeys: m = "ANM001: track " + name + " has no keys"; break;
      case anim::ProblemRoot:
        m = "ANM001: track " + name + ": root motion needs the node's own transform.position with kind vec2";
        break;
      case anim::ProblemKeyTime:
        m = "ANM002: track " + name + " has a key at " + core::strs::FormatFloat32(p.T) + ", outside the clip";
        break;
      case anim::ProblemEventTime: m = "ANM002: event " + c->Events[size_t(p.Event)].Name + " is outside the clip"; break;
      default: m = "ANM003: an event has no name"; break;
    }
    out.push_back(Problem{true, "", std::move(m)});
  }
  return out;
}

// Returns the track's index among all root blocks, whatever their heads.
errs::Result<int64_t> AnimDocument::trackOf(std::string_view target, std::string_view prop) const {
  for (size_t i = 0; i < root_.Blocks.size(); ++i) {
    const vt::Node& b = root_.Blocks[i];
    const vt::Value* p = b.Head == "track" && b.Label == target ? b.Attr("prop") : nullptr;
    if (p && mc::text(p) == prop) return int64_t(i);
  }
  // Asked only after no written track matched, so that a property driven by a frames block gets
  // the error that says to expand it, not a plain "no track".
  if (auto ok = framesOwn(target, prop); !ok) return std::unexpected(ok.error());
  return std::unexpected(errs::New("editor.props", "the clip has no track " + mc::display(target, prop)));
}

// Success means that no frames block of this target drives the property. A block without prop
// drives SpriteRenderer.sprite, and the flip property counts as driven only when the block has a
// flipX field.
errs::Status AnimDocument::framesOwn(std::string_view target, std::string_view prop) const {
  for (const vt::Node& b : root_.Blocks) {
    if (b.Head != "frames" || b.Label != target) continue;
    const std::string driven = b.Attr("prop") ? mc::text(b.Attr("prop")) : "SpriteRenderer.sprite";
    const std::string flip = b.Attr("flipProp") ? mc::text(b.Attr("flipProp")) : "SpriteRenderer.flipX";
    if (prop == driven || (b.Field("flipX") && prop == flip))
      return std::unexpected(errs::New("editor.props", "track " + mc::display(target, prop) +
                                                           " comes from a frames block; expand the frames into keys first"));
  }
  return {};
}

// Checks everything a key set needs before the tree is touched, and fills in the change's
// description. The place's track is -1 when a new track has to be made. Both keySet and
// keySetInPlace start here, so they accept the same operations.
errs::Result<AnimDocument::keyPlace> AnimDocument::keyTarget(const Op& op, Change& c) const {
  auto t = mc::keyTime(op.Key);
  if (!t) return std::unexpected(t.error());
  auto v = ValueOf(op);
  if (!v) return std::unexpected(v.error());
  c.Op = op.Kind;
  c.Node = op.Node;
  c.Path = op.Path;
  c.After = mutate::FormatValue(*v);
  for (size_t i = 0; i < root_.Blocks.size(); ++i) {
    const vt::Node& b = root_.Blocks[i];
    const vt::Value* p = b.Head == "track" && b.Label == op.Node ? b.Attr("prop") : nullptr;
    if (p && mc::text(p) == op.Path) return keyPlace{int64_t(i), *t, std::move(*v)};
  }
  if (auto ok = framesOwn(op.Node, op.Path); !ok) return std::unexpected(ok.error());
  // The kind matters only for a new track; an existing track keeps its own and op.Comp is not
  // looked at.
  if (!mc::animatable(op.Comp))
    return std::unexpected(errs::New("editor.props", "a new track needs a kind such as float32, vec2 or color", F("kind", op.Comp)));
  return keyPlace{-1, *t, std::move(*v)};
}

errs::Result<Step> AnimDocument::keySet(const Op& op) {
  Change c;
  auto at = keyTarget(op, c);
  if (!at) return std::unexpected(at.error());
  const vt::Node* values = op.Values ? &*op.Values : nullptr;
  if (at->track >= 0) {
    // The key is set in a copy of the track, which then replaces the whole block, so the step
    // swaps complete blocks and the tree is unchanged until replace runs.
    vt::Node copy = root_.Blocks[size_t(at->track)];
    mc::putKey(copy, at->t, at->v, values, c);
    return replace(at->track, 1, std::span<const vt::Node>(&copy, 1), std::move(c));
  }
  const vt::Node track = mc::newTrack(op, at->t, at->v, values);
  // Zero blocks are replaced, which makes this an insertion, ahead of the clip's events.
  return replace(first("event"), 0, std::span<const vt::Node>(&track, 1), std::move(c));
}

// The counterpart of keySet for Edit: it changes the tree directly without copying the track, and
// notes in puts_ what takeBackPuts needs to undo it.
errs::Result<Change> AnimDocument::keySetInPlace(const Op& op) {
  Change c;
  auto at = keyTarget(op, c);
  if (!at) return std::unexpected(at.error());
  const vt::Node* values = op.Values ? &*op.Values : nullptr;
  // Raised only once the operation has been accepted, so a refused one leaves the kept clip
  // current.
  ++gen_;
  if (at->track >= 0) {
    auto [key, old] = mc::putKey(root_.Blocks[size_t(at->track)], at->t, at->v, values, c);
    puts_.push_back(put{size_t(at->track), key, std::move(old)});
  } else {
    const int64_t pos = first("event");
    root_.Blocks.insert(root_.Blocks.begin() + pos, mc::newTrack(op, at->t, at->v, values));
    // A key of -1 marks a whole new track. For the other entries, an old block with an empty head
    // marks a key that was inserted, not replaced.
    puts_.push_back(put{size_t(pos), -1, vt::Node{}});
  }
  return c;
}

// Undoes the noted puts from the newest back until downTo are left. The order matters because a
// position holds only while later insertions are gone: after two keys were inserted at index 1,
// the second sits at 1 and has to go first.
void AnimDocument::takeBackPuts(size_t downTo) {
  while (puts_.size() > downTo) {
    put& p = puts_.back();
    if (p.key < 0)
      root_.Blocks.erase(root_.Blocks.begin() + int64_t(p.track));
    else if (p.old.Head.empty())
      root_.Blocks[p.track].Blocks.erase(root_.Blocks[p.track].Blocks.begin() + p.key);
    else
      root_.Blocks[p.track].Blocks[size_t(p.key)] = std::move(p.old);
    puts_.pop_back();
  }
  ++gen_;
}

errs::Result<Result> AnimDocument::Edit(std::string_view label, std::span<const Op> ops) {
  puts_.clear();
  // An empty list of operations also counts as in place, since all_of is true for it; the result
  // then has no changes, only the clip's problems.
  inPlace_ = std::all_of(ops.begin(), ops.end(), [](const Op& o) { return o.Kind.Code() == OpCode::AnimKeySet; });
  if (!inPlace_) {
    auto r = Apply(label, ops);
    if (r) {
      // The operations for undo and redo are dropped, so both paths of Edit return a result
      // without them; RevertEdit is the way back.
      r->Inverse.Ops.clear();
      r->Redo.Ops.clear();
    }
    return r;
  }
  // The mark of an earlier run is not this edit's: RevertEdit must not put it back.
  markDue_ = true;
  Result r;
  r.Inverse.Label = label;
  r.Redo.Label = label;
  r.Changes.reserve(ops.size());
  for (size_t i = 0; i < ops.size(); ++i) {
    // The tree is decoded after each operation, not once at the end, so that a failure can be
    // reported with the index and kind of the operation that caused it.
    auto c = keySetInPlace(ops[i]);
    errs::Error err = c ? errs::Error{} : c.error();
    if (c)
      if (auto ok = decodes(); !ok) err = ok.error();
    if (err) {
      // Takes back the whole run, including the failing operation if it had already changed the
      // tree.
      takeBackPuts(0);
      return std::unexpected(errs::Error(std::make_shared<OpError>(int64_t(i), ops[i].Kind, err)));
    }
    c->Code = ops[i].Kind.Code();
    r.Changes.push_back(std::move(*c));
  }
  // The last successful decode already describes the final tree, so it is reused; Problems decodes
  // again only when there is no such clip.
  const auto clip = Decoded();
  for (Problem& p : clip ? problemsOf(*clip) : Problems()) r.Problems.push_back(std::move(p));
  return r;
}

// Takes back the last Edit: in-place key sets through their notes, other operations through
// PutBack. When markDue_ is set there is no mark belonging to that edit, so nothing is put back.
void AnimDocument::RevertEdit() {
  if (inPlace_) {
    takeBackPuts(0);
  } else if (!markDue_) {
    PutBack();
  }
  // Once only: a second call finds nothing of the edit left to take back.
  inPlace_ = false;
  markDue_ = true;
}

errs::Result<Step> AnimDocument::keyRemove(const Op& op) {
  auto t = mc::keyTime(op.Key);
  if (!t) return std::unexpected(t.error());
  auto i = trackOf(op.Node, op.Path);
  if (!i) return std::unexpected(i.error());
  vt::Node copy = root_.Blocks[size_t(*i)];
  const int64_t at = mc::keyAt(copy, *t);
  if (at < 0) return std::unexpected(ErrNothingMatches());
  Change c;
  c.Op = op.Kind;
  c.Node = op.Node;
  c.Path = op.Path;
  c.Before = mc::vText(copy.Blocks[size_t(at)]);
  copy.Blocks.erase(copy.Blocks.begin() + at);
  // A track that lost its last key is removed as a whole, because a track without keys is a
  // problem of the clip.
  const bool keys = std::any_of(copy.Blocks.begin(), copy.Blocks.end(), [](const vt::Node& k) { return k.Head == "key"; });
  if (!keys) return replace(*i, 1, {}, std::move(c));
  return replace(*i, 1, std::span<const vt::Node>(&copy, 1), std::move(c));
}

// The operation's Key is the time to move from and its Name the time to move to.
errs::Result<Step> AnimDocument::keyMove(const Op& op) {
  auto from = mc::keyTime(op.Key);
  if (!from) return std::unexpected(from.error());
  auto to = mc::keyTime(op.Name);
  if (!to) return std::unexpected(to.error());
  auto i = trackOf(op.Node, op.Path);
  if (!i) return std::unexpected(i.error());
  vt::Node copy = root_.Blocks[size_t(*i)];
  const int64_t at = mc::keyAt(copy, *from);
  // Nearly equal times are caught before the check for a taken target; otherwise the moving key
  // would find itself there, and moving 0.5 to 0.5 would be reported as a clash.
  if (at < 0 || mc::near(*from, *to)) return std::unexpected(ErrNothingMatches());
  if (mc::keyAt(copy, *to) >= 0)
    return std::unexpected(errs::New("editor.props", "the track already has a key at " + op.Name));
  vt::Node key = copy.Blocks[size_t(at)];
  // The key is taken out before it is inserted again, so insertKey picks its position among the
  // remaining keys.
  copy.Blocks.erase(copy.Blocks.begin() + at);
  mc::setAttr(key, "t", vt::Float32(*to));
  mc::insertKey(copy, std::move(key));
  Change c;
  c.Op = op.Kind;
  c.Node = op.Node;
  c.Path = op.Path;
  c.Before = op.Key;
  c.After = op.Name;
  return replace(*i, 1, std::span<const vt::Node>(&copy, 1), std::move(c));
}

errs::Result<Step> AnimDocument::eventAdd(const Op& op) {
  auto t = mc::keyTime(op.Key);
  if (!t) return std::unexpected(t.error());
  if (op.Name.empty()) return std::unexpected(errs::New("editor.props", "an event needs a name"));
  vt::Node e;
  e.Head = "event";
  mc::setAttr(e, "t", vt::Float32(*t));
  mc::setAttr(e, "name", vt::String(op.Name));
  // The payload is optional: without a value or a text the event gets no such attribute.
  if (op.HasValue || !op.Text.empty()) {
    auto v = ValueOf(op);
    if (!v) return std::unexpected(v.error());
    mc::setAttr(e, "payload", *v);
  }
  if (!op.Level.empty()) mc::setAttr(e, "mode", vt::Ident(op.Level));
  Change c;
  c.Op = op.Kind;
  c.Node = op.Name;
  c.After = op.Key;
  // Events are appended after all other blocks, not sorted by time.
  return replace(int64_t(root_.Blocks.size()), 0, std::span<const vt::Node>(&e, 1), std::move(c));
}

errs::Result<Step> AnimDocument::eventEdit(const Op& op) {
  // The index counts event blocks only, from 0, and nth turns it into a position among the root
  // blocks. The message counts from 1: index 2 is reported as event 3.
  const int64_t at = op.HasIndex && op.Index >= 0 ? nth("event", op.Index) : -1;
  if (at < 0)
    return std::unexpected(errs::New("editor.props", "the clip has no event " + std::to_string(op.Index + 1)));
  vt::Node e = root_.Blocks[size_t(at)];
  Change c;
  c.Op = op.Kind;
  c.Node = mc::text(e.Attr("name"));
  // A removal ends here, before the time is parsed, so it needs no Key.
  if (op.Kind.Code() == OpCode::AnimEventRemove) return replace(at, 1, {}, std::move(c));
  auto t = mc::keyTime(op.Key);
  if (!t) return std::unexpected(t.error());
  if (const vt::Value* old = e.Attr("t")) c.Before = mutate::FormatValue(*old);
  mc::setAttr(e, "t", vt::Float32(*t));
  c.After = op.Key;
  // A moved event gets a new time but keeps its place among the blocks.
  return replace(at, 1, std::span<const vt::Node>(&e, 1), std::move(c));
}

// Changes the root's attributes, not its blocks, so it cannot use replace and builds its own
// inverse and redo. Each failure is found before the tree is changed.
errs::Result<Step> AnimDocument::clipSet(const Op& op) {
  if (op.Path != "length" && op.Path != "loop" && op.Path != "fps")
    return std::unexpected(errs::New("editor.props", "a clip has length, loop and fps", F("attr", op.Path)));
  Step st;
  st.change.Op = op.Kind;
  st.change.Path = op.Path;
  // The inverse has a value only if the attribute existed. When fps is set for the first time, the
  // inverse carries none, and applying it takes the removal branch below and deletes fps again.
  Op inv;
  inv.Kind = op.Kind;
  inv.Path = op.Path;
  if (const vt::Value* old = root_.Attr(op.Path)) {
    st.change.Before = mutate::FormatValue(*old);
    inv.Value = *old;
    inv.HasValue = true;
  }
  // Copied for the kind and path, then emptied: a redo without a value repeats a removal, and the
  // branch that sets the attribute fills in the parsed value.
  Op redo = inv;
  redo.HasValue = false;
  redo.Value = vt::Value();
  if (op.HasValue || !op.Text.empty()) {
    auto v = ValueOf(op);
    if (!v) return std::unexpected(v.error());
    mc::setAttr(root_, op.Path, *v);
    st.change.After = mutate::FormatValue(*v);
    redo.Value = *v;
    redo.HasValue = true;
  } else if (op.Path == "length") {
    return std::unexpected(errs::New("editor.props", "a clip needs a length"));
  } else if (!mc::removeAttr(root_, op.Path)) {
    return std::unexpected(ErrNothingMatches());
  }
  st.inv = std::move(inv);
  st.redo = std::move(redo);
  return st;
}

// Replaces the target's first frames block with the tracks it stands for, after which their keys
// can be edited one by one. The property defaults are the ones framesOwn uses.
errs::Result<Step> AnimDocument::framesExpand(const Op& op) {
  int64_t at = -1;
  for (size_t i = 0; i < root_.Blocks.size(); ++i)
    if (root_.Blocks[i].Head == "frames" && root_.Blocks[i].Label == op.Node) {
      at = int64_t(i);
      break;
    }
  if (at < 0)
    return std::unexpected(errs::New("editor.props", "the clip has no frames block for " +
                                                         (op.Node.empty() ? std::string("frames") : op.Node + ": frames")));
  // This refers into the root's blocks, so everything needed from it is read before replace
  // changes them.
  const vt::Node& f = root_.Blocks[size_t(at)];
  const vt::Value* sprites = f.Field("sprites");
  const vt::Value* fps = f.Attr("fps") ? f.Attr("fps") : root_.Attr("fps");
  // The block's own fps comes before the clip's; if the chosen one is missing or not positive, the
  // rate is 12.
  const double rate = fps && fps->AsFloat() > 0 ? fps->AsFloat() : 12;
  std::vector<vt::Node> tracks;
  vt::Node sprite;
  sprite.Head = "track";
  sprite.Label = op.Node;
  mc::setAttr(sprite, "prop", vt::String(f.Attr("prop") ? mc::text(f.Attr("prop")) : "SpriteRenderer.sprite"));
  mc::setAttr(sprite, "kind", vt::Ident("assetRef"));
  if (sprites && sprites->Kind() == vt::KindList) {
    size_t i = 0;
    for (const vt::Value& s : sprites->List()) {
      vt::Node k;
      k.Head = "key";
      // Each time is computed from the index, not by adding up steps, so rounding errors do not
      // accumulate. At 10 frames per second the keys lie at 0, 0.1 and 0.2.
      mc::setAttr(k, "t", vt::Float32(float(double(i++) / rate)));
      mc::setAttr(k, "v", s);
      mc::setAttr(k, "interp", vt::Ident("step"));
      sprite.Blocks.push_back(std::move(k));
    }
  }
  tracks.push_back(std::move(sprite));
  // The field's presence decides, not its value: flipX set to false still gives a track, with a
  // single key at 0.
  if (const vt::Value* flip = f.Field("flipX")) {
    vt::Node ft;
    ft.Head = "track";
    ft.Label = op.Node;
    mc::setAttr(ft, "prop", vt::String(f.Attr("flipProp") ? mc::text(f.Attr("flipProp")) : "SpriteRenderer.flipX"));
    mc::setAttr(ft, "kind", vt::Ident("bool"));
    vt::Node k;
    k.Head = "key";
    mc::setAttr(k, "t", vt::Float32(0));
    mc::setAttr(k, "v", vt::Bool(flip->Bool()));
    ft.Blocks.push_back(std::move(k));
    tracks.push_back(std::move(ft));
  }
  Change c;
  c.Op = op.Kind;
  c.Node = op.Node;
  return replace(at, 1, tracks, std::move(c));
}

// Picks the handler by the operation's code. Handlers report failure through the result, and a
// code that matches none is an error that leaves the tree alone.
errs::Result<Step> AnimDocument::apply(const Op& op) {
  const std::string& k = op.Kind;
  const OpCode code = op.Kind.Code();
  if (code == OpCode::AnimKeySet) return keySet(op);
  if (code == OpCode::AnimKeyRemove) return keyRemove(op);
  if (code == OpCode::AnimKeyMove) return keyMove(op);
  if (code == OpCode::AnimTrackRemove) {
    // Looking the track up through trackOf also refuses one that comes from a frames block, since
    // it has no block of its own to remove.
    auto i = trackOf(op.Node, op.Path);
    if (!i) return std::unexpected(i.error());
    Change c;
    c.Op = k;
    c.Node = op.Node;
    c.Path = op.Path;
    return replace(*i, 1, {}, std::move(c));
  }
  if (code == OpCode::AnimEventAdd) return eventAdd(op);
  if (code == OpCode::AnimEventRemove || code == OpCode::AnimEventMove) return eventEdit(op);
  if (code == OpCode::AnimClipSet) return clipSet(op);
  if (code == OpCode::AnimFramesExpand) return framesExpand(op);
  if (code == OpCode::AnimSplice) return applySplice(op);
  return std::unexpected(errs::New("editor.command", k + " does not apply to animation clips"));
}

}  // namespace vorn::scene::mutate

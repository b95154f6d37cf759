/*
 * Poses an edited scene from a clip and takes that pose off again on demand. Changes of clip or
 * target, and history steps, come down to the pair restore() and apply(): the first puts authored
 * values back, the second binds the tracks if no pose is on and then samples them at the playhead.
 * applied_ tells which state holds, and the bindings and slots belong to the latest bind(). A new
 * clip must not be installed while a pose is on, since the bindings hold track indices into the
 * old one. Tick() advances the playhead, collects crossed preview events and samples again,
 * rebinding only when the document has a new scene.
 */
#include "vorn/editor/core/animedit/service.hpp"

#include <utility>
#include <algorithm>
#include <cmath>

#include "vorn/core/check/check.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/scene/mutate/blocks.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::animedit {

namespace pr = vorn::scene::propref;

const errs::Error& errNoPreview() {
  static const errs::Error e = errs::New("editor.command", "open a clip and turn on Preview first");
  return e;
}

namespace animedit_service_detail {

struct decoded {
  std::unique_ptr<scene::mutate::AnimDocument> doc;
  std::unique_ptr<anim::Clip> clip;
};

// The clip is decoded from the loaded document's own root, so both halves describe the same bytes.
// A failure in either stage returns its error and no half-filled pair.
errs::Result<decoded> decodeClip(std::string_view rel, std::string_view bytes) {
  auto d = scene::mutate::AnimDocument::Load(bytes, std::string(rel));
  if (!d) return std::unexpected(d.error());
  auto c = anim::Decode(&(*d)->Root());
  if (!c) return std::unexpected(c.error());
  return decoded{std::move(*d), std::make_unique<anim::Clip>(std::move(*c))};
}

// Whether a track of this value kind can drive the reference.
bool fits(const pr::Ref& r, uint8_t kind) {
  enum : uint8_t { kF32 = 4, kF64 = 5, kI32 = 2, kI64 = 3, kV2 = 6, kColor = 7, kRect = 8, kV3 = 15, kV4 = 16, kQuat = 17 };
  // A reference to one lane, such as transform.position.x, takes a scalar float track whatever the
  // shape of the whole property.
  if (r.Lane() >= 0) return kind == kF32 || kind == kF64;
  switch (r.Shape()) {
    case pr::Shape::Float: return kind == kF32 || kind == kF64;
    case pr::Shape::Int: return kind == kI32 || kind == kI64;
    case pr::Shape::Vec2: return kind == kV2;
    case pr::Shape::Vec3: return kind == kV3;
    case pr::Shape::Vec4: return kind == kV4 || kind == kColor || kind == kRect;
    case pr::Shape::Quat: return kind == kQuat;
    case pr::Shape::Discrete: return kind == uint8_t(r.Kind());
  }
  return false;
}

// Changes only the part or lane the reference names and leaves the rest of t alone, so several
// tracks of one node can be layered onto the same transform.
void applyPose(scene::Transform2D& t, const pr::Ref& r, const anim::Value& v) {
  const float v0 = v.L[0], v1 = v.L[1];
  const int lane = r.Lane();
  switch (r.Part()) {
    case pr::Part::Position:
      if (lane < 0) t.Position = {v0, v1};
      else if (lane == 0) t.Position.X = v0;
      else if (lane == 1) t.Position.Y = v0;
      break;
    case pr::Part::Rotation: t.Rotation = v0; break;
    default:
      if (lane < 0) t.Scale = {v0, v1};
      else if (lane == 0) t.Scale.X = v0;
      else if (lane == 1) t.Scale.Y = v0;
      break;
  }
}

}  // namespace animedit_service_detail

namespace asd = animedit_service_detail;

Service::Service(document::SceneDocument* doc, Files* files, std::vector<CopiedKey>* board,
                 std::function<void(std::string)> notify)
    : doc_(doc), files_(files), notify_(std::move(notify)), board_(board) {}

// The pose comes off while the scene can still be reached, and the history must not keep a guard
// or filter that refers to this object. After forget() doc_ is null and nothing is touched.
Service::~Service() {
  if (mode_ != ModeOff && doc_ != nullptr) {
    restore();
    doc_->History.SetGuard(nullptr);
    doc_->History.SetFilter(nullptr);
  }
}

// Reading and decoding finish before anything is changed, so a missing or malformed file leaves
// the current clip, path and pose as they were.
errs::Status Service::SetClip(std::string_view rel) {
  auto bytes = files_->Read(rel);
  if (!bytes) return std::unexpected(bytes.error());
  auto d = asd::decodeClip(rel, *bytes);
  if (!d) return std::unexpected(d.error());
  restore();
  rel_ = std::string(rel);
  adoc_ = std::move(d->doc);
  clip_ = std::move(d->clip);
  text_ = std::move(*bytes);
  time_ = 0;
  apply();
  return {};
}

// Data for another file is ignored. Bytes that do not decode are reported through notify_ and the
// last good clip stays posed. Unlike SetClip(), the playhead keeps its time.
void Service::Loaded(std::string_view rel, std::string_view data) {
  if (rel.empty() || rel != rel_) return;
  auto d = asd::decodeClip(rel, data);
  if (!d) {
    if (notify_) notify_(d.error().Text());
    return;
  }
  restore();
  adoc_ = std::move(d->doc);
  clip_ = std::move(d->clip);
  text_ = std::string(data);
  apply();
}

void Service::Adopt(std::string_view rel, std::string_view data, std::unique_ptr<scene::mutate::AnimDocument> doc) {
  if (rel.empty() || rel != rel_) return;
  // The clip the edit decoded when it ran, else the document's text decoded once more.
  std::shared_ptr<const anim::Clip> decoded = doc ? doc->Decoded() : nullptr;
  auto c = decoded ? errs::Result<anim::Clip>(*decoded)
           : doc   ? anim::Decode(&std::as_const(*doc).Root())
                   : errs::Result<anim::Clip>(std::unexpected(errs::Plain("no document")));
  // A null document or a failed decode falls back to Loaded(), which parses the bytes itself and
  // reports what is wrong with them.
  if (!c) {
    Loaded(rel, data);
    return;
  }
  restore();
  adoc_ = std::move(doc);
  clip_ = std::make_unique<anim::Clip>(std::move(*c));
  text_ = std::string(data);
  apply();
}

void Service::SetTarget(NodeID id) {
  if (id == target_) return;
  restore();
  target_ = id;
  apply();
}

void Service::SetMode(animedit::Mode m) {
  if (m == mode_) return;
  if (m == ModeOff) {
    restore();
    mode_ = ModeOff;
    playing_ = false;
    doc_->History.SetGuard(nullptr);
    doc_->History.SetFilter(nullptr);
    return;
  }
  // Switching between Preview and Record keeps the pose on: apply() then finds applied_ set and
  // only samples.
  mode_ = m;
  doc_->History.SetGuard(this);
  if (m == ModeRecord)
    doc_->History.SetFilter([this](history::Command& cmd) { return record(cmd); });
  else
    doc_->History.SetFilter(nullptr);
  apply();
}

// Calling this again while a pose is on does not rebind. If bind() fails, for instance because the
// target is missing, applied_ stays false and the next call tries again. After a history step it
// binds afresh, so values the step authored become the ones restore() will put back.
void Service::apply() {
  if (mode_ == ModeOff || !clip_) return;
  if (!applied_) {
    if (!bind()) return;
    applied_ = true;
  }
  sample();
  VORN_VALIDATE(Validate());
}

bool Service::bind() {
  scene_ = doc_->Scene();
  props_ = std::make_unique<pr::Resolver>(scene_, nullptr);
  binds_.clear();
  skipped_.clear();
  if (scene_ == nullptr) return false;
  const NodeHandle root = scene_->Handle(target_);
  if (root.IsZero() || !scene_->IsAlive(root)) return false;
  samp_.Reset(*clip_);
  for (size_t i = 0; i < clip_->Tracks.size(); ++i) {
    const anim::Track& tr = clip_->Tracks[i];
    // Root motion tracks are left out without an entry in skipped_.
    if (tr.Root) continue;
    const std::string name = tr.Target.empty() ? tr.Property : tr.Target + ": " + tr.Property;
    const NodeHandle node = tr.Target.empty() ? root : scene_->Find(root, tr.Target);
    if (node.IsZero() || !scene_->IsAlive(node)) {
      skipped_.push_back(name + ": the node is missing");
      continue;
    }
    auto ref = props_->ResolveAny(node, tr.Property);
    if (!ref) {
      skipped_.push_back(name + ": " + ref.error().Text());
      continue;
    }
    if (!asd::fits(*ref, tr.Kind)) {
      skipped_.push_back(name + ": the kind does not match the property");
      continue;
    }
    binding b{.node = node, .ref = *ref, .track = int(i), .pose = ref->Owner() == pr::Owner::Transform && !ref->Three(),
              .orig = {}};
    // The authored value is read while no pose is on. No binding is written until sample(), so two
    // tracks on the same property both remember the authored value rather than each other's.
    if (!b.pose) b.orig = read(b);
    binds_.push_back(b);
  }
  next_.clear();
  for (binding& b : binds_) {
    if (!b.pose) continue;
    auto it = std::find_if(next_.begin(), next_.end(), [&](const auto& e) { return e.first == b.node; });
    // A node already listed yields its index; otherwise the search ends at size(), which is the
    // index the entry added next receives. Position and scale tracks of one node thus share slot
    // 0, and a rotation track of a second node gets slot 1.
    b.slot = int(it - next_.begin());
    if (it == next_.end()) next_.emplace_back(b.node, scene::Transform2D{});
  }
  // posed_ must have the same layout as next_, because sample() and restore() use one index for
  // both lists and their flags.
  posed_ = next_;
  nextSet_.assign(next_.size(), 0);
  posedSet_.assign(next_.size(), 0);
  return true;
}

anim::Value Service::read(const binding& b) {
  anim::Value v;
  switch (b.ref.Shape()) {
    case pr::Shape::Int: {
      pr::Lanes l{};
      if (props_->Read(b.ref, b.node, l)) v.I = int64_t(std::round(double(l.V[0])));
      break;
    }
    case pr::Shape::Discrete: props_->ReadDiscrete(b.ref, b.node, v.I, v.A); break;
    default: {
      pr::Lanes l{};
      if (props_->Read(b.ref, b.node, l)) std::copy(std::begin(l.V), std::end(l.V), v.L.begin());
      break;
    }
  }
  return v;
}

void Service::write(const binding& b, const anim::Value& v) {
  switch (b.ref.Shape()) {
    case pr::Shape::Int: {
      pr::Lanes l{{float(v.I), 0, 0, 0}};
      props_->Write(b.ref, b.node, l);
      break;
    }
    case pr::Shape::Discrete: props_->WriteDiscrete(b.ref, b.node, v.I, v.A); break;
    default: {
      pr::Lanes l{{v.L[0], v.L[1], v.L[2], v.L[3]}};
      props_->Write(b.ref, b.node, l);
      break;
    }
  }
}

void Service::sample() {
  if (!applied_) return;
  // The playhead may lie outside the clip's own range: in a ping-pong clip of length 1, time 1.25
  // samples the pose at 0.75.
  const float t = clip_->Local(clip_->Loop, double(time_)).T;
  std::fill(nextSet_.begin(), nextSet_.end(), 0);
  for (const binding& b : binds_) {
    const anim::Value v = samp_.Track(*clip_, size_t(b.track), t);
    if (!b.pose) {
      write(b, v);
      continue;
    }
    // A held pose leaves the slot flags at 0, so the loop below sets no transforms while other
    // properties are still written.
    if (hold_) continue;
    auto& [node, cur] = next_[size_t(b.slot)];
    // The first track of a node in this pass starts from the authored transform, not from the last
    // pose, so unkeyed parts keep their authored values. Later tracks add to that same copy.
    if (!nextSet_[size_t(b.slot)]) {
      cur = scene_->IsAlive(node) ? scene_->Local(node) : scene::Transform2D{{0, 0}, 0, {1, 1}};
      nextSet_[size_t(b.slot)] = 1;
    }
    asd::applyPose(cur, b.ref, v);
  }
  for (size_t i = 0; i < next_.size(); ++i) {
    if (!nextSet_[i]) continue;
    scene_->SetPresentationLocal(next_[i].first, next_[i].second);
    // Remembers exactly what was set, which is how restore() recognises its own transform.
    posed_[i] = next_[i];
    posedSet_[i] = 1;
  }
}

void Service::restore() {
  if (!applied_) return;
  for (const binding& b : binds_)
    if (!b.pose && scene_->IsAlive(b.node)) write(b, b.orig);
  for (size_t i = 0; i < posed_.size(); ++i) {
    if (!posedSet_[i]) continue;
    // A transform someone else changed since stays theirs.
    const auto now = scene_->PresentationLocal(posed_[i].first);
    if (now.Has && now.Local == posed_[i].second) scene_->DropPresentationLocal(posed_[i].first);
    // The flag is cleared even when the transform was left to its new owner; Validate() expects no
    // flags once the pose is off.
    posedSet_[i] = 0;
  }
  applied_ = false;
}

void Service::SetTime(float t) {
  if (clip_) t = std::clamp(t, 0.f, clip_->Length);
  time_ = t;
  if (applied_) sample();
}

void Service::Play() {
  if (mode_ == ModeOff) SetMode(ModePreview);
  playing_ = clip_ != nullptr;
}

void Service::Tick(float dt) {
  if (mode_ == ModeOff) return;
  // No restore() here: the bindings' handles belong to the replaced scene, and writing the old
  // values through them would be wrong.
  if (applied_ && doc_->Scene() != scene_) {
    // The document replaced its scene: the old one goes with everything set on it.
    applied_ = false;
    std::fill(posedSet_.begin(), posedSet_.end(), 0);
    apply();
  }
  // Survivors move forward in place. keep never passes the element being read, so nothing unread
  // is overwritten. This runs before the playing check, so highlights fade while paused too.
  size_t keep = 0;
  for (Flash& f : flash_) {
    f.Life -= dt;
    if (f.Life > 0) flash_[keep++] = f;
  }
  flash_.resize(keep);
  // A clip of zero length stops here, which also keeps the divisions by its length below from
  // dividing by zero.
  if (!playing_ || !clip_ || !(clip_->Length > 0)) return;
  float next = time_ + speed_ * dt;
  // Crossings are taken from the unwrapped times, before the loop rules fold next back and hide
  // that the end was passed.
  anim::Crossings(*clip_, clip_->Loop, double(time_), double(next), false, cross_);
  for (const anim::Crossing& c : cross_) {
    const anim::Event& e = clip_->Events[size_t(c.Event)];
    if (e.Mode != anim::ModePreview) continue;
    marks_.push_back(Mark{e.Name, e.T});
    // Added after the ageing loop, so it loses no time in this tick. With two further ticks of 0.5
    // its life goes from 0.8 to 0.3 and then it is removed.
    flash_.push_back(Flash{e.T, 0.8f});
  }
  const float len = clip_->Length;
  switch (clip_->Loop) {
    case anim::LoopOnce:
      if (next >= len || next <= 0) {
        next = std::clamp(next, 0.f, len);
        playing_ = false;
      }
      break;
    // floor() makes backward play wrap too: for length 1, a next of -0.25 becomes -0.25 + 1 =
    // 0.75.
    case anim::LoopLoop: next = float(double(next) - double(len) * std::floor(double(next) / double(len))); break;
    case anim::LoopPingPong:
      // A full run is there and back, so the period is twice the length: for length 1, 2.25
      // becomes 0.25, while 1.25 stays as it is.
      next = float(double(next) - 2.0 * double(len) * std::floor(double(next) / (2.0 * double(len))));
      break;
    default: break;
  }
  time_ = next;
  sample();
}

// Appends to buf without emptying it, so a caller that reuses a buffer must clear it first. Each
// mark is handed out once.
std::vector<Mark>& Service::TakeMarks(std::vector<Mark>& buf) {
  buf.insert(buf.end(), marks_.begin(), marks_.end());
  marks_.clear();
  return buf;
}

bool Service::Driven(NodeID node, schema::TypeID type, schema::FieldID field) {
  if (!applied_ || mode_ != ModePreview) return false;
  const NodeHandle h = scene_->Handle(node);
  if (h.IsZero()) return false;
  const schema::TypeDescriptor* t = scene_->Registry() ? scene_->Registry()->ByID(type) : nullptr;
  if (t == nullptr) return false;
  const schema::FieldDescriptor* f = t->FieldByID(field);
  if (f == nullptr) return false;
  // Names the field the way a track does, as type and field name, so both sides are compared as
  // resolved references.
  auto ref = props_->ResolveAny(h, t->FullName + "." + f->Name);
  if (!ref) return false;
  for (const binding& b : binds_)
    if (b.node == h && b.ref.Overlaps(*ref)) return true;
  return false;
}

// An empty result means the state is consistent; otherwise the text names the broken rule.
std::string_view Service::Validate() const {
  if (applied_ && (mode_ == ModeOff || !clip_)) return "a pose is applied without a clip or while off";
  if (!applied_ && std::find(posedSet_.begin(), posedSet_.end(), 1) != posedSet_.end())
    return "presentation transforms recorded without a pose";
  return {};
}


}  // namespace vorn::editor::core::animedit

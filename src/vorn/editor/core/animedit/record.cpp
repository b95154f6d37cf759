// Record mode: transform and field edits of the animated node and the nodes below it
// become keys of the clip file at the playhead, one "Record Key" step each; keying one
// property on request shares the key-building code.
#include <charconv>
#include <cmath>

#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::animedit {

namespace pr = vorn::scene::propref;
namespace vt = vorn::format::vntext;

namespace animedit_record_detail {

// These numbers index the table in KindName, so 7 is "color" and 17 is "quat", and fieldKeys casts
// a schema field's Kind to the same numbering. The three have to stay in step. The gap from 12 to
// 14 is nodeRef, list and struct.
enum : uint8_t { kBool = 1, kI32 = 2, kI64 = 3, kF32 = 4, kF64 = 5, kV2 = 6, kColor = 7, kRect = 8, kString = 9,
                 kEnum = 10, kAsset = 11, kV3 = 15, kV4 = 16, kQuat = 17 };

// Strings (9) fall between the two ranges, so they are refused along with 12 to 14 and everything
// above 17.
bool keyable(uint8_t k) { return (k >= kBool && k <= kRect) || k == kEnum || k == kAsset || (k >= kV3 && k <= kQuat); }

// The four float lanes of a value of the kind; zeros for the kinds without lanes.
std::array<float, 4> lanesOf(uint8_t k, const schema::Value& v) {
  switch (k) {
    case kF32:
    // A double is narrowed to single precision here, so 16777217 is keyed as 16777216.
    case kF64: return {float(v.F), 0, 0, 0};
    case kV2: return {v.V.X, v.V.Y, 0, 0};
    case kColor: return {v.C.R, v.C.G, v.C.B, v.C.A};
    case kRect: return {v.R.X, v.R.Y, v.R.W, v.R.H};
    case kV3: return {v.V3.X, v.V3.Y, v.V3.Z, 0};
    case kV4: return {v.V4.X, v.V4.Y, v.V4.Z, v.V4.W};
    case kQuat: return {v.Q.X, v.Q.Y, v.Q.Z, v.Q.W};
    default: return {0, 0, 0, 0};
  }
}

// Bool, integers and enums travel in the integer member, assets in their own, and the rest in the
// float lanes. A kind that keyable refuses would end up as lanes of zeros, which is why keys
// checks the kind first.
vt::Value keyValue(uint8_t k, const schema::Value& v) {
  anim::Value a;
  if (k == kBool || k == kI32 || k == kI64 || k == kEnum)
    a.I = v.I;
  else if (k == kAsset)
    a.A = v.Asset;
  else
    a.L = lanesOf(k, v);
  return anim::ValueText(k, a);
}

errs::Error notAnimatable(std::string_view path) {
  return errs::New("editor.props", std::string(path) + " cannot be animated");
}

// The shortest decimal that reads back as the same single-precision float, without an
// exponent from 1e-4 up to below 1e6.
std::string floatText(float f) {
  // The scientific form is produced first only to learn the decimal exponent. to_chars writes no
  // terminating zero, so the length comes from the returned pointer.
  char sci[32];
  auto r = std::to_chars(sci, sci + sizeof sci, f, std::chars_format::scientific);
  const std::string_view s(sci, size_t(r.ptr - sci));
  const size_t e = s.find('e');
  // 0.25 gives "2.5e-01", so the exponent is -1 and the fixed form "0.25" is returned; 1000000
  // gives "1e+06", and 6 is over the limit, so that text is kept. Infinity and NaN contain no 'e'
  // and count as exponent 0.
  const int exp = e == std::string_view::npos ? 0 : std::atoi(std::string(s.substr(e + 1)).c_str());
  if (exp < -4 || exp > 5) return std::string(s);
  char fixed[64];
  auto r2 = std::to_chars(fixed, fixed + sizeof fixed, f, std::chars_format::fixed);
  return std::string(fixed, r2.ptr);
}

// Comp stays empty when a bound track already matches; keys fills it with the kind's name only
// when none does.
mutate::Op keyOp(std::string node, std::string path, std::string key, vt::Value v, std::string comp = {}) {
  mutate::Op o;
  o.Kind = "anim-key-set";
  o.Node = std::move(node);
  o.Path = std::move(path);
  o.Key = std::move(key);
  o.Value = std::move(v);
  o.HasValue = true;
  o.Comp = std::move(comp);
  return o;
}

// Written as a negated equality so that a NaN on either side counts as a change, while 0 and -0
// count as equal.
bool differs(float a, float b) { return !(a == b); }

}  // namespace animedit_record_detail

namespace arec = animedit_record_detail;

std::string TimeText(float t) { return arec::floatText(t); }

// The result is text because it becomes the Key of the operation. FileEdit::Merge compares that
// text, so two edits on the same frame have to yield the same string. Without a clip the raw
// playhead time is used.
std::string Service::KeyTime() const {
  float t = time_;
  if (clip_) {
    // The backward half of a ping-pong run shows the mirrored clip time: the key goes
    // where the pose on screen comes from.
    if (clip_->Loop == anim::LoopPingPong && t > clip_->Length) t = 2 * clip_->Length - t;
    const float fps = clip_->FPS;
    // Snaps to the nearest frame: at 30 frames per second 0.51 is frame 15.3, rounds to 15 and
    // becomes 0.5. A rate of zero or less leaves the time unsnapped, which also avoids dividing by
    // zero.
    if (fps > 0) {
      const float frames = t * fps;
      t = float(std::round(double(frames))) / fps;
    }
  }
  return arec::floatText(t);
}

// Builds the node's path relative to the animated node by climbing its parents. With Hand under
// Arm under the target the result is "Arm/Hand". The target itself gives an empty string, which is
// a valid path and differs from nullopt, the answer for a node outside the target.
std::optional<std::string> Service::underID(NodeID id) const {
  if (scene_ == nullptr) return std::nullopt;
  const NodeHandle top = scene_->Handle(target_);
  NodeHandle h = scene_->Handle(id);
  std::vector<std::string_view> names;
  while (true) {
    if (h.IsZero() || !scene_->IsAlive(h)) return std::nullopt;
    // Tested before the parent is fetched, so the climb also succeeds when the animated node is
    // itself the root.
    if (h == top) break;
    const NodeHandle up = scene_->Parent(h);
    if (up.IsZero()) return std::nullopt;  // the root: never reached the animated node
    names.push_back(scene_->Name(h));
    h = up;
  }
  std::string path;
  // The names were gathered from the node upwards, so they are joined in reverse.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += *it;
  }
  return path;
}

// Turns one property value into key operations, one for each bound track of the node that overlaps
// the property. It uses the clip and bindings without checking them, so callers first make sure
// that a preview is applied.
errs::Result<std::vector<mutate::Op>> Service::keys(NodeHandle node, const std::string& nodePath, std::string_view prop,
                                                   uint8_t kind, const schema::Value& v) {
  // Checked before resolving: the resolver refuses these kinds with a reason of its own.
  if (!arec::keyable(kind)) return std::unexpected(arec::notAnimatable(prop));
  auto ref = props_->ResolveAny(node, prop);
  if (!ref) return std::unexpected(ref.error());
  const std::string key = KeyTime();
  std::vector<mutate::Op> out;
  for (const binding& b : binds_) {
    if (b.node != node || !b.ref.Overlaps(*ref)) continue;
    // The track's own spelling of the property is used instead of the caller's, so the key
    // addresses the track that is already there.
    const std::string& path = clip_->Tracks[size_t(b.track)].Property;
    if (b.ref.Lane() < 0) {
      out.push_back(arec::keyOp(nodePath, path, key, arec::keyValue(kind, v)));
    } else {
      // A track on a single lane gets just that component as a float: for the value (3, 7) and
      // lane 1 the key holds 7. Separate x and y tracks are thus both keyed, even if only one of
      // them moved.
      const float lane = arec::lanesOf(kind, v)[size_t(b.ref.Lane())];
      out.push_back(arec::keyOp(nodePath, path, key, anim::ValueText(arec::kF32, anim::Lanes({lane, 0, 0, 0}))));
    }
  }
  if (!out.empty()) return out;
  // No bound track overlaps, so one operation goes out under the caller's property name, together
  // with the name of its kind.
  out.push_back(arec::keyOp(nodePath, std::string(prop), key, arec::keyValue(kind, v), std::string(KindName(kind))));
  return out;
}

// Keys only those parts of the transform that differ between Before and After. An empty list means
// that the node is outside the animated one or nothing changed, and record then does not handle
// the command.
errs::Result<std::vector<mutate::Op>> Service::poseKeys(const history::commands::SetTransform& c) {
  if (!applied_) return std::unexpected(errNoPreview());
  auto path = underID(c.Node);
  if (!path) return std::vector<mutate::Op>{};
  const NodeHandle h = scene_->Handle(c.Node);
  std::vector<mutate::Op> out;
  // Failures are collected so that one message can report them all. A single failure still
  // discards the keys of the other parts, so a pose is never half recorded.
  std::vector<errs::Error> failed;
  auto add = [&](const char* prop, uint8_t kind, const schema::Value& v) {
    auto k = keys(h, *path, prop, kind, v);
    if (!k) failed.push_back(k.error());
    else out.insert(out.end(), k->begin(), k->end());
  };
  const auto &b = c.Before, &a = c.After;
  if (arec::differs(b.Position.X, a.Position.X) || arec::differs(b.Position.Y, a.Position.Y))
    add("transform.position", arec::kV2, schema::Value{.Kind = schema::Kind::Vec2, .V = a.Position});
  if (arec::differs(b.Rotation, a.Rotation))
    add("transform.rotation", arec::kF32, schema::Value{.Kind = schema::Kind::Float32, .F = a.Rotation});
  if (arec::differs(b.Scale.X, a.Scale.X) || arec::differs(b.Scale.Y, a.Scale.Y))
    add("transform.scale", arec::kV2, schema::Value{.Kind = schema::Kind::Vec2, .V = a.Scale});
  if (!failed.empty()) return std::unexpected(errs::Join(std::move(failed)));
  return out;
}

// Accepts just one shape of mutation: a single "set" on a node addressed as "#" plus its
// identifier, with a path naming a registered type and field. Other shapes give an empty list, not
// an error, so that record leaves them alone.
errs::Result<std::vector<mutate::Op>> Service::fieldKeys(const history::commands::Mutation& m) {
  if (m.Tx.Ops.size() != 1 || !(m.Tx.Ops[0].Kind == "set")) return std::vector<mutate::Op>{};
  const mutate::Op& op = m.Tx.Ops[0];
  if (!op.Node.starts_with("#")) return std::vector<mutate::Op>{};
  auto id = vorn::core::ids::ParseNodeID(std::string_view(op.Node).substr(1));
  if (!id) return std::vector<mutate::Op>{};
  if (!applied_) return std::unexpected(errNoPreview());
  auto path = underID(*id);
  if (!path) return std::vector<mutate::Op>{};
  // The last dot separates field from type, because a type's full name may contain dots itself:
  // "a.b.Light.color" splits into "a.b.Light" and "color".
  const size_t dot = op.Path.rfind('.');
  if (dot == std::string::npos) return std::vector<mutate::Op>{};
  const schema::Registry* reg = scene_->Registry();
  const schema::TypeDescriptor* t = reg ? reg->ByName(std::string_view(op.Path).substr(0, dot)) : nullptr;
  const schema::FieldDescriptor* f = t ? t->Field(std::string_view(op.Path).substr(dot + 1)) : nullptr;
  if (f == nullptr) return std::vector<mutate::Op>{};
  auto text = mutate::ValueOf(op);
  if (!text) return std::unexpected(text.error());
  auto v = scene::sceneio::ReadValue(*reg, *f, *text);
  if (!v) return std::unexpected(v.error());
  const NodeHandle h = scene_->Handle(*id);
  const size_t shortAt = t->FullName.rfind('.');
  std::string prop = (shortAt == std::string::npos ? t->FullName : t->FullName.substr(shortAt + 1)) + "." + f->Name;
  // The short form, such as "Light.color", is preferred; the full type name is used when the short
  // one does not resolve on this node.
  if (!props_->ResolveAny(h, prop)) prop = t->FullName + "." + f->Name;
  return keys(h, *path, prop, uint8_t(f->Kind), *v);
}

std::unique_ptr<FileEdit> Service::keyEdit(std::string name, std::vector<mutate::Op> ops) {
  auto e = std::make_unique<FileEdit>();
  // Copied here because the string is moved into Tx below.
  e->Name = name;
  e->Rel = rel_;
  e->Tx = mutate::Tx{std::move(name), std::move(ops)};
  e->Files = files_;
  e->Loaded = [this](std::string_view rel, std::string_view data) { Loaded(rel, data); };
  // The step edits the clip document as held when the file still has its bytes, and hands
  // it back edited (or unchanged when it fails): the text is neither parsed again nor
  // copied on either side.
  e->Start = [this, rel = rel_](std::string_view bytes) -> std::unique_ptr<mutate::AnimDocument> {
    // A null answer makes FileEdit parse the bytes itself. The path is captured by value, so a
    // step made for one clip does not borrow the document of another clip opened since.
    if (!adoc_ || rel != rel_ || bytes != text_) return nullptr;
    // This leaves adoc_ empty while the document is out; Adopt or Return brings it back.
    return std::move(adoc_);
  };
  e->Adopt = [this](std::string_view rel, std::string_view data, std::unique_ptr<mutate::AnimDocument> doc) {
    Adopt(rel, data, std::move(doc));
  };
  e->Return = [this](std::unique_ptr<mutate::AnimDocument> doc) {
    // Another reload while the document was out wins.
    if (!adoc_) adoc_ = std::move(doc);
  };
  e->Warn = notify_;
  return e;
}

// Answers in three ways: an empty Filtered when there is nothing to key, Handled without a command
// when keying fails or Auto Key is off, and Handled with a file edit in place of the original
// command.
history::Filtered Service::record(history::Command& cmd) {
  errs::Result<std::vector<mutate::Op>> ops;
  if (auto* st = dynamic_cast<history::commands::SetTransform*>(&cmd))
    ops = poseKeys(*st);
  else if (auto* m = dynamic_cast<history::commands::Mutation*>(&cmd))
    ops = fieldKeys(*m);
  else
    return {};
  if (!ops) {
    if (notify_) notify_(ops.error().Text());
    return {.Cmd = nullptr, .Handled = true};
  }
  // Has to precede the Auto Key test; otherwise edits of unrelated nodes would be swallowed with a
  // notice.
  if (ops->empty()) return {};
  if (!AutoKey) {
    if (notify_)
      notify_(i18n::Tr("editor.animedit.auto_key_off", "Auto Key is off: press K or the Key button next to the field"));
    return {.Cmd = nullptr, .Handled = true};
  }
  std::string name = i18n::Tr("editor.history.record_key", "Record Key");
  // The step the key starts is a "Record Key" step, whatever the drag that opened it is
  // called (the history names a step by what it was given).
  if (doc_->History.InTransaction()) {
    auto tx = doc_->History.Begin(name);
    // A transaction that already holds steps keeps its label.
    if (tx->Len() == 0) tx->SetLabel(name);
    tx->Commit();
  }
  return {.Cmd = keyEdit(std::move(name), std::move(*ops)), .Handled = true};
}

// Keys on request whatever Auto Key says, and runs the step through the history itself. Here a
// node outside the animated one is an error, where recording simply passes over it.
errs::Status Service::Key(NodeID node, std::string_view prop, uint8_t kind, const schema::Value& v) {
  if (!applied_) return std::unexpected(errNoPreview());
  auto path = underID(node);
  if (!path) return std::unexpected(errs::New("editor.command", "the node is not the animated node or below it"));
  auto ops = keys(scene_->Handle(node), *path, prop, kind, v);
  if (!ops) return std::unexpected(ops.error());
  return doc_->History.Exec(keyEdit(i18n::Tr("editor.history.key", "Key"), std::move(*ops)));
}

std::string_view KindName(uint8_t k) {
  static constexpr std::string_view names[] = {"invalid", "bool",   "int32",    "int64",   "float32", "float64", "vec2",
                                               "color",   "rect",   "string",   "enum",    "assetRef", "nodeRef", "list",
                                               "struct",  "vec3",   "vec4",     "quat",    "curve"};
  return k < std::size(names) ? names[k] : "unknown";
}

}  // namespace vorn::editor::core::animedit

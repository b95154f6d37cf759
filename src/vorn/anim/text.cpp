// The clip document ("anim" in the vntext format): Decode, Encode and FlipbookText. The
// writer writes only what differs from the reader's defaults, so a fixed clip survives
// a round trip unchanged.
#include <cmath>

#include "vorn/anim/clip.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::anim {

namespace vt = vorn::format::vntext;
namespace errs = vorn::core::errs;
namespace curve = vorn::core::curve;

namespace {

bool anim_isNumber(const vt::Value& v) { return v.Kind() == vt::KindInt || v.Kind() == vt::KindFloat; }

// Reads an absent value as 0; for fps that means no rate is set, and Encode then leaves the
// attribute out.
float anim_num(const vt::Value* v) { return numberOf(v, 0.f); }

std::string anim_str(std::string_view s) { return std::string(s); }

// A time from a file: a number, or the word nan (refused by the caller or by the clip's
// check). Any other word (inf, say) or value is refused instead of reading as 0, which
// that check, refusing only times outside the clip, would pass.
errs::Result<float> anim_time(const vt::Node& n, const vt::Value& t, std::string_view what) {
  const float v = numberOf(&t, 0.f);
  if (!anim_isNumber(t) && !std::isnan(v))
    return std::unexpected(textErr(&n, "the " + anim_str(what) + " time is not a number"));
  return v;
}


// Reads one key of a track. The kind in tr must already be set, because it decides how v, in and
// out are parsed. Interp and tangent keep the defaults of Key when absent, and Encode relies on
// that when it omits them.
errs::Result<Key> anim_key(const vt::Node& n, const Track& tr) {
  if (auto s = strict(n, {"t", "v", "interp", "tangent", "in", "out"}, {}, {}); !s) return std::unexpected(s.error());
  Key k;
  const vt::Value* t = n.Attr("t");
  if (!t) return std::unexpected(textErr(&n, "the key needs t"));
  auto kt = anim_time(n, *t, "key");
  if (!kt) return std::unexpected(kt.error());
  k.T = *kt;
  // A clip drops keys whose time is NaN when it orders them; read from a file, such a key
  // is refused instead of vanishing unseen.
  if (std::isnan(k.T)) return std::unexpected(textErr(&n, "the key time is not a number"));
  const vt::Value* v = n.Attr("v");
  if (!v) return std::unexpected(textErr(&n, "the key needs v"));
  if (!readValue(tr.Kind, *v, k.V))
    return std::unexpected(textErr(&n, "the key value does not match the kind " + anim_str(KindName(tr.Kind))));
  if (const vt::Value* iv = n.Attr("interp")) {
    auto p = curve::ParseInterp(wordOf(iv));
    if (!p.Ok) return std::unexpected(textErr(&n, "unknown interp " + anim_str(wordOf(iv))));
    k.Interp = p.Value;
  }
  if (const vt::Value* tv = n.Attr("tangent")) {
    auto p = curve::ParseTangent(wordOf(tv));
    if (!p.Ok) return std::unexpected(textErr(&n, "unknown tangent " + anim_str(wordOf(tv))));
    k.Tangent = p.Value;
  }
  // Only a free tangent on a lane kind carries its own slopes, and then both sides are required.
  // In other cases in and out are accepted by name but not read.
  if (k.Tangent == curve::Tangent::Free && classOf(tr.Kind) == classLanes) {
    const vt::Value* in = n.Attr("in");
    const vt::Value* out = n.Attr("out");
    if (!in || !out) return std::unexpected(textErr(&n, "a free tangent needs in and out"));
    const int lanes = lanesOf(tr.Kind);
    if (!readLanes(lanes, *in, k.In))
      return std::unexpected(textErr(&n, "in does not match the kind " + anim_str(KindName(tr.Kind))));
    if (!readLanes(lanes, *out, k.Out))
      return std::unexpected(textErr(&n, "out does not match the kind " + anim_str(KindName(tr.Kind))));
  }
  return k;
}

// Reads a track's attributes before its key blocks, since anim_key needs the kind. The label is
// the target and may be empty, while prop and kind are required. The first key that fails ends the
// whole track with that key's error.
errs::Result<Track> anim_track(const vt::Node& n) {
  if (auto s = strict(n, {"prop", "kind", "numeric", "root", "authority", "onEnd"}, {}, {"key"}); !s)
    return std::unexpected(s.error());
  Track tr;
  tr.Target = n.Label;
  tr.Property = anim_str(wordOf(n.Attr("prop")));
  if (tr.Property.empty()) return std::unexpected(textErr(&n, "the track needs prop"));
  const vt::Value* kind = n.Attr("kind");
  if (!kind) return std::unexpected(textErr(&n, "the track " + tr.Property + " needs kind"));
  auto k = ParseKind(wordOf(kind));
  if (!k.Ok)
    return std::unexpected(
        textErr(&n, "the track " + tr.Property + " has kind " + anim_str(wordOf(kind)) + ", which cannot be animated"));
  tr.Kind = k.Value;
  const vt::Value* num = n.Attr("numeric");
  tr.Numeric = num && num->Bool();
  const vt::Value* root = n.Attr("root");
  tr.Root = root && root->Bool();
  // The position in the list becomes the enum value, so a track without the attribute gets
  // presentation. The same holds for onEnd and hold below.
  auto auth = attrName(n, "authority", {"presentation", "simulation"});
  if (!auth) return std::unexpected(auth.error());
  tr.Authority = Authority(*auth);
  auto end = attrName(n, "onEnd", {"hold", "restore"});
  if (!end) return std::unexpected(end.error());
  tr.OnEnd = OnEnd(*end);
  for (const vt::Node& c : n.Blocks) {
    auto key = anim_key(c, tr);
    if (!key) return std::unexpected(key.error());
    tr.Keys.push_back(std::move(*key));
  }
  return tr;
}

// Expands the short form for sprite animation into ordinary tracks: one of asset references and,
// if flipX is given, one of booleans with the same key times. Both are appended to out at the very
// end, so an error leaves out unchanged. Encode knows only tracks, so a frames block is written
// back as track blocks.
errs::Status anim_frames(const vt::Node& n, std::vector<Track>& out) {
  if (auto s = strict(n, {"start", "fps", "prop", "flipProp", "authority"}, {"sprites", "durations", "flipX"}, {}); !s)
    return s;
  const vt::Value* sprites = n.Field("sprites");
  if (!sprites || sprites->Kind() != vt::KindList || sprites->List().empty())
    return std::unexpected(textErr(&n, "frames needs a list of sprites"));
  const size_t count = sprites->List().size();
  std::vector<float> durations(count);
  if (const vt::Value* d = n.Field("durations")) {
    if (d->Kind() != vt::KindList || d->List().size() != count)
      return std::unexpected(textErr(&n, "durations needs one value per sprite"));
    for (size_t i = 0; i < count; ++i) {
      durations[i] = numberOf(&d->List()[i], 0.f);
      // The negated comparison also catches NaN, and a value that is no number was read as 0, so
      // both end in this message.
      if (!(durations[i] > 0) || !std::isfinite(durations[i]))
        return std::unexpected(textErr(&n, "frame durations must be positive"));
    }
  } else {
    const vt::Value* fps = n.Attr("fps");
    // Without durations or fps, each sprite lasts 1/12 of a second.
    const float f = fps ? anim_num(fps) : 12.f;
    if (!(f > 0) || !std::isfinite(f)) return std::unexpected(textErr(&n, "frames fps must be positive"));
    for (float& d : durations) d = 1.f / f;
  }
  float start = 0;
  if (const vt::Value* st = n.Attr("start")) {
    auto t = anim_time(n, *st, "frames start");
    if (!t) return std::unexpected(t.error());
    start = *t;
  }
  auto auth = attrName(n, "authority", {"presentation", "simulation"});
  if (!auth) return std::unexpected(auth.error());
  const vt::Value* prop = n.Attr("prop");
  const vt::Value* flipProp = n.Attr("flipProp");
  const vt::Value* flip = n.Field("flipX");
  if (flip && (flip->Kind() != vt::KindList || flip->List().size() != count))
    return std::unexpected(textErr(&n, "flipX needs one value per sprite"));
  Track spr;
  spr.Target = n.Label;
  spr.Property = prop ? anim_str(wordOf(prop)) : "SpriteRenderer.sprite";
  spr.Kind = KindAssetRef;
  spr.Authority = Authority(*auth);
  Track fl;
  fl.Target = n.Label;
  fl.Property = flipProp ? anim_str(wordOf(flipProp)) : "SpriteRenderer.flipX";
  fl.Kind = KindBool;
  fl.Authority = Authority(*auth);
  // Each key starts where the previous sprite ends: from start 1 with durations 0.1, 0.2 and 0.1
  // the keys lie at 1, 1.1 and 1.3. The last duration places no key, so how long the final sprite
  // shows depends on the clip's own length.
  float t = start;
  for (size_t i = 0; i < count; ++i) {
    const vt::Value& s = sprites->List()[i];
    // The error built here only gives both branches the same type; its text is replaced by the
    // message below, which names the sprite's index from 0.
    auto id = s.Kind() == vt::KindAssetRef ? core::ids::ParseAssetID(s.Str())
                                           : errs::Result<AssetID>(std::unexpected(errs::New("ids.bad_format", "")));
    if (!id) return std::unexpected(textErr(&n, "sprite " + std::to_string(i) + " is not an asset reference"));
    Key k;
    k.T = t;
    k.V = Asset(*id);
    // References cannot be mixed, so each sprite holds until the next key.
    k.Interp = curve::Interp::Step;
    spr.Keys.push_back(k);
    // The flip key shares the sprite key's time, so image and orientation change together.
    if (flip) {
      const vt::Value& b = flip->List()[i];
      if (b.Kind() != vt::KindBool) return std::unexpected(textErr(&n, "flipX holds true or false"));
      Key fk;
      fk.T = t;
      fk.V = Bool(b.Bool());
      fk.Interp = curve::Interp::Step;
      fl.Keys.push_back(fk);
    }
    t += durations[i];
  }
  out.push_back(std::move(spr));
  if (flip) out.push_back(std::move(fl));
  return {};
}

// Reads one event. Time and name are required, and a name that is neither a word nor a string
// counts as missing. A payload of true or false is stored as 1 or 0, so Encode later writes it as
// a number. The ID has no attribute in the text and starts at -1.
errs::Result<Event> anim_event(const vt::Node& n) {
  if (auto s = strict(n, {"t", "name", "payload", "mode"}, {}, {}); !s) return std::unexpected(s.error());
  Event e;
  const vt::Value* t = n.Attr("t");
  if (!t) return std::unexpected(textErr(&n, "the event needs t"));
  auto et = anim_time(n, *t, "event");
  if (!et) return std::unexpected(et.error());
  e.T = *et;
  e.Name = anim_str(wordOf(n.Attr("name")));
  if (e.Name.empty()) return std::unexpected(textErr(&n, "the event needs a name"));
  if (const vt::Value* p = n.Attr("payload")) {
    if (anim_isNumber(*p))
      e.Payload = float(p->AsFloat());
    else if (p->Kind() == vt::KindBool)
      e.Payload = p->Bool() ? 1.f : 0.f;
    else
      return std::unexpected(textErr(&n, "the event payload is a number or true/false"));
  }
  auto m = attrName(n, "mode", {"gameplay", "presentation", "preview"});
  if (!m) return std::unexpected(m.error());
  e.Mode = Mode(*m);
  e.ID = -1;
  return e;
}

// The counterpart of readLanes: a single lane is a bare number, several form a list. Both sides
// must keep this split for a written clip to be readable.
vt::Value anim_lanesValue(int lanes, const std::array<float, 4>& l) {
  if (lanes == 1) return vt::Float32(l[0]);
  vt::ValueList items;
  for (int i = 0; i < lanes; ++i) items.push_back(vt::Float32(l[i]));
  return vt::List(std::move(items));
}

void anim_attr(vt::Node& n, std::string name, vt::Value v) { n.Attrs.push_back(vt::Field{std::move(name), std::move(v), {}}); }

}  // namespace

// Needs exactly as many numbers as the kind has lanes: three lanes refuse a list of two or four.
// Entries of out beyond the lane count are not touched, and on failure out may already hold the
// first few numbers, so callers must drop it.
bool readLanes(int lanes, const vt::Value& in, std::array<float, 4>& out) {
  if (lanes == 1) {
    if (!anim_isNumber(in)) return false;
    out[0] = float(in.AsFloat());
    return true;
  }
  if (in.Kind() != vt::KindList || in.List().size() != size_t(lanes)) return false;
  for (int i = 0; i < lanes; ++i) {
    if (!anim_isNumber(in.List()[i])) return false;
    out[i] = float(in.List()[i].AsFloat());
  }
  return true;
}

bool readValue(uint8_t kind, const vt::Value& in, Value& out) {
  out = Value{};
  switch (classOf(kind)) {
    case classLanes:
    case classQuat:
      if (kind == KindColor && in.Kind() == vt::KindColor) {
        const uint32_t c = in.Color();
        // The first lane sits in the top byte: 0xFF800040 becomes about 1, 0.502, 0 and 0.251. A
        // colour may also be given as a list of numbers, which is the form writeValue produces, so
        // lanes that are no multiple of 1/255 are kept.
        for (int i = 0; i < 4; ++i) out.L[i] = float((c >> (24 - 8 * i)) & 0xff) / 255.f;
        return true;
      }
      return readLanes(lanesOf(kind), in, out.L);
    case classInt:
      if (in.Kind() != vt::KindInt) return false;
      out.I = in.Int();
      return true;
    case classDiscrete:
      // A boolean kind also accepts an integer, kept as it is; writeValue turns any nonzero one
      // into true.
      if (kind == KindBool && in.Kind() == vt::KindBool) {
        out.I = in.Bool() ? 1 : 0;
        return true;
      }
      if (in.Kind() != vt::KindInt) return false;
      out.I = in.Int();
      return true;
    case classAsset: {
      if (in.Kind() != vt::KindAssetRef) return false;
      auto id = core::ids::ParseAssetID(in.Str());
      if (!id) return false;
      out.A = *id;
      return true;
    }
    default:
      return false;
  }
}

// The reverse of readValue. The default branch covers both integer and discrete kinds, which share
// the member I.
vt::Value writeValue(uint8_t kind, const Value& v) {
  switch (classOf(kind)) {
    case classLanes:
    case classQuat:
      return anim_lanesValue(lanesOf(kind), v.L);
    case classAsset:
      return vt::AssetRef(v.A);
    default:
      if (kind == KindBool) return vt::Bool(v.I != 0);
      return vt::Int(v.I);
  }
}

vt::Value ValueText(uint8_t kind, const Value& v) { return writeValue(kind, v); }

// Turns a parsed document into a clip: names are checked first, then the clip's attributes, then
// the blocks in file order. The first error ends the reading and no partial clip is returned. A
// null document is allowed and gives an error without a line number.
errs::Result<Clip> Decode(const vt::Node* doc) {
  if (!doc || doc->Head != "anim") return std::unexpected(textErr(doc, "the document is not an animation clip"));
  const vt::Node& n = *doc;
  if (auto s = strict(n, {"version", "length", "fps", "loop"}, {}, {"track", "frames", "event"}); !s)
    return std::unexpected(s.error());
  Clip c;
  // A document without a version is accepted; one above 1 is refused, since its meaning may have
  // changed.
  if (const vt::Value* v = n.Attr("version"); v && v->AsInt() > 1)
    return std::unexpected(textErr(&n, "the clip is written by a newer engine, version " + std::to_string(v->AsInt())));
  const vt::Value* len = n.Attr("length");
  if (!len) return std::unexpected(textErr(&n, "the clip needs a length"));
  c.Length = anim_num(len);
  c.FPS = anim_num(n.Attr("fps"));
  if (const vt::Value* l = n.Attr("loop")) {
    auto p = ParseLoop(wordOf(l));
    if (!p.Ok) return std::unexpected(textErr(&n, "unknown loop " + anim_str(wordOf(l))));
    c.Loop = p.Value;
  }
  for (const vt::Node& b : n.Blocks) {
    if (b.Head == "track") {
      auto tr = anim_track(b);
      if (!tr) return std::unexpected(tr.error());
      c.Tracks.push_back(std::move(*tr));
    } else if (b.Head == "frames") {
      if (auto s = anim_frames(b, c.Tracks); !s) return std::unexpected(s.error());
    } else {
      auto e = anim_event(b);
      if (!e) return std::unexpected(e.error());
      c.Events.push_back(std::move(*e));
    }
  }
  // Runs once all tracks and events are in, since the keys of the file may come in any order while
  // the sampler's search needs them sorted by time.
  c.Fix();
  return c;
}

// Builds the node tree that Decode reads back. Attributes equal to the reader's defaults are left
// out, so a changed default in Clip, Track, Key or Event needs the matching condition here changed
// too; otherwise an omitted value would come back different.
vt::Node Encode(const Clip& c) {
  vt::Node n;
  n.Head = "anim";
  anim_attr(n, "version", vt::Int(1));
  anim_attr(n, "length", vt::Float32(c.Length));
  if (c.FPS > 0) anim_attr(n, "fps", vt::Float32(c.FPS));
  if (c.Loop != LoopOnce) anim_attr(n, "loop", vt::Ident(String(c.Loop)));
  for (const Track& tr : c.Tracks) {
    vt::Node t;
    t.Head = "track";
    t.Label = tr.Target;
    anim_attr(t, "prop", vt::String(tr.Property));
    anim_attr(t, "kind", vt::Ident(KindName(tr.Kind)));
    if (tr.Numeric) anim_attr(t, "numeric", vt::Bool(true));
    if (tr.Root) anim_attr(t, "root", vt::Bool(true));
    if (tr.Authority == AuthoritySimulation) anim_attr(t, "authority", vt::Ident(String(tr.Authority)));
    if (tr.OnEnd == OnEndRestore) anim_attr(t, "onEnd", vt::Ident(String(tr.OnEnd)));
    const bool lanes = classOf(tr.Kind) == classLanes;
    for (const Key& k : tr.Keys) {
      vt::Node kn;
      kn.Head = "key";
      anim_attr(kn, "t", vt::Float32(k.T));
      anim_attr(kn, "v", writeValue(tr.Kind, k.V));
      if (k.Interp != curve::Interp::Bezier) anim_attr(kn, "interp", vt::Ident(curve::String(k.Interp)));
      if (k.Tangent != curve::Tangent::Auto) anim_attr(kn, "tangent", vt::Ident(curve::String(k.Tangent)));
      // The same condition under which anim_key demands both slopes; writing a free tangent
      // without them would make the key unreadable.
      if (k.Tangent == curve::Tangent::Free && lanes) {
        anim_attr(kn, "in", anim_lanesValue(lanesOf(tr.Kind), k.In));
        anim_attr(kn, "out", anim_lanesValue(lanesOf(tr.Kind), k.Out));
      }
      t.Blocks.push_back(std::move(kn));
    }
    n.Blocks.push_back(std::move(t));
  }
  // The event's ID is not written, as the reader accepts no such attribute.
  for (const Event& e : c.Events) {
    vt::Node en;
    en.Head = "event";
    anim_attr(en, "t", vt::Float32(e.T));
    anim_attr(en, "name", vt::String(e.Name));
    if (e.Payload != 0) anim_attr(en, "payload", vt::Float32(e.Payload));
    if (e.Mode != ModeGameplay) anim_attr(en, "mode", vt::Ident(String(e.Mode)));
    n.Blocks.push_back(std::move(en));
  }
  return n;
}

std::string FlipbookText(const std::vector<AssetID>& sprites) {
  Clip c;
  c.Length = float(sprites.size()) / 12.f;
  c.FPS = 12;
  c.Loop = LoopLoop;
  Track tr;
  tr.Property = "SpriteRenderer.sprite";
  tr.Kind = KindAssetRef;
  for (size_t i = 0; i < sprites.size(); ++i) {
    Key k;
    // Computed from the index instead of summed up, so rounding errors do not build up over long
    // lists.
    k.T = float(i) / 12.f;
    k.V = Asset(sprites[i]);
    k.Interp = curve::Interp::Step;
    tr.Keys.push_back(k);
  }
  c.Tracks.push_back(std::move(tr));
  return vt::Write(Encode(c));
}
}  // namespace vorn::anim

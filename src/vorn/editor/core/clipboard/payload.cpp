// Payload documents: scratch scenes, encoding and decoding a component, classifying the
// clipboard, and the plain-text value grammar.
#include <charconv>
#include <cmath>
#include <limits>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/clipboard/internal.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/schema/access.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::core::clipboard {

namespace cmds = history::commands;
namespace sceneio = vorn::scene::sceneio;
namespace mutate = vorn::scene::mutate;
using SK = schema::Kind;

namespace clip_payload {

// A number as a 32-bit float; false when it lies beyond the float range, where the
// narrowing would not be a number of the field at all.
bool toFloat32(double x, float& out) {
  // The comparison happens in double, before narrowing, so 1e39 is refused instead of reaching the
  // cast. A NaN would pass it, which is why the numbers given here come from parseFloat, where
  // only finite ones get through.
  if (std::fabs(x) > double(std::numeric_limits<float>::max())) return false;
  out = float(x);
  return true;
}

// Whether a value of field src may go into field dst.
bool compatible(const schema::FieldDescriptor& src, const schema::FieldDescriptor& dst) {
  if (src.Kind != dst.Kind) return false;
  switch (dst.Kind) {
    case SK::Enum:
      // An enum value is stored as a number that has meaning only within its own enum, so both
      // fields must name the same one.
      return src.EnumName == dst.EnumName;
    case SK::AssetRef:
      // An empty AssetKind on either side matches every kind; two different non-empty kinds do not
      // mix.
      return src.AssetKind == dst.AssetKind || src.AssetKind.empty() || dst.AssetKind.empty();
    case SK::List:
      // Both the element kind and the struct name must agree, so lists of two different structs
      // stay apart even though their element kinds are equal.
      return src.Elem == dst.Elem && src.Struct == dst.Struct;
    case SK::Struct:
      return src.Struct == dst.Struct;
    default:
      return true;
  }
}

}  // namespace clip_payload

using vorn::core::strs::TrimSpace;

// ---- scratch scenes ------------------------------------------------------------------------

errs::Result<std::unique_ptr<scene::Scene>> Env::scratch(const scene::Scene* fallback) const {
  // The environment's own types win. The fallback scene is consulted only when there are none, and
  // with neither of them the call ends in an error instead of a scene without types.
  std::shared_ptr<scene::Types> types = Types;
  asset::Resolver* res = Res;
  if (!types && fallback != nullptr && fallback->Types() != nullptr) {
    // The aliasing constructor with an empty owner makes a shared_ptr that points at the
    // fallback's types without owning them. It still tests as non-null below, but it keeps nothing
    // alive, so those types must outlive the scratch scene.
    types = std::shared_ptr<scene::Types>(std::shared_ptr<void>(), fallback->Types());
    // The fallback's resolver is borrowed only together with its types, and only when the
    // environment has no resolver of its own.
    if (res == nullptr) res = fallback->Resolver();
  }
  if (!types) return std::unexpected(errs::New("editor.command", "no component types to read the clipboard with"));
  return scene::New(std::move(types), res, 4, scene::Space::TwoD);
}

// Reads the fields in the order the type declares them. The first field that cannot be read ends
// the call with its error, so a caller gets values for the whole type or none.
errs::Result<std::vector<FieldValue>> componentValues(scene::Scene& s, NodeID node, const schema::TypeDescriptor& type) {
  const scene::NodeHandle h = s.Handle(node);
  std::vector<FieldValue> out;
  out.reserve(type.Fields.size());
  for (const schema::FieldDescriptor& f : type.Fields) {
    auto v = s.GetProperty(h, type.ID, f.ID);
    if (!v) return std::unexpected(v.error());
    out.push_back(FieldValue{f.ID, std::move(*v)});
  }
  return out;
}

// Adds the component by running a mutation directly on the scratch scene through a ScratchTarget,
// with the same raw add operation the history commands offer. The operation is built first and
// then moved into the transaction.
errs::Status putComponent(scene::Scene& scratch, scene::NodeHandle node, const schema::TypeDescriptor& type,
                          const std::vector<FieldValue>& values) {
  mutate::Op op = cmds::AddRaw(scratch, scratch.ID(node), type, values);
  cmds::Mutation m("", cmds::EnvFor(scratch), mutate::Tx{"", {std::move(op)}});
  ScratchTarget target(&scratch);
  return m.Do(&target);
}

// Loads the fragment under the scratch root and returns the first created node that is alive and
// sits directly below that root. Nodes nested deeper are passed over, and further top-level nodes
// are ignored.
errs::Result<NodeID> loadScratch(scene::Scene& scratch, std::string_view bytes) {
  sceneio::LoadOptions opts;
  opts.KeepIDs = true;
  sceneio::LoadedInto r = sceneio::LoadInto(scratch, scratch.Root(), bytes, "fragment", opts, nullptr);
  if (r.Err) return std::unexpected(r.Err);
  for (scene::NodeHandle h : r.Created)
    if (scratch.IsAlive(h) && scratch.Parent(h) == scratch.Root()) return scratch.ID(h);
  return std::unexpected(errs::New("editor.command", "the fragment holds no node"));
}

// A scratch node that can hold a component of the type: 3D types need a 3D node.
errs::Result<scene::NodeHandle> scratchNode(scene::Scene& sc, std::string_view name, scene::Space space) {
  auto h = sc.CreateIn(sc.Root(), name, NodeID{}, space);
  if (!h) return std::unexpected(h.error());
  sc.Flush();
  return *h;
}

errs::Result<std::string> Env::encodeComponent(const schema::TypeDescriptor& type,
                                               const std::vector<FieldValue>& values) const {
  // With no scene to fall back on, this fails when the environment itself has no types.
  return encodeComponentLike(type, values, nullptr);
}

// Builds a scene with a single node, puts the component on it and saves that node as a prefab
// subtree. A component therefore travels in the same scene format that loadScratch reads back in
// decodeComponentLike.
errs::Result<std::string> Env::encodeComponentLike(const schema::TypeDescriptor& type,
                                                   const std::vector<FieldValue>& values,
                                                   const scene::Scene* like) const {
  auto sc = scratch(like);
  if (!sc) return std::unexpected(sc.error());
  const scene::Space space = type.Space == schema::SpaceKind::ThreeD ? scene::Space::ThreeD : scene::Space::TwoD;
  auto h = scratchNode(**sc, "component", space);
  if (!h) return std::unexpected(h.error());
  if (auto s = putComponent(**sc, *h, type, values); !s) return std::unexpected(s.error());
  return sceneio::SaveSubtree(**sc, *h, "prefab");
}

errs::Result<ComponentData> Env::decodeComponent(std::string_view bytes) const {
  return decodeComponentLike(bytes, nullptr);
}

// The reverse of encodeComponentLike: load the bytes into a scratch scene, find the component on
// the node and read its fields. The values are moved into the result before the scratch scene is
// destroyed on return, while the type is handed on as a pointer obtained from the registry.
errs::Result<ComponentData> Env::decodeComponentLike(std::string_view bytes, const scene::Scene* like) const {
  auto sc = scratch(like);
  if (!sc) return std::unexpected(sc.error());
  auto id = loadScratch(**sc, bytes);
  if (!id) return std::unexpected(id.error());
  scene::Scene& s = **sc;
  const scene::NodeHandle h = s.Handle(*id);
  const schema::TypeDescriptor* found = nullptr;
  s.ComponentsOf(h, [&](schema::TypeID t) {
    // The first component whose type the registry finds wins, and later ones are ignored.
    // Components of unknown type are skipped, so a node that carries nothing else leaves found
    // null and ends in the error below.
    if (found != nullptr || t == sceneio::UnknownTypeID) return;
    found = s.Registry()->ByID(t);
  });
  if (found == nullptr)
    return std::unexpected(errs::New("editor.command", "clipboard component type is not loaded in this editor"));
  auto values = componentValues(s, *id, *found);
  if (!values) return std::unexpected(values.error());
  return ComponentData{found, std::move(*values)};
}

// ---- classifying -----------------------------------------------------------------------------

namespace clip_payload {
// A format that is there but holds no bytes counts as absent, so callers go on to the next format
// or to the text.
std::optional<std::vector<uint8_t>> present(services::DataClipboard& c, std::string_view mime) {
  auto [bytes, ok] = c.Data(mime);
  if (!ok || bytes.empty()) return std::nullopt;
  // A structured binding is not moved implicitly on return, so without std::move the bytes would
  // be copied.
  return std::move(bytes);
}
}  // namespace clip_payload

// Typed data is asked for before the text, with fragments first, so the text matters only when
// none of the four formats holds bytes. Nothing is decoded here: the answer says what the payload
// claims to be, and decoding may still refuse it.
Kind Env::Peek() const {
  if (!Clip) return KindNone;
  services::DataClipboard& c = *Clip;
  if (clip_payload::present(c, MimeFragment)) return KindFragment;
  if (clip_payload::present(c, MimeComponents)) return KindComponents;
  if (clip_payload::present(c, MimeComponent)) return KindComponent;
  if (clip_payload::present(c, MimeValue)) return KindValue;
  const std::string text = c.Text();
  const std::string_view t = TrimSpace(text);
  if (t.empty()) return KindNone;
  if (t.starts_with("prefab")) return KindFragment;
  if (t.starts_with(HeadComponents)) return KindComponents;
  if (t.starts_with(HeadComponent)) return KindComponent;
  return KindText;
}

// The payload under mime, else the plain text after its head line; none when neither.
std::optional<std::string> headedPayload(services::DataClipboard& c, std::string_view mime, std::string_view head) {
  if (auto data = clip_payload::present(c, mime)) return std::string(data->begin(), data->end());
  std::string text = c.Text();
  // The size test guards the read of the character after the head. That character must be a line
  // break, so a longer word that merely begins with the head is not taken. With head "ab",
  // "ab\nxy" gives "xy", "ab\n" gives an empty payload, and "abc\nxy" gives none.
  if (text.size() >= head.size() + 1 && text.starts_with(head) && text[head.size()] == '\n')
    return text.substr(head.size() + 1);
  return std::nullopt;
}

// ---- values ------------------------------------------------------------------------------------

std::pair<double, bool> parseFloat(std::string_view text) {
  // Works on a copy because a decimal comma is turned into a point: "1,5" reads as 1.5, and
  // "1,234" as 1.234, not as a thousand.
  std::string s(TrimSpace(text));
  for (char& c : s)
    if (c == ',') c = '.';
  std::string_view v = s;
  // from_chars takes a leading minus but no plus, so one plus is dropped. "+-5" and "++5" keep
  // theirs and are refused by the parse.
  if (v.starts_with('+') && v.size() > 1 && v[1] != '-' && v[1] != '+') v.remove_prefix(1);
  if (v.empty()) return {0, false};
  double x = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  // The whole text must be a number: "12px" stops at the p and is refused. On an out-of-range
  // number from_chars still moves end past the digits, so this test holds for that case too.
  if (end != v.data() + v.size()) return {0, false};
  if (ec == std::errc::result_out_of_range) {
    // Too small to tell from zero reads as zero; too large is not a finite number.
    const size_t e = v.find_first_of("eE");
    // Both extremes report the same error and leave x untouched, so the sign of the exponent
    // decides: 1e-400 gives 0, -1e-400 gives -0.0, and 1e400 is refused.
    if (e == std::string_view::npos || e + 1 >= v.size() || v[e + 1] != '-') return {0, false};
    return {v.starts_with('-') ? -0.0 : 0.0, true};
  }
  // from_chars also accepts "inf" and "nan", which the finite test turns away.
  if (ec != std::errc{} || !std::isfinite(x)) return {0, false};
  return {x, true};
}

// The field's kind picks the grammar. Lists, structs and asset references have no text form and
// end in the default case. A refusal carries a default value along with false.
std::pair<schema::Value, bool> parseText(const schema::FieldDescriptor& f, std::string_view text) {
  const std::string_view t = TrimSpace(text);
  const std::pair<schema::Value, bool> refused{schema::Value{}, false};
  // Blank text is refused for strings too, so it cannot be used to clear a field.
  if (t.empty()) return refused;
  schema::Value out;
  out.Kind = f.Kind;
  switch (f.Kind) {
    case SK::Bool: {
      for (std::string_view yes : {"1", "t", "true"})
        if (vorn::core::strs::EqualFoldASCII(t, yes)) return {schema::Value{.Kind = SK::Bool, .I = 1}, true};
      for (std::string_view no : {"0", "f", "false"})
        if (vorn::core::strs::EqualFoldASCII(t, no)) return {schema::Value{.Kind = SK::Bool, .I = 0}, true};
      return refused;
    }
    case SK::Int32:
    case SK::Int64: {
      auto [x, ok] = parseFloat(t);
      if (!ok) return refused;
      // Rounded half away from zero, then checked against the field's width the way the
      // type registry checks a stored integer: a number that does not fit is refused.
      const schema::Value rounded{.Kind = SK::Float64, .F = std::round(x)};
      bool fits = false;
      if (f.Kind == SK::Int32) {
        int32_t n = 0;
        fits = schema::detail::FitInt(rounded, n);
        out.I = n;
      } else {
        int64_t n = 0;
        fits = schema::detail::FitInt(rounded, n);
        out.I = n;
      }
      if (!fits) return refused;
      return {out, true};
    }
    case SK::Float32: {
      auto [x, ok] = parseFloat(t);
      float v = 0;
      if (!ok || !clip_payload::toFloat32(x, v)) return refused;
      // The narrowed number is stored, not x, so the value already has the precision of the field.
      out.F = double(v);
      return {out, true};
    }
    case SK::Float64: {
      auto [x, ok] = parseFloat(t);
      if (!ok) return refused;
      out.F = x;
      return {out, true};
    }
    case SK::Vec2: {
      // Splits at runs of spaces, tabs, commas and semicolons, so "1, 2" gives two parts. A comma
      // separates here and cannot be a decimal sign: "1,5 2" gives three parts and is refused.
      std::vector<std::string_view> parts;
      size_t i = 0;
      while (i < t.size()) {
        while (i < t.size() && (t[i] == ' ' || t[i] == ',' || t[i] == ';' || t[i] == '\t')) ++i;
        const size_t start = i;
        while (i < t.size() && !(t[i] == ' ' || t[i] == ',' || t[i] == ';' || t[i] == '\t')) ++i;
        if (i > start) parts.push_back(t.substr(start, i - start));
      }
      if (parts.size() != 2) return refused;
      auto [x, okx] = parseFloat(parts[0]);
      auto [y, oky] = parseFloat(parts[1]);
      float fx = 0, fy = 0;
      if (!okx || !oky || !clip_payload::toFloat32(x, fx) || !clip_payload::toFloat32(y, fy)) return refused;
      out.V = {fx, fy};
      return {out, true};
    }
    case SK::Color: {
      auto [c, ok] = ui::widgets::ParseHexColor(t);
      if (!ok) return refused;
      out.C = c;
      return {out, true};
    }
    case SK::String:
      // Space around the text is gone by now, but inner spaces and line breaks stay.
      out.S = std::string(t);
      return {out, true};
    case SK::Enum:
      // Names match without regard to ASCII case, the first match wins, and the enum's number is
      // what gets stored.
      for (const schema::EnumValue& e : f.Enum)
        if (vorn::core::strs::EqualFoldASCII(e.Name, t)) {
          out.I = e.Value;
          return {out, true};
        }
      return refused;
    default:
      return refused;
  }
}

// The payload is a field name on its first line, followed by an encoded component that carries the
// value. The name is compared before decoding, so a payload for another field costs no scratch
// scene.
std::optional<schema::Value> Env::valueFrom(std::string_view payload, const schema::FieldDescriptor& target) const {
  const size_t nl = payload.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  const std::string_view name = payload.substr(0, nl);
  // A value goes only into a field of its own name; any other field reads the text.
  if (target.Name != name) return std::nullopt;
  auto comp = decodeComponent(payload.substr(nl + 1));
  if (!comp) return std::nullopt;
  for (const schema::FieldDescriptor& f : comp->Type->Fields) {
    // The name alone is not enough: an Int32 field does not go into a Float32 field of the same
    // name. The result is then none, and ReadValue tries the text instead.
    if (f.Name != name || !clip_payload::compatible(f, target)) continue;
    for (const FieldValue& v : comp->Values)
      if (v.Field == f.ID) return v.Value;
  }
  return std::nullopt;
}

bool Env::ReadValue(const schema::FieldDescriptor& target, schema::Value& dst) const {
  // Reset first, so a failed read leaves a default value in dst and not its previous contents.
  dst = schema::Value{};
  if (!Clip) return false;
  // A value payload that does not suit the target is not an error; control falls through to the
  // plain text.
  if (auto data = clip_payload::present(*Clip, MimeValue)) {
    const std::string payload(data->begin(), data->end());
    if (auto v = valueFrom(payload, target)) {
      dst = std::move(*v);
      return true;
    }
  }
  auto [v, ok] = parseText(target, TrimSpace(Clip->Text()));
  dst = std::move(v);
  return ok;
}

// ---- the editor's environment --------------------------------------------------------------

Env EnvOf(context::Editor& ed) {
  Env env;
  env.Clip = ed.Clipboard;
  // Without a document manager the types and resolver stay unset, and scratch then depends on the
  // fallback scene it is given.
  if (ed.Docs != nullptr) {
    env.Types = ed.Docs->Types();
    env.Res = ed.Docs->Resolver();
  }
  // Both callbacks hold this raw pointer, so the environment must not be used after the editor is
  // gone.
  context::Editor* e = &ed;
  env.OnAdd = [e](const schema::TypeDescriptor& t, scene::Scene& s) { return e->OnAdd(t, s); };
  env.Notify = [e](std::string text) { e->Notify(context::LevelWarning, std::move(text)); };
  return env;
}

Kind Peek(context::Editor& ed) { return EnvOf(ed).Peek(); }

}  // namespace vorn::editor::core::clipboard

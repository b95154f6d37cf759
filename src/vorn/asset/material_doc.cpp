/*
 * Reads a material text into a document, lets single parameters be edited, and writes it back.
 * Text passes size and nesting checks, the parser, a budgeted walk over the tree and then
 * materialFromNode, which checks the meaning and keeps the whole tree in node_. The parameter
 * lists Values, Textures, enums_ and colors_ are derived from that tree by refresh, which has to
 * run after each change to it. Shader, Blend and Variants go the other way: documentNode writes
 * them over a copy of the tree when the document is saved.
 */
#include <algorithm>
#include <cmath>

#include "vorn/asset/internal.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/format/vntext/vntext.hpp"

namespace vorn::asset {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace vt = vorn::format::vntext;
namespace sh = vorn::render::shader;
namespace mat = vorn::render::material;
using errs::F;

namespace material_detail {

errs::Error materialErr(std::string_view reason, std::string_view path) {
  return errs::New("asset.bad_artifact", "material: " + std::string(reason), F("path", std::string(path)));
}

// Whether a raw text opens more than 32 brackets and braces at once outside strings.
bool tooDeep(std::string_view src) {
  // Runs on the raw text, so the parser is not handed deeper nesting than the limit.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MaterialMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

bool takeItem(int64_t& budget) {
  if (budget <= 0) return false;
  --budget;
  return true;
}

constexpr double kMaxFloat32 = 3.4028234663852886e38;

// Tested in double before narrowing, because converting a value such as 1e39, beyond the range of
// float, is undefined.
bool finite32(double v) { return std::isfinite(v) && std::abs(v) <= kMaxFloat32; }

// The projection of one params field, or the reason it cannot be projected.
errs::Result<mat::Value> project(const vt::Field& f) {
  // Starts as unprojectable: kind 255 and N -1. Strings, node references, structs and lists of
  // other than two to four items stay so. Such a value does not refuse the document; an error
  // returned from here does.
  mat::Value v;
  v.Name = f.Name;
  v.Kind = sh::Kind(255);
  v.N = -1;
  v.Typed = true;
  v.Line = int(f.Pos.Line);
  const vt::Value& x = f.Value;
  switch (x.Kind()) {
    case vt::KindInt:
      v.Kind = sh::Kind::Int;
      v.N = 1;
      v.Lanes[0] = float(x.Int());
      if (x.Int() >= INT32_MIN && x.Int() <= INT32_MAX) {
        v.Int = int32_t(x.Int());
      } else {
        v.N = -1;
      }
      break;
    case vt::KindFloat:
      if (!finite32(x.Float())) return std::unexpected(errs::Plain("number is not a finite float32"));
      v.Kind = sh::Kind::Float;
      v.N = 1;
      v.Lanes[0] = float(x.Float());
      break;
    case vt::KindBool:
      v.Kind = sh::Kind::Bool;
      v.N = 1;
      v.Lanes[0] = x.Bool() ? 1.0f : 0.0f;
      break;
    case vt::KindColor: {
      v.Kind = sh::Kind::Vec4;
      v.N = 4;
      const uint32_t c = x.Color();
      // The first channel sits in the top byte: for #ff000080 the lanes become 1, 0, 0 and
      // 128/255.
      for (int i = 0; i < 4; ++i) v.Lanes[i] = float((c >> (24 - 8 * i)) & 0xff) / 255.0f;
      v.Color = true;
      break;
    }
    case vt::KindIdent:
      v.Kind = sh::Kind::Int;
      v.N = 1;
      // The word can be turned into a number only with a shader's Enum, so preparedValues does
      // that later.
      v.Symbol = std::string(x.Ident());
      break;
    case vt::KindAssetRef: {
      auto id = ids::ParseAssetID(x.Str());
      if (!id) return std::unexpected(errs::Plain(std::string(id.error().Msg())));
      v.Kind = sh::Kind::Sampler2D;
      v.N = 0;
      v.Asset = true;
      v.Reference = *id;
      break;
    }
    case vt::KindList: {
      const auto& items = x.List();
      if (items.size() < 2 || items.size() > 4) break;
      // Relies on Vec2, Vec3 and Vec4 being consecutive: three items give Vec2 + 1, which is Vec3.
      v.Kind = sh::Kind(uint8_t(sh::Kind::Vec2) + items.size() - 2);
      v.N = int(items.size());
      for (size_t i = 0; i < items.size(); ++i) {
        const vt::Value& it = items[i];
        if (it.Kind() != vt::KindInt && it.Kind() != vt::KindFloat) {
          v.N = -1;
          // Leaves only the loop; the vector kind stays, so [1, true] comes out as a Vec2 with N
          // -1.
          break;
        }
        if (!finite32(it.AsFloat())) return std::unexpected(errs::Plain("vector component is not a finite float32"));
        v.Lanes[i] = float(it.AsFloat());
      }
      break;
    }
    default:
      break;
  }
  return v;
}

std::string_view blendName(sh::Blend b) {
  switch (b) {
    case sh::Blend::Premultiplied: return "premultiplied";
    case sh::Blend::Opaque: return "opaque";
    case sh::Blend::Additive: return "additive";
  }
  return "unknown";
}

vt::Node* firstParams(vt::Node& n) { return n.Block("params"); }

}  // namespace material_detail

// ---- the limits ------------------------------------------------------------------------

bool checkMaterialNode(const vt::Node& n, int depth, int64_t& budget) {
  // Depth grows by one from a node to its fields or child blocks and by one more to a field's
  // value. With the root at 0, its field values are at 2, so 31 nested lists in a root field reach
  // 32.
  if (!material_detail::takeItem(budget) || depth > MaterialMaxDepth) return false;
  if (!checkMaterialFields(n.Attrs, depth + 1, budget) || !checkMaterialFields(n.Fields, depth + 1, budget)) return false;
  for (const vt::Node& b : n.Blocks)
    if (!checkMaterialNode(b, depth + 1, budget)) return false;
  return true;
}

bool checkMaterialFields(const vt::FieldList& fs, int depth, int64_t& budget) {
  for (const vt::Field& f : fs) {
    if (!material_detail::takeItem(budget) || depth > MaterialMaxDepth || f.Name.empty()) return false;
    if (!checkMaterialValue(depth + 1, budget, f.Value)) return false;
  }
  return true;
}

bool checkMaterialValue(int depth, int64_t& budget, const vt::Value& v) {
  if (!material_detail::takeItem(budget) || depth > MaterialMaxDepth) return false;
  switch (v.Kind()) {
    case vt::KindInt:
    case vt::KindBool:
    case vt::KindColor:
      return true;
    case vt::KindFloat:
      // NaN and infinity are refused here; a finite double too large for float32 passes and is
      // caught by project if it is a parameter.
      return std::isfinite(v.Float());
    case vt::KindString:
    case vt::KindAssetRef:
    case vt::KindNodeRef:
      return v.Str().size() <= MaterialMaxBytes;
    case vt::KindIdent:
      return v.Ident().size() <= MaterialMaxBytes;
    case vt::KindList:
      for (const vt::Value& item : v.List())
        if (!checkMaterialValue(depth + 1, budget, item)) return false;
      return true;
    case vt::KindStruct:
      return checkMaterialFields(v.Obj(), depth + 1, budget);
    default:
      return false;
  }
}

// ---- reading ---------------------------------------------------------------------------

errs::Error MaterialDoc::err(std::string_view reason) const { return material_detail::materialErr(reason, name_); }

errs::Result<MaterialDoc> ParseMaterial(std::string_view src, std::string_view path) {
  using material_detail::materialErr;
  if (src.size() > MaterialMaxBytes) return std::unexpected(materialErr("document exceeds size limit", path));
  if (material_detail::tooDeep(src)) return std::unexpected(materialErr("document exceeds nesting limit", path));
  auto n = vt::Parse(src, path);
  if (!n) return std::unexpected(n.error());
  int64_t budget = MaterialItemBudget;
  if (!checkMaterialNode(*n, 0, budget))
    return std::unexpected(materialErr("document exceeds semantic limits or contains an invalid value", path));
  return materialFromNode(std::move(*n), path);
}

// Does not check depth or budget; ParseMaterial does that before the call.
errs::Result<MaterialDoc> materialFromNode(vt::Node n, std::string_view path) {
  using material_detail::materialErr;
  if (n.Head != "material") return std::unexpected(materialErr("not a material document", path));
  const vt::Value* version = n.Attr("version");
  // The kind is tested too, so version=1.0 is refused.
  if (!version || version->Kind() != vt::KindInt || version->Int() != 1)
    return std::unexpected(materialErr("version must be 1", path));
  const vt::Value* shader = n.Attr("shader");
  if (!shader || shader->Kind() != vt::KindAssetRef) return std::unexpected(materialErr("shader=asset(…) is missing", path));
  MaterialDoc d;
  d.name_ = std::string(path);
  auto id = ids::ParseAssetID(shader->Str());
  if (!id || id->IsZero()) return std::unexpected(materialErr("shader is not an asset id", path));
  d.Shader = *id;
  // Holds views into the names inside n, so n may be moved only after the last lookup.
  std::set<std::string_view> seen;
  for (const vt::Field& a : n.Attrs)
    if (!seen.insert(a.Name).second) return std::unexpected(materialErr("duplicate attribute " + a.Name, path));
  seen.clear();
  for (const vt::Field& f : n.Fields) {
    if (!seen.insert(f.Name).second) return std::unexpected(materialErr("duplicate field " + f.Name, path));
    if (f.Name == "blend") {
      const std::string_view word = detail::wordOf(&f.Value);
      sh::Blend b;
      // Comparing with blendName demands the exact spelling: Opaque is refused.
      if (word.empty() || !sh::ParseBlend(word, b) || material_detail::blendName(b) != word)
        return std::unexpected(materialErr("blend is premultiplied, opaque or additive", path));
      d.Blend = b;
      d.HasBlend = true;
    } else if (f.Name == "variants") {
      if (f.Value.Kind() != vt::KindList) return std::unexpected(materialErr("variants is a list of keywords", path));
      for (const vt::Value& item : f.Value.List()) {
        const bool text = item.Kind() == vt::KindString || item.Kind() == vt::KindIdent;
        const std::string_view k = detail::wordOf(&item);
        if (!text || !detail::keyword(k) || std::find(d.Variants.begin(), d.Variants.end(), k) != d.Variants.end())
          return std::unexpected(materialErr("variant keywords must be valid and unique", path));
        d.Variants.emplace_back(k);
      }
    }
  }
  // Value and SetValue work on a single params block while refresh walks every one, so a second
  // block would give them different views.
  if (std::count_if(n.Blocks.begin(), n.Blocks.end(), [](const vt::Node& b) { return b.Head == "params"; }) > 1)
    return std::unexpected(materialErr("duplicate params block", path));
  d.node_ = std::move(n);
  if (auto st = d.refresh(); !st) return std::unexpected(st.error());
  return d;
}

// Clears the derived lists before filling them, so after a failure they hold only the parameters
// read so far; a caller that goes on using the document must restore the tree and call this again.
// Without a tree the lists end up empty.
errs::Status MaterialDoc::refresh() {
  Values.clear();
  Textures.clear();
  enums_.clear();
  colors_.clear();
  if (!node_) return {};
  std::set<std::string_view> seen;
  errs::Error failure;
  node_->EachBlock("params", [&](const vt::Node& p) {
    for (const vt::Field& f : p.Fields) {
      if (failure) return;
      if (!seen.insert(f.Name).second) {
        failure = err("duplicate parameter " + f.Name);
        return;
      }
      auto v = material_detail::project(f);
      if (!v) {
        failure = err(f.Name + ": " + v.error().Text());
        return;
      }
      // A zero id is stored too; Build looks up each asset value here without testing for absence.
      if (v->Asset) Textures[f.Name] = v->Reference;
      if (v->Color) colors_.insert(f.Name);
      if (!v->Symbol.empty()) enums_[f.Name] = v->Symbol;
      Values.push_back(std::move(*v));
    }
  });
  if (failure) return std::unexpected(failure);
  return {};
}

// ---- editing ---------------------------------------------------------------------------

std::optional<vt::Value> MaterialDoc::Value(std::string_view name) const {
  if (!node_) return std::nullopt;
  const vt::Node* p = node_->Block("params");
  if (!p) return std::nullopt;
  const vt::Value* v = p->Field(name);
  if (!v) return std::nullopt;
  return *v;
}

// The value is first checked alone, at the depth of a root field's value; once it is placed, the
// whole tree is checked with a new budget.
errs::Status MaterialDoc::SetValue(std::string_view name, const vt::Value& v) {
  int64_t budget = MaterialItemBudget;
  if (!checkMaterialValue(2, budget, v))
    return std::unexpected(err("parameter exceeds semantic limits or has an invalid value"));
  if (!detail::keyword(name)) return std::unexpected(err("invalid parameter name " + std::string(name)));
  if (!node_) node_ = documentNode();
  // The edit happens on a copy; the node held before the call is never changed.
  std::optional<vt::Node> kept = node_;
  vt::Node* params = material_detail::firstParams(*node_);
  if (!params) {
    // On a refusal the whole tree is put back, which also removes a params block added here.
    vt::Node& added = node_->Blocks.emplace_back();
    added.Head = "params";
    params = &added;
  }
  params->SetField(name, v);
  budget = MaterialItemBudget;
  if (!checkMaterialNode(*node_, 0, budget)) {
    // The lists were not rebuilt yet, so restoring the tree is enough; after a failed refresh they
    // need rebuilding too.
    node_ = std::move(kept);
    return std::unexpected(err("document exceeds semantic limits"));
  }
  if (auto st = refresh(); !st) {
    node_ = std::move(kept);
    (void)refresh();
    return st;
  }
  return {};
}

// A params block left empty stays in the tree. The result of refresh is dropped, since removing a
// field cannot add a duplicate or a bad number.
bool MaterialDoc::Unset(std::string_view name) {
  if (!node_) return false;
  vt::Node* p = material_detail::firstParams(*node_);
  if (!p || !p->RemoveField(name)) return false;
  (void)refresh();
  return true;
}

// Works on a copy, so unknown fields and blocks survive and the document itself is not changed.
// Values and Textures are not read here: an edit made directly to them is not written out.
vt::Node MaterialDoc::documentNode() const {
  vt::Node n;
  if (node_) {
    n = *node_;
  } else {
    n.Head = "material";
  }
  auto setAttr = [&](std::string_view attr, vt::Value v) {
    if (vt::Value* a = n.Attr(attr)) {
      *a = std::move(v);
    } else {
      n.Attrs.push_back(vt::Field{std::string(attr), std::move(v), {}});
    }
  };
  setAttr("version", vt::Int(1));
  setAttr("shader", vt::AssetRef(Shader));
  if (HasBlend) {
    n.SetField("blend", vt::Ident(material_detail::blendName(Blend)));
  } else {
    n.RemoveField("blend");
  }
  if (!Variants.empty()) {
    // Sorted on a copy: the written order does not depend on the order in Variants, which stays as
    // it is.
    std::vector<std::string> sorted = Variants;
    std::sort(sorted.begin(), sorted.end());
    vt::ValueList list;
    for (const auto& k : sorted) list.push_back(vt::Ident(k));
    n.SetField("variants", vt::List(std::move(list)));
  } else {
    n.RemoveField("variants");
  }
  return n;
}

std::string MarshalMaterial(const MaterialDoc& d) { return vt::Write(d.documentNode()); }

// The shader comes first and sorting starts after it: shader 10 with textures 11, 11, 10, 1 and
// zero gives 10, 1, 11.
std::vector<ids::AssetID> MaterialDoc::Deps() const {
  std::vector<ids::AssetID> out = {Shader};
  for (const auto& [name, id] : Textures)
    if (!id.IsZero() && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  std::sort(out.begin() + 1, out.end());
  return out;
}

}  // namespace vorn::asset

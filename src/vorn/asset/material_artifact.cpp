// Material artifacts: the document node in a compact binary form, closed by a SHA-256
// digest. The reader bounds every count by the bytes left and by one item budget for the
// whole document, and nesting by the document's depth limit, so hostile input cannot
// make it allocate or recurse beyond those limits.
#include <cmath>

#include "vorn/asset/internal.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/render/shader/shader.hpp"

namespace vorn::asset {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
using errs::F;

namespace material_artifact_detail {

// Declared ahead because values and fields contain each other: a struct value holds fields, and
// each field holds a value.
void writeMaterialValue(std::vector<uint8_t>& b, const vt::Value& v);

// Length first, then the bytes without a terminator, so the text may hold any character and an
// empty string is just a zero length.
void putStr(std::vector<uint8_t>& b, std::string_view s) {
  detail::putU32(b, uint32_t(s.size()));
  detail::putText(b, s);
}

// The order of count, name, line, column and value has to match readMaterialFields; the format has
// no field tags that would let a reader notice a swap of two items.
void writeMaterialFields(std::vector<uint8_t>& b, const vt::FieldList& fs) {
  detail::putU32(b, uint32_t(fs.size()));
  for (const vt::Field& f : fs) {
    putStr(b, f.Name);
    detail::putU32(b, uint32_t(f.Pos.Line));
    detail::putU32(b, uint32_t(f.Pos.Col));
    writeMaterialValue(b, f.Value);
  }
}

// A kind byte followed by a payload that depends on it. The numbers of the kinds are thereby part
// of the format: renumbering them changes the meaning of artifacts already written. A new kind
// needs a case here and in readMaterialValue.
void writeMaterialValue(std::vector<uint8_t>& b, const vt::Value& v) {
  detail::putU8(b, v.Kind());
  switch (v.Kind()) {
    // The bits are kept through the unsigned form, so -1 is written as all ones and reads back as
    // -1.
    case vt::KindInt: detail::putU64(b, uint64_t(v.Int())); break;
    case vt::KindFloat:
      detail::putF64(b, v.Float());
      // The flag records whether the number was single precision; the payload is a double in both
      // cases, and the reader uses the flag to restore the original type.
      detail::putU8(b, v.Single() ? 1 : 0);
      break;
    case vt::KindBool: detail::putU8(b, v.Bool() ? 1 : 0); break;
    case vt::KindString:
    case vt::KindAssetRef:
    case vt::KindNodeRef: putStr(b, v.Str()); break;
    case vt::KindColor: detail::putU32(b, v.Color()); break;
    case vt::KindIdent: putStr(b, v.Ident()); break;
    case vt::KindList:
      detail::putU32(b, uint32_t(v.List().size()));
      for (const vt::Value& item : v.List()) writeMaterialValue(b, item);
      break;
    case vt::KindStruct: writeMaterialFields(b, v.Obj()); break;
    default: break;
  }
}

// Writes the node before its children, depth first. No limit is checked on this side; depth, item
// count and size are enforced when reading.
void writeMaterialNode(std::vector<uint8_t>& b, const vt::Node& n) {
  putStr(b, n.Head);
  putStr(b, n.Label);
  writeMaterialFields(b, n.Attrs);
  writeMaterialFields(b, n.Fields);
  detail::putU32(b, uint32_t(n.Blocks.size()));
  for (const vt::Node& c : n.Blocks) writeMaterialNode(b, c);
}

// One item of the document's budget; false (and the reader failed) when the reader has
// failed already, the depth is too great or the budget is spent.
bool take(vnshR& r, int depth, int64_t& budget) {
  // Depth 32 still passes and 33 fails. With a budget of 1 one more item is accepted, with 0 none.
  if (r.failed() || depth > MaterialMaxDepth || budget <= 0) {
    r.fail();
    return false;
  }
  --budget;
  return true;
}

vt::Value readMaterialValue(vnshR& r, int depth, int64_t& budget);

// A field costs two items of the budget, one for itself here and one for its value, which sits one
// level deeper. Failure is carried by the reader, so callers look at r.failed() and not at the
// list returned.
vt::FieldList readMaterialFields(vnshR& r, int depth, int64_t& budget) {
  vt::FieldList out;
  const uint32_t n = r.count(uint32_t(MaterialItemBudget));
  // Tested before the reserve, so that a count which cannot be met allocates nothing: with 10
  // items left, a count of 11 fails at once.
  if (n > budget) {
    r.fail();
    return out;
  }
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (!take(r, depth, budget)) break;
    vt::Field f;
    f.Name = r.str();
    f.Pos.Line = r.u32();
    f.Pos.Col = r.u32();
    if (f.Name.empty()) r.fail();
    f.Value = readMaterialValue(r, depth + 1, budget);
    if (r.failed()) break;
    out.push_back(std::move(f));
  }
  return out;
}

// Reads one value and the values nested in it. On failure it returns some placeholder value with
// the reader marked as failed, so the result means nothing until r.failed() has been checked.
vt::Value readMaterialValue(vnshR& r, int depth, int64_t& budget) {
  if (!take(r, depth, budget)) return {};
  const uint8_t kind = r.u8();
  switch (kind) {
    case vt::KindInt: return vt::Int(int64_t(r.u64()));
    case vt::KindFloat: {
      const double d = r.f64();
      const uint8_t single = r.u8();
      // Infinities, NaN and flags other than 0 and 1 are refused, so each accepted float has one
      // of the two types the writer can produce.
      if (!std::isfinite(d) || single > 1) {
        r.fail();
        return {};
      }
      return single ? vt::Float32(float(d)) : vt::Float64(d);
    }
    case vt::KindBool: {
      const uint8_t v = r.u8();
      if (v > 1) r.fail();
      return vt::Bool(v == 1);
    }
    case vt::KindString: return vt::String(r.str());
    case vt::KindColor: return vt::Color(r.u32());
    case vt::KindIdent: return vt::Ident(r.str());
    case vt::KindAssetRef: return vt::MakeText(vt::KindAssetRef, r.str());
    case vt::KindNodeRef: return vt::MakeText(vt::KindNodeRef, r.str());
    case vt::KindList: {
      const uint32_t n = r.count(uint32_t(MaterialItemBudget));
      if (n > budget) {
        r.fail();
        return {};
      }
      vt::ValueList items;
      items.reserve(n);
      // The loop tests the reader each time, so a failure in one item ends the list instead of
      // running through the remaining count.
      for (uint32_t i = 0; i < n && !r.failed(); ++i) items.push_back(readMaterialValue(r, depth + 1, budget));
      return vt::List(std::move(items));
    }
    // A struct uses two levels per nesting, one for its fields and one for their values, while a
    // list uses one. Deeply nested structs therefore reach the depth limit sooner.
    case vt::KindStruct: return vt::Struct(readMaterialFields(r, depth + 1, budget));
    default: r.fail(); return {};
  }
}

// Mirrors writeMaterialNode. Attributes, fields and child nodes all draw on the same budget by
// reference, so many small children are limited just like one large list.
vt::Node readMaterialNode(vnshR& r, int depth, int64_t& budget) {
  vt::Node n;
  if (!take(r, depth, budget)) return n;
  n.Head = r.str();
  n.Label = r.str();
  n.Attrs = readMaterialFields(r, depth + 1, budget);
  n.Fields = readMaterialFields(r, depth + 1, budget);
  const uint32_t children = r.count(uint32_t(MaterialItemBudget));
  if (children > budget) {
    r.fail();
    return n;
  }
  n.Blocks.reserve(children);
  for (uint32_t i = 0; i < children && !r.failed(); ++i) n.Blocks.push_back(readMaterialNode(r, depth + 1, budget));
  return n;
}

}  // namespace material_artifact_detail

std::vector<uint8_t> EncodeMaterial(const MaterialDoc& d) {
  std::vector<uint8_t> b;
  detail::putText(b, "VNMT");
  detail::putU16(b, 1);
  detail::putU16(b, 1);
  material_artifact_detail::writeMaterialNode(b, d.documentNode());
  // Computed before it is appended, so it covers the magic, both version words and the node, but
  // not itself.
  const auto digest = render::shader::Sha256(b);
  detail::putBytes(b, digest);
  return b;
}

// Checks run from cheap to costly: size and magic, then the digest, then the versions, and only
// then the node is rebuilt. All failures found here share one error code and carry `path`.
errs::Result<MaterialDoc> DecodeMaterial(std::span<const uint8_t> b, std::string_view path) {
  auto fail = [&](std::string_view reason) {
    return std::unexpected(
        errs::New("asset.bad_artifact", "material: " + std::string(reason), F("path", std::string(path))));
  };
  // The minimum of 40 is 4 bytes of magic, 4 of versions and 32 of digest. It must be tested
  // before the subtraction below, which would wrap around for shorter input.
  if (b.size() < 40 || b.size() > MaterialArtifactMax || !detail::magicIs(b, "VNMT"))
    return fail("invalid binary artifact header");
  const auto body = b.first(b.size() - 32);
  const auto digest = render::shader::Sha256(body);
  if (!std::equal(digest.begin(), digest.end(), b.end() - 32)) return fail("artifact checksum mismatch");
  // Starts behind the magic and ends before the digest, so no count or string can reach into the
  // checksum.
  vnshR r(body.subspan(4));
  if (r.u16() != 1 || r.u16() != 1) return fail("unsupported artifact version; reimport the source");
  int64_t budget = MaterialItemBudget;
  vt::Node root = material_artifact_detail::readMaterialNode(r, 0, budget);
  // Bytes left over after the root node are an error too; a valid artifact is consumed exactly.
  if (r.failed() || r.left() != 0) return fail("truncated, oversized or invalid binary document");
  return materialFromNode(std::move(root), path);
}

}  // namespace vorn::asset

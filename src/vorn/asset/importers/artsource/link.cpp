/*
 * Holds the link between a texture and the art document it is edited in, and the rules for
 * identities and pixels that the link relies on. The link lives in the texture's import settings:
 * SetTextureLink writes it and TextureLinkOf parses and validates it, and the writer runs the
 * reader before it commits. Two hashes go with it, one of the PNG bytes and one of the slicing
 * plus frame mapping. Subasset identities are derived from the parent and a name unless the
 * metadata already stores one. The PNG decoders apply size limits and alpha rounding to the pixels
 * that are copied.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::asset::importers::artsource {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;

namespace {

errs::Error linkErr(std::string_view m) { return errs::Plain("artsource: " + std::string(m)); }

// Writes two lowercase digits per byte, so a 32-byte digest gives the 64 characters that linkHex32
// expects.
std::string linkHex(std::span<const uint8_t> b) {
  std::string out;
  for (uint8_t x : b) out += fmt::format("{:02x}", x);
  return out;
}

// Whether the text is exactly 64 hexadecimal digits.
bool linkHex32(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(uint8_t(c)) != 0; });
}

// A frame identity is 16 hexadecimal digits that are not all zero. The cast matters because
// isxdigit is undefined for negative char values.
bool linkFrameID(std::string_view s) {
  if (s.size() != 16) return false;
  bool nonzero = false;
  for (char c : s) {
    if (!std::isxdigit(uint8_t(c))) return false;
    nonzero = nonzero || c != '0';
  }
  return nonzero;
}

}  // namespace

// Derives the same identity from the same parent and name on every import. Changing the prefix,
// the separator or the byte order would give new identities and break references to the old ones.
AssetID StableID(const AssetID& parent, std::string_view name) {
  core::digest::Sha256 h;
  // The explicit length 18 includes the trailing zero byte, which a plain literal conversion would
  // drop.
  h.Write(std::string_view("vorn.artsource.v1\0", 18));
  h.Write(parent.String());
  h.Write(std::string_view("\0", 1));
  h.Write(name);
  const core::digest::Sum256 d = h.Sum();
  uint64_t hi = 0, lo = 0;
  // The first 16 digest bytes are read with the highest byte first, so bytes 01 02 and so on give
  // a value that starts 0x0102.
  for (int i = 0; i < 8; ++i) hi = hi << 8 | d[size_t(i)];
  for (int i = 8; i < 16; ++i) lo = lo << 8 | d[size_t(i)];
  return AssetID{hi, lo};
}

// A stored identity wins over the derived one, so references survive for names the metadata
// already lists.
AssetID sourceID(const SourceMeta& meta, const AssetID& parent, std::string_view name) {
  for (const SourceFrame& f : meta.Subs)
    if (f.Name == name && !f.ID.IsZero()) return f.ID;
  return StableID(parent, name);
}

// Both lists are sorted by identity, so reordering them leaves the hash unchanged, while a moved
// rectangle or a remapped frame changes it. Frame names and pivots are not part of the text, so
// editing those keeps a link valid.
std::string textureLayoutSHA256(const SourceMeta& meta, const std::vector<TextureLinkFrame>& frames) {
  std::string text = "vorn-linked-texture-layout-v1\n" + meta.ID.String() + "\n" + std::to_string(meta.Subs.size()) + "\n";
  std::vector<const SourceFrame*> subs;
  for (const SourceFrame& f : meta.Subs) subs.push_back(&f);
  std::stable_sort(subs.begin(), subs.end(), [](auto* a, auto* b) { return a->ID.String() < b->ID.String(); });
  for (const SourceFrame* f : subs)
    text += fmt::format("{} {} {} {} {}\n", f->ID.String(), f->Rect[0], f->Rect[1], f->Rect[2], f->Rect[3]);
  text += std::to_string(frames.size()) + "\n";
  std::vector<const TextureLinkFrame*> fs;
  for (const TextureLinkFrame& f : frames) fs.push_back(&f);
  std::stable_sort(fs.begin(), fs.end(), [](auto* a, auto* b) { return a->Asset.String() < b->Asset.String(); });
  for (const TextureLinkFrame* f : fs) text += f->Asset.String() + " " + f->Frame + "\n";
  return linkHex(core::digest::Of(text));
}

// There are three outcomes: an error for a malformed link, an empty optional for a texture without
// one, and the parsed link. Callers must test both layers.
errs::Result<std::optional<TextureLink>> TextureLinkOf(const SourceMeta* meta) {
  if (!meta) return std::unexpected(linkErr("texture metadata is required"));
  const ImportSettings& s = meta->Settings;
  const vt::Value* src = s.Get("art_source");
  if (!src) {
    // Leftover link keys without a source are an error, so a half-removed link is not taken for an
    // unlinked texture.
    if (s.Has("art_frames")) return std::unexpected(linkErr("art_frames has no art_source"));
    if (s.Has("art_source_layout_sha256")) return std::unexpected(linkErr("art_source_layout_sha256 has no art_source"));
    return std::optional<TextureLink>();
  }
  if (src->Kind() != vt::KindAssetRef) return std::unexpected(linkErr("art_source must be an AssetRef"));
  auto id = core::ids::ParseAssetID(src->Str());
  if (!id || id->IsZero() || *id == meta->ID) return std::unexpected(linkErr("invalid art_source identity"));
  std::string hash;
  if (const vt::Value* h = s.Get("art_source_sha256"))
    hash = h->Kind() == vt::KindString ? std::string(h->Str()) : std::string(h->Ident());
  // A missing hash leaves the string empty, which fails the length test here too.
  if (!linkHex32(hash)) return std::unexpected(linkErr("invalid original PNG hash"));
  const vt::Value* frames = s.Get("art_frames");
  if (!frames || frames->Kind() != vt::KindList || frames->List().empty() || frames->List().size() > 1024)
    return std::unexpected(linkErr("a bounded art_frames mapping is required"));
  TextureLink link{.Source = *id, .SHA256 = vorn::core::strs::LowerASCII(hash), .LayoutSHA256 = {}, .Frames = {}};
  // The slicing hash may be absent, and then the layout is not compared. If present it must
  // already be lowercase, because it is later compared as text with lowercase output.
  if (const vt::Value* l = s.Get("art_source_layout_sha256")) {
    if (l->Kind() != vt::KindString || !linkHex32(l->Str()) || vorn::core::strs::LowerASCII(l->Str()) != l->Str())
      return std::unexpected(linkErr("invalid original PNG slicing hash"));
    link.LayoutSHA256 = std::string(l->Str());
  }
  // Together the two sets keep the mapping one to one: neither an asset nor an art frame may
  // appear twice.
  std::set<AssetID> assets;
  std::set<std::string> artFrames;
  for (const vt::Value& e : frames->List()) {
    // With exactly two fields, unknown names refused and repeats caught by the flags, an accepted
    // entry has one asset and one frame.
    if (e.Kind() != vt::KindStruct || e.Obj().size() != 2) return std::unexpected(linkErr("invalid art_frames entry"));
    TextureLinkFrame f;
    bool hasAsset = false, hasFrame = false;
    for (const vt::Field& fld : e.Obj()) {
      if (fld.Name == "asset") {
        if (fld.Value.Kind() != vt::KindAssetRef || hasAsset) return std::unexpected(linkErr("invalid art_frames AssetRef"));
        auto a = core::ids::ParseAssetID(fld.Value.Str());
        if (!a || a->IsZero()) return std::unexpected(linkErr("invalid art_frames AssetRef"));
        f.Asset = *a;
        hasAsset = true;
      } else if (fld.Name == "frame") {
        if (fld.Value.Kind() != vt::KindString || hasFrame || !linkFrameID(fld.Value.Str()))
          return std::unexpected(linkErr("invalid art frame identity"));
        f.Frame = std::string(fld.Value.Str());
        hasFrame = true;
      } else {
        return std::unexpected(linkErr(fmt::format("unknown art_frames field \"{}\"", fld.Name)));
      }
    }
    if (!hasAsset || !hasFrame || !assets.insert(f.Asset).second || !artFrames.insert(f.Frame).second)
      return std::unexpected(linkErr("incomplete or duplicate art_frames mapping"));
    link.Frames.push_back(std::move(f));
  }
  // The hash is recomputed from the current metadata, so slices changed after linking are caught
  // before their pixels go to the wrong frame.
  if (!link.LayoutSHA256.empty() && textureLayoutSHA256(*meta, link.Frames) != link.LayoutSHA256)
    return std::unexpected(linkErr(
        "PNG slicing changed or frame mapping changed after linking; resolve the mapping before importing"));
  return std::optional<TextureLink>(std::move(link));
}

// Works on a clone of the settings, so a failure leaves the metadata as it was. An empty or
// duplicate mapping is refused by the check on the probe.
errs::Status SetTextureLink(SourceMeta* meta, const AssetID& source, std::span<const uint8_t> png,
                            const std::vector<TextureLinkFrame>& frames) {
  if (!meta) return std::unexpected(linkErr("texture metadata is required"));
  ImportSettings next = meta->Settings.Clone();
  next.Set("art_source", vt::AssetRef(source));
  next.Set("art_source_sha256", vt::String(linkHex(core::digest::Of(png))));
  next.Set("art_source_layout_sha256", vt::String(textureLayoutSHA256(*meta, frames)));
  vt::ValueList list;
  for (const TextureLinkFrame& f : frames) {
    vt::FieldList fields;
    fields.push_back(vt::Field{.Name = "asset", .Value = vt::AssetRef(f.Asset), .Pos = {}});
    fields.push_back(vt::Field{.Name = "frame", .Value = vt::String(f.Frame), .Pos = {}});
    list.push_back(vt::Struct(std::move(fields)));
  }
  next.Set("art_frames", vt::List(std::move(list)));
  SourceMeta probe = *meta;
  probe.Settings = next;
  if (auto ok = TextureLinkOf(&probe); !ok) return std::unexpected(ok.error());
  meta->Settings = std::move(next);
  return {};
}

namespace {

// A pixel copied as a source copy into a straight-alpha image: through 16-bit
// premultiplied colour and back, so partly transparent colours round the way that copy
// rounds them and fully transparent pixels lose their colour.
void linkThroughPremultiplied(uint8_t* p) {
  // Opaque pixels come through the conversion unchanged and can be skipped. Zero alpha must leave
  // early, since the way back divides by it.
  const uint32_t a = p[3];
  if (a == 255) return;
  if (a == 0) {
    p[0] = p[1] = p[2] = 0;
    return;
  }
  const uint32_t a16 = a * 0x101;
  for (int i = 0; i < 3; ++i) {
    // The largest product is 65535 * 65535, which still fits in 32 bits. At alpha 1 a value of 100
    // becomes 25700 * 257 / 65535 = 100, and the way back gives 25500 >> 8 = 99.
    const uint32_t pre = uint32_t(p[i]) * 0x101 * a16 / 0xffff;
    p[i] = uint8_t((pre * 0xffff / a16) >> 8);
  }
}

}  // namespace

// The byte size and the dimensions in the header are checked before decoding, so an oversized
// image is refused before its pixels are unpacked. Setting exact spares only indexed images from
// the alpha rounding; other color types still go through it.
errs::Result<art::Image> decodeTexturePNG(std::span<const uint8_t> data, bool exact) {
  if (data.size() > size_t(art::limitsOrDefault({}).MaxFileBytes)) return std::unexpected(art::ErrLimit());
  auto h = art::ReadPNGHeader(data);
  if (!h) return std::unexpected(h.error());
  const art::Limits l = art::limitsOrDefault({});
  // Each side is limited before the two are multiplied, which keeps the product small.
  if (h->Width <= 0 || h->Height <= 0 || h->Width > l.MaxDimension || h->Height > l.MaxDimension ||
      h->Width * h->Height > l.MaxCanvasPixels)
    return std::unexpected(art::ErrLimit());
  auto img = art::DecodePNG(data);
  if (!img) return std::unexpected(img.error());
  constexpr uint8_t kIndexed = 3;
  if (!(exact && h->ColorType == kIndexed))
    for (size_t i = 0; i < img->Pix.size(); i += 4) linkThroughPremultiplied(img->Pix.data() + i);
  return img;
}

// Adds a precision check on the header, so an image the editor cannot hold at its precision is
// refused instead of being reduced.
errs::Result<art::Image> decodeEditableTexturePNG(std::span<const uint8_t> data) {
  if (data.size() > size_t(art::limitsOrDefault({}).MaxFileBytes)) return std::unexpected(art::ErrLimit());
  auto h = art::ReadPNGHeader(data);
  if (!h) return std::unexpected(h.error());
  if (auto ok = art::CheckPNGPrecision(*h); !ok)
    return std::unexpected(errs::Plain("artsource: " + ok.error().Text(), ok.error()));
  return decodeTexturePNG(data, true);
}

// Halves round away from zero, so 0.5 of a width of 15 gives 8. Nothing is clamped: a pivot
// outside 0 to 1 lands outside the frame.
std::pair<int64_t, int64_t> normalizedPivotToPixels(int64_t w, int64_t h, float x, float y) {
  return {int64_t(std::round(double(w) * double(x))), int64_t(std::round(double(h) * double(y)))};
}

}  // namespace vorn::asset::importers::artsource

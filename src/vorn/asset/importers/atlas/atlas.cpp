/*
 * Packs the pixels of a group's members into one page texture and emits, for each packed member, a
 * region saying where it lies. Finalize reads the group settings, checks and optionally trims the
 * members, passes their boxes to PackBoxes, then draws into the page bytes and encodes the
 * regions. PackBoxes sorts once and retries packAt at doubling widths. Packing reorders the boxes,
 * so placements are matched back to members by asset ID. The checks all come before the page is
 * allocated, so a refused group yields an error and no partial output.
 */
#include "vorn/asset/importers/atlas/atlas.hpp"

#include <algorithm>
#include <cstring>

#include "vorn/asset/artifacts.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::asset::importers::atlas {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
namespace pl = vorn::asset::pipeline;
using core::ids::AssetID;
using errs::F;

std::shared_ptr<Importer> New(std::shared_ptr<pl::Importer> inner) { return std::make_shared<Importer>(std::move(inner)); }

namespace atlas_detail {

// Caps the page's width and height alike. It has to be kMinPage times a power of two (64 doubled
// five times), because the loops that double a size stop on it exactly and would step past any
// other value.
constexpr int64_t kMaxPage = 2048;
constexpr int64_t kMinPage = 64;

errs::Error failed(std::string msg) { return errs::New("asset.import_failed", std::move(msg)); }

// The effective padding: a missing or non-numeric setting counts as 2 and a negative one as 0.
// Finalize compares these results and not the raw settings, so a member without the key matches
// one that says 2.
int64_t paddingOf(const ImportSettings& s) {
  const vt::Value* v = s.Get("padding");
  const bool number = v && (v->Kind() == vt::KindInt || v->Kind() == vt::KindFloat);
  return std::max<int64_t>(number ? s.Int("padding", 2) : 2, 0);
}

// Extrusion is on unless the setting is a boolean false; a value of another kind counts as on.
bool extrudeOf(const ImportSettings& s) {
  const vt::Value* v = s.Get("extrude");
  return v && v->Kind() == vt::KindBool ? v->Bool() : true;
}

bool isTrue(const ImportSettings& s, std::string_view key) {
  const vt::Value* v = s.Get(key);
  return v && v->Kind() == vt::KindBool && v->Bool();
}

// One group member while it is packed. Its pixels are in exactly one place: data points at the
// image held by the member's import result, or is null once trimMember has stored a cut copy in
// trimmed. After trimming, read them through pixels().
struct member {
  const pl::GroupMember* src = nullptr;
  const render::texture::Data* data = nullptr;
  render::texture::Data trimmed;  // when trimming cut the image
  int64_t sourceW = 0, sourceH = 0, trimX = 0, trimY = 0;
  const render::texture::Data& pixels() const { return data ? *data : trimmed; }
};

// The box of pixels whose alpha is not 0; the member keeps its pixels when nothing is cut.
void trimMember(member& m) {
  const render::texture::Data& d = *m.data;
  // The box starts inside out, so the first visible pixel sets all four bounds, and x1 stays -1
  // when there is none.
  int64_t x0 = d.Width, y0 = d.Height, x1 = -1, y1 = -1;
  for (int64_t y = 0; y < d.Height; ++y)
    for (int64_t x = 0; x < d.Width; ++x)
      if (d.Pixels[size_t((y * d.Width + x) * 4 + 3)] != 0) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  // Set before the early return below, so a member that asked for trimming records its source size
  // even when nothing is cut. Without trimming the size stays 0.
  m.sourceW = d.Width;
  m.sourceH = d.Height;
  // An empty box would give a region of no size, which extrudeEdges could not clamp to.
  if (x1 < 0) x0 = y0 = x1 = y1 = 0;  // fully transparent: one pixel at the origin
  if (x0 == 0 && y0 == 0 && x1 == d.Width - 1 && y1 == d.Height - 1) return;
  render::texture::Data t;
  t.Width = x1 - x0 + 1;
  t.Height = y1 - y0 + 1;
  t.Format = d.Format;
  t.Premultiplied = d.Premultiplied;
  t.NonColor = d.NonColor;
  t.Pixels.resize(size_t(t.Width * t.Height * 4));
  for (int64_t y = 0; y < t.Height; ++y)
    std::memcpy(&t.Pixels[size_t(y * t.Width * 4)], &d.Pixels[size_t(((y0 + y) * d.Width + x0) * 4)], size_t(t.Width * 4));
  // d refers to the image behind data, so the rows must be copied before data is cleared.
  m.trimmed = std::move(t);
  m.data = nullptr;
  m.trimX = x0;
  m.trimY = y0;
}

// A horizontal strip of the page. The height is fixed by the box that opened it, and cursor is the
// next free column; both count padding.
struct shelf {
  int64_t y = 0, height = 0, cursor = 0;
};

// One shelf-packing attempt at width w; false when something does not fit.
bool packAt(std::vector<Placement>& places, int64_t w, int64_t padding, int64_t& pageH) {
  std::vector<shelf> shelves;
  int64_t used = 0;
  // First fit: a box goes on the earliest shelf with enough height and width left, else opens a
  // new one below. With padding 2, a 10 by 10 box takes a 14 by 14 slot, so the first lands at (2,
  // 2) and a second at (16, 2). Boxes should come tallest first, so that later ones fit under the
  // height of open shelves.
  for (auto& p : places) {
    const int64_t sw = p.W + 2 * padding, sh = p.H + 2 * padding;
    if (sw > w) return false;
    bool placed = false;
    for (auto& s : shelves)
      if (s.height >= sh && s.cursor + sw <= w) {
        p.X = padding + s.cursor;
        p.Y = padding + s.y;
        s.cursor += sw;
        placed = true;
        break;
      }
    if (placed) continue;
    if (used + sh > kMaxPage) return false;
    shelves.push_back(shelf{.y = used, .height = sh, .cursor = sw});
    p.X = padding;
    p.Y = padding + used;
    used += sh;
  }
  // Rounds the used rows up to a power of two: 14 rows give 64 and 65 give 128. As used is at most
  // kMaxPage, the result is too.
  pageH = kMinPage;
  while (pageH < used) pageH *= 2;
  return true;
}

// Copies a member's rows onto the page, converting colour bytes between linear and sRGB
// encodings when the two differ.
void blit(std::span<uint8_t> page, int64_t pageW, gpu::TextureFormat pageFormat, const render::texture::Data& d,
          int64_t x, int64_t y) {
  const size_t row = size_t(d.Width * 4);
  for (int64_t i = 0; i < d.Height; ++i) {
    const uint8_t* from = &d.Pixels[size_t(i) * row];
    uint8_t* to = &page[size_t(((y + i) * pageW + x) * 4)];
    // Equal formats are copied byte for byte, which spares the pixels a round trip through float.
    if (d.Format == pageFormat) {
      std::memcpy(to, from, row);
      continue;
    }
    for (size_t k = 0; k < row; k += 4) {
      for (size_t c = 0; c < 3; ++c) {
        float v = float(from[k + c]) / 255.0f;
        // The formats differ here, and Finalize admits just RGBA8 and SRGBA8, so one of these two
        // conversions applies. Alpha is not colour-encoded and is copied as it is.
        if (d.Format == gpu::FormatSRGBA8) v = core::mathx::SRGBToLinear(v);
        if (pageFormat == gpu::FormatSRGBA8) v = core::mathx::LinearToSRGB(v);
        v = std::clamp(v, 0.0f, 1.0f);
        to[k + c] = uint8_t(v * 255.0f + 0.5f);
      }
      to[k + 3] = from[k + 3];
    }
  }
}

// Fills the padding ring around a region with copies of its nearest edge pixels.
void extrudeEdges(std::span<uint8_t> page, int64_t pageW, int64_t pageH, const Placement& r, int64_t p) {
  // Reads the edge pixels back from the page, so the region must be drawn first. The ring stays
  // inside the region's own padded slot and touches no neighbour. For a 10 by 10 region at (2, 2)
  // with padding 2, pixel (0, 7) copies (2, 7) and (13, 13) copies (11, 11).
  for (int64_t i = std::max<int64_t>(r.Y - p, 0); i < std::min(r.Y + r.H + p, pageH); ++i)
    for (int64_t j = std::max<int64_t>(r.X - p, 0); j < std::min(r.X + r.W + p, pageW); ++j) {
      if (i >= r.Y && i < r.Y + r.H && j >= r.X && j < r.X + r.W) continue;
      const int64_t si = std::clamp(i, r.Y, r.Y + r.H - 1), sj = std::clamp(j, r.X, r.X + r.W - 1);
      std::memcpy(&page[size_t((i * pageW + j) * 4)], &page[size_t((si * pageW + sj) * 4)], 4);
    }
}

}  // namespace atlas_detail

namespace ad = atlas_detail;

// No boxes is not an error: the result has no places and a size of 0 by 0. Ties in size are broken
// by ID, so the layout does not depend on the order in which members arrive.
errs::Result<Packed> PackBoxes(std::vector<Placement> boxes, int64_t padding) {
  Packed out;
  if (boxes.empty()) return out;
  std::stable_sort(boxes.begin(), boxes.end(), [](const Placement& a, const Placement& b) {
    if (a.H != b.H) return a.H > b.H;
    if (a.W != b.W) return a.W > b.W;
    return a.ID.String() < b.ID.String();
  });
  // Skips widths the widest box cannot fit: a width of 100 with padding 2 needs 104, so the search
  // starts at 128. It stops at kMaxPage even for a wider box, which packAt then refuses.
  int64_t w = ad::kMinPage;
  for (const auto& b : boxes)
    while (w < b.W + 2 * padding && w < ad::kMaxPage) w *= 2;
  for (;; w *= 2) {
    // A fresh copy for every width, since a failed attempt has already written some positions.
    std::vector<Placement> places = boxes;
    int64_t h = 0;
    if (ad::packAt(places, w, padding, h)) {
      out.Places = std::move(places);
      out.W = w;
      out.H = h;
      return out;
    }
    if (w >= ad::kMaxPage) break;
  }
  return std::unexpected(ad::failed("atlas group does not fit into a single page")
                             .With(F("members", int64_t(boxes.size())), F("max", ad::kMaxPage)));
}

errs::Result<pl::GroupOutput> Importer::Finalize(const pl::GroupContext& ctx, const std::vector<pl::GroupMember>& members) {
  // Group settings come from the first member that has any.
  int64_t padding = 2;
  bool extrude = true;
  for (const auto& m : members)
    if (m.Settings.Len() > 0) {
      // Taken before members without pixels are skipped, so such a member can still set the
      // group's values. A first member with settings but no padding key gives 2.
      padding = ad::paddingOf(m.Settings);
      extrude = ad::extrudeOf(m.Settings);
      break;
    }

  std::vector<ad::member> list;
  bool first = true;
  uint8_t semantic = 0, filter = 0;
  for (const auto& m : members) {
    // Members without pixels take no part in the checks and get no entry in the results.
    if (!m.Result || !m.Result->Raw) continue;
    const pl::Result& r = *m.Result;
    if (first) {
      semantic = r.RawSemantic;
      filter = r.RawFilter;
      first = false;
    }
    if (r.RawSemantic != semantic) return std::unexpected(ad::failed("atlas group mixes incompatible texture semantics"));
    if (r.RawFilter != filter || ad::paddingOf(m.Settings) != padding || ad::extrudeOf(m.Settings) != extrude)
      return std::unexpected(ad::failed("atlas group requires matching filter, padding and extrusion settings"));
    if (ad::isTrue(m.Settings, "mips"))
      return std::unexpected(ad::failed("atlas mipmaps require per-region mip isolation; use mips=false"));
    ad::member mem;
    mem.src = &m;
    mem.data = r.Raw.get();
    list.push_back(std::move(mem));
  }

  // Per-member checks and trimming.
  for (auto& m : list) {
    const render::texture::Data& d = *m.data;
    const uint8_t sem = m.src->Result->RawSemantic;
    const bool rgba8 = d.Format == gpu::FormatRGBA8 || d.Format == gpu::FormatSRGBA8;
    // Colour members must not be marked NonColor and the others must be. Colour and emission RGB
    // may be in either format, while the remaining semantics have to be linear, as an sRGB decode
    // would distort their values.
    if (!rgba8 || d.NonColor != (sem != SemanticColor) ||
        (sem != SemanticColor && sem != SemanticEmissionRGB && d.Format != gpu::FormatRGBA8))
      return std::unexpected(ad::failed("atlas requires RGBA8 pixels with consistent color/data semantics"));
    for (const char* key : {"rotate", "rotation", "allow_rotation"}) {
      const vt::Value* v = m.src->Settings.Get(key);
      if (!v) continue;
      // A rotation key may be present if it says off, as false or integer 0. Other values are
      // refused rather than ignored.
      const bool off = (v->Kind() == vt::KindBool && !v->Bool()) || (v->Kind() == vt::KindInt && v->Int() == 0);
      if (!off) return std::unexpected(ad::failed("atlas rotation is not supported").With(F("setting", key)));
    }
    if (ad::isTrue(m.src->Settings, "trim")) {
      if (d.Width > 65535 || d.Height > 65535)
        return std::unexpected(ad::failed("trim source dimensions exceed sprite ABI"));
      ad::trimMember(m);
    }
  }

  std::vector<Placement> boxes;
  boxes.reserve(list.size());
  for (const auto& m : list) boxes.push_back(Placement{.ID = m.src->ID, .W = m.pixels().Width, .H = m.pixels().Height});
  auto packed = PackBoxes(std::move(boxes), padding);
  if (!packed) return std::unexpected(packed.error());
  pl::GroupOutput out;
  if (packed->Places.empty()) return out;

  std::map<AssetID, const ad::member*> byID;
  for (const auto& m : list) byID[m.src->ID] = &m;
  // A colour page is sRGB and blit converts its linear members. Other groups keep their members'
  // format, which must be the same throughout, so their bytes are copied unchanged.
  gpu::TextureFormat format = gpu::FormatSRGBA8;
  if (semantic != SemanticColor) {
    format = byID[packed->Places.front().ID]->pixels().Format;
    for (const auto& p : packed->Places)
      if (byID[p.ID]->pixels().Format != format)
        return std::unexpected(ad::failed("atlas group mixes linear and sRGB pixel formats"));
  }

  // The page is drawn straight into the artifact's bytes, behind the head.
  const int64_t pw = packed->W, ph = packed->H;
  TextureArtifact tex{.Width = pw, .Height = ph, .Format = format, .Filter = gpu::FilterMode(filter), .Mips = false,
                      .Semantic = TextureSemantic(semantic), .Pixels = {}};
  std::vector<uint8_t> artifact = EncodeTexture(tex);
  const size_t head = artifact.size();
  artifact.resize(head + size_t(pw * ph * 4), 0);
  // Taken after the resize, which may move the buffer and would leave an earlier span dangling.
  std::span<uint8_t> page(artifact.data() + head, artifact.size() - head);
  // Alpha keeps the 0 from the resize, so free space still reads as transparent.
  if (semantic == SemanticNormal)
    for (size_t i = 0; i < page.size(); i += 4) {
      page[i] = 128;
      page[i + 1] = 128;
      page[i + 2] = 255;
    }
  for (const auto& p : packed->Places) {
    ad::blit(page, pw, format, byID[p.ID]->pixels(), p.X, p.Y);
    if (extrude) ad::extrudeEdges(page, pw, ph, p, padding);
  }
  for (const auto& p : packed->Places) {
    const ad::member& m = *byID[p.ID];
    const pl::Result& r = *m.src->Result;
    RegionArtifact reg{.Pivot = r.RawPivot, .HasPivot = r.RawHasPivot, .SourceW = m.sourceW, .SourceH = m.sourceH,
                       .TrimX = m.trimX, .TrimY = m.trimY, .Page = ctx.PageID, .Normal = r.RawNormal,
                       .Emission = r.RawEmission, .X = p.X, .Y = p.Y, .W = p.W, .H = p.H, .PageW = pw, .PageH = ph,
                       .Filter = gpu::FilterMode(r.RawFilter)};
    auto res = std::make_shared<pl::Result>();
    res->Kind = "spriteregion";
    res->Deps = r.Deps;
    res->Artifacts.push_back(pl::Produced{.Kind = "spriteregion", .Name = "", .Data = EncodeRegion(reg)});
    out.Results[p.ID] = std::move(res);
  }
  if (ctx.Log)
    ctx.Log->Debug("atlas packed", F("group", ctx.Group), F("members", int64_t(packed->Places.size())), F("w", pw),
                   F("h", ph));
  out.Page.push_back(pl::Produced{.Kind = "atlaspage", .Name = "", .Data = std::move(artifact)});
  return out;
}

}  // namespace vorn::asset::importers::atlas

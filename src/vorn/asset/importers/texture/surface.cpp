/*
 * Rewrites decoded pixels to suit a texture's semantic, and works out which normal and emission
 * textures an image and its frames bind to. PrepareSurfaceData edits the pixels in place and
 * passes height maps to GenerateNormals when asked. SurfaceBindings validates the companions
 * through sourceInfo, then resolves the image and each frame and gathers their ids as
 * dependencies. Companion metadata is read by readSurfaceMeta, which metadata resolution and the
 * cache salt use as well.
 */
#include <cmath>
#include <set>

#include "vorn/asset/importers/texture/internal.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::asset::importers::texture {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
using core::ids::AssetID;

namespace surface_detail {

bool isName(const vt::Value* v) { return v && (v->Kind() == vt::KindString || v->Kind() == vt::KindIdent); }
// Reads every kind but a string as an identifier, so callers check isName first.
std::string nameText(const vt::Value* v) {
  if (!v) return "";
  return std::string(v->Kind() == vt::KindString ? v->Str() : v->Ident());
}
bool channelOK(std::string_view c) { return c == "r" || c == "g" || c == "b" || c == "a" || c == "luminance"; }

// The weights add up to 1, so a grey pixel keeps its value: (100, 100, 100) gives 100. They are
// applied to the stored bytes as they are, with no conversion to linear light.
double luminance(const uint8_t* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }
// Clamps before the cast, because converting an out-of-range double to uint8_t is undefined.
uint8_t roundByte(double v) { return uint8_t(std::min(255.0, std::max(0.0, std::round(v)))); }

// Any name other than r, g, b or luminance selects alpha, so the name must have passed channelOK.
double channelValue(const uint8_t* p, std::string_view c) {
  if (c == "luminance") return luminance(p);
  return p[c == "r" ? 0 : c == "g" ? 1 : c == "b" ? 2 : 3];
}

}  // namespace surface_detail

namespace sfd = surface_detail;

errs::Status PrepareSurfaceData(render::texture::Data& d, TextureSemantic sem, const ImportSettings& s,
                                const std::vector<SourceFrame>& frames) {
  // Value kinds are checked up front for every semantic, so a malformed setting is an error even
  // on a texture that would not use it.
  for (const char* key : {"normal_y", "height_channel"})
    if (const vt::Value* v = s.Get(key); v && !sfd::isName(v))
      return std::unexpected(errs::Plain(std::string(key) + " must be a name"));
  const vt::Value* gen = s.Get("generate_normal");
  if (gen && gen->Kind() != vt::KindBool) return std::unexpected(errs::Plain("generate_normal must be a bool"));
  const vt::Value* strength = s.Get("height_strength");
  if (strength && strength->Kind() != vt::KindInt && strength->Kind() != vt::KindFloat)
    return std::unexpected(errs::Plain("height_strength must be a number"));
  const size_t n = size_t(d.Width * d.Height);
  uint8_t* px = d.Pixels.data();
  if (sem == SemanticEmissionMask || sem == SemanticCookieMask) {
    const vt::Value* mv = s.Get("mask_channel");
    // A mask_channel that is absent or not a name means r.
    std::string c = sfd::isName(mv) ? sfd::nameText(mv) : "r";
    if (!sfd::channelOK(c)) return std::unexpected(errs::Plain("mask_channel must be r, g, b, a or luminance"));
    // The value is taken before the pixel is overwritten. With luminance, (255, 0, 0) gives 54.2
    // and becomes (54, 54, 54, 255).
    for (size_t i = 0; i < n; ++i) {
      uint8_t* p = px + 4 * i;
      uint8_t v = sfd::roundByte(sfd::channelValue(p, c));
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  // Import premultiplies after this step; with alpha at 255 that multiplication leaves the
  // emission colours unchanged.
  if (sem == SemanticEmissionRGB)
    for (size_t i = 0; i < n; ++i) px[4 * i + 3] = 255;
  const vt::Value* ny = s.Get("normal_y");
  const std::string normalY = ny ? sfd::nameText(ny) : "up";
  if (normalY != "up" && normalY != "down")
    return std::unexpected(errs::Plain("normal_y must be up or down, got " + core::strs::Quote(normalY)));
  if (gen && gen->Bool()) {
    if (sem != SemanticHeight) return std::unexpected(errs::Plain("generate_normal requires semantic=height"));
    double k = strength ? strength->AsFloat() : 1.0;
    // NaN passes both range comparisons, hence the separate finiteness test.
    if (!std::isfinite(k) || k < 0 || k > 65536)
      return std::unexpected(errs::Plain("height_strength must be finite and in [0, 65536]"));
    const vt::Value* hc = s.Get("height_channel");
    std::string c = hc ? sfd::nameText(hc) : "r";
    if (!sfd::channelOK(c)) return std::unexpected(errs::Plain("height_channel must be r, g, b, a or luminance"));
    return GenerateNormals(d, c, normalY == "down", frames, k);
  }
  // Mirrors the green channel, so 0 becomes 255 and 128 becomes 127. For generated normals the
  // direction is applied inside GenerateNormals instead, on the slope.
  if (sem == SemanticNormal && normalY == "down")
    for (size_t i = 0; i < n; ++i) px[4 * i + 1] = uint8_t(255 - px[4 * i + 1]);
  return {};
}

// Replaces a height map with a tangent-space normal map, one frame at a time. Slopes are
// differences between the neighbours on either side. Alpha is left alone.
errs::Status GenerateNormals(render::texture::Data& d, std::string_view channel, bool greenDown,
                             const std::vector<SourceFrame>& frames, double strength) {
  const int64_t W = d.Width, H = d.Height;
  std::vector<std::array<int64_t, 4>> rects;
  // Without frames the whole image counts as one.
  if (frames.empty()) rects.push_back({0, 0, W, H});
  for (const auto& f : frames) {
    auto [x, y, w, h] = f.Rect;
    // Subtracts on the right-hand side so that a huge width cannot overflow x + w. The earlier
    // tests have already put x and y inside the image.
    if (x < 0 || y < 0 || w < 1 || h < 1 || x >= W || y >= H || w > W - x || h > H - y)
      return std::unexpected(errs::Plain("height frame " + f.Name + " has an invalid source rectangle"));
    // The comparisons are strict, so frames that merely touch are accepted: x 0 to 16 next to x 16
    // to 32. Overlapping frames would write a shared pixel twice, with different edges.
    for (const auto& r : rects)
      if (x < r[0] + r[2] && r[0] < x + w && y < r[1] + r[3] && r[1] < y + h)
        return std::unexpected(errs::Plain("height frames must not overlap when generating normals"));
    rects.push_back({x, y, w, h});
  }
  uint8_t* px = d.Pixels.data();
  // All heights are copied out before any pixel changes, because a pixel's neighbours are needed
  // after their own bytes have been replaced. The fill value (128, 128, 255) is a flat normal and
  // is what remains outside the frames.
  std::vector<double> height(size_t(W * H));
  for (int64_t i = 0; i < W * H; ++i) {
    height[size_t(i)] = sfd::channelValue(px + 4 * i, channel) / 255.0;
    px[4 * i] = 128;
    px[4 * i + 1] = 128;
    px[4 * i + 2] = 255;
  }
  // Maps 0 to 1 onto a byte. A zero component arrives as 0.5, gives 127.5 and rounds to 128, the
  // same as the flat fill.
  auto q = [](double v) { return uint8_t(std::round(std::min(1.0, std::max(0.0, v)) * 255.0)); };
  for (const auto& [x, y, w, h] : rects)
    for (int64_t i = y; i < y + h; ++i)
      for (int64_t j = x; j < x + w; ++j) {
        // Neighbours are clamped to the frame, so an adjacent sprite on the sheet cannot bleed
        // into its edge. On an edge the pixel stands in for the absent neighbour, and a frame one
        // pixel wide has no horizontal slope.
        const int64_t left = std::max(j - 1, x), right = std::min(j + 1, x + w - 1);
        const int64_t above = std::max(i - 1, y), below = std::min(i + 1, y + h - 1);
        // With left 0, right 1 and strength 1, dx is 0.5 and t is 1.118. If dy is 0, the pixel
        // becomes (70, 128, 242), leaning away from the rise.
        double dx = (height[size_t(i * W + right)] - height[size_t(i * W + left)]) * 0.5 * strength;
        double dy = (height[size_t(below * W + j)] - height[size_t(above * W + j)]) * 0.5 * strength;
        if (greenDown) dy = -dy;
        const double t = std::sqrt(dx * dx + dy * dy + 1);
        uint8_t* p = px + 4 * (i * W + j);
        p[0] = q(-dx / t * 0.5 + 0.5);
        p[1] = q(dy / t * 0.5 + 0.5);
        p[2] = q(1 / t * 0.5 + 0.5);
      }
  return {};
}

errs::Result<std::pair<int64_t, int64_t>> PNGSize(std::span<const uint8_t> b) {
  static constexpr uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  // A PNG starts with 8 signature bytes, then the IHDR chunk's length and type, then width at
  // offset 16 and height at 20. That makes 24 bytes the least that can be read.
  if (b.size() < 24 || !std::equal(kSig, kSig + 8, b.begin()) || std::string_view(reinterpret_cast<const char*>(&b[12]), 4) != "IHDR")
    return std::unexpected(errs::Plain("not a png file"));
  // Widens each byte before shifting, so a set top bit does not turn the size negative.
  auto be = [&](size_t o) { return (int64_t(b[o]) << 24) | (int64_t(b[o + 1]) << 16) | (int64_t(b[o + 2]) << 8) | int64_t(b[o + 3]); };
  return std::pair{be(16), be(20)};
}

namespace surface_detail {

errs::Result<companion> readSurfaceMeta(const pipeline::ImportContext& ctx, const AssetID& id) {
  // A zero id, an absent callback or an unknown id gives an empty companion, which callers treat
  // as nothing to use. A failed read or parse of the .meta is an error instead.
  if (id.IsZero() || !ctx.SourcePath || !ctx.Read) return companion{};
  auto [path, found] = ctx.SourcePath(id);
  if (!found) return companion{};
  // Cuts a frame's path back to its sheet: "art/wall.png#idle" becomes "art/wall.png". A frame id
  // therefore yields the metadata of the whole sheet.
  path = path.substr(0, path.find('#'));
  auto bytes = ctx.Read(path + ".meta");
  if (!bytes) return std::unexpected(bytes.error());
  auto m = ParseSourceMeta(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path + ".meta");
  if (!m) return std::unexpected(m.error());
  return companion{path, std::move(*m)};
}

// An empty optional means the id is unknown; an error means the companion was found but could not
// be read. The size comes from the PNG header, so no pixels are decoded.
errs::Result<std::optional<TextureSourceInfo>> sourceInfo(const pipeline::ImportContext& ctx, const AssetID& id) {
  auto c = readSurfaceMeta(ctx, id);
  if (!c) return std::unexpected(c.error());
  if (!c->meta) return std::optional<TextureSourceInfo>{};
  auto src = ctx.Read(c->path);
  if (!src) return std::unexpected(src.error());
  auto size = PNGSize(*src);
  if (!size) return std::unexpected(size.error());
  return TextureSource(*c->meta, c->path, size->first, size->second, id);
}

}  // namespace surface_detail

errs::Result<Bindings> SurfaceBindings(const pipeline::ImportContext& ctx, int64_t width, int64_t height) {
  SourceMeta m = ctx.Meta ? *ctx.Meta : SourceMeta{};
  // The image's own channels are looked up under m.ID, so a source without an id gets a non-zero
  // one for this call.
  if (m.ID.IsZero()) m.ID = AssetID{0, 1};
  if (m.Importer.empty()) m.Importer = "texture";
  // The validation callback can only answer with an optional, so a read error travels out through
  // this variable. It is examined after the problem list, and a problem marked as an error is
  // reported first.
  errs::Error lookupErr;
  auto problems = ValidateTextureSource(m, ctx.Path, width, height, [&](const AssetID& id) -> std::optional<TextureSourceInfo> {
    auto info = sfd::sourceInfo(ctx, id);
    if (!info) {
      lookupErr = info.error();
      return std::nullopt;
    }
    return *info;
  });
  for (const auto& p : problems) {
    // A missing companion only warns, even if the problem is also marked as an error.
    if (p.Missing) {
      if (ctx.Log) ctx.Log->Warn(p.Message, errs::F("asset", m.ID.String()), errs::F("channel", p.Field));
      continue;
    }
    if (p.Error) return std::unexpected(errs::Plain(p.Code + ": " + p.Field + ": " + p.Message));
  }
  if (lookupErr) return std::unexpected(lookupErr);

  Bindings out;
  std::set<AssetID> deps;
  auto bindOne = [&](const AssetID& target, AssetID& normal, AssetID& emission) -> errs::Status {
    auto n = TextureChannel(m, target, "normal");
    if (!n) return std::unexpected(n.error());
    auto h = TextureChannel(m, target, "height");
    if (!h) return std::unexpected(h.error());
    auto e = TextureChannel(m, target, "emission");
    if (!e) return std::unexpected(e.error());
    normal = n->first;
    // A height map serves as the normal source only when no normal map is set.
    if (normal.IsZero() && !h->first.IsZero()) {
      auto info = sfd::sourceInfo(ctx, h->first);
      if (!info) return std::unexpected(info.error());
      // An unknown height source is bound as well. A known one that does not generate normals is
      // not, and the normal id stays zero.
      if (!*info || (*info)->GenerateNormal)
        normal = h->first;
      else if (ctx.Log)
        ctx.Log->Warn("height source has normal generation disabled; flat normal retained",
                      errs::F("height", h->first.String()));
    }
    emission = e->first;
    // A height map is a dependency even when a normal map overrides it.
    for (const auto& id : {n->first, h->first, e->first})
      if (!id.IsZero()) deps.insert(id);
    return {};
  };
  if (auto ok = bindOne(m.ID, out.Normal, out.Emission); !ok) return std::unexpected(ok.error());
  for (const auto& f : m.Subs) {
    AssetID n{}, e{};
    if (auto ok = bindOne(f.ID, n, e); !ok) return std::unexpected(ok.error());
    out.FrameNormal[f.ID] = n;
    out.FrameEmission[f.ID] = e;
  }
  out.Deps.assign(deps.begin(), deps.end());
  return out;
}

}  // namespace vorn::asset::importers::texture

/*
 * Turns a PNG and its metadata into stored texture data. Import checks the settings, decodes,
 * reshapes the pixels for their semantic, premultiplies them and resolves the companion bindings.
 * From there the path splits: a member of an atlas group hands its raw pixels on for packing,
 * while a standalone texture yields a texture artifact, a region for the whole image and one
 * sub-result per usable frame. Surface preparation has to come before premultiplication, because
 * it reads channel values as the file stores them.
 */
#include "vorn/asset/importers/texture/texture.hpp"

#include "vorn/asset/texture_settings.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::asset::importers::texture {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
using errs::F;

std::shared_ptr<Importer> New() { return std::make_shared<Importer>(); }

ImportSettings Importer::Defaults() const { return TextureDefaults(); }

errs::Result<TextureSemantic> SemanticOf(std::string_view path, const ImportSettings& s) {
  auto role = TextureRoleOf(path, s);
  if (!role) return std::unexpected(role.error());
  // A role that is not in this table falls through to colour.
  static constexpr std::pair<std::string_view, TextureSemantic> kRoles[] = {
      {"color", SemanticColor},         {"data", SemanticData},
      {"normal", SemanticNormal},       {"mask", SemanticMask},
      {"height", SemanticHeight},       {"emission-rgb", SemanticEmissionRGB},
      {"emission-mask", SemanticEmissionMask}, {"cookie-mask", SemanticCookieMask},
  };
  for (const auto& [name, sem] : kRoles)
    if (*role == name) return sem;
  return SemanticColor;
}

namespace texture_detail {

std::string_view groupPrefix(TextureSemantic s) {
  // Indexed by the enum's value, so the order here has to follow TextureSemantic. A value past the
  // last entry uses "color".
  static constexpr std::string_view kPrefixes[] = {"color",  "data",         "normal",        "mask",
                                                   "height", "emission-rgb", "emission-mask", "cookie-mask"};
  return kPrefixes[s <= SemanticCookieMask ? s : 0];
}

// A string or identifier value's text; empty for other kinds.
std::string nameOf(const vt::Value* v) {
  if (!v) return "";
  if (v->Kind() == vt::KindString) return std::string(v->Str());
  if (v->Kind() == vt::KindIdent) return std::string(v->Ident());
  return "";
}

bool isTrue(const vt::Value* v) { return v && v->Kind() == vt::KindBool && v->Bool(); }

}  // namespace texture_detail

namespace td = texture_detail;

errs::Result<std::shared_ptr<pipeline::Result>> Importer::Import(const pipeline::ImportContext& ctx) {
  static const SourceMeta kNoMeta;
  const SourceMeta& meta = ctx.Meta ? *ctx.Meta : kNoMeta;
  const ImportSettings& s = meta.Settings;
  for (const char* key : {"rotate", "rotation", "allow_rotation"}) {
    const vt::Value* v = s.Get(key);
    if (!v) continue;
    // Only the bool false and the integer 0 count as off. Any other value, including a string, is
    // refused.
    bool off = (v->Kind() == vt::KindBool && !v->Bool()) || (v->Kind() == vt::KindInt && v->Int() == 0);
    if (!off)
      return std::unexpected(
          errs::New("asset.import_failed", "atlas rotation is not supported", F("path", ctx.Path), F("setting", key)));
  }
  // An atlas value that is not a name reads as empty, which makes the texture standalone.
  const std::string atlas = td::nameOf(s.Get("atlas"));
  if (td::isTrue(s.Get("trim")) && atlas.empty())
    return std::unexpected(errs::New("asset.import_failed", "sprite trim requires an atlas group", F("path", ctx.Path)));
  auto sem = SemanticOf(ctx.Path, s);
  if (!sem) return std::unexpected(sem.error());
  // The role is needed beside the semantic because TextureSRGB works from the role.
  auto role = TextureRoleOf(ctx.Path, s);
  if (!role) return std::unexpected(role.error());
  auto srgb = TextureSRGB(*role, s);
  if (!srgb) return std::unexpected(srgb.error());

  // The header's size is checked before the decoder allocates anything: a few bytes of
  // PNG must not ask for gigabytes, and nothing wider than a region's 16-bit page fields
  // may ever reach the artifacts.
  if (auto size = PNGSize(ctx.Source); size && (size->first > kMaxTextureSide || size->second > kMaxTextureSide))
    return std::unexpected(errs::New("asset.import_failed", "texture is larger than 16384 pixels a side",
                                     F("path", ctx.Path), F("w", size->first), F("h", size->second)));
  // If PNGSize could not read the header, the size check above was skipped and the source reaches
  // the decoder, whose error is wrapped with the path.
  auto data = render::texture::DecodePNG(ctx.Source, *srgb ? gpu::FormatSRGBA8 : gpu::FormatRGBA8);
  if (!data)
    return std::unexpected(errs::Wrap("asset.import_failed", "cannot decode the png", data.error(), F("path", ctx.Path)));
  TextureSemantic semantic = *sem;
  // Height may turn into normal two steps further down; both are non-colour, so the flag holds
  // either way.
  data->NonColor = semantic != SemanticColor;
  if (auto ok = PrepareSurfaceData(*data, semantic, s, meta.Subs); !ok) return std::unexpected(ok.error());
  // The pixels are normals by now, so the stored semantic has to say so. PrepareSurfaceData has
  // already refused generate_normal on any other semantic.
  if (semantic == SemanticHeight && td::isTrue(s.Get("generate_normal"))) semantic = SemanticNormal;
  data->Premultiply();
  // Every value but linear, including an absent one, means nearest.
  const gpu::FilterMode filter = td::nameOf(s.Get("filter")) == "linear" ? gpu::FilterLinear : gpu::FilterNearest;
  // Uses the decoded size, and runs before the pixels are moved out on the atlas path.
  auto bind = SurfaceBindings(ctx, data->Width, data->Height);
  if (!bind) return std::unexpected(bind.error());

  auto res = std::make_shared<pipeline::Result>();
  if (!atlas.empty()) {
    if (!meta.Subs.empty())
      return std::unexpected(errs::New("asset.import_failed", "a sliced sheet cannot join an atlas group yet",
                                       F("path", ctx.Path), F("atlas", atlas)));
    if (td::isTrue(s.Get("mips")))
      return std::unexpected(errs::New(
          "asset.import_failed", "atlas mipmaps require per-region mip isolation; use mips=false or a standalone texture"));
    // Atlas members write nothing of their own: the group's finishing step packs their
    // pixels into the shared page.
    res->Kind = "spriteregion";
    // The semantic is part of the group name, so atlas "ui" becomes "color/ui" for colour and
    // "normal/ui" for normals, and the two never share a page.
    res->Group = std::string(td::groupPrefix(semantic)) + "/" + atlas;
    // Emission colour can be sRGB or linear. The suffix, as in "emission-rgb/ui/linear", keeps the
    // two pixel formats on separate pages.
    if (semantic == SemanticEmissionRGB && !*srgb) res->Group += "/linear";
    res->Deps = bind->Deps;
    // Moves the pixels out, so `data` must not be read after this line.
    res->Raw = std::make_shared<render::texture::Data>(std::move(*data));
    res->RawFilter = filter;
    res->RawSemantic = semantic;
    res->RawNormal = bind->Normal;
    res->RawEmission = bind->Emission;
    res->RawPivot = meta.Pivot;
    res->RawHasPivot = meta.HasPivot;
    return res;
  }

  TextureArtifact tex{.Width = data->Width,
                      .Height = data->Height,
                      .Format = data->Format,
                      .Filter = filter,
                      .Mips = td::isTrue(s.Get("mips")),
                      .Semantic = semantic,
                      .Pixels = data->Pixels};
  // The page is this asset itself, so the region starts at 0, 0 and its size equals the page size.
  RegionArtifact whole{.Pivot = meta.Pivot, .HasPivot = meta.HasPivot, .SourceW = 0, .SourceH = 0, .TrimX = 0,
                       .TrimY = 0, .Page = ctx.ID, .Normal = bind->Normal, .Emission = bind->Emission, .X = 0, .Y = 0,
                       .W = data->Width, .H = data->Height, .PageW = data->Width, .PageH = data->Height,
                       .Filter = filter};
  res->Kind = "texture";
  res->Deps = bind->Deps;
  res->Artifacts.push_back(pipeline::Produced{.Kind = "texture", .Name = "", .Data = EncodeTexture(tex)});
  res->Artifacts.push_back(
      pipeline::Produced{.Kind = "spriteregion", .Name = ctx.ID.String() + ".vnreg", .Data = EncodeRegion(whole)});
  for (const auto& f : meta.Subs) {
    // Frames are cut to the image. At width 64, x 60 with w 16 leaves w 4, while x 70 is clamped
    // to 64, leaves w 0 and is skipped. A skipped frame gets no sub-result.
    const int64_t x = std::clamp<int64_t>(f.Rect[0], 0, data->Width);
    const int64_t w = std::min(std::max<int64_t>(f.Rect[2], 0), data->Width - x);
    if (w == 0) continue;
    const int64_t y = std::clamp<int64_t>(f.Rect[1], 0, data->Height);
    const int64_t h = std::min(std::max<int64_t>(f.Rect[3], 0), data->Height - y);
    if (h == 0) continue;
    // A frame without an entry gets a zero id, meaning no binding.
    auto n = bind->FrameNormal.find(f.ID);
    auto e = bind->FrameEmission.find(f.ID);
    RegionArtifact r{.Pivot = f.Pivot, .HasPivot = f.HasPivot, .SourceW = 0, .SourceH = 0, .TrimX = 0, .TrimY = 0,
                     .Page = ctx.ID, .Normal = n != bind->FrameNormal.end() ? n->second : core::ids::AssetID{},
                     .Emission = e != bind->FrameEmission.end() ? e->second : core::ids::AssetID{}, .X = x, .Y = y,
                     .W = w, .H = h, .PageW = data->Width, .PageH = data->Height, .Filter = filter};
    pipeline::SubResult sub{.ID = f.ID, .Name = f.Name, .Kind = "spriteregion",
                            .Artifacts = {pipeline::Produced{.Kind = "spriteregion", .Name = "", .Data = EncodeRegion(r)}},
                            .Deps = {}};
    // A frame lists just the textures its region refers to. The full set, including overridden
    // height maps, is in the main result's Deps.
    if (!r.Normal.IsZero()) sub.Deps.push_back(r.Normal);
    if (!r.Emission.IsZero()) sub.Deps.push_back(r.Emission);
    res->Subs.push_back(std::move(sub));
  }
  return res;
}

}  // namespace vorn::asset::importers::texture

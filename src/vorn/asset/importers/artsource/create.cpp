/*
 * Turns a color texture and its sliced sprites into a new art document with one document frame per
 * source frame. Region bounds and identities are checked before the document exists, since the
 * canvas size depends on every region. One edit then gathers the color pixels, a pivot slice and
 * the bound surface channels of each frame, and is prepared and applied once at the end. Surface
 * pixels come through a reader that caches decoded files for the length of the import. A failure
 * during the edit cancels it first and then closes the document.
 */
#include <algorithm>

#include <fmt/format.h>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/asset/importers/texture/texture.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::asset::importers::artsource {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;

namespace {

errs::Error createErr(std::string m) { return errs::Plain("artsource: " + m); }

// Min and max corners of a frame rectangle, the smaller coordinates first.
struct createBox {
  int64_t x0, y0, x1, y1;
  int64_t w() const { return x1 - x0; }
  int64_t h() const { return y1 - y0; }
};
// A negative width or height is folded over, so {10, 5, -4, 8} covers x 6 to 10 and y 5 to 13. A
// zero extent stays zero and is left for the callers to reject.
createBox createBoxOf(const std::array<int64_t, 4>& r) {
  return {std::min(r[0], r[0] + r[2]), std::min(r[1], r[1] + r[3]), std::max(r[0], r[0] + r[2]),
          std::max(r[1], r[1] + r[3])};
}

// The box must already lie inside the image, because pixels are read here without a bounds check.
errs::Status pasteSourcePixels(art::Edit& e, const art::ID& layer, const art::ID& frame, std::string_view channel,
                               const art::Image& img, const createBox& b) {
  auto cel = e.EnsureCel(layer, frame, channel);
  if (!cel) return std::unexpected(cel.error());
  art::Clipboard clip{.Width = b.w(), .Height = b.h(), .Origin = {}, .Pixels = {}, .Mask = {}};
  clip.Pixels.reserve(size_t(b.w() * b.h()));
  // Rows are the outer loop, so the pixel of (x, y) lands at index (y - y0) * w + (x - x0) of the
  // clipboard.
  for (int64_t y = b.y0; y < b.y1; ++y)
    for (int64_t x = b.x0; x < b.x1; ++x) {
      const uint8_t* p = img.At(x, y);
      clip.Pixels.push_back(art::Color{p[0], p[1], p[2], p[3]});
    }
  // Pasting at the origin puts a frame smaller than the canvas in its top left corner, whatever
  // its place in the source image.
  return e.Paste(*cel, clip, {0, 0});
}

// Reads the textures bound as surface channels, each file once per channel.
struct sourceSurfaceReader {
  const pipeline::ImportContext& ctx;
  // Map nodes do not move on insertion, so image pointers handed out by read stay valid while
  // further files are added.
  std::map<std::string, std::pair<SourceMeta, art::Image>> cache;

  // Resolves an asset to an image and the box it covers there. The image belongs to the cache, so
  // the pointer must not outlive the reader.
  errs::Result<std::pair<const art::Image*, createBox>> read(const AssetID& id, std::string_view channel) {
    if (!ctx.Read || !ctx.SourcePath) return std::unexpected(errs::Plain("surface source resolver is unavailable"));
    auto [full, ok] = ctx.SourcePath(id);
    if (!ok) return std::unexpected(errs::Plain("surface source " + id.String() + " is unavailable"));
    // Drops a fragment, so "hero.png#run" reads "hero.png"; without a '#' find gives npos and the
    // whole path is kept.
    const std::string file = full.substr(0, full.find('#'));
    // The channel is part of the key because normal pixels are replaced by prepared ones and
    // emission has its own checks, so one file can give different results per channel.
    const std::string key = file + "#" + std::string(channel);
    auto hit = cache.find(key);
    if (hit == cache.end()) {
      auto metaBytes = ctx.Read(file + ".meta");
      if (!metaBytes) return std::unexpected(metaBytes.error());
      auto meta = ParseSourceMeta(
          std::string_view(reinterpret_cast<const char*>(metaBytes->data()), metaBytes->size()), file + ".meta");
      if (!meta) return std::unexpected(meta.error());
      auto link = TextureLinkOf(&*meta);
      if (!link || *link)
        return std::unexpected(errs::Plain("surface already has a separate authoring source; edit it separately"));
      auto png = ctx.Read(file);
      if (!png) return std::unexpected(png.error());
      auto img = decodeEditableTexturePNG(*png);
      if (!img) return std::unexpected(img.error());
      // Normals are stored as the texture importer prepares them, not as raw file pixels. Atlas
      // and trim are turned off on a copy of the settings so the frame rectangles still match the
      // prepared image.
      if (channel == "normal") {
        SourceMeta copy = *meta;
        copy.Settings = meta->Settings.Clone();
        copy.Settings.Set("atlas", vt::String(""));
        copy.Settings.Set("trim", vt::Bool(false));
        pipeline::ImportContext nc = ctx;
        nc.ID = meta->ID;
        nc.Path = file;
        nc.Source = *png;
        nc.Meta = &copy;
        texture::Importer tex;
        auto res = tex.Import(nc);
        if (!res) return std::unexpected(res.error());
        bool found = false;
        for (const pipeline::Produced& p : (*res)->Artifacts) {
          if (p.Kind != "texture") continue;
          auto t = DecodeTexture(p.Data);
          if (!t || t->Semantic != SemanticNormal)
            return std::unexpected(errs::Plain(
                "normal source did not prepare a normal texture: " +
                (t ? fmt::format("semantic {}", int(t->Semantic)) : t.error().Text())));
          img->Width = t->Width;
          img->Height = t->Height;
          // Takes just the first Width * Height RGBA pixels; whatever follows them in the artifact
          // is left behind.
          img->Pix.assign(t->Pixels.begin(), t->Pixels.begin() + 4 * t->Width * t->Height);
          found = true;
        }
        if (!found) return std::unexpected(errs::Plain("normal source did not produce prepared pixels"));
      } else if (channel == "emission") {
        auto role = TextureRoleOf(file, meta->Settings);
        if (!role) return std::unexpected(role.error());
        auto srgb = TextureSRGB(*role, meta->Settings);
        if (!srgb) return std::unexpected(srgb.error());
        // Emission is accepted only if its file would be read with the same color profile that
        // this texture's own settings give an emission image. Otherwise the copied numbers would
        // stand for other colors.
        auto mine = TextureSRGB("emission-rgb", ctx.Meta->Settings);
        if (!mine || *role != "emission-rgb" || *mine != *srgb)
          return std::unexpected(errs::Plain(
              "emission mask or a different emission color profile needs an independent source; the linked art copy "
              "would change its color interpretation"));
      }
      // Entries are added after the checks above have passed, so a failed file is not cached.
      hit = cache.emplace(key, std::pair(std::move(*meta), std::move(*img))).first;
    }
    const SourceMeta& meta = hit->second.first;
    const art::Image& img = hit->second.second;
    // The file's own identity means the whole image; other identities have to be one of its
    // frames.
    if (id == meta.ID) return std::pair(&img, createBox{0, 0, img.Width, img.Height});
    const SourceFrame* f = meta.Frame(id);
    if (!f) return std::unexpected(errs::Plain("surface frame " + id.String() + " is missing from its source metadata"));
    const createBox b = createBoxOf(f->Rect);
    if (b.w() <= 0 || b.h() <= 0 || b.x0 < 0 || b.y0 < 0 || b.x1 > img.Width || b.y1 > img.Height)
      return std::unexpected(errs::Plain("surface frame has invalid bounds"));
    return std::pair(&img, b);
  }
};

}  // namespace

// Needs metadata with the same nonzero identity as the context, a color role and no existing art
// link. The returned frame list pairs each source asset with its document frame, ready to be
// stored as a link.
errs::Result<TextureDocument> ImportTextureDocument(const pipeline::ImportContext& ctx) {
  if (!ctx.Meta || ctx.ID.IsZero() || ctx.Meta->ID != ctx.ID)
    return std::unexpected(createErr("an indexed texture source is required"));
  const SourceMeta& meta = *ctx.Meta;
  auto link = TextureLinkOf(&meta);
  if (!link) return std::unexpected(link.error());
  if (*link) return std::unexpected(createErr("texture already has an authoring source"));
  auto role = TextureRoleOf(ctx.Path, meta.Settings);
  if (!role) return std::unexpected(role.error());
  if (*role != "color") return std::unexpected(createErr("open the color sprite to edit its linked surface channels"));
  auto image = decodeEditableTexturePNG(ctx.Source);
  if (!image) return std::unexpected(image.error());

  std::vector<SourceFrame> frames = meta.Subs;
  // An unsliced texture is treated as one frame that covers the image and carries the texture's
  // own identity and pivot.
  if (frames.empty()) {
    SourceFrame f;
    f.Name = "sprite";
    f.ID = ctx.ID;
    f.Rect = {0, 0, image->Width, image->Height};
    f.Pivot = meta.Pivot;
    f.HasPivot = meta.HasPivot;
    frames.push_back(f);
  }
  int64_t cw = 0, ch = 0;
  std::vector<createBox> boxes;
  for (size_t i = 0; i < frames.size(); ++i) {
    const SourceFrame& f = frames[i];
    const createBox b = createBoxOf(f.Rect);
    const bool dup = std::any_of(frames.begin(), frames.begin() + int64_t(i), [&](const SourceFrame& o) { return o.ID == f.ID; });
    if (f.ID.IsZero() || dup || b.w() <= 0 || b.h() <= 0 || b.x0 < 0 || b.y0 < 0 || b.x1 > image->Width ||
        b.y1 > image->Height)
      return std::unexpected(createErr("frame " + f.Name + " has invalid source bounds or identity"));
    // Boxes are half open, so x ranges 0 to 16 and 16 to 32 only touch, while 0 to 17 and 16 to 32
    // overlap. Shared pixels would end up in two frames that can be edited apart.
    for (const createBox& o : boxes)
      if (b.x0 < o.x1 && o.x0 < b.x1 && b.y0 < o.y1 && o.y0 < b.y1)
        return std::unexpected(createErr("overlapping source regions need an independent art copy before editing"));
    boxes.push_back(b);
    // Each side grows separately: frames of 16x32 and 24x8 need a 24x32 canvas.
    cw = std::max(cw, b.w());
    ch = std::max(ch, b.h());
  }

  auto doc = art::New(cw, ch, "rgba", {});
  if (!doc) return std::unexpected(doc.error());
  auto fail = [&](errs::Error e) {
    (*doc)->Close();
    return std::unexpected(std::move(e));
  };
  const art::Info info = (*doc)->GetInfo();
  auto edit = (*doc)->Begin(info.Revision, "Create linked source art");
  if (!edit) return fail(edit.error());
  art::Edit& e = **edit;
  // The first layer and frame of the new document are reused, which is why AddFrame starts at the
  // second source frame.
  const art::ID layer = info.Layers.front().Id;
  art::ID current = info.Frames.front().Id;
  TextureDocument out;
  sourceSurfaceReader surfaces{.ctx = ctx, .cache = {}};
  for (size_t k = 0; k < frames.size(); ++k) {
    const SourceFrame& f = frames[k];
    const createBox& b = boxes[k];
    if (k > 0) {
      auto added = e.AddFrame(current, 100);
      // The comma operator runs Cancel before fail closes the document.
      if (!added) return e.Cancel(), fail(added.error());
      current = *added;
    }
    out.Frames.push_back(TextureLinkFrame{.Asset = f.ID, .Frame = current});
    if (auto ok = pasteSourcePixels(e, layer, current, "albedo", *image, b); !ok) return e.Cancel(), fail(ok.error());
    const std::array<float, 2> pv = f.EffectivePivot();
    // The pivot is measured against the frame's own box, not the canvas, which matches pixels
    // pasted at the origin.
    const auto [px, py] = normalizedPivotToPixels(b.w(), b.h(), pv[0], pv[1]);
    art::Slice s{.Id = {}, .Name = "pivot", .Frame = current, .Rect = {{0, 0}, {b.w(), b.h()}}, .Pivot = {px, py}};
    if (auto ok = e.SetSlice(s); !ok) return e.Cancel(), fail(ok.error());
    for (std::string_view channel : {"normal", "height", "emission"}) {
      auto bound = TextureChannel(meta, f.ID, channel);
      if (!bound) return e.Cancel(), fail(bound.error());
      if (!bound->second || bound->first.IsZero()) continue;
      auto got = surfaces.read(bound->first, channel);
      if (!got)
        return e.Cancel(), fail(errs::Plain(
                               fmt::format("artsource: {} for frame {}: {}", channel, f.Name, got.error().Text()),
                               got.error()));
      // Surface pixels share the origin of the color pixels, so a different size would misalign
      // them.
      if (got->second.w() != b.w() || got->second.h() != b.h())
        return e.Cancel(), fail(createErr(std::string(channel) + " frame size differs from its color sprite"));
      if (auto ok = pasteSourcePixels(e, layer, current, channel, *got->first, got->second); !ok)
        return e.Cancel(), fail(ok.error());
    }
  }
  auto change = e.Prepare();
  if (!change) return e.Cancel(), fail(change.error());
  // A null change means there is nothing to apply.
  if (*change)
    if (auto ok = (*change)->Apply(); !ok) return fail(ok.error());
  out.Document = std::move(*doc);
  return out;
}

}  // namespace vorn::asset::importers::artsource

/*
 * Draws a linked art document's frames over the PNG's rectangles, hands the recomposed image to
 * the wrapped importer and adds dependencies and normal and emission references to its result.
 * CacheSalt and Import both start with readLinkedTexture, so a broken link fails in either, and a
 * texture without a link falls through to the wrapped importer. A document that readLinkedTexture
 * returns is open, so each caller puts it in a linkedCloser at once. Import changes pixels and
 * pivots in copies, leaving the caller's context and metadata as they were.
 */
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/core/digest/sha256.hpp"

namespace vorn::asset::importers::artsource {

namespace errs = vorn::core::errs;

namespace {

errs::Error linkedErr(std::string m) { return errs::Plain("artsource: " + m); }

std::string linkedHex(std::span<const uint8_t> b) {
  std::string out;
  for (uint8_t x : b) out += fmt::format("{:02x}", x);
  return out;
}

// What one linked texture reads of its art document.
struct linkedTextureSource {
  TextureLink link;
  std::shared_ptr<art::Document> document;  // the caller closes it
  SourceMeta meta;
  std::string name;
  pipeline::Bytes encoded, metaData;
};

// Has three outcomes: an error for a link that cannot be followed, an empty optional for a texture
// with no link, or the opened source. The document is decoded last, so no earlier error return
// leaves one open.
errs::Result<std::optional<linkedTextureSource>> readLinkedTexture(const pipeline::ImportContext& ctx) {
  auto link = TextureLinkOf(ctx.Meta);
  if (!link) return std::unexpected(link.error());
  if (!*link) return std::optional<linkedTextureSource>();
  // The link holds the PNG's SHA-256 as lowercase hex. A single changed byte ends the import here,
  // before the art document is looked up.
  if (linkedHex(core::digest::Of(ctx.Source)) != (*link)->SHA256)
    return std::unexpected(linkedErr("original PNG " + ctx.Path +
                                     " changed outside Pixelry; resolve the source conflict before importing"));
  if (!ctx.SourcePath || !ctx.Read) return std::unexpected(linkedErr("linked source resolver is unavailable"));
  auto [path, ok] = ctx.SourcePath((*link)->Source);
  // A path with '#' names a sub-asset, as in art/hero.vnart#x; just a whole .vnart file is
  // accepted.
  if (!ok || path.find('#') != std::string::npos || pipeline::ExtOf(path) != ".vnart")
    return std::unexpected(linkedErr("linked Art Document is unavailable"));
  auto bytes = ctx.Read(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto metaBytes = ctx.Read(path + ".meta");
  if (!metaBytes) return std::unexpected(metaBytes.error());
  auto meta = ParseSourceMeta(std::string_view(reinterpret_cast<const char*>(metaBytes->data()), metaBytes->size()),
                              path + ".meta");
  if (!meta) return std::unexpected(meta.error());
  // The path came from an id lookup, so the .meta beside the file must still carry that id and the
  // artsource importer. Otherwise another asset now sits at that path.
  if (meta->ID != (*link)->Source || meta->Importer != "artsource")
    return std::unexpected(linkedErr("linked Art Document metadata changed identity"));
  auto doc = art::Decode(*bytes, {});
  if (!doc)
    return std::unexpected(
        errs::Plain("artsource: cannot read linked source " + path + ": " + doc.error().Text(), doc.error()));
  return std::optional<linkedTextureSource>(linkedTextureSource{.link = std::move(**link),
                                                                .document = std::move(*doc),
                                                                .meta = std::move(*meta),
                                                                .name = path,
                                                                .encoded = std::move(*bytes),
                                                                .metaData = std::move(*metaBytes)});
}

// Skips a zero id and one already listed, so several regions that share a normal map add it once.
void linkedAddDep(std::vector<AssetID>& deps, const AssetID& id) {
  if (!id.IsZero() && std::find(deps.begin(), deps.end(), id) == deps.end()) deps.push_back(id);
}

// Closes the document on every way out of the scope, error returns included, and keeps it alive
// until then.
struct linkedCloser {
  std::shared_ptr<art::Document> doc;
  ~linkedCloser() {
    if (doc) doc->Close();
  }
};

// The texture's frames: its sub-asset table, or one frame over the whole image.
std::vector<SourceFrame> linkedFrames(const SourceMeta& meta, const AssetID& id, int64_t w, int64_t h) {
  // An unsliced texture gets one frame under its own asset id, which is why Import also looks for
  // ctx.ID in the frame map.
  if (!meta.Subs.empty()) return meta.Subs;
  SourceFrame f;
  f.Name = "sprite";
  f.ID = id;
  f.Rect = {0, 0, w, h};
  f.Pivot = meta.Pivot;
  f.HasPivot = meta.HasPivot;
  return {f};
}

// The rectangle as min and max corners, the smaller coordinates first.
std::array<int64_t, 4> linkedCorners(const std::array<int64_t, 4>& r) {
  // A negative extent runs left or up from the start: {8, 4, -4, -4} gives the corners {4, 0, 8,
  // 4}.
  return {std::min(r[0], r[0] + r[2]), std::min(r[1], r[1] + r[3]), std::max(r[0], r[0] + r[2]),
          std::max(r[1], r[1] + r[3])};
}

}  // namespace

LinkedTextureImporter::LinkedTextureImporter(std::shared_ptr<pipeline::Importer> texture)
    : Forwarding(std::move(texture)) {}

std::shared_ptr<LinkedTextureImporter> NewLinked(std::shared_ptr<pipeline::Importer> texture) {
  return std::make_shared<LinkedTextureImporter>(std::move(texture));
}

pipeline::Capabilities LinkedTextureImporter::Offers() const {
  pipeline::Capabilities o = inner_->Offers();
  // Set even if the wrapped importer offers no salt, since the art can change while the PNG stays
  // the same.
  o.CacheSalt = true;
  return o;
}

errs::Result<pipeline::Bytes> LinkedTextureImporter::CacheSalt(const pipeline::ImportContext& ctx) {
  // The inner importer's salt (none where it offers none), then the linked document's.
  pipeline::Bytes salt;
  {
    auto inner = inner_->CacheSalt(ctx);
    if (!inner) return std::unexpected(inner.error());
    salt = std::move(*inner);
  }
  auto src = readLinkedTexture(ctx);
  // A broken link fails at the salt step already; the pipeline keeps the previous import.
  if (!src) return std::unexpected(src.error());
  if (!*src) return salt;
  linkedCloser closer{(*src)->document};
  core::digest::Sha256 h;
  // The document's path, its raw bytes and its raw .meta all count, so saving a change to the art
  // gives a new salt although the texture's own files are untouched.
  h.Write(salt);
  h.Write((*src)->name);
  h.Write((*src)->encoded);
  h.Write((*src)->metaData);
  const core::digest::Sum256 d = h.Sum();
  return pipeline::Bytes(d.begin(), d.end());
}

errs::Result<std::shared_ptr<pipeline::Result>> LinkedTextureImporter::Import(const pipeline::ImportContext& ctx) {
  auto src = readLinkedTexture(ctx);
  if (!src) return std::unexpected(src.error());
  if (!*src) return inner_->Import(ctx);
  linkedTextureSource& ls = **src;
  linkedCloser closer{ls.document};
  auto canvas = decodeTexturePNG(ctx.Source, false);
  if (!canvas) return std::unexpected(canvas.error());
  const art::Info info = ls.document->GetInfo();
  const std::vector<SourceFrame> frames = linkedFrames(*ctx.Meta, ctx.ID, canvas->Width, canvas->Height);
  // The count catches a frame added or removed since linking; the lookup in the loop catches a
  // frame whose id the link does not hold.
  if (frames.size() != ls.link.Frames.size())
    return std::unexpected(linkedErr("PNG slicing changed; resolve the source/frame mapping before importing"));
  std::map<AssetID, art::ID> artFrame;
  for (const TextureLinkFrame& f : ls.link.Frames) artFrame[f.Asset] = f.Frame;
  for (const SourceFrame& f : frames) {
    auto af = artFrame.find(f.ID);
    if (af == artFrame.end()) return std::unexpected(linkedErr("original frame " + f.Name + " has no authoring frame"));
    const auto [x0, y0, x1, y1] = linkedCorners(f.Rect);
    const int64_t w = x1 - x0, h = y1 - y0;
    // The row copy below has no bounds check of its own and relies on this one.
    if (w <= 0 || h <= 0 || x0 < 0 || y0 < 0 || x1 > canvas->Width || y1 > canvas->Height ||
        w > info.Canvas.Width || h > info.Canvas.Height)
      return std::unexpected(linkedErr("original frame " + f.Name + " no longer fits its art canvas"));
    auto img = ls.document->Render(af->second, art::RenderOptions{.Channel = "albedo", .References = false, .Isolate = {}});
    if (!img)
      return std::unexpected(
          errs::Plain("artsource: linked frame " + f.Name + ": " + img.error().Text(), img.error()));
    // Paint beyond the frame's size would be lost in the copy, so it is an error instead. For a 2
    // by 2 frame on a 4 by 4 canvas, one visible pixel at (2, 0) is enough.
    for (int64_t y = 0; y < img->Height; ++y)
      for (int64_t x = 0; x < img->Width; ++x)
        if ((x >= w || y >= h) && img->At(x, y)[3] != 0)
          return std::unexpected(linkedErr("frame " + f.Name + " has pixels outside its original source bounds"));
    // Replaces all four channels, alpha included; pixels outside the frames keep the PNG's values.
    for (int64_t y = 0; y < h; ++y) std::copy_n(img->At(0, y), 4 * w, canvas->At(x0, y0 + y));
  }
  auto png = art::EncodePNG(*canvas);
  if (!png) return std::unexpected(png.error());
  // Writing the metadata out and parsing it again gives a copy whose pivots can change freely.
  auto meta = ParseSourceMeta(MarshalSourceMeta(*ctx.Meta), ctx.Path + ".meta");
  if (!meta) return std::unexpected(meta.error());
  for (const SourceFrame& f : frames) {
    const std::array<float, 2> stored = f.EffectivePivot();
    const auto [x0, y0, x1, y1] = linkedCorners(f.Rect);
    const int64_t w = x1 - x0, h = y1 - y0;
    // Compared in whole pixels so that rounding alone does not count as a move: 0.5 of a 15 pixel
    // frame is 7.5, and a slice at 8 would otherwise turn it into 8/15.
    const auto expect = normalizedPivotToPixels(w, h, stored[0], stored[1]);
    const art::Slice* win = nullptr;
    const art::Slice* global = nullptr;
    // A pivot slice of this frame beats one without a frame; among several of the same kind the
    // last wins.
    for (const art::Slice& s : info.Slices) {
      if (s.Name != "pivot") continue;
      if (s.Frame == artFrame[f.ID]) win = &s;
      if (s.Frame.empty()) global = &s;
    }
    if (!win) win = global;
    if (!win || (win->Pivot.X == expect.first && win->Pivot.Y == expect.second)) continue;
    // A fraction of the PNG frame, not of the art canvas: pixel (1, 3) in a 4 by 4 frame becomes
    // (0.25, 0.75).
    const std::array<float, 2> pivot{float(win->Pivot.X) / float(w), float(win->Pivot.Y) / float(h)};
    for (SourceFrame& sub : meta->Subs)
      if (sub.ID == f.ID) sub.Pivot = pivot, sub.HasPivot = true;
    if (f.ID == ctx.ID && meta->Subs.empty()) meta->Pivot = pivot, meta->HasPivot = true;
  }
  pipeline::ImportContext ic = ctx;
  ic.Source = std::move(*png);
  // The context keeps just a pointer, so meta has to outlive the inner import.
  ic.Meta = &*meta;
  auto res = inner_->Import(ic);
  // A result can carry its own Error; it goes back as it is, with no references added.
  if (!res || !*res || (*res)->Error) return res;
  pipeline::Result& r = **res;
  linkedAddDep(r.Deps, ls.link.Source);
  std::set<std::string> present;
  // One cel anywhere in the document makes its channel present, so regions of all linked frames
  // get a reference, even those whose frame has no such cel.
  for (const art::Cel& c : info.Cels) present.insert(c.Channel);
  const bool normal = present.contains("normal"), emission = present.contains("emission");
  auto regionID = [&](const art::ID& f, std::string_view ch) {
    return sourceID(ls.meta, ls.link.Source, "frame_" + f + "_" + std::string(ch));
  };
  // Rewrites the region artifacts in place and records the new references in deps, which must
  // belong to the same result as arts.
  auto bind = [&](std::vector<pipeline::Produced>& arts, const art::ID& f, std::vector<AssetID>& deps) -> errs::Status {
    if (f.empty()) return {};
    for (pipeline::Produced& p : arts) {
      if (p.Kind != "spriteregion") continue;
      auto reg = DecodeRegion(p.Data);
      if (!reg) return std::unexpected(reg.error());
      if (normal) {
        reg->Normal = regionID(f, "normal");
        linkedAddDep(deps, reg->Normal);
      }
      if (emission) {
        reg->Emission = regionID(f, "emission");
        linkedAddDep(deps, reg->Emission);
      }
      p.Data = EncodeRegion(*reg);
    }
    return {};
  };
  if (auto own = artFrame.find(ctx.ID); own != artFrame.end()) {
    if (!r.Group.empty()) {
      if (normal) {
        r.RawNormal = regionID(own->second, "normal");
        linkedAddDep(r.Deps, r.RawNormal);
      }
      if (emission) {
        r.RawEmission = regionID(own->second, "emission");
        linkedAddDep(r.Deps, r.RawEmission);
      }
    }
    if (auto ok = bind(r.Artifacts, own->second, r.Deps); !ok) return std::unexpected(ok.error());
  }
  for (pipeline::SubResult& s : r.Subs) {
    auto f = artFrame.find(s.ID);
    if (f == artFrame.end()) continue;
    if (auto ok = bind(s.Artifacts, f->second, s.Deps); !ok) return std::unexpected(ok.error());
  }
  return res;
}

}  // namespace vorn::asset::importers::artsource

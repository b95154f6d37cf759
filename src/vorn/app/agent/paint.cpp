// asset.paint and the drawing writer: operations painted on a source PNG, a blank canvas or
// a copy of another PNG; the result encoded once, previewed once, and written with its
// sidecar (and flipbook) as one batch the pipeline applies completely or not at all.
#include "vorn/app/agent/paint.hpp"

#include "vorn/anim/clip.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/art/art.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/format/pixelart/pixelart.hpp"
#include "vorn/modules/art/art.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace img = vorn::format::image;
namespace px = vorn::format::pixelart;
using core::ids::AssetID;

namespace {

// Counted in bytes of the ops text, 1048576 of them; text of exactly that size still passes, since
// paintRun refuses only what is larger.
constexpr size_t kPaintMaxOpsText = size_t(1) << 20;

// The span borrows the string's bytes, so the string has to outlive it.
std::span<const uint8_t> paintSpan(const std::string& s) {
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Drawing works on img::Image while the PNG codec takes art::Image, so pixels cross over one by
// one as four bytes in R, G, B, A order. paintFromArt is the way back and must keep the same
// order, or a decode followed by an encode would swap channels.
art::Image paintToArt(const img::Image& i) {
  art::Image out = art::Image::Make(i.Width(), i.Height());
  for (int y = 0; y < i.Height(); ++y)
    for (int x = 0; x < i.Width(); ++x) {
      const img::RGBA c = i.At(x, y);
      uint8_t* p = out.At(x, y);
      p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A;
    }
  return out;
}

// The casts to int hold because paintRun decodes a PNG only after its header passed the canvas
// limits; a new caller has to check the size first too.
img::Image paintFromArt(const art::Image& a) {
  img::Image out(int(a.Width), int(a.Height));
  for (int64_t y = 0; y < a.Height; ++y)
    for (int64_t x = 0; x < a.Width; ++x) {
      const uint8_t* p = a.At(x, y);
      out.Set(int(x), int(y), img::RGBA{p[0], p[1], p[2], p[3]});
    }
  return out;
}

errs::Result<std::string> paintEncode(const img::Image& i) {
  auto bytes = art::EncodePNG(paintToArt(i));
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

// The sidecar of a source: parsed when it exists, a new one from the importer else.
struct paintMeta {
  asset::SourceMeta Meta;
  // Empty when no sidecar exists yet. It becomes the Before of the sidecar's edit, and for a clip
  // it also decides whether the ID counts as newly created.
  std::optional<std::string> Bytes;
};

errs::Result<paintMeta> paintSourceMeta(Session& s, const std::string& path, bool exists) {
  auto bytes = s.Pipeline->SourceBytes(path + ".meta");
  if (!bytes) return std::unexpected(bytes.error());
  // Both present or both absent are the two accepted states. Without this check a PNG lacking its
  // sidecar would be given a new ID below, and a leftover sidecar would lend its old ID to a new
  // drawing.
  if (exists != bytes->has_value())
    return std::unexpected(errs::Plain(path + ": source and sidecar must exist together; refresh the asset index"));
  if (*bytes) {
    auto m = asset::ParseSourceMeta(**bytes, path + ".meta");
    if (!m) return std::unexpected(m.error());
    return paintMeta{std::move(*m), std::move(*bytes)};
  }
  auto m = s.Pipeline->NewSourceMeta(path);
  if (!m) return std::unexpected(m.error());
  return paintMeta{std::move(*m), std::nullopt};
}

Json paintFrameView(const asset::SourceFrame& f) {
  Json v = {{"name", f.Name}};
  // A zero ID is left out of the view rather than shown as if it named a frame.
  if (f.ID != AssetID{}) v["id"] = f.ID.String();
  v["rect"] = f.Rect;
  return v;
}

// Builds the batch without writing anything: guards first, then the PNG, its sidecar and, for a
// flipbook, the clip and the clip's sidecar. Each new edit pairs the bytes read here with the
// bytes wanted. The png argument is already encoded, and w and h must be its size because frames
// are checked against them. The view may be partly filled when an error is returned, so the caller
// has to drop it then.
errs::Result<DrawingEdit> paintPrepare(Session& s, const std::string& path, const std::string& png, int64_t w, int64_t h,
                                       const DrawingParams& p, bool replace, bool flipbook, Json& view) {
  DrawingEdit d;
  d.Sources = p.Guards;
  d.Files.push_back(path);
  auto current = s.Pipeline->SourceBytes(path);
  if (!current) return std::unexpected(current.error());
  // An in-place drawing was computed from StartBytes, so going on after a change would overwrite
  // work the drawing never saw. An empty StartBytes means there was no file, so one that has
  // appeared since is refused as well.
  if (p.InPlace && p.StartBytes != *current) return std::unexpected(errs::Plain(path + " changed while drawing"));
  const bool exists = current->has_value();
  if (exists && !replace) return std::unexpected(errs::Plain(path + " exists; pass replace to draw over it"));
  d.Sources.push_back(asset::pipeline::SourceEdit{.Path = path, .Before = *current, .After = png});
  auto meta = paintSourceMeta(s, path, exists);
  if (!meta) return std::unexpected(meta.error());
  asset::SourceMeta& m = meta->Meta;
  view["id"] = m.ID.String();
  if (!exists) d.Created.push_back(m.ID.String());
  for (const auto& [k, v] : p.Settings) m.Settings.Set(k, v);
  // A plain repaint puts the old sidecar bytes back unchanged, so its text is not reformatted
  // while the edit still ties the batch to the sidecar as it was read. The first term also matters
  // for memory safety: a missing sidecar forces a rewrite, so the empty Bytes is not dereferenced
  // below.
  const bool rewrite = !meta->Bytes || !p.Settings.empty() || !p.Frames.empty();
  if (!p.Frames.empty()) {
    std::vector<asset::SourceFrame> subs;
    for (const auto& f : p.Frames) {
      asset::SourceFrame nf;
      nf.Name = f.Name;
      nf.Rect = f.Rect;
      bool kept = false;
      // Identity follows the name, not the position or the rectangle. With walk_0 and walk_1
      // stored and only walk_1 passed, walk_1 keeps its ID, pivot and unknown_ and takes the new
      // rectangle. A name that is not found gets a new ID, which is reported as created.
      for (const auto& old : m.Subs)
        if (old.Name == f.Name) {
          nf.ID = old.ID;
          nf.Pivot = old.Pivot;
          nf.HasPivot = old.HasPivot;
          nf.unknown_ = old.unknown_;
          kept = true;
          break;
        }
      if (!kept) {
        nf.ID = core::ids::NewAssetID();
        d.Created.push_back(nf.ID.String());
      }
      subs.push_back(std::move(nf));
    }
    // The passed list replaces the stored one, so a stored frame whose name was not passed
    // disappears. When no frames are passed this block is skipped and the stored ones stay.
    m.Subs = std::move(subs);
  }
  Json frames = Json::array();
  for (const auto& f : m.Subs) {
    const auto& r = f.Rect;
    // Stored frames that were kept are tested too, so a redraw cannot shrink the canvas under
    // them. The rectangle is x, y, width, height: {4, 0, 4, 4} ends at 8 and fits an 8 by 4
    // canvas, but is refused on a 4 by 4 one.
    if (r[0] < 0 || r[1] < 0 || r[2] < 1 || r[3] < 1 || r[0] + r[2] > w || r[1] + r[3] > h)
      return std::unexpected(errs::Plain("frame is outside the new canvas: " + f.Name));
    frames.push_back(paintFrameView(f));
  }
  if (!frames.empty()) view["frames"] = std::move(frames);
  d.Sources.push_back(asset::pipeline::SourceEdit{
      .Path = path + ".meta", .Before = meta->Bytes, .After = rewrite ? asset::MarshalSourceMeta(m) : *meta->Bytes});
  if (flipbook) {
    // Relies on the path ending in ".png", as PNGPath ensures, and cuts those four characters:
    // assets/walk.png becomes assets/walk.vnanim.
    const std::string clip = path.substr(0, path.size() - 4) + ".vnanim";
    view["flipbook"] = clip;
    auto clipBytes = s.Pipeline->SourceBytes(clip);
    if (!clipBytes) return std::unexpected(clipBytes.error());
    // The clip can exist even where the PNG is new, so the replace check on the PNG does not cover
    // it.
    if (*clipBytes && !replace)
      return std::unexpected(errs::Plain(clip + " already exists; pass replace to overwrite the flipbook"));
    auto clipMeta = paintSourceMeta(s, clip, clipBytes->has_value());
    if (!clipMeta) return std::unexpected(clipMeta.error());
    std::vector<AssetID> ids;
    // The clip refers to frames by ID in sidecar order, which is the order of p.Frames when frames
    // were passed. This has to come after the IDs are settled above.
    for (const auto& f : m.Subs) ids.push_back(f.ID);
    d.Sources.push_back(asset::pipeline::SourceEdit{.Path = clip, .Before = *clipBytes, .After = anim::FlipbookText(ids)});
    if (!clipMeta->Bytes) d.Created.push_back(clipMeta->Meta.ID.String());
    // An existing clip keeps its sidecar byte for byte, and so its ID; only a new one is
    // marshalled.
    d.Sources.push_back(asset::pipeline::SourceEdit{
        .Path = clip + ".meta",
        .Before = clipMeta->Bytes,
        .After = clipMeta->Bytes ? *clipMeta->Bytes : asset::MarshalSourceMeta(clipMeta->Meta)});
    d.Files.push_back(clip);
  }
  return d;
}

// The preview: the image itself from 128 pixels on its longer side, smaller ones
// enlarged by a whole factor, larger than 256 shrunk to 256.
errs::Result<img::Image> paintPreview(const img::Image& i) {
  // A longer side of 4 gives the factor 64 and a preview of 256; 100 gives 2 and 200; 127 gives 2
  // and 254. The test against zero keeps an empty image out of the division.
  const int64_t longer = std::max(i.Width(), i.Height());
  if (longer > 0 && longer < 128) return px::Upscale(i, 256 / longer);
  if (longer <= 256) return i;
  // The integer division can reach zero on a thin image: 1024 by 2 would become 256 by 0, so each
  // side is held to at least 1.
  const int nw = std::max<int>(1, int(int64_t(i.Width()) * 256 / longer));
  const int nh = std::max<int>(1, int(int64_t(i.Height()) * 256 / longer));
  img::Image out(nw, nh);
  // Each preview pixel takes one source pixel without blending. At 512 wide, column 255 reads
  // column 510; since x stays below nw, the index stays inside the source.
  for (int y = 0; y < nh; ++y)
    for (int x = 0; x < nw; ++x) out.Set(x, y, i.At(int(int64_t(x) * i.Width() / nw), int(int64_t(y) * i.Height() / nh)));
  return out;
}

// The palette argument, else the project's art palette keyed 0-9, a-z, A-Z.
errs::Result<px::Palette> paintPalette(Session& s, const Args& a) {
  if (a.Has("palette")) return px::ParsePalette(a.Str("palette"));
  px::Palette pal;
  auto secs = s.sections();
  // Project sections that cannot be had give an empty palette instead of an error, so operations
  // that spell out their colors do not depend on them.
  if (!secs) return pal;
  static constexpr std::string_view keys = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const auto colors = modules::art::PaletteOf(secs->get());
  // Color 0 is keyed 0, color 10 is a and color 36 is A. The 62 keys are the limit, and colors
  // after them get no key.
  for (size_t i = 0; i < colors.size() && i < keys.size(); ++i)
    pal[char32_t(keys[i])] = img::RGBA{colors[i].R, colors[i].G, colors[i].B, colors[i].A};
  return pal;
}

// Reads the base image, decodes the operations, paints in memory and hands the result to
// DrawnFrom, which does the writing. Until that call a refusal has changed nothing in the project.
RunResult paintRun(Session& s, const Args& a) {
  auto out = PNGPath(a.Str("path"));
  if (!out) return std::unexpected(out.error());
  std::string source = *out;
  if (a.Has("source")) {
    auto src = PNGPath(a.Str("source"));
    if (!src) return std::unexpected(src.error());
    source = *src;
  }
  auto bytes = s.Pipeline->SourceBytes(source);
  if (!bytes) return std::unexpected(bytes.error());
  std::optional<img::Image> base;
  if (*bytes) {
    // The header is checked before the pixels are decoded, so an oversized PNG is refused without
    // allocating its image. The product is computed only once both sides are within their own
    // limit.
    auto head = art::ReadPNGHeader(paintSpan(**bytes));
    if (!head) return std::unexpected(head.error());
    if (head->Width > px::kMaxCanvasSide || head->Height > px::kMaxCanvasSide ||
        head->Width * head->Height > px::kMaxCanvasPixels)
      return std::unexpected(errs::Plain("source PNG exceeds the canvas budget"));
    auto decoded = art::DecodePNG(paintSpan(**bytes));
    if (!decoded) return std::unexpected(decoded.error());
    base = paintFromArt(*decoded);
  } else if (a.Has("source")) {
    // Only a source named by the caller must exist. A missing output just leaves base empty, and
    // painting starts from a blank canvas.
    return std::unexpected(errs::Plain("source PNG does not exist: " + source));
  }
  auto pal = paintPalette(s, a);
  if (!pal) return std::unexpected(pal.error());
  auto w = a.Int("width", 0);
  if (!w) return std::unexpected(w.error());
  auto h = a.Int("height", 0);
  if (!h) return std::unexpected(h.error());
  const std::string opsText = a.Str("ops");
  if (opsText.size() > kPaintMaxOpsText) return std::unexpected(errs::Plain("drawing operations exceed 1 MiB"));
  // With exceptions turned off, malformed text gives a discarded value, which is not an array. The
  // one test below therefore refuses broken JSON, text after the array and other JSON types;
  // DecodeOps then reads the text itself.
  const Json parsed = Json::parse(opsText, nullptr, false);
  if (!parsed.is_array()) return std::unexpected(errs::Plain("ops must be one JSON array"));
  auto ops = px::DecodeOps(opsText);
  if (!ops) return std::unexpected(ops.error());
  auto drawn = px::Paint(base ? &*base : nullptr, *w, *h, *pal, *ops);
  if (!drawn) return std::unexpected(drawn.error());
  DrawingParams p;
  // Both paths went through PNGPath, so spellings are already unified: a source of ./assets/a.png
  // with the output assets/a.png counts as in place.
  if (source != *out) {
    // The copied source must still hold what was read when the batch is applied.
    p.Guards.push_back(asset::pipeline::SourceEdit{.Path = source, .Before = *bytes, .After = *bytes});
  } else {
    // No guard is added here, as the output's own edit covers the same file. paintPrepare compares
    // StartBytes with a fresh read instead.
    p.InPlace = true;
    p.StartBytes = *bytes;
  }
  return DrawnFrom(s, a, *out, *drawn, nullptr, false, std::move(p));
}

}  // namespace

errs::Result<std::string> PNGPath(std::string_view text) {
  if (auto ok = PathText(text); !ok) return std::unexpected(ok.error());
  std::string p(text);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.starts_with("./")) p.erase(0, 2);
  std::vector<std::string> parts;
  bool above = false;
  // The bound includes p.size() so that the last part is handled too. Empty parts are skipped,
  // which folds doubled slashes.
  for (size_t i = 0; i <= p.size();) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    if (part == "..") {
      // Once a ".." climbs past the start the path stays refused, even if later parts lead back to
      // assets/.
      if (parts.empty()) above = true;
      else parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string clean;
  for (const auto& part : parts) clean += (clean.empty() ? "" : "/") + part;
  // Taken from p because joining the parts loses a leading slash: /assets/a.png would otherwise
  // come out as the valid assets/a.png.
  const bool absolute = !p.empty() && p.front() == '/';
  // The suffix test is case-sensitive, so x.PNG is refused. The length test refuses a bare .png,
  // which has no name in front of its extension.
  if (above || absolute || !clean.starts_with("assets/") || !clean.ends_with(".png") || parts.size() < 2 ||
      parts.back().size() <= 4)
    return std::unexpected(errs::New("vfs.bad_path", "the path is a .png under assets/, such as assets/sprites/hero.png"));
  return clean;
}

// Encodes and prepares everything before the first write, so a failure up to then leaves the
// project as it was. The path is expected in PNGPath's cleaned form. Passing a null preview
// derives one from the image.
RunResult DrawnFrom(Session& s, const Args& a, const std::string& path, const img::Image& image, const img::Image* preview,
                    bool flipbook, DrawingParams p) {
  img::Image shown;
  if (preview) {
    shown = *preview;
  } else {
    auto pv = paintPreview(image);
    if (!pv) return std::unexpected(pv.error());
    shown = std::move(*pv);
  }
  // This concerns previews passed in by the caller, which are shrunk when too large but not
  // enlarged when small. Those made by paintPreview already fit.
  if (std::max(shown.Width(), shown.Height()) > 256) {
    auto pv = paintPreview(shown);
    if (!pv) return std::unexpected(pv.error());
    shown = std::move(*pv);
  }
  auto png = paintEncode(image);
  if (!png) return std::unexpected(png.error());
  auto previewPNG = paintEncode(shown);
  if (!previewPNG) return std::unexpected(previewPNG.error());
  Json view = {{"path", path}};
  auto d = paintPrepare(s, path, *png, image.Width(), image.Height(), p, a.Bool("replace"), flipbook, view);
  if (!d) return std::unexpected(d.error());
  // "id" follows "path" and "size" precedes "frames", as the view lists them.
  Json ordered = {{"path", path}};
  if (view.contains("id")) ordered["id"] = view["id"];
  ordered["size"] = {image.Width(), image.Height()};
  if (view.contains("frames")) ordered["frames"] = view["frames"];
  if (view.contains("flipbook")) ordered["flipbook"] = view["flipbook"];
  auto out = std::make_shared<Output>();
  out->OK = true;
  out->DryRun = a.Bool("dry-run");
  out->Notes = std::move(p.Notes);
  out->Images.push_back(Image{"image/png", std::move(*previewPNG)});
  out->Value = std::move(ordered);
  out->Drawing = std::make_shared<DrawingEdit>(std::move(*d));
  // A dry run keeps the batch in Drawing and leaves Created and Files unset, since nothing has
  // been written.
  if (out->DryRun) return out;
  // With a host attached only the dry run gets through, so its batch can be shown before it is
  // applied.
  if (s.host) return std::unexpected(errs::Plain("drawings in the editor must be applied through a preview"));
  auto [batch, err] = s.Pipeline->ApplySources(out->Drawing->Sources, false);
  if (err) return std::unexpected(err);
  // Copied out before Drawing is reset, because the reset releases the batch that holds them.
  out->Created = out->Drawing->Created;
  out->Files = out->Drawing->Files;
  out->Drawing.reset();
  return out;
}

Command PaintCommand(const Arg& path, const Arg& replace) {
  // Only op is required because the other fields differ by operation: a line needs x2 and y2, a
  // rect w and h.
  Json item = {{"type", "object"},
               {"required", {"op"}},
               {"additionalProperties", false},
               {"properties", Json::object()}};
  item["properties"]["op"] = {{"type", "string"}, {"enum", {"pixel", "line", "rect", "fill", "copy"}}};
  for (const char* k : {"x", "y", "x2", "y2", "w", "h", "toX", "toY"})
    item["properties"][k] = {{"type", "integer"}, {"minimum", 0}, {"maximum", 4096}};
  item["properties"]["flipX"] = {{"type", "boolean"}};
  item["properties"]["flipY"] = {{"type", "boolean"}};
  // Left as a free string because a color may also be a palette key, which the schema cannot list.
  item["properties"]["color"] = {{"type", "string"}};
  Arg ops{"ops", "array",
          "Ordered objects: {op:\"line\",x,y,x2,y2,color}, {op:\"rect\",x,y,w,h,color}, {op:\"fill\",x,y,color} flood-fills "
          "connected pixels, {op:\"pixel\",x,y,color}, or {op:\"copy\",x,y,w,h,toX,toY,flipX,flipY}. Color is #rrggbb[aa], "
          "transparent, or a palette key.",
          true, false, item};
  Arg width{"width", "integer", "width of a new blank canvas", false, false, std::nullopt};
  Arg height{"height", "integer", "height of a new blank canvas", false, false, std::nullopt};
  return MakeCommand("asset.paint",
                     "Edit a source PNG, create a transparent canvas, or paint on a copy of another source PNG. A single "
                     "reversible batch; returns image pixels. Coordinates are top-left source pixels.",
                     {path, ops, width, height,
                      StrArg("source", "optional existing source PNG under assets/ to copy before editing; defaults to the output if it exists"),
                      StrArg("palette", "palette as r=#ff0000 b=#0000ff, or use the project palette"), replace},
                     true, false, paintRun);
}

}  // namespace vorn::app::agent

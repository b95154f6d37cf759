// PNG import and export and sprite sheets.
#include <fmt/format.h>

#include "vorn/art/internal.hpp"
#include "vorn/format/image/png.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

namespace {

namespace artimg = vorn::format::image;

// Art documents are limited by their own rules (Limits), checked after the header; any
// other PNG (a sheet, a reference, a generated picture) gets the codec's own size ceiling.
constexpr artimg::PNGLimits kArtPNGLimits{.MaxChunk = 1u << 26, .MaxChunkCache = 1u << 26};

// Adds the prefix to the codec's message and passes the original error along with it.
errs::Error artPNGError(const errs::Error& e) { return errs::Plain("png: " + e.Text(), e); }

}  // namespace

// Opens the decoder and reads the header without asking for pixels, so a caller can judge the size
// and depth before paying for a decode. The fields are copied into the result because the decoder
// is local to this call.
errs::Result<PNGHeader> ReadPNGHeader(std::span<const uint8_t> png) {
  auto d = artimg::PNGDecoder::Open(png, kArtPNGLimits);
  if (!d) return std::unexpected(artPNGError(d.error()));
  const artimg::PNGHeader& h = d->Header();
  return PNGHeader{.Width = h.Width, .Height = h.Height, .ColorType = h.ColorType, .BitDepth = h.BitDepth};
}

// Kept apart from ReadPNGHeader, which reports a 16-bit image without complaint; refusing it is up
// to the caller. Other depths pass.
errs::Status CheckPNGPrecision(const PNGHeader& h) {
  if (h.BitDepth == 16)
    return std::unexpected(artError("art: 16-bit PNG channels cannot be preserved in an 8-bit Art Document"));
  return {};
}

errs::Result<Image> DecodePNG(std::span<const uint8_t> png) {
  auto px = artimg::DecodePNG(png, kArtPNGLimits);
  if (!px) return std::unexpected(artPNGError(px.error()));
  return Image{.Width = px->Width, .Height = px->Height, .Pix = std::move(px->Pix)};
}

// The codec takes 32-bit sides, so the image's 64-bit sides are narrowed here and must already be
// in that range.
errs::Result<std::vector<uint8_t>> EncodePNG(const Image& img) {
  auto png = artimg::EncodePNG(img.Pix, uint32_t(img.Width), uint32_t(img.Height));
  if (!png) return std::unexpected(artPNGError(png.error()));
  return std::move(*png);
}

namespace {
// The header of a PNG an import may take: 8-bit channels within the document limits.
errs::Result<PNGHeader> pngImportHeader(std::span<const uint8_t> png, const Limits& l) {
  // Both importers call this before DecodePNG, so an image over the limits is turned away on its
  // header and its pixels are never unpacked.
  auto h = ReadPNGHeader(png);
  if (!h) return std::unexpected(artWrap("art: invalid PNG", h.error()));
  if (auto ok = CheckPNGPrecision(*h); !ok) return std::unexpected(ok.error());
  // Each side is checked before the area, so the product is formed from two sides that are already
  // within MaxDimension.
  if (h->Width < 1 || h->Height < 1 || h->Width > l.MaxDimension || h->Height > l.MaxDimension ||
      h->Width * h->Height > l.MaxCanvasPixels)
    return std::unexpected(ErrLimit());
  return h;
}
// Builds the stored RGBA value with red in the lowest byte: the bytes 255, 0, 0, 255 become
// 0xff0000ff.
uint32_t pngPacked(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

// Creates an RGBA document of the picture's size, writes the pixels into its first cel within one
// edit, and applies that edit. The document is handed out only after this has worked.
errs::Result<std::shared_ptr<Document>> ImportPNG(std::span<const uint8_t> png, Limits limits) {
  // The checks below read these limits, so the defaults have to be filled in first.
  limits = limitsOrDefault(limits);
  if (int64_t(png.size()) > limits.MaxFileBytes) return std::unexpected(ErrLimit());
  auto h = pngImportHeader(png, limits);
  if (!h) return std::unexpected(h.error());
  auto img = DecodePNG(png);
  if (!img) return std::unexpected(artWrap("art: invalid PNG", img.error()));
  auto doc = New(img->Width, img->Height, "rgba", limits);
  if (!doc) return std::unexpected(doc.error());
  // Closes the new document before reporting an error. While an edit is open the callers cancel it
  // first, then call this.
  auto fail = [&](errs::Error e) {
    (*doc)->Close();
    return std::unexpected(std::move(e));
  };
  auto e = (*doc)->Begin((*doc)->Revision(), "Import PNG");
  if (!e) return fail(e.error());
  Edit::impl& in = (*e)->internal();
  // The document was just made by New, so its first cel is the one to fill.
  const ID image = in.work->Cels[0].Image;
  for (int64_t y = 0; y < img->Height; ++y)
    for (int64_t x = 0; x < img->Width; ++x)
      if (auto ok = in.raw(image, x, y, pngPacked(img->At(x, y))); !ok) return (*e)->Cancel(), fail(ok.error());
  auto ch = (*e)->Prepare();
  if (!ch) return (*e)->Cancel(), fail(ch.error());
  // Prepare may succeed with a null change. There is then nothing to apply, and the document is
  // returned as New made it.
  if (*ch)
    if (auto ok = (*ch)->Apply(); !ok) return fail(ok.error());
  return std::move(*doc);
}

// Cuts equally sized rectangles out of one picture and makes a frame of each, in the order given,
// all on the first layer and with the same duration. The rectangles may overlap, as nothing here
// compares them with each other beyond their size.
errs::Result<std::shared_ptr<Document>> ImportPNGFrames(std::span<const uint8_t> png, std::span<const Rect> rects,
                                                        int64_t durationMS, Limits limits) {
  limits = limitsOrDefault(limits);
  // A rectangle costs one frame and one cel, so the count is held against both limits.
  if (int64_t(png.size()) > limits.MaxFileBytes || rects.empty() || int64_t(rects.size()) > limits.MaxFrames ||
      int64_t(rects.size()) > limits.MaxCels)
    return std::unexpected(ErrLimit());
  if (durationMS < 1 || durationMS > kMaxFrameDuration) return std::unexpected(artError("art: invalid frame duration"));
  auto h = pngImportHeader(png, limits);
  if (!h) return std::unexpected(h.error());
  for (size_t i = 0; i < rects.size(); ++i) {
    const Rect& r = rects[i];
    // The message counts frames from 1, while the loop counts from 0.
    if (r.Min.X < 0 || r.Min.Y < 0 || r.Max.X > h->Width || r.Max.Y > h->Height || r.Empty())
      return std::unexpected(artError(fmt::format("art: frame {} is outside the PNG or empty", i + 1)));
    // The first rectangle sets the size. It has itself passed the bounds and emptiness checks by
    // the time others are compared with it.
    if (r.Dx() != rects[0].Dx() || r.Dy() != rects[0].Dy())
      return std::unexpected(artError("art: PNG frames must have the same dimensions"));
  }
  const int64_t fw = rects[0].Dx(), fh = rects[0].Dy();
  // Assumes that each frame is filled completely, at 4 bytes a pixel, and is checked before
  // decoding. With a limit of 1,000,000 bytes and 10 frames, 25,000 pixels are left for each: 158
  // × 158 fits and 159 × 159 does not.
  if (fw * fh > limits.MaxPixelBytes / 4 / int64_t(rects.size())) return std::unexpected(ErrLimit());
  auto img = DecodePNG(png);
  if (!img) return std::unexpected(artWrap("art: invalid PNG", img.error()));
  auto doc = New(fw, fh, "rgba", limits);
  if (!doc) return std::unexpected(doc.error());
  auto fail = [&](errs::Error e) {
    (*doc)->Close();
    return std::unexpected(std::move(e));
  };
  auto e = (*doc)->Begin((*doc)->Revision(), "Import PNG frames");
  if (!e) return fail(e.error());
  Edit& ed = **e;
  Edit::impl& in = ed.internal();
  const ID layer = in.work->Layers[0].Id;
  // Holds the frame made last, which the next AddFrame call receives. The new document already has
  // one frame, so the first rectangle reuses it and just sets its duration.
  ID frame = in.work->Frames[0].Id;
  for (size_t i = 0; i < rects.size(); ++i) {
    if (i == 0) {
      if (auto ok = ed.SetDuration(frame, durationMS); !ok) return ed.Cancel(), fail(ok.error());
    } else {
      auto f = ed.AddFrame(frame, durationMS);
      if (!f) return ed.Cancel(), fail(f.error());
      frame = *f;
    }
    auto cel = ed.EnsureCel(layer, frame, "albedo");
    if (!cel) return ed.Cancel(), fail(cel.error());
    // The index is looked up after EnsureCel, which may have added the cel, and is used at once.
    // It should not be carried over to the next round.
    const size_t ci = in.celIndex(*cel);
    in.freshImage(ci, fw, fh);
    // The image ID is read after freshImage, so the writes below go to the image the cel refers to
    // from then on.
    const ID image = in.work->Cels[ci].Image;
    const Rect& r = rects[i];
    for (int64_t y = r.Min.Y; y < r.Max.Y; ++y)
      for (int64_t x = r.Min.X; x < r.Max.X; ++x) {
        const uint32_t v = pngPacked(img->At(x, y));
        // The value 0 is an empty pixel and need not be written. A transparent pixel that still
        // has a colour, such as 0x000000ff, is not 0 and is stored.
        if (v == 0) continue;
        // Pixels are read at picture coordinates and written relative to the rectangle's corner:
        // with a corner at (32, 16), picture point (35, 18) goes to (3, 2).
        if (auto ok = in.raw(image, x - r.Min.X, y - r.Min.Y, v); !ok) return ed.Cancel(), fail(ok.error());
      }
  }
  in.structuralChange();
  auto ch = ed.Prepare();
  if (!ch) return ed.Cancel(), fail(ch.error());
  if (*ch)
    if (auto ok = (*ch)->Apply(); !ok) return fail(ok.error());
  return std::move(*doc);
}

// Reference layers are left out of the exported picture. An empty channel is passed on as it is,
// since the render turns it into albedo.
errs::Result<std::vector<uint8_t>> Document::PNG(const ID& frame, std::string_view channel) const {
  auto img = Render(frame, RenderOptions{.Channel = std::string(channel), .References = false, .Isolate = {}});
  if (!img) return std::unexpected(img.error());
  return EncodePNG(*img);
}

// Lays the frames out row by row, left to right, in one picture, with the cell rectangles and
// durations beside it. All of it comes from the one state taken at the start, so the pixels, tags
// and slices belong together.
errs::Result<Sheet> Document::ExportSheet(int64_t columns, std::string_view channel) const {
  auto sh = take();
  if (!sh) return std::unexpected(sh.error());
  const state& s = *sh->current;
  const int64_t n = int64_t(s.Frames.size());
  // Zero, a negative number or more columns than frames all mean a single row.
  if (columns <= 0 || columns > n) columns = n;
  // Rounds up so that a partly filled last row still counts: 10 frames in 4 columns need (10 + 3)
  // / 4 = 3 rows.
  const int64_t rows = (n + columns - 1) / columns;
  const int64_t w = columns * s.Canvas.Width, h = rows * s.Canvas.Height;
  // The sides are held to their maximum before the byte size is worked out from them.
  if (w > kMaxSheetSide || h > kMaxSheetSide || 4 * w * h > sh->limits.MaxPixelBytes) return std::unexpected(ErrLimit());
  Sheet out;
  out.Width = w;
  out.Height = h;
  out.Tags = s.Tags;
  out.Slices = s.Slices;
  Image sheet = Image::Make(w, h);
  // One cell is used for all frames. renderRegion clears the region it draws, so nothing of the
  // previous frame shows through.
  Image cell = Image::Make(s.Canvas.Width, s.Canvas.Height);
  // renderRegion refuses an empty channel, so the default has to be set here.
  const RenderOptions opt{.Channel = channel.empty() ? "albedo" : std::string(channel), .References = false, .Isolate = {}};
  for (int64_t i = 0; i < n; ++i) {
    const Frame& f = s.Frames[size_t(i)];
    if (auto ok = renderRegion(s, f.Id, cell, Rect{{0, 0}, {cell.Width, cell.Height}}, opt); !ok)
      return std::unexpected(ok.error());
    // With 4 columns and a 32 × 32 canvas, frame index 5 is in column 1 of row 1, so its corner is
    // (32, 32).
    const int64_t x0 = (i % columns) * s.Canvas.Width, y0 = (i / columns) * s.Canvas.Height;
    // Copies one canvas row at a time, 4 bytes a pixel, because a row of the sheet is longer than
    // a row of the cell.
    for (int64_t y = 0; y < cell.Height; ++y) std::copy_n(cell.At(0, y), 4 * cell.Width, sheet.At(x0, y0 + y));
    out.Frames.push_back(SheetFrame{.Id = f.Id,
                                    .Cell = Rect{{x0, y0}, {x0 + s.Canvas.Width, y0 + s.Canvas.Height}},
                                    .DurationMS = f.DurationMS});
  }
  auto png = EncodePNG(sheet);
  if (!png) return std::unexpected(png.error());
  out.PNG = std::move(*png);
  return out;
}

}  // namespace vorn::art

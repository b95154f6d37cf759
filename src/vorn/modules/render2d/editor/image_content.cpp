// Image sources and content: the source file's pixels, the committed artifact's pixels,
// the shown frame or region, and the editor service that hands either out as a plain
// 8-bit image.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/index.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/modules/render2d/editor/image.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::modules::render2d::editor {

namespace docns = vorn::editor::core::document;
namespace mathx = vorn::core::mathx;

namespace {

// Turns an asset ID into pixels along two paths: the source file, read through the document
// manager and decoded as PNG, and the committed artifact, read through the runtime loader.
// loadImageContent gathers both into one imageContent and keeps a separate error text for each, so
// one side can fail while the other is shown. sourcePixels and importedPixels cut the frame out
// later through croppedPixels, whereas contentPixels copies its own rectangle and converts it to
// straight sRGB colour. Decoded bytes are shared through an owner pointer, so an uncropped image
// is not copied.
const char* kSourceTooLarge = "image source exceeds the viewer's 32 MiB encoded-byte limit";

errs::Error plainErr(std::string_view text) { return errs::Plain(std::string(text)); }

// The owner of bytes shared by pixels: a vector or a string.
template <class B>
pixelsRef sharedPixels(std::shared_ptr<const B> keep, std::span<const uint8_t> px, int64_t w, int64_t h,
                       gpu::TextureFormat f, bool premultiplied, bool nonColor, uint8_t semantic) {
  auto p = std::make_shared<imagePixels>();
  // The span is not an owner: px must point into the bytes that keep holds, and keep travels with
  // the pixels for that reason.
  p->data = {w, h, f, px, premultiplied, nonColor};
  p->semantic = semantic;
  p->keep = std::move(keep);
  return p;
}

}  // namespace

pixelsRef ownedPixels(int64_t w, int64_t h, gpu::TextureFormat f, std::vector<uint8_t> bytes, bool premultiplied,
                      bool nonColor, uint8_t semantic) {
  // The vector gets its final home first; the span is then taken from there, not from the
  // moved-from parameter.
  auto keep = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  return sharedPixels(keep, std::span<const uint8_t>(*keep), w, h, f, premultiplied, nonColor, semantic);
}

// Dividing the limit avoids the overflow that w * h could cause, and h >= 1 is tested before it is
// the divisor.
bool withinPixelLimit(int64_t w, int64_t h) { return w >= 1 && h >= 1 && w <= kPixelLimit / h; }

// Reads the size from the first 24 bytes without decoding: signature at 0, chunk type at 12, width
// at 16 and height at 20.
errs::Result<std::pair<int64_t, int64_t>> pngSize(std::span<const uint8_t> png) {
  static constexpr uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 24 || std::memcmp(png.data(), sig, 8) != 0)
    return std::unexpected(errs::New("vfs.io", "not a PNG image"));
  if (std::memcmp(png.data() + 12, "IHDR", 4) != 0)
    return std::unexpected(errs::New("vfs.io", "PNG image has no header chunk"));
  auto be32 = [&](size_t at) {
    // Big-endian, widened to 64 bits before shifting so that a set top bit does not turn negative.
    // Bytes 0, 0, 1, 64 give 320.
    return (int64_t(png[at]) << 24) | (int64_t(png[at + 1]) << 16) | (int64_t(png[at + 2]) << 8) | int64_t(png[at + 3]);
  };
  return std::pair<int64_t, int64_t>{be32(16), be32(20)};
}

std::pair<std::string, AssetID> imageSourcePath(EditorCtx& ed, AssetID id) {
  // An empty path tells the caller that no source file is known; the ID then comes back unchanged.
  if (ed.Pipeline == nullptr) return {"", id};
  auto [path, ok] = ed.Pipeline->PathOf(id);
  if (!ok) return {"", id};
  // A frame's path carries its file's path before the '#': "a.png#walk" becomes "a.png", whose own
  // ID is then looked up.
  if (auto cut = path.find('#'); cut != std::string::npos) path.resize(cut);
  auto [file, found] = ed.Pipeline->Lookup(path);
  return {path, found ? file : id};
}

errs::Result<std::string> readImageSource(docns::Manager* docs, std::string_view path) {
  if (docs == nullptr) return std::unexpected(plainErr("image source requires a document manager"));
  auto got = docs->ReadSourceAtMost(path, kSourceByteLimit);
  if (!got) return std::unexpected(got.error());
  // A file over the limit is an error, so its partial bytes do not reach the decoder.
  if (got->Over) return std::unexpected(plainErr(kSourceTooLarge));
  return std::move(got->Bytes);
}

// The size declared in the header is checked before DecodePNG, so a small file that claims huge
// dimensions is refused before its pixels are unpacked. bytes must not be null.
errs::Result<pixelsRef> decodeImageSource(std::shared_ptr<const std::string> bytes) {
  if (int64_t(bytes->size()) > kSourceByteLimit) return std::unexpected(plainErr(kSourceTooLarge));
  const std::span<const uint8_t> png(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
  auto size = pngSize(png);
  if (!size) return std::unexpected(size.error());
  auto [w, h] = *size;
  // The side limit is separate from the pixel limit: 100000 × 1 has few pixels but is still too
  // wide.
  if (w < 1 || h < 1 || w > 65535 || h > 65535 || !withinPixelLimit(w, h))
    return std::unexpected(plainErr("image exceeds the viewer's 16 megapixel limit"));
  auto d = render::texture::DecodePNG(png, gpu::FormatSRGBA8);
  if (!d) return std::unexpected(d.error());
  return ownedPixels(d->Width, d->Height, gpu::FormatSRGBA8, std::move(d->Pixels), false, false, asset::SemanticColor);
}

// The pixels stay in the artifact's own buffer, which is passed on as their owner. Colour textures
// are marked premultiplied; other semantics are marked as straight non-colour data.
errs::Result<pixelsRef> decodeImageArtifact(std::shared_ptr<const std::vector<uint8_t>> bytes) {
  auto t = asset::DecodeTexture(*bytes);
  if (!t) return std::unexpected(t.error());
  if (!withinPixelLimit(t->Width, t->Height))
    return std::unexpected(plainErr("imported image exceeds the viewer's 16 megapixel limit"));
  const bool colour = t->Semantic == asset::SemanticColor;
  return sharedPixels(bytes, t->Pixels, t->Width, t->Height, t->Format, colour, !colour, uint8_t(t->Semantic));
}

errs::Result<pixelsRef> croppedPixels(const pixelsRef& p, pixelRect r, std::array<int64_t, 4> logical) {
  // Null pixels come back as a null success, which callers must tell apart from an error.
  if (!p) return pixelsRef{};
  const auto [x, y, w, h] = r;
  const int64_t pw = p->data.Width, ph = p->data.Height;
  // Subtracting on the right keeps large values of x or y from overflowing, as x + w might.
  if (x < 0 || y < 0 || w < 1 || h < 1 || x > pw - w || y > ph - h)
    return std::unexpected(plainErr("frame rectangle is outside its image"));
  const auto [sw, sh, tx, ty] = logical;
  // logical is the size of the untrimmed frame and the position of the rectangle within it. If
  // either size is zero, the rectangle's own size is used.
  const int64_t lw = (sw != 0 && sh != 0) ? sw : w, lh = (sw != 0 && sh != 0) ? sh : h;
  if (lw < 1 || lh < 1 || lw > kPixelLimit / lh || tx < 0 || ty < 0 || tx > lw - w || ty > lh - h)
    return std::unexpected(plainErr("invalid logical frame or trim rectangle"));
  // The same pointer is returned, so a display comparing pointers keeps its texture. A real crop
  // makes new pixels on each call, and the caller should hold on to them between frames.
  if (x == 0 && y == 0 && w == pw && h == ph && lw == w && lh == h) return p;
  std::vector<uint8_t> out(size_t(lw * lh * 4), 0);
  const std::span<const uint8_t> src = p->data.Pixels;
  for (int64_t i = 0; i < h; ++i) {
    // Byte offsets of one row. Rectangle {10, 0, 20, 30} of a 64-wide image with logical {32, 32,
    // 6, 1} copies its first row from 10 × 4 = 40 to (1 × 32 + 6) × 4 = 152.
    const size_t from = size_t(((y + i) * pw + x) * 4), to = size_t(((ty + i) * lw + tx) * 4);
    const size_t n = size_t(w * 4);
    if (from + n > src.size()) break;  // pixels shorter than their size: the rest stays clear
    std::memcpy(out.data() + to, src.data() + from, n);
  }
  return ownedPixels(lw, lh, p->data.Format, std::move(out), p->data.Premultiplied, p->data.NonColor, p->semantic);
}

errs::Result<pixelsRef> imageContent::sourcePixels() const {
  // No source gives null rather than an error; the reason is in SourceError.
  if (!Source) return pixelsRef{};
  return croppedPixels(Source, SourceRect, {0, 0, 0, 0});
}

errs::Result<pixelsRef> imageContent::importedPixels() const {
  if (!Imported) return pixelsRef{};
  // The region's place on its page is cut out, and its source size and trim offsets put back the
  // clear margin around it.
  return croppedPixels(Imported, {Region.X, Region.Y, Region.W, Region.H},
                       {Region.SourceW, Region.SourceH, Region.TrimX, Region.TrimY});
}

namespace {

// The bytes of an artifact file of the runtime loader.
errs::Result<std::shared_ptr<const std::vector<uint8_t>>> artifactBytes(asset::loader::Loader& l,
                                                                         const asset::Artifact& a) {
  auto files = l.Artifacts();
  if (!files) return std::unexpected(plainErr("this session has no runtime asset loader"));
  auto b = files->ReadFile(a.Path);
  if (!b) return std::unexpected(b.error());
  return std::make_shared<const std::vector<uint8_t>>(std::move(*b));
}

}  // namespace

imageContent loadImageContent(EditorCtx& ed, AssetID source, AssetID selected) {
  // Failures do not stop the load as a whole: they become SourceError or ImportedError beside
  // whatever was found. A zero selected ID means the source itself.
  imageContent c;
  c.Selected = selected.IsZero() ? source : selected;
  std::tie(c.Path, c.SourceID) = imageSourcePath(ed, source);
  if (!c.Path.empty() && ed.Docs != nullptr) {
    auto bytes = readImageSource(ed.Docs, c.Path);
    if (!bytes) {
      c.SourceError = bytes.error().Text();
    } else {
      // Hashed before the next statement moves the bytes away.
      c.SourceHash = vorn::core::digest::Of(std::string_view(*bytes));
      auto px = decodeImageSource(std::make_shared<const std::string>(std::move(*bytes)));
      if (px)
        c.Source = *px;
      else
        c.SourceError = px.error().Text();
    }
  } else if (auto bt = asset::BuiltinTexture(source)) {
    std::vector<uint8_t> copy = bt->Pixels;
    // Also hashed before the move. A built-in texture has no file, so its pixel bytes stand in for
    // the source.
    c.SourceHash = vorn::core::digest::Of(std::span<const uint8_t>(copy));
    c.Source = ownedPixels(bt->Width, bt->Height, bt->Format, std::move(copy), bt->Premultiplied, bt->NonColor,
                           bt->NonColor ? asset::SemanticData : asset::SemanticColor);
  } else {
    c.SourceError = "this derived or unavailable asset has no image source";
  }
  // The whole image is the default and has to be set before the frame search below, which may
  // replace it.
  if (c.Source) c.SourceRect = {0, 0, c.Source->data.Width, c.Source->data.Height};
  if (ed.Pipeline != nullptr) {
    if (auto [meta, ok] = ed.Pipeline->MetaOf(c.SourceID); ok) {
      c.Frames = meta.Subs;
      for (const auto& f : c.Frames)
        if (f.ID == c.Selected) {
          c.SourceRect = f.Rect;
          break;
        }
    }
  }
  asset::loader::Loader* l = ed.Runtime;
  if (l == nullptr || l->Index() == nullptr) {
    c.ImportedError = "this session has no runtime asset loader";
    return c;
  }
  const asset::Index& idx = *l->Index();
  std::shared_ptr<asset::Entry> e = idx.Lookup(c.Selected);
  if (!e) {
    // A built-in texture has no index entry, so its source pixels serve as the imported ones as
    // well.
    if (c.Source && asset::IsBuiltin(c.SourceID))
      c.Imported = c.Source;
    else
      c.ImportedError = "no committed imported artifact is available";
    return c;
  }
  c.Dependencies = e->Deps;
  // The index stores dependencies in one direction, so the users are found by scanning its
  // entries. The break lists an entry once even if it depends on both IDs.
  idx.Each([&](asset::Entry& other) {
    for (const auto& d : other.Deps)
      if (d == c.Selected || d == c.SourceID) {
        c.Consumers.push_back(other.ID);
        break;
      }
  });
  if (const asset::Artifact* ra = e->Artifact("spriteregion")) {
    auto b = artifactBytes(*l, *ra);
    if (!b) {
      c.ImportedError = b.error().Text();
      return c;
    }
    auto reg = asset::DecodeRegion(**b);
    if (!reg) {
      c.ImportedError = reg.error().Text();
      return c;
    }
    c.Region = *reg;
    // A sprite's pixels lie on another entry's page. From here e is that page, so Page, the kind
    // test and the artifact below refer to it, while Dependencies were taken from the selected
    // entry.
    e = idx.Lookup(reg->Page);
    if (!e) {
      c.ImportedError = "sprite atlas page is missing";
      return c;
    }
  }
  c.Page = e->ID;
  // The artifact that holds an entry's pixels is filed under the name of its kind.
  const asset::Artifact* own = e->Artifact(e->Kind);
  if (own == nullptr || (e->Kind != "texture" && e->Kind != "atlaspage")) {
    c.ImportedError = "committed resource has no compatible texture artifact";
    return c;
  }
  auto b = artifactBytes(*l, *own);
  if (!b) {
    c.ImportedError = b.error().Text();
    return c;
  }
  auto px = decodeImageArtifact(*b);
  if (!px) {
    c.ImportedError = px.error().Text();
    return c;
  }
  c.Imported = *px;
  // Without a region, the whole image becomes one: a 256 × 128 texture gets W and PageW 256, H and
  // PageH 128.
  if (c.Region.W == 0) {
    c.Region = {};
    c.Region.Page = e->ID;
    c.Region.W = c.Region.PageW = c.Imported->data.Width;
    c.Region.H = c.Region.PageH = c.Imported->data.Height;
  }
  return c;
}

errs::Result<std::pair<format::image::Image, std::string>> contentPixels(EditorCtx& ed, AssetID id,
                                                                          std::string_view representation) {
  // Loads everything anew on each call, with id as both source and selection, so a frame's ID
  // selects its own rectangle.
  imageContent c = loadImageContent(ed, id, id);
  docns::AssetDocument* doc = ed.Docs != nullptr ? ed.Docs->AssetDoc(c.SourceID) : nullptr;
  std::string role = "color";
  if (representation == "source" && doc != nullptr && doc->Metadata != nullptr && doc->Metadata->Dirty()) {
    // The user's unsaved metadata: its role and frames are what the agent sees.
    auto meta = asset::ParseSourceMeta(doc->Metadata->Code->Bytes(), doc->Metadata->Path);
    if (!meta) return std::unexpected(meta.error());
    auto r = asset::TextureRoleOf(c.Path, meta->Settings);
    if (!r) return std::unexpected(r.error());
    role = *r;
    // An ID other than the file's names a frame. Its unsaved rectangle replaces the committed one,
    // and a frame deleted in the edit is an error rather than a fallback to old data.
    if (id != c.SourceID) {
      const asset::SourceFrame* f = meta->Frame(id);
      if (f == nullptr) return std::unexpected(plainErr("frame absent in current document"));
      c.SourceRect = f->Rect;
    }
  } else if (ed.Pipeline != nullptr) {
    if (auto [meta, ok] = ed.Pipeline->MetaOf(c.SourceID); ok) {
      auto r = asset::TextureRoleOf(c.Path, meta.Settings);
      if (!r) return std::unexpected(r.error());
      role = *r;
    }
  }
  pixelsRef px;
  pixelRect rect{};
  if (representation == "imported") {
    // Relies on loadImageContent setting ImportedError on each path that leaves Imported null. The
    // region is cut as packed on the page, without the trimmed margin that importedPixels
    // restores.
    if (!c.Imported) return std::unexpected(plainErr(c.ImportedError));
    px = c.Imported;
    rect = {c.Region.X, c.Region.Y, c.Region.W, c.Region.H};
    // The load returns before filling Region for a built-in texture, so its empty rectangle stands
    // for the whole image.
    if ((rect[2] == 0 || rect[3] == 0) && asset::IsBuiltin(id)) rect = {0, 0, px->data.Width, px->data.Height};
  } else if (representation == "source") {
    if (!c.Source) return std::unexpected(plainErr(c.SourceError));
    px = c.Source;
    rect = c.SourceRect;
  } else {
    return std::unexpected(errs::Plain("unknown image representation " + vorn::core::strs::Quote(representation)));
  }
  // The rectangle from its two corners, whichever way they were given.
  const int64_t x0 = std::min(rect[0], rect[0] + rect[2]), x1 = std::max(rect[0], rect[0] + rect[2]);
  // A negative height runs upwards: y 8 with height -3 covers rows 5 to 8.
  const int64_t y0 = std::min(rect[1], rect[1] + rect[3]), y1 = std::max(rect[1], rect[1] + rect[3]);
  const int64_t iw = px->data.Width, ih = px->data.Height;
  // The byte count has to match exactly, which keeps the row copies in range and refuses data that
  // is not four bytes per pixel.
  if (x1 <= x0 || y1 <= y0 || x0 < 0 || y0 < 0 || x1 > iw || y1 > ih ||
      int64_t(px->data.Pixels.size()) != iw * ih * 4)
    return std::unexpected(plainErr("invalid image region"));
  const int w = int(x1 - x0), h = int(y1 - y0);
  auto img = format::image::Image::New(w, h);
  if (!img) return std::unexpected(img.error());
  std::span<uint8_t> out = img->Pix();
  for (int y = 0; y < h; ++y)
    std::memcpy(out.data() + size_t(y) * size_t(w) * 4, px->data.Pixels.data() + size_t(((y0 + y) * iw + x0) * 4),
                size_t(w) * 4);
  const bool srgb = px->data.Format == gpu::FormatSRGBA8;
  // These pixels are returned byte for byte; the others are linear, premultiplied or both and need
  // converting.
  const bool straight = representation == "source" || px->data.NonColor || (!px->data.Premultiplied && srgb);
  if (!straight) {
    for (size_t i = 0; i + 3 < out.size(); i += 4) {
      const uint8_t a = out[i + 3];
      // Alpha 0 would divide by zero. Opaque sRGB is already in its final form, but opaque linear
      // colour still has to be encoded.
      if (a == 0 || (a == 255 && srgb)) continue;
      for (int k = 0; k < 3; ++k) {
        float v = float(out[i + k]) / 255.0f;
        if (srgb) v = mathx::SRGBToLinear(v);
        // Alpha is divided out in linear light, between decoding and encoding. A linear
        // premultiplied 64 with alpha 128 becomes 0.5, which encodes to 188. The clamp catches a
        // colour byte larger than its alpha.
        if (px->data.Premultiplied) v = std::clamp(v * 255.0f / float(a), 0.0f, 1.0f);
        out[i + k] = uint8_t(mathx::LinearToSRGB(v) * 255.0f + 0.5f);
      }
    }
  }
  return std::pair<format::image::Image, std::string>{std::move(*img), role};
}

}  // namespace vorn::modules::render2d::editor

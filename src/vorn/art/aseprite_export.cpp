// Aseprite export of a snapshot's state: whatever the format cannot carry without loss is
// refused with a diagnostic before a single byte is written.
#include <fmt/format.h>

#include "vorn/art/internal.hpp"
#include "vorn/art/internal/aseprite/aseprite.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;
namespace ase = internal::aseprite;

namespace {

// A name is stored behind a 16-bit length counted in bytes, so 65535 bytes is the longest that
// fits, however many characters that is.
bool aseValidString(std::string_view s) { return s.size() < 65536 && core::strs::ValidUTF8(s); }
bool aseInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Works in two passes that must run in order: prepare() checks the state and fills the lookup
// tables, then encode() writes from those tables and casts to narrow fields without repeating the
// checks. The tables hold views and pointers into the state, so it must stay alive and unchanged
// while the encoder is in use.
class aseEncoder {
 public:
  aseEncoder(const state& s, const Limits& l) : s_(s), limits_(l) {}
  std::vector<AsepriteExportDiagnostic> diagnostics;

  // Records the refusal for the caller and returns the same text as the error. The message is
  // copied into the diagnostic first and moved out afterwards, so the two statements cannot be
  // swapped.
  errs::Error reject(std::string code, ID entity, std::string message) {
    diagnostics.push_back(AsepriteExportDiagnostic{.Code = std::move(code), .Entity = std::move(entity), .Message = message});
    return errs::Plain(std::move(message));
  }

  errs::Status prepare() {
    if (auto ok = validate(s_, limits_); !ok) return ok;
    const state& s = s_;
    // These counts and sizes end up in 16-bit fields. Tags and slices are also held to MaxFrames,
    // the bound the importer applies to them, so an export does not exceed what the importer would
    // accept under the same limits.
    if (s.Canvas.Width > 65535 || s.Canvas.Height > 65535 || s.Frames.size() > 65535 || s.Layers.size() > 65535 ||
        s.Tags.size() > 65535 || int64_t(s.Tags.size()) > limits_.MaxFrames || int64_t(s.Slices.size()) > limits_.MaxFrames)
      return std::unexpected(ErrLimit());
    if (s.Canvas.Mode == "indexed")
      depth_ = 8;
    else if (s.Canvas.Mode == "grayscale")
      depth_ = 16;
    else if (s.Canvas.Mode == "rgba")
      depth_ = 32;
    else
      return std::unexpected(errs::Plain("unsupported color mode " + core::strs::Quote(s.Canvas.Mode)));
    if (!s.Properties.empty())
      return std::unexpected(reject("properties", {}, "Vorn document properties require a metadata contract before Aseprite save"));
    for (const Swatch& w : s.Palette)
      if (!aseValidString(w.Name)) return std::unexpected(errs::Plain("palette name is not a valid Aseprite string"));
    for (const Layer& l : s.Layers) {
      if (!aseValidString(l.Name)) return std::unexpected(errs::Plain("layer name is not a valid Aseprite string"));
      if (l.AlphaLock)
        return std::unexpected(reject("alpha-lock", l.Id, "Vorn alpha lock requires a metadata contract before Aseprite save"));
    }
    // Export order: each parent's layers in document order, a group's subtree right after
    // it, walked with an explicit stack.
    struct walkItem {
      // Views an Id inside s.Layers, or the empty string for the root level; next is where the
      // scan for this parent resumes.
      std::string_view parent;
      size_t next = 0;
    };
    std::vector<walkItem> stack{{"", 0}};
    std::vector<uint8_t> placed(s.Layers.size(), 0);
    while (!stack.empty()) {
      walkItem& top = stack.back();
      // Finds the next unplaced child of this parent. With document order A (child of G), B, G,
      // the root level yields B, then G, and G's own scan starts again at 0 and finds A: the
      // result is B, G, A at levels 0, 0, 1.
      size_t i = top.next;
      while (i < s.Layers.size() && (placed[i] || s.Layers[i].Parent != top.parent)) ++i;
      if (i >= s.Layers.size()) {
        stack.pop_back();
        continue;
      }
      // Saved before the push below, since push_back may reallocate the stack and leave top
      // dangling.
      top.next = i + 1;
      placed[i] = 1;
      // The stack holds one entry per open level with the root at the bottom, so a top-level layer
      // gets 0 and a child of a top-level group gets 1.
      level_[s.Layers[i].Id] = uint16_t(stack.size() - 1);
      order_.push_back(i);
      if (s.Layers[i].Kind == "group") {
        if (stack.size() > s.Layers.size() || stack.size() > 65535) return std::unexpected(ErrLimit());
        stack.push_back(walkItem{s.Layers[i].Id, 0});
      }
    }
    // A layer in a parent loop, or under a parent that is not a group, is not reached from the
    // root and shows up here as a shortfall.
    if (order_.size() != s.Layers.size()) return std::unexpected(errs::Plain("invalid layer hierarchy"));
    // Maps a layer to its place in the file, which is what a cel chunk stores. It can differ from
    // the layer's position in s.Layers.
    for (size_t i = 0; i < order_.size(); ++i) index_[s.Layers[order_[i]].Id] = uint16_t(i);
    for (size_t i = 0; i < s.Frames.size(); ++i) {
      if (s.Frames[i].DurationMS > 65535)
        return std::unexpected(reject("frame-duration", s.Frames[i].Id, "Aseprite frame durations cannot exceed 65535 milliseconds"));
      frameIndex_[s.Frames[i].Id] = i;
    }
    for (const Tag& t : s.Tags)
      if (!aseValidString(t.Name)) return std::unexpected(errs::Plain("tag name is not a valid Aseprite string"));
    std::set<std::string_view> sliceNames;
    const int64_t M = limits_.MaxDimension;
    for (const Slice& sl : s.Slices) {
      if (!aseValidString(sl.Name)) return std::unexpected(errs::Plain("slice name is not a valid Aseprite string"));
      // Slices are written with a single key at frame 0, which leaves no place for a slice tied to
      // one frame. Equal names are refused too, because the importer gives the same name to the
      // several keys of one slice.
      if (!sl.Frame.empty() || !sliceNames.insert(sl.Name).second)
        return std::unexpected(reject("slice-timing", sl.Id,
                                      "frame-specific or duplicate slices require a metadata contract before Aseprite save"));
      const Rect& r = sl.Rect;
      // An empty rectangle is refused, and the position and size bounds repeat those of the
      // importer's slice handling.
      if (r.Min.X >= r.Max.X || r.Min.Y >= r.Max.Y || r.Min.X < -M || r.Min.X > M || r.Min.Y < -M || r.Min.Y > M ||
          !aseInt32(r.Min.X) || !aseInt32(r.Min.Y) || r.Max.X > INT32_MAX || r.Max.Y > INT32_MAX || r.Dx() > M || r.Dy() > M)
        return std::unexpected(reject("slice-bounds", sl.Id, "slice bounds are outside the supported Aseprite range"));
      // The file stores the pivot relative to the slice's corner while the model keeps it
      // absolute, so both forms must fit in 32 bits. A corner at X 10 with a pivot at 14 is
      // written as 4.
      if (!aseInt32(sl.Pivot.X) || !aseInt32(sl.Pivot.Y) || !aseInt32(sl.Pivot.X - r.Min.X) || !aseInt32(sl.Pivot.Y - r.Min.Y))
        return std::unexpected(reject("slice-pivot", sl.Id, "slice pivot is outside the Aseprite range"));
    }
    std::map<std::string_view, std::string_view> imageLayer;
    int64_t total = 0;
    for (const Cel& c : s.Cels) {
      if (c.Channel != "albedo")
        return std::unexpected(reject("surface-channel", c.Id,
                                      "normal, emission and height channels require a metadata contract before Aseprite save"));
      if (c.X < -32768 || c.X > 32767 || c.Y < -32768 || c.Y > 32767)
        return std::unexpected(reject("cel-position", c.Id, "cel position is outside the Aseprite range"));
      // A link in the file names just a frame and is looked up on the cel's own layer, so one
      // image can be shared between frames of a layer but not between layers.
      auto [at, fresh] = imageLayer.emplace(c.Image, c.Layer);
      if (!fresh && at->second != c.Layer)
        return std::unexpected(reject("cross-layer-link", c.Id, "Aseprite cannot preserve a shared cel image across different layers"));
      // An image counts once towards the byte limit because its later uses become links without
      // pixels. A 16 by 16 image at depth 32 adds 16 * 16 * 32 / 8 = 1024 bytes.
      if (fresh) {
        const pixels& img = *s.Images.at(c.Image);
        if (img.Width > 65535 || img.Height > 65535) return std::unexpected(ErrLimit());
        total += img.Width * img.Height * depth_ / 8;
        if (total > limits_.MaxPixelBytes) return std::unexpected(ErrLimit());
      }
      cel_[{c.Frame, c.Layer}] = &c;
    }
    // Added on success as well, so a non-empty diagnostics list does not mean the export failed;
    // the Err field tells that.
    diagnostics.push_back(AsepriteExportDiagnostic{
        .Code = "vorn-identities",
        .Entity = {},
        .Message = "Plain Aseprite interchange does not preserve Vorn document, frame, cel, layer, tag or asset "
                   "identities; keep the original source and its metadata."});
    return {};
  }

  errs::Result<std::vector<uint8_t>> encode() {
    const state& s = s_;
    // The header's file size field has 32 bits, so the output is capped there even when the
    // configured limit is higher.
    ase::Output out(uint64_t(std::min<int64_t>(limits_.MaxFileBytes, 4294967295LL)), ErrLimit());
    // Room for the file header, which is filled in last because it needs the final length.
    out.Zeros(128);
    uint64_t total = 0;
    std::map<std::pair<std::string_view, std::string_view>, size_t> firstWriter;  // (image, layer) to frame
    for (size_t fi = 0; fi < s.Frames.size(); ++fi) {
      const Frame& f = s.Frames[fi];
      const size_t start = out.Len();
      // The frame's size and both chunk counts are unknown yet, so zeros hold their places. From
      // start, the size is at offset 0, the old count at 6 and the new count at 12.
      out.U32(0);
      out.U16(ase::kFrameMagic);
      out.U16(0);
      out.U16(uint16_t(f.DurationMS));
      out.Zeros(2);
      out.U32(0);
      uint64_t chunks = 0;
      auto chunk = [&](uint16_t type, const std::function<void()>& body) {
        out.Chunk(type, body);
        ++chunks;
      };
      // Layers, profile, palette, tags and slices go into the first frame; the importer refuses
      // layer definitions in a later one.
      if (fi == 0) {
        for (size_t idx : order_) {
          const Layer& l = s.Layers[idx];
          chunk(0x2004, [&] {
            uint16_t flags = 0;
            if (l.Visible) flags |= 1;
            // The bit means editable, so it is the inverse of Locked.
            if (!l.Locked) flags |= 2;
            if (l.Kind == "reference") flags |= 0x40;
            out.U16(flags);
            out.U16(l.Kind == "group" ? 1 : 0);
            out.U16(level_.at(l.Id));
            out.U16(0);
            out.U16(0);
            // The same four numbers the importer maps back; a blend name not listed here is
            // written as 0, normal.
            out.U16(l.Blend == "multiply" ? 1 : l.Blend == "screen" ? 2 : l.Blend == "add" ? 16 : 0);
            out.U8(l.Opacity);
            out.Zeros(3);
            out.Text(l.Name);
          });
        }
        chunk(0x2007, [&] {
          // Type 1 is sRGB in the format, and the zero flags and gamma mean no custom gamma, which
          // the importer would refuse.
          out.U16(1);
          out.U16(0);
          out.U32(0);
          out.Zeros(8);
        });
        chunk(0x2019, [&] {
          const uint32_t n = uint32_t(s.Palette.size());
          out.U32(n);
          // One range covers the whole palette: 16 entries are written as size 16, first 0, last
          // 15.
          out.U32(0);
          out.U32(n - 1);
          out.Zeros(8);
          for (const Swatch& w : s.Palette) {
            out.U16(w.Name.empty() ? 0 : 1);
            out.U8(w.Color.R), out.U8(w.Color.G), out.U8(w.Color.B), out.U8(w.Color.A);
            if (!w.Name.empty()) out.Text(w.Name);
          }
        });
        if (!s.Tags.empty())
          chunk(0x2018, [&] {
            out.U16(uint16_t(s.Tags.size()));
            out.Zeros(8);
            for (const Tag& t : s.Tags) {
              out.U16(uint16_t(frameIndex_.at(t.From)));
              out.U16(uint16_t(frameIndex_.at(t.To)));
              out.U8(t.Direction == "reverse" ? 1 : t.Direction == "ping-pong" ? 2 : 0);
              // A repeat of 0 sets no finite count, so reading the file back raises no tag-repeat
              // note.
              out.U16(0);
              out.Zeros(10);
              out.Text(t.Name);
            }
          });
        for (const Slice& sl : s.Slices)
          chunk(0x2022, [&] {
            // One key, with flag 2 announcing that a pivot follows the bounds. Together with the
            // key's frame 0 below, this is the form the importer reads as a slice for the whole
            // animation.
            out.U32(1);
            out.U32(2);
            out.Zeros(4);
            out.Text(sl.Name);
            out.U32(0);
            out.U32(uint32_t(int32_t(sl.Rect.Min.X)));
            out.U32(uint32_t(int32_t(sl.Rect.Min.Y)));
            out.U32(uint32_t(sl.Rect.Dx()));
            out.U32(uint32_t(sl.Rect.Dy()));
            out.U32(uint32_t(int32_t(sl.Pivot.X - sl.Rect.Min.X)));
            out.U32(uint32_t(int32_t(sl.Pivot.Y - sl.Rect.Min.Y)));
          });
      }
      for (size_t idx : order_) {
        const Layer& l = s.Layers[idx];
        auto c = cel_.find({f.Id, l.Id});
        if (c == cel_.end()) continue;
        const Cel& cel = *c->second;
        chunk(0x2005, [&] {
          out.U16(index_.at(l.Id));
          out.U16(uint16_t(int16_t(cel.X)));
          out.U16(uint16_t(int16_t(cel.Y)));
          out.U8(cel.Opacity);
          // The first cel to use an image on a layer carries the compressed pixels as type 2, and
          // later ones carry type 1 with that cel's frame number. An image used in frames 0, 3 and
          // 5 is stored in frame 0 and linked twice. Links therefore point backwards, while
          // position and opacity stay per cel.
          auto [first, fresh] = firstWriter.emplace(std::pair(std::string_view(cel.Image), std::string_view(l.Id)), fi);
          out.U16(fresh ? 2 : 1);
          out.U16(0);
          out.Zeros(5);
          if (!fresh) {
            out.U16(uint16_t(first->second));
            return;
          }
          const pixels& img = *s.Images.at(cel.Image);
          out.U16(uint16_t(img.Width));
          out.U16(uint16_t(img.Height));
          // The callback cannot return an error, so it is parked in the output and picked up after
          // the frame. An error already there is kept, as it came first.
          if (auto ok = pixelRows(out, img); !ok && !out.Err()) out.SetError(ok.error());
        });
      }
      total += chunks;
      if (total > 65536) return std::unexpected(ErrLimit());
      out.PatchSize(start);
      if (out.Err()) return std::unexpected(out.Err());
      std::vector<uint8_t>& b = out.Bytes();
      // The old 16-bit count saturates at 65535, while the 32-bit field at offset 12 carries the
      // real number.
      const uint16_t old = uint16_t(std::min<uint64_t>(chunks, 65535));
      b[start + 6] = uint8_t(old), b[start + 7] = uint8_t(old >> 8);
      for (int k = 0; k < 4; ++k) b[start + 12 + size_t(k)] = uint8_t(chunks >> (8 * k));
    }
    if (out.Err()) return std::unexpected(out.Err());
    ase::Header h;
    h.FileSize = uint32_t(out.Len());
    h.Magic = ase::kFileMagic;
    h.Frames = uint16_t(s.Frames.size());
    h.Width = uint16_t(s.Canvas.Width);
    h.Height = uint16_t(s.Canvas.Height);
    h.Depth = uint16_t(depth_);
    // Bit 1 says layer opacity is valid, bit 2 that group blend and opacity are. Without them the
    // importer resets those values to opaque and normal.
    h.Flags = 3;
    h.Speed = uint16_t(s.Frames.front().DurationMS);
    // Index 0 is the model's transparent entry; the importer moves a file's transparent index
    // there, so writing 0 needs no remapping of pixels.
    h.Transparent = 0;
    h.Colors = uint16_t(s.Palette.size());
    h.PixelWidth = 1;
    h.PixelHeight = 1;
    if (auto ok = ase::WriteHeader(out.Bytes(), h); !ok) return std::unexpected(ok.error());
    return std::move(out.Bytes());
  }

 private:
  // The image's rows at the file's depth through one reused row buffer.
  errs::Status pixelRows(ase::Output& out, const pixels& img) {
    const int64_t bpp = depth_ / 8;
    std::vector<uint8_t> row(size_t(img.Width * bpp));
    std::vector<uint32_t> values(size_t(img.Width));
    const size_t n = s_.Palette.size();
    // Builds one row at a time from the sparse tiles. Tiles must be sorted by Y and then X: the
    // search finds the first tile of the row's band and the loop stops at the next band. For y =
    // 18 that is tile row 1, and inside each tile row 2, starting at offset 32.
    return ase::DeflateRows(out, img.Height, [&](int64_t y) -> errs::Result<std::span<const uint8_t>> {
      // Clears the previous row's values, as a missing tile writes nothing and has to read as 0.
      std::fill(values.begin(), values.end(), 0u);
      for (size_t i = img.lower(TileKey{0, y >> 4}); i < img.Tiles.size() && img.Tiles[i].Key.Y == (y >> 4); ++i) {
        const TileSlot& t = img.Tiles[i];
        for (int64_t k = 0; k < 16; ++k) {
          const int64_t x = t.Key.X * 16 + k;
          // The last tile may reach past the image's right edge, and those pixels are dropped.
          if (x < img.Width) values[size_t(x)] = (*t.T)[size_t((y & 15) * 16 + k)];
        }
      }
      for (int64_t x = 0; x < img.Width; ++x) {
        const uint32_t v = values[size_t(x)];
        uint8_t* p = row.data() + x * bpp;
        if (bpp == 1) {
          if (v >= n) return std::unexpected(errs::Plain("pixel refers to missing palette entry"));
          p[0] = uint8_t(v);
        } else if (bpp == 2) {
          // Red, green and blue must agree because one value byte is stored for them, followed by
          // alpha. 0x80404040 becomes 0x40, 0x80; a coloured pixel would lose data and is refused.
          if ((v & 0xff) != ((v >> 8) & 0xff) || (v & 0xff) != ((v >> 16) & 0xff))
            return std::unexpected(errs::Plain("non-grayscale pixel in grayscale cel"));
          p[0] = uint8_t(v), p[1] = uint8_t(v >> 24);
        } else {
          p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
        }
      }
      // The span points at the shared buffer, so its contents last until the next row is built.
      return std::span<const uint8_t>(row);
    });
  }

  const state& s_;
  Limits limits_;
  int64_t depth_ = 32;
  std::vector<size_t> order_;
  std::map<std::string, uint16_t> level_, index_;
  std::map<std::string, size_t> frameIndex_;
  // Keyed by (frame, layer), the order in which encode() looks cels up.
  std::map<std::pair<std::string_view, std::string_view>, const Cel*> cel_;
};

}  // namespace

// Failures of either pass return empty bytes but keep the diagnostics gathered so far.
AsepriteExport encodeAseprite(const state& s, const Limits& limits) {
  aseEncoder enc(s, limits);
  if (auto ok = enc.prepare(); !ok)
    return AsepriteExport{.Bytes = {}, .Diagnostics = std::move(enc.diagnostics), .Err = artWrap("art: Aseprite export", ok.error())};
  auto bytes = enc.encode();
  if (!bytes)
    return AsepriteExport{.Bytes = {}, .Diagnostics = std::move(enc.diagnostics), .Err = artWrap("art: Aseprite export", bytes.error())};
  return AsepriteExport{.Bytes = std::move(*bytes), .Diagnostics = std::move(enc.diagnostics), .Err = {}};
}

}  // namespace vorn::art

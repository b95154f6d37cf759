// Aseprite import: what the art model can hold is read; what it can drop safely becomes a
// note; what would change the picture or the animation refuses the file. The document is
// built only after the last frame, so no half-made document escapes.
#include "vorn/art/aseprite.hpp"

#include <fmt/format.h>

#include "vorn/art/internal.hpp"
#include "vorn/art/internal/aseprite/aseprite.hpp"
#include "vorn/art/jsonmap.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;
namespace ase = internal::aseprite;

namespace {

struct aseLayer {
  uint16_t flags = 0, kind = 0, level = 0;
  std::string blend;
  uint8_t opacity = 255;
  std::string name;
};
// Either link is the frame it borrows its image from, or link is -1 and raw holds the decoded
// pixels. image stays empty until the cel has been resolved, and resolving marks the cels on the
// chain being followed.
struct aseCel {
  int64_t layer = 0, frame = 0, x = 0, y = 0, w = 0, h = 0;
  int64_t link = -1;
  uint8_t opacity = 255;
  std::vector<uint8_t> raw;
  ID image;
  bool resolving = false;
};
struct aseTag {
  std::string name;
  int64_t from = 0, to = 0;
  std::string direction;
};
// One entry per key, so a slice with three keys becomes three of these with the same name. rect
// and pivot are in absolute canvas coordinates.
struct aseSlice {
  std::string name;
  int64_t frame = 0;
  Rect rect;
  Point pivot;
  bool global = false;
};

errs::Error aseFail(std::string m) { return errs::Plain(std::move(m)); }

// Collects what the chunks say in plain lists without building model objects. Links may point to
// later frames, so they cannot be settled until the file has been read to its end.
class aseImport {
 public:
  Limits limits;
  uint32_t headerFlags = 0;
  uint16_t depth = 0;
  uint8_t transparent = 0;
  std::vector<aseLayer> layers;
  std::vector<aseCel> cels;
  std::vector<aseTag> tags;
  std::vector<aseSlice> slices;
  std::vector<int64_t> durations;
  std::vector<Swatch> palette;
  // newPalette is set by chunk 0x2019 and explicitPalette by either palette kind; the first makes
  // later legacy chunks lose, the second is what an indexed file must have.
  bool newPalette = false, explicitPalette = false;
  int64_t decodedBytes = 0;
  std::vector<ImportDiagnostic> notes;

  // Past 512 notes further ones are dropped silently, so a file with very many odd chunks cannot
  // grow the list without bound.
  void note(std::string code, int64_t frame, uint16_t chunk, std::string message) {
    if (notes.size() < 512)
      notes.push_back(ImportDiagnostic{.Code = std::move(code), .Frame = frame, .Chunk = chunk, .Message = std::move(message)});
  }

  // Routes one chunk to its handler and then applies the common rules: a handler's refusal comes
  // first, then a read past the end, then leftover bytes. A handler must therefore consume its
  // payload to the last byte.
  errs::Status chunk(int64_t frame, uint16_t type, std::span<const uint8_t> payload) {
    ase::Reader r(payload);
    errs::Status ok;
    switch (type) {
      case 0x0004:
      case 0x0011: ok = oldPalette(r, frame, type == 0x0011); break;
      case 0x2004: ok = layer(r, frame); break;
      case 0x2005: ok = cel(r, frame); break;
      case 0x2006:
      case 0x2008:
      case 0x2016:
      case 0x2017:
      case 0x2020:
        note("metadata-skipped", frame, type, fmt::format("Chunk {:#x} metadata is not imported", type));
        // Returns here because the payload was not read and would fail the leftover check below.
        return {};
      case 0x2007: ok = profile(r); break;
      case 0x2018: ok = tagChunk(r, frame); break;
      case 0x2019: ok = paletteChunk(r, frame); break;
      case 0x2022: ok = slice(r, frame); break;
      case 0x2023: return std::unexpected(aseFail("tile sets are unsupported"));
      default: return std::unexpected(aseFail(fmt::format("unsupported chunk {:#x}", type)));
    }
    if (!ok) return ok;
    if (r.Err()) return std::unexpected(r.Err());
    if (r.Left() != 0) return std::unexpected(aseFail("unexpected chunk trailing data"));
    return {};
  }

  errs::Status oldPalette(ase::Reader& r, int64_t frame, bool sixBit) {
    const uint16_t packets = r.U16();
    // Packets are applied to a copy, so a refused or ignored chunk leaves the palette as it was.
    std::vector<Swatch> copy = palette;
    size_t pos = 0;
    for (uint16_t p = 0; p < packets && !r.Err(); ++p) {
      // A packet's skip counts from the end of the previous one: skip 2, count 3 fills entries 2
      // to 4, and a following skip of 1 starts at 6. A count of 0 means 256.
      pos += r.U8();
      size_t count = r.U8();
      if (count == 0) count = 256;
      if (pos + count > copy.size()) return std::unexpected(aseFail("legacy palette exceeds bounds"));
      for (size_t i = 0; i < count; ++i) {
        uint8_t c[3] = {r.U8(), r.U8(), r.U8()};
        if (sixBit)
          for (uint8_t& v : c) {
            if (v >= 64) return std::unexpected(aseFail("invalid six-bit palette"));
            // Scales 0..63 to 0..255 with rounding: 63 gives 255, and 32 gives (8160 + 31) / 63 =
            // 130.
            v = uint8_t((uint32_t(v) * 255 + 31) / 63);
          }
        copy[pos + i].Color = Color{c[0], c[1], c[2], 255};
      }
      pos += count;
    }
    // The newer chunk wins, but this one has still been parsed in full, so its errors and leftover
    // bytes are caught.
    if (newPalette) return {};
    // Repeating the same palette in a later frame is accepted; a change would animate the colours,
    // which the document cannot hold.
    if (frame > 0 && copy != palette) return std::unexpected(aseFail("animated palettes are unsupported"));
    palette = std::move(copy);
    explicitPalette = true;
    return {};
  }

  errs::Status layer(ase::Reader& r, int64_t frame) {
    if (frame > 0) return std::unexpected(aseFail("animated layer definitions are unsupported"));
    if (int64_t(layers.size()) >= limits.MaxLayers) return std::unexpected(ErrLimit());
    aseLayer l;
    l.flags = r.U16();
    l.kind = r.U16();
    l.level = r.U16();
    r.Take(4);
    const uint16_t blend = r.U16();
    l.opacity = r.U8();
    r.Take(3);
    l.name = r.Text();
    if (l.kind >= 2) return std::unexpected(aseFail("tilemap layers are unsupported"));
    switch (blend) {
      case 0: l.blend = "normal"; break;
      case 1: l.blend = "multiply"; break;
      case 2: l.blend = "screen"; break;
      case 16: l.blend = "add"; break;
      default: return std::unexpected(aseFail(fmt::format("blend mode {} is unsupported", blend)));
    }
    // Without these header bits the stored opacity or group blend is not meaningful, so it is
    // replaced by the neutral value.
    if (!(headerFlags & 1)) l.opacity = 255;
    if (l.kind == 1 && !(headerFlags & 2)) l.blend = "normal", l.opacity = 255;
    // With this header bit each layer ends in a 16-byte identifier, which must be read or the
    // leftover check would refuse the chunk.
    if (headerFlags & 4) {
      r.Take(16);
      note("layer-uuid", 0, 0x2004, "Aseprite UUID is replaced by a stable Art Document entity ID");
    }
    layers.push_back(std::move(l));
    return {};
  }

  errs::Status cel(ase::Reader& r, int64_t frame) {
    if (int64_t(cels.size()) >= limits.MaxCels) return std::unexpected(ErrLimit());
    aseCel c;
    c.layer = r.U16();
    c.x = r.I16();
    c.y = r.I16();
    c.opacity = r.U8();
    const uint16_t type = r.U16();
    const int16_t z = r.I16();
    r.Take(5);
    c.frame = frame;
    // A z-index changes the drawing order, so dropping it would change the picture.
    if (z != 0) return std::unexpected(aseFail("per-cel z-index is unsupported"));
    if (type == 1) {
      // Just recorded here; whether the target exists is checked once the frames have all been
      // read.
      c.link = r.U16();
    } else if (type == 0 || type == 2) {
      c.w = r.U16();
      c.h = r.U16();
      const int64_t decoded = c.w * c.h * (depth / 8);
      // The size is checked and charged to the running total before anything is inflated, so a
      // small compressed stream cannot ask for more than the limit. Comparing with the remaining
      // budget also avoids adding past it: with 100 bytes left, a cel of 5 by 5 at depth 32 needs
      // exactly 100 and passes.
      if (c.w == 0 || c.h == 0 || c.w > limits.MaxDimension || c.h > limits.MaxDimension ||
          c.w * c.h > limits.MaxCanvasPixels || decoded > limits.MaxPixelBytes - decodedBytes)
        return std::unexpected(ErrLimit());
      decodedBytes += decoded;
      const std::span<const uint8_t> rest = r.Take(r.Left());
      if (type == 0) {
        if (int64_t(rest.size()) != decoded) return std::unexpected(aseFail("raw cel size mismatch"));
        c.raw.assign(rest.begin(), rest.end());
      } else {
        auto px = ase::InflateExact(rest, size_t(decoded));
        if (!px) return std::unexpected(px.error());
        c.raw = std::move(*px);
      }
    } else {
      return std::unexpected(aseFail(fmt::format("cel type {} is unsupported", type)));
    }
    cels.push_back(std::move(c));
    return {};
  }

  errs::Status profile(ase::Reader& r) {
    const uint16_t type = r.U16(), flags = r.U16();
    const uint32_t gamma = r.U32();
    r.Take(8);
    // Types 0 and 1 are accepted as long as no fixed gamma is set, since ignoring a real profile
    // would shift the colours.
    if (type >= 2 || ((flags & 1) && gamma != 0))
      return std::unexpected(aseFail("ICC/custom gamma color profiles are unsupported"));
    return {};
  }

  errs::Status tagChunk(ase::Reader& r, int64_t frame) {
    const uint16_t count = r.U16();
    r.Take(8);
    // The declared count is checked against the limit before the loop stores a tag.
    if (int64_t(tags.size()) + count > limits.MaxFrames) return std::unexpected(ErrLimit());
    for (uint16_t i = 0; i < count && !r.Err(); ++i) {
      aseTag t;
      t.from = r.U16();
      t.to = r.U16();
      const uint8_t dir = r.U8();
      const uint16_t repeat = r.U16();
      r.Take(6);
      r.Take(4);
      t.name = r.Text();
      if (dir > 2) return std::unexpected(aseFail("ping-pong reverse tags are unsupported"));
      t.direction = dir == 0 ? "forward" : dir == 1 ? "reverse" : "ping-pong";
      if (repeat != 0) note("tag-repeat", frame, 0x2018, "Finite tag repeat count is not retained; imported tag loops");
      tags.push_back(std::move(t));
    }
    return {};
  }

  errs::Status paletteChunk(ase::Reader& r, int64_t frame) {
    const uint32_t size = r.U32(), first = r.U32(), last = r.U32();
    r.Take(8);
    // last below size and size at most 256 also guarantee that the loop over i ends and stays
    // inside next.
    if (size == 0 || size > 256 || last < first || last >= size) return std::unexpected(aseFail("invalid palette range"));
    std::vector<Swatch> next(size);
    // Entries outside first..last keep their earlier colour: a chunk with size 4 and range 1 to 2
    // leaves 0 and 3 as they were, provided the palette already had them.
    for (size_t i = 0; i < size && i < palette.size(); ++i) next[i] = palette[i];
    for (uint32_t i = first; i <= last && !r.Err(); ++i) {
      const uint16_t flags = r.U16();
      Swatch s;
      // Braces fix the evaluation order, so the four bytes are read as red, green, blue, alpha.
      s.Color = Color{r.U8(), r.U8(), r.U8(), r.U8()};
      if (flags & 1) s.Name = r.Text();
      if (flags & ~1u) return std::unexpected(aseFail("unknown palette flags"));
      next[i] = std::move(s);
    }
    if (frame > 0 && next != palette) return std::unexpected(aseFail("animated palettes are unsupported"));
    palette = std::move(next);
    newPalette = explicitPalette = true;
    return {};
  }

  errs::Status slice(ase::Reader& r, int64_t frame) {
    const uint32_t keys = r.U32(), flags = r.U32();
    r.Take(4);
    const std::string name = r.Text();
    // Keys count against MaxFrames across slice chunks, and flag bits other than 1 and 2 are
    // refused because the size of their data would be unknown.
    if (int64_t(slices.size()) + int64_t(keys) > limits.MaxFrames || (flags & ~3u)) return std::unexpected(ErrLimit());
    const int64_t M = limits.MaxDimension;
    for (uint32_t k = 0; k < keys && !r.Err(); ++k) {
      aseSlice s;
      s.name = name;
      s.frame = r.U32();
      const int64_t x = r.I32(), y = r.I32(), w = r.U32(), h = r.U32();
      if (w > M || h > M || x < -M || x > M || y < -M || y > M) return std::unexpected(ErrLimit());
      s.rect = Rect{{x, y}, {x + w, y + h}};
      if (flags & 1) r.Take(16);
      if (flags & 2) {
        const int64_t px = r.I32(), py = r.I32();
        // The file's pivot is relative to the slice's corner: x 10 with px 4 is stored as 14. The
        // 64-bit sum cannot overflow, and the check below brings it back into 32 bits.
        s.pivot = Point{x + px, y + py};
        if (s.pivot.X < INT32_MIN || s.pivot.X > INT32_MAX || s.pivot.Y < INT32_MIN || s.pivot.Y > INT32_MAX)
          return std::unexpected(ErrLimit());
      }
      // A lone key at frame 0 holds for the whole animation, so the document gets it without a
      // frame.
      s.global = keys == 1 && s.frame == 0;
      slices.push_back(std::move(s));
    }
    // Warns where the timing changes: keys at frames 0 and 5 last in the source until the next
    // key, but here appear in frames 0 and 5 alone.
    if (keys >= 2 || (keys == 1 && !slices.empty() && slices.back().frame != 0))
      note("slice-keyframe-timing", frame, 0x2022,
           "Aseprite slice keys persist until the next key; Vorn currently retains each key only on its specified frame");
    if (flags & 1) note("slice-ninepatch", frame, 0x2022, "Nine-patch center is not retained; slice bounds and pivot are retained");
    return {};
  }
};

}  // namespace

std::string ImportDiagnosticsJSON(const std::vector<ImportDiagnostic>& notes) {
  jsonmap::Writer w;
  w.BeginArray();
  for (const ImportDiagnostic& d : notes)
    w.BeginObject().Field("code", d.Code).Field("frame", d.Frame).Field("chunk", int64_t(d.Chunk)).Field("message", d.Message).EndObject();
  w.EndArray();
  return w.Take();
}

// Runs in three stages: check the header, let ReadFrames feed the collector, then turn the
// collected lists into a state whose identifiers are handed out in a fixed order. The same file
// and limits thus give the same identifiers.
AsepriteImport ImportAseprite(std::span<const uint8_t> file, Limits limits) {
  aseImport im;
  im.limits = limitsOrDefault(limits);
  // Moves the notes out, so it has to be the last step before returning.
  auto fail = [&](const errs::Error& e) {
    return AsepriteImport{.Document = nullptr, .Notes = std::move(im.notes), .Err = artWrap("art: Aseprite import", e)};
  };
  const Limits& L = im.limits;
  if (file.size() < 128 || int64_t(file.size()) > L.MaxFileBytes) return fail(ErrLimit());
  auto h = ase::ReadHeader(file);
  if (!h) return fail(h.error());
  // The declared size must match exactly, which catches both truncated files and extra bytes at
  // the end.
  if (h->FileSize != file.size() || h->Magic != ase::kFileMagic) return fail(aseFail("invalid header or file size"));
  if (h->Frames == 0 || h->Frames > L.MaxFrames || h->Width == 0 || h->Height == 0 || h->Width > L.MaxDimension ||
      h->Height > L.MaxDimension || int64_t(h->Width) * h->Height > L.MaxCanvasPixels)
    return fail(ErrLimit());
  std::string mode;
  switch (h->Depth) {
    case 8: mode = "indexed"; break;
    case 16: mode = "grayscale"; break;
    case 32: mode = "rgba"; break;
    default: return fail(aseFail(fmt::format("unsupported color depth {}", h->Depth)));
  }
  im.depth = h->Depth;
  im.headerFlags = h->Flags;
  im.transparent = h->Transparent;
  // A count of 0 stands for 256. The palette starts as opaque black at this size, which is also
  // the bound that legacy palette packets are checked against.
  const size_t paletteSize = h->Colors == 0 ? 256 : h->Colors;
  if (paletteSize > 256) return fail(aseFail("palette exceeds 256 entries"));
  im.palette.assign(paletteSize, Swatch{.Color = Color{0, 0, 0, 255}, .Name = {}});
  if (auto ok = ase::ReadFrames(
          file, h->Frames, h->Speed, [&](int64_t d) { im.durations.push_back(d); },
          [&](int64_t f, uint16_t t, std::span<const uint8_t> p) { return im.chunk(f, t, p); });
      !ok)
    return fail(ok.error());
  if (im.layers.empty()) return fail(aseFail("no layers"));
  const bool indexed = mode == "indexed";
  if (indexed && (!im.explicitPalette || im.transparent >= im.palette.size()))
    return fail(aseFail("indexed import requires an explicit valid palette"));
  // This document is a shell whose initial state is replaced at the end; from here on failures
  // must go through close, which closes it before reporting.
  auto doc = New(h->Width, h->Height, mode, L);
  if (!doc) return fail(doc.error());
  uint64_t next = 4;  // New took the first four identifiers
  // Increments first, so the first imported entity gets number 5. The final value goes to
  // resetState with the new state.
  auto newID = [&] { return formatID(++next); };
  auto s = std::make_shared<state>();
  s->Canvas = Canvas{.Width = h->Width, .Height = h->Height, .Mode = mode, .Profile = "srgb"};
  s->Palette = im.palette;
  if (!indexed && !im.explicitPalette) s->Palette = DefaultPalette();
  if (indexed) {
    // The model's transparent colour is index 0, so the file's transparent entry trades places
    // with it. The pixels are remapped to match when images are built.
    std::swap(s->Palette[0], s->Palette[im.transparent]);
    s->Palette[0].Color.A = 0;
  }
  auto close = [&](const errs::Error& e) {
    (*doc)->Close();
    return fail(e);
  };
  // Identifiers of the groups open above the current layer, indexed by level. A layer may sit at
  // most one level below the innermost open group, so level 2 with one group open is refused.
  std::vector<ID> stack;
  for (const aseLayer& l : im.layers) {
    if (l.level > stack.size()) return close(aseFail("invalid layer hierarchy"));
    if (indexed && (l.flags & 0x8))
      return close(aseFail("indexed background layer is not supported; convert it to a normal raster layer"));
    const ID parent = l.level > 0 ? stack[l.level - 1] : ID();
    Layer x{.Id = newID(),
            .Parent = parent,
            .Name = l.name,
            .Kind = l.kind == 1 ? "group" : (l.flags & 0x40) ? "reference" : "raster",
            .Visible = (l.flags & 1) != 0,
            .Locked = (l.flags & 2) == 0,
            .AlphaLock = false,
            .Opacity = l.opacity,
            .Blend = l.blend};
    // Closes the groups at this level or deeper before this layer may open its own. The parent was
    // copied above, while its entry was still there.
    stack.resize(l.level);
    if (l.kind == 1) stack.push_back(x.Id);
    s->Layers.push_back(std::move(x));
  }
  for (int64_t d : im.durations) s->Frames.push_back(Frame{.Id = newID(), .DurationMS = d});
  // Must be complete before a link is followed, as a link may point to a later frame.
  std::map<std::pair<int64_t, int64_t>, size_t> celAt;  // (layer, frame) to cel
  for (size_t i = 0; i < im.cels.size(); ++i) {
    const aseCel& c = im.cels[i];
    // Cels belong on layers with pixels. The check also makes c.layer a valid index into
    // s->Layers, which is filled one for one from im.layers.
    if (c.layer >= int64_t(im.layers.size()) || im.layers[size_t(c.layer)].kind == 1) return close(aseFail("invalid cel layer"));
    if (!celAt.emplace(std::pair(c.layer, c.frame), i).second) return close(aseFail("duplicate cel"));
  }
  const int64_t bpp = im.depth / 8;
  // A cel's image: linked chains are followed without recursion, so a chain as long as
  // the animation resolves and a cycle is caught by its marks.
  auto resolve = [&](size_t first) -> errs::Result<ID> {
    std::vector<size_t> chain;
    size_t cur = first;
    ID image;
    for (;;) {
      aseCel& c = im.cels[cur];
      if (!c.image.empty()) {
        image = c.image;
        break;
      }
      // Marks are cleared after each resolved chain, so meeting one here means this same chain has
      // come round.
      if (c.resolving) return std::unexpected(aseFail("linked cel cycle"));
      c.resolving = true;
      chain.push_back(cur);
      if (c.link >= 0) {
        auto t = celAt.find(std::pair(c.layer, c.link));
        if (t == celAt.end()) return std::unexpected(aseFail("linked cel target is missing"));
        cur = t->second;
        continue;
      }
      auto img = std::make_shared<pixels>(pixels{.Width = c.w, .Height = c.h, .Tiles = {}});
      const int64_t cols = img->cols();
      // A full grid of empty pointers gives direct access by position; a tile is allocated at its
      // first non-zero pixel, so blank areas take no tiles.
      std::vector<std::shared_ptr<Tile>> grid(size_t(cols * img->rows()));
      for (int64_t y = 0; y < c.h; ++y)
        for (int64_t x = 0; x < c.w; ++x) {
          const uint8_t* p = c.raw.data() + (y * c.w + x) * bpp;
          uint32_t v = 0;
          if (bpp == 4) {
            v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
          } else if (bpp == 2) {
            // Spreads the value over red, green and blue: value 0x40 with alpha 0x80 becomes
            // 0x80404040.
            v = uint32_t(p[0]) * 0x010101u | uint32_t(p[1]) << 24;
          } else {
            const uint32_t idx = p[0];
            if (idx >= s->Palette.size()) return std::unexpected(aseFail("pixel refers to missing palette entry"));
            // Mirrors the palette swap. With transparent index 3, a pixel of 3 becomes 0, 0
            // becomes 3 and 5 stays 5; with index 0 nothing changes.
            v = idx == im.transparent ? 0 : idx == 0 ? im.transparent : idx;
          }
          if (v == 0) continue;
          auto& t = grid[size_t((y >> 4) * cols + (x >> 4))];
          if (!t) t = std::make_shared<Tile>(Tile{});
          (*t)[size_t((y & 15) * 16 + (x & 15))] = v;
        }
      // Walks the grid row by row, which leaves the tiles sorted by Y and then X, the order the
      // exporter's row search depends on.
      for (size_t i = 0; i < grid.size(); ++i)
        if (grid[i]) img->Tiles.push_back(TileSlot{TileKey{int64_t(i) % cols, int64_t(i) / cols}, std::move(grid[i])});
      image = newID();
      s->Images[image] = std::move(img);
      // Releases the decoded bytes at once, so raw and tiled pixels of the whole file are not held
      // together.
      c.raw = {};
      break;
    }
    for (size_t k : chain) im.cels[k].image = image, im.cels[k].resolving = false;
    return image;
  };
  for (size_t i = 0; i < im.cels.size(); ++i) {
    auto image = resolve(i);
    if (!image) return close(image.error());
    const aseCel& c = im.cels[i];
    s->Cels.push_back(Cel{.Id = newID(),
                          .Layer = s->Layers[size_t(c.layer)].Id,
                          .Frame = s->Frames[size_t(c.frame)].Id,
                          .Image = *image,
                          .Channel = "albedo",
                          .X = c.x,
                          .Y = c.y,
                          .Opacity = c.opacity});
  }
  const int64_t F = int64_t(s->Frames.size());
  for (const aseTag& t : im.tags) {
    // With from at most to and to below the frame count, both lookups below stay in range.
    if (t.to >= F || t.to < t.from) return close(aseFail("invalid tag range"));
    s->Tags.push_back(Tag{.Id = newID(),
                          .Name = t.name,
                          .From = s->Frames[size_t(t.from)].Id,
                          .To = s->Frames[size_t(t.to)].Id,
                          .Direction = t.direction});
  }
  for (const aseSlice& sl : im.slices) {
    if (sl.frame >= F) return close(aseFail("invalid slice frame"));
    s->Slices.push_back(Slice{.Id = newID(),
                              .Name = sl.name,
                              .Frame = sl.global ? ID() : s->Frames[size_t(sl.frame)].Id,
                              .Rect = sl.rect,
                              .Pivot = sl.pivot});
  }
  // The finished state is checked as a whole before it replaces the shell's, so a document is
  // returned just when this passes.
  if (auto ok = validate(*s, L); !ok) return close(ok.error());
  (*doc)->resetState(std::move(s), next);
  return AsepriteImport{.Document = std::move(*doc), .Notes = std::move(im.notes), .Err = {}};
}

}  // namespace vorn::art

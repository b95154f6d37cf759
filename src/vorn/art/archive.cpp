// The ".vnart" archive: one deflated ZIP entry per image and the JSON manifest last.
//
// The reader trusts nothing: every size (the input, the entry count, the declared sizes
// of all entries, the manifest's 8 MiB, each image's declared size) is checked before an
// entry is inflated, each entry is inflated through a limit one byte above what it may
// hold, sizes are computed in 64 bits, and identical tiles are kept once by content.
#include <bit>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vorn/art/internal.hpp"
#include "vorn/art/jsonmap.hpp"
#include "vorn/core/zip/zip.hpp"
#include "vorn/core/digest/sha256.hpp"

namespace vorn::art {

namespace zip = vorn::core::zip;

namespace errs = vorn::core::errs;

namespace {

constexpr uint64_t kManifestLimit = 8 << 20;
// The highest identity counter and revision that Decode accepts, far enough below the 64-bit end
// that later increments cannot wrap.
constexpr uint64_t kMaxCounter = uint64_t(1) << 52;

// Two lowercase digits per byte, high half first, so 0xaf gives "af". Decode compares this text
// with the manifest's checksum as a plain string, so a checksum written in capitals does not
// match.
std::string archiveHex(const core::digest::Sum256& s) {
  std::string out;
  out.reserve(64);
  static constexpr char kDigits[] = "0123456789abcdef";
  for (uint8_t b : s) out += kDigits[b >> 4], out += kDigits[b & 15];
  return out;
}

// Lays out an image entry as Decode reads it: a 32-bit tile count, then for each tile its column,
// its row and 256 pixel values, all little-endian. A tile takes 4 + 4 + 1024 = 1032 bytes, so an
// image with no tiles is 4 bytes and one with a single tile 1036. The buffer is sized exactly for
// this, and put does not check its bounds, so the size formula and the writes must change
// together.
std::vector<uint8_t> pixelBytes(const pixels& p) {
  std::vector<uint8_t> b(4 + 1032 * p.Tiles.size());
  uint8_t* at = b.data();
  auto put = [&](uint32_t v) {
    at[0] = uint8_t(v), at[1] = uint8_t(v >> 8), at[2] = uint8_t(v >> 16), at[3] = uint8_t(v >> 24);
    at += 4;
  };
  put(uint32_t(p.Tiles.size()));
  for (const TileSlot& t : p.Tiles) {  // stored by row, then column
    put(uint32_t(int32_t(t.Key.X)));
    put(uint32_t(int32_t(t.Key.Y)));
    // On a little-endian host the values already lie in memory as the file wants them, so a whole
    // tile is copied at once; other hosts write value by value to get the same bytes.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at, t.T->data(), 1024);
      at += 1024;
    } else {
      for (uint32_t v : *t.T) put(v);
    }
  }
  return b;
}

struct archiveImage {
  std::string id, file, sha256;
  int64_t width = 0, height = 0, size = 0;
};
struct archiveManifest {
  // Decode accepts version 1 only, so a manifest that never sets this is refused.
  int64_t version = 0;
  Info doc;
  uint64_t next = 0;
  std::vector<archiveImage> images;
  // Only the number of required extensions is kept: Decode supports none, so any count above 0
  // refuses the archive.
  size_t required = 0;
};

// Turns the JSON tree into plain records and stops at the first value of the wrong type. It judges
// shape only; ranges, identifiers and the agreement between records and archive entries are left
// to Decode.
errs::Status archiveParse(const jsonmap::Value& root, archiveManifest& m) {
  namespace jm = jsonmap;
  auto top = jm::Object::Of(root, {"version", "document", "next", "images", "requiredExtensions"});
  if (!top) return std::unexpected(top.error());
  if (auto ok = jm::Int(*top, "version", m.version); !ok) return ok;
  if (auto ok = jm::U64(*top, "next", m.next); !ok) return ok;
  if (auto ok = jm::Array(*top, "requiredExtensions",
                          [&](const jm::Value& v) -> errs::Status {
                            if (!v.is_string()) return std::unexpected(jm::TypeError(v, "requiredExtensions", "string"));
                            ++m.required;
                            return {};
                          });
      !ok)
    return ok;
  if (auto ok = jm::Array(*top, "images",
                          [&](const jm::Value& v) -> errs::Status {
                            auto o = jm::Object::Of(v, {"id", "width", "height", "file", "size", "sha256"});
                            if (!o) return std::unexpected(o.error());
                            archiveImage x;
                            if (auto r = jm::Str(*o, "id", x.id); !r) return r;
                            if (auto r = jm::Int(*o, "width", x.width); !r) return r;
                            if (auto r = jm::Int(*o, "height", x.height); !r) return r;
                            if (auto r = jm::Str(*o, "file", x.file); !r) return r;
                            if (auto r = jm::Int(*o, "size", x.size); !r) return r;
                            if (auto r = jm::Str(*o, "sha256", x.sha256); !r) return r;
                            m.images.push_back(std::move(x));
                            return {};
                          });
      !ok)
    return ok;
  const jm::Value* docj = top->Get("document");
  // A manifest without a document parses without error here, but its document identifier stays
  // empty and Decode refuses it for not having 32 digits.
  if (!docj) return {};
  auto d = jm::Object::Of(
      *docj, {"id", "revision", "canvas", "palette", "layers", "frames", "cels", "tags", "slices", "properties"});
  if (!d) return std::unexpected(d.error());
  Info& s = m.doc;
  if (auto ok = jm::Str(*d, "id", s.Id); !ok) return ok;
  if (auto ok = jm::U64(*d, "revision", s.Revision); !ok) return ok;
  if (const jm::Value* c = d->Get("canvas")) {
    auto o = jm::Object::Of(*c, {"width", "height", "mode", "profile"});
    if (!o) return std::unexpected(o.error());
    if (auto ok = jm::Int(*o, "width", s.Canvas.Width); !ok) return ok;
    if (auto ok = jm::Int(*o, "height", s.Canvas.Height); !ok) return ok;
    if (auto ok = jm::Str(*o, "mode", s.Canvas.Mode); !ok) return ok;
    if (auto ok = jm::Str(*o, "profile", s.Canvas.Profile); !ok) return ok;
  }
  // Reads one list of the document: the element type is taken from the target vector, each element
  // starts value-initialised, and it is appended only after its reader succeeds.
  auto each = [&](std::string_view key, auto& list, auto read) {
    return jm::Array(*d, key, [&](const jm::Value& v) -> errs::Status {
      typename std::decay_t<decltype(list)>::value_type x{};
      if (auto ok = read(v, x); !ok) return ok;
      list.push_back(std::move(x));
      return {};
    });
  };
  if (auto ok = each("palette", s.Palette, jm::ReadSwatch); !ok) return ok;
  if (auto ok = each("layers", s.Layers, jm::ReadLayer); !ok) return ok;
  if (auto ok = each("frames", s.Frames,
                     [](const jm::Value& v, Frame& x) -> errs::Status {
                       auto o = jm::Object::Of(v, {"id", "durationMS"});
                       if (!o) return std::unexpected(o.error());
                       if (auto r = jm::Str(*o, "id", x.Id); !r) return r;
                       return jm::Int(*o, "durationMS", x.DurationMS);
                     });
      !ok)
    return ok;
  if (auto ok = each("cels", s.Cels,
                     [](const jm::Value& v, Cel& x) -> errs::Status {
                       auto o = jm::Object::Of(v, {"id", "layer", "frame", "image", "channel", "x", "y", "opacity"});
                       if (!o) return std::unexpected(o.error());
                       // Cleared first, so the starting value of a Cel cannot pass for an opacity
                       // the manifest gave.
                       x.Opacity = 0;
                       if (auto r = jm::Str(*o, "id", x.Id); !r) return r;
                       if (auto r = jm::Str(*o, "layer", x.Layer); !r) return r;
                       if (auto r = jm::Str(*o, "frame", x.Frame); !r) return r;
                       if (auto r = jm::Str(*o, "image", x.Image); !r) return r;
                       if (auto r = jm::Str(*o, "channel", x.Channel); !r) return r;
                       if (auto r = jm::Int(*o, "x", x.X); !r) return r;
                       if (auto r = jm::Int(*o, "y", x.Y); !r) return r;
                       return jm::U8(*o, "opacity", x.Opacity);
                     });
      !ok)
    return ok;
  if (auto ok = each("tags", s.Tags, jm::ReadTag); !ok) return ok;
  if (auto ok = each("slices", s.Slices, jm::ReadSlice); !ok) return ok;
  if (const jm::Value* p = d->Get("properties")) {
    if (!p->is_object()) return std::unexpected(jm::TypeError(*p, "properties", "map[string]string"));
    for (auto it = p->begin(); it != p->end(); ++it) {
      // A null property is skipped rather than stored as empty text; any other value that is not a
      // string refuses the manifest.
      if (it->is_null()) continue;
      if (!it->is_string()) return std::unexpected(jm::TypeError(*it, "properties", "string"));
      s.Properties[it.key()] = it->get<std::string>();
    }
  }
  return {};
}

// Tiles of equal content, kept once: keyed by their bytes (a view into the kept tile),
// hashed eight bytes at a time; equal hashes are told apart by comparing the bytes.
struct archiveTileHash {
  size_t operator()(std::string_view s) const {
#if defined(__x86_64__)
    // Tested once and then fixed for the life of the process. Both hash forms give different
    // results for the same bytes, so a table must never see a mix of them.
    static const bool crc = __builtin_cpu_supports("sse4.2");
    if (crc) return hashCRC(s);
#endif
    // Four independent lanes, so the multiplications overlap.
    uint64_t h[4] = {0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull, 0x27d4eb2f165667c5ull};
    // Whole blocks of 32 bytes are hashed and a shorter tail would be left out. Tile keys are 1024
    // bytes, exactly 32 blocks, so each byte counts.
    for (size_t i = 0; i + 32 <= s.size(); i += 32)
      for (int lane = 0; lane < 4; ++lane) {
        uint64_t w;
        // Copied rather than read through a cast pointer, because the view may point into an
        // archive entry at an address not aligned for 64-bit reads.
        std::memcpy(&w, s.data() + i + 8 * size_t(lane), 8);
        h[lane] = (h[lane] ^ w) * 0xff51afd7ed558ccdull;
        h[lane] ^= h[lane] >> 29;
      }
    return size_t((h[0] ^ (h[1] * 31)) + (h[2] ^ (h[3] * 131)));
  }
#if defined(__x86_64__)
  // Four CRC-32C lanes of the processor's instruction, mixed at the end.
  __attribute__((target("sse4.2"))) static size_t hashCRC(std::string_view s) {
    uint64_t h[4] = {0x9e3779b9u, 0xc2b2ae3du, 0x165667b1u, 0x27d4eb2fu};
    for (size_t i = 0; i + 32 <= s.size(); i += 32)
      for (int lane = 0; lane < 4; ++lane) {
        uint64_t w;
        std::memcpy(&w, s.data() + i + 8 * size_t(lane), 8);
        h[lane] = __builtin_ia32_crc32di(h[lane], w);
      }
    // Each lane holds a 32-bit checksum in a 64-bit word, so two lanes pack into one word without
    // overlapping before the multiplication spreads their bits.
    const uint64_t a = (h[0] << 32 | h[1]) * 0xff51afd7ed558ccdull, b = (h[2] << 32 | h[3]) * 0xc4ceb9fe1a85ec53ull;
    return size_t(a ^ (b >> 17) ^ (a >> 31));
  }
#endif
};
// Each key views the bytes of the tile held by its own value, so an entry keeps its key alive, and
// a kept tile must not be altered while the table is in use. The byte count covers distinct tiles
// only.
struct archiveTileTable {
  std::unordered_map<std::string_view, TileRef, archiveTileHash> byContent;
  int64_t bytes = 0;
};

}  // namespace

// Writes each image as an entry and, in the same pass, its manifest record, because size and
// checksum are known only once the bytes exist. The finished records are then spliced into the
// manifest behind the document and the counter.
errs::Result<std::vector<uint8_t>> Document::Encode() const {
  auto sh = take();
  if (!sh) return std::unexpected(sh.error());
  const state& s = *sh->current;
  zip::Writer w;
  jsonmap::Writer images;
  images.BeginArray();
  for (const auto& [id, img] : s.Images) {  // the map keeps the byte order of the identifiers
    const std::vector<uint8_t> b = pixelBytes(*img);
    const std::string file = "images/" + id + ".bin";
    images.BeginObject().Field("id", id).Field("width", img->Width).Field("height", img->Height).Field("file", file);
    images.Field("size", int64_t(b.size())).Field("sha256", archiveHex(core::digest::Of(b))).EndObject();
    if (auto ok = w.Add(file, b); !ok) return std::unexpected(ok.error());
    // Tested after each image so that an oversized document stops early; the test on the finished
    // archive also covers the manifest and what Finish adds.
    if (int64_t(w.Size()) > sh->limits.MaxFileBytes) return std::unexpected(ErrLimit());
  }
  images.EndArray();
  jsonmap::Writer m;
  m.BeginObject().Field("version", int64_t(1)).Key("document");
  jsonmap::WriteInfo(m, infoOf(s, sh->id, sh->revision));
  m.Key("next").Uint(sh->next).Key("images");
  if (s.Images.empty())
    m.Null();
  else
    m.Raw(images.Text());
  m.EndObject();
  const std::string& manifest = m.Text();
  if (auto ok = w.Add("manifest.json", std::span(reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size()));
      !ok)
    return std::unexpected(ok.error());
  std::vector<uint8_t> out = w.Finish();
  if (int64_t(out.size()) > sh->limits.MaxFileBytes) return std::unexpected(ErrLimit());
  return out;
}

// Works from cheap checks to costly ones: the entry list and declared sizes, then the manifest,
// then each image, and last the document as a whole. Nothing is returned until all have passed, so
// a failure leaves no partly built document behind.
errs::Result<std::shared_ptr<Document>> Decode(std::span<const uint8_t> data, Limits limits) {
  limits = limitsOrDefault(limits);
  auto fail = [](std::string m) { return std::unexpected(artError(std::move(m))); };
  if (int64_t(data.size()) > limits.MaxFileBytes) return std::unexpected(ErrLimit());
  auto entries = zip::List(data);
  if (!entries) return std::unexpected(artWrap("art: invalid source", entries.error()));
  // There can be at most one entry per image plus the manifest, and images are held to the cel
  // limit.
  if (entries->empty() || int64_t(entries->size()) > limits.MaxCels + 1) return std::unexpected(ErrLimit());
  // The pointers lead into the entry list, which must stay unchanged while the map is in use.
  std::map<std::string, const zip::Entry*> byName;
  uint64_t sum = 0;
  const uint64_t budget = uint64_t(limits.MaxPixelBytes) + kManifestLimit;
  for (const zip::Entry& e : *entries) {
    if (!byName.emplace(e.Name, &e).second) return fail("art: duplicate archive entry");
    // Written as a subtraction so the sum cannot wrap: sum never exceeds budget, and with a budget
    // of 100 and 90 used, an entry of 11 is refused before it is added.
    if (e.Size > budget - sum) return std::unexpected(ErrLimit());
    sum += e.Size;
  }
  auto man = byName.find("manifest.json");
  if (man == byName.end()) return fail("art: manifest is missing");
  auto readEntry = [&](const zip::Entry& e, uint64_t limit) -> errs::Result<std::vector<uint8_t>> {
    if (e.Size > limit || !zip::PlainFile(e)) return fail("art: unsupported or oversized archive entry");
    // The ZIP reader's own failure (a damaged stream, a checksum) keeps its text after the
    // prefix, so every refusal of an archive reads as an art error.
    auto b = zip::Read(data, e, limit);
    if (!b) return std::unexpected(artWrap("art: invalid source", b.error()));
    if (b->size() > limit) return std::unexpected(ErrLimit());
    return b;
  };
  auto mbytes = readEntry(*man->second, kManifestLimit);
  if (!mbytes) return std::unexpected(mbytes.error());
  archiveManifest m;
  {
    auto parsed = jsonmap::Parse(std::string_view(reinterpret_cast<const char*>(mbytes->data()), mbytes->size()));
    if (!parsed) return std::unexpected(artWrap("art: invalid manifest", parsed.error()));
    if (auto ok = archiveParse(*parsed->Root, m); !ok) return std::unexpected(artWrap("art: invalid manifest", ok.error()));
    if (parsed->Trailing) return fail("art: trailing manifest data");
  }
  if (m.version != 1) return fail(fmt::format("art: unsupported version {}", m.version));
  if (m.required != 0) return fail("art: unsupported required extensions");
  if (m.doc.Id.size() != 32 || !std::all_of(m.doc.Id.begin(), m.doc.Id.end(), [](char c) { return std::isxdigit(uint8_t(c)); }))
    return fail("art: invalid document ID");
  const Canvas& cv = m.doc.Canvas;
  // Each side is bounded before the two are multiplied, so the product is formed only from values
  // within the dimension limit.
  if (cv.Width < 1 || cv.Height < 1 || cv.Width > limits.MaxDimension || cv.Height > limits.MaxDimension ||
      cv.Width * cv.Height > limits.MaxCanvasPixels)
    return std::unexpected(ErrLimit());
  // Together with the checks in the image loop, where identifiers are unique and each file name
  // follows from its identifier, the equal count means every entry is accounted for and no extra
  // one can ride along.
  if (int64_t(m.images.size()) > limits.MaxCels || entries->size() != m.images.size() + 1)
    return fail("art: unexpected archive entries");
  auto s = std::make_shared<state>();
  s->Canvas = m.doc.Canvas;
  s->Palette = std::move(m.doc.Palette);
  s->Layers = std::move(m.doc.Layers);
  s->Frames = std::move(m.doc.Frames);
  s->Cels = std::move(m.doc.Cels);
  s->Tags = std::move(m.doc.Tags);
  s->Slices = std::move(m.doc.Slices);
  s->Properties = std::move(m.doc.Properties);
  // Needed before the images are read, since indexed pixels are checked against the palette size,
  // and demanded in every colour mode.
  if (s->Palette.empty() || s->Palette.size() > 256) return fail("art: invalid palette");
  // Views into the strings of the cels, which must not change while this is used. For an image
  // named by several cels, emplace keeps the channel of the first.
  std::unordered_map<std::string_view, std::string_view> channelOf;
  for (const Cel& c : s->Cels) channelOf.emplace(c.Image, c.Channel);
  archiveTileTable table;
  {
    uint64_t declared = 0;  // the tiles the image records may hold, to size the table once
    for (const archiveImage& rec : m.images)
      if (rec.size >= 4 && rec.size <= limits.MaxPixelBytes) declared += uint64_t(rec.size - 4) / 1032;
    table.byContent.reserve(size_t(std::min<uint64_t>(declared, uint64_t(limits.MaxPixelBytes / 1024))));
  }
  for (const archiveImage& rec : m.images) {
    // The file name must be the one Encode would form from the identifier, so a record cannot
    // point at the manifest or at another record's image.
    if (!validID(rec.id) || s->Images.contains(rec.id) || rec.file != "images/" + rec.id + ".bin")
      return fail("art: invalid image record");
    auto e = byName.find(rec.file);
    if (e == byName.end() || rec.size < 4 || rec.size > limits.MaxPixelBytes || uint64_t(rec.size) != e->second->Size)
      return fail("art: missing or oversized image");
    if (rec.width < 1 || rec.height < 1 || rec.width > limits.MaxDimension || rec.height > limits.MaxDimension ||
        rec.width * rec.height > limits.MaxCanvasPixels)
      return std::unexpected(ErrLimit());
    auto b = readEntry(*e->second, uint64_t(rec.size));
    if (!b) return std::unexpected(b.error());
    if (archiveHex(core::digest::Of(*b)) != rec.sha256) return fail("art: image checksum mismatch");
    // Does no bounds check of its own; in the tile loop, the length test ahead of it keeps each
    // offset inside the buffer.
    auto get32 = [&](size_t at) {
      const uint8_t* p = b->data() + at;
      return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    const uint64_t n = get32(0);
    // Rounds up to whole tiles: a width of 17 needs 2 columns, and a 32 by 32 image has room for 2
    // × 2 = 4 tiles.
    const uint64_t maxTiles = uint64_t((rec.width + 15) / 16) * uint64_t((rec.height + 15) / 16);
    if (n > maxTiles || uint64_t(b->size()) != 4 + 1032 * n) return fail("art: invalid tile length");
    auto ch = channelOf.find(rec.id);
    const ColorMode mode = channelModeOf(*s, ch == channelOf.end() ? std::string_view() : ch->second);
    auto img = std::make_shared<pixels>(pixels{.Width = rec.width, .Height = rec.height, .Tiles = {}});
    img->Tiles.reserve(size_t(n));
    // While tiles arrive in key order they are simply appended, and comparing with the last one is
    // enough to rule out a repeat. The first tile out of order, or equal to the last, switches the
    // rest of the image to a lookup and an ordered insert. A tile (1, 1) given twice in a row
    // takes that switch and is then found as a duplicate.
    bool sorted = true;
    for (uint64_t k = 0; k < n; ++k) {
      const size_t at = size_t(4 + 1032 * k);
      // Held in 64 bits for the test below: column 0x10000000 times 16 is 2^32, which would wrap
      // to 0 in 32 bits and pass as inside.
      const uint64_t col = get32(at), row = get32(at + 4);
      if (col * 16 >= uint64_t(rec.width) || row * 16 >= uint64_t(rec.height)) return fail("art: tile outside image");
      const TileKey key{int64_t(col), int64_t(row)};
      if (sorted && !img->Tiles.empty() && !(img->Tiles.back().Key < key)) sorted = false;
      if (!sorted && img->find(key)) return fail("art: duplicate tile");
      // The tile's bytes in the entry are its little-endian values: they are checked and
      // looked up where they lie, and copied once, into a new tile, only when unseen.
      const uint8_t* raw = b->data() + at + 8;
      // RGBA takes any 32-bit value. An index must lie below the palette size, and a gray pixel
      // needs three equal low bytes, so 0xff010203 is refused.
      if (mode != ColorMode::RGBA)
        for (size_t i = 0; i < 256; ++i) {
          const uint32_t v = get32(at + 8 + 4 * i);
          if (mode == ColorMode::Indexed && v >= s->Palette.size()) return fail("art: invalid pixel index");
          if (mode == ColorMode::Gray && ((v & 0xff) != ((v >> 8) & 0xff) || (v & 0xff) != ((v >> 16) & 0xff)))
            return fail("art: invalid grayscale pixel");
        }
      Tile t;
      const bool native = std::endian::native == std::endian::little;
      if (!native)
        for (size_t i = 0; i < 256; ++i) t[i] = get32(at + 8 + 4 * i);
      // The lookup key is always in host order, like the kept tiles: the entry's own bytes serve
      // on a little-endian host, the converted tile elsewhere.
      const std::string_view content = native ? std::string_view(reinterpret_cast<const char*>(raw), 1024)
                                              : std::string_view(reinterpret_cast<const char*>(t.data()), 1024);
      auto found = table.byContent.find(content);
      TileRef ref;
      if (found != table.byContent.end()) {
        ref = found->second;
      } else {
        // Only unseen content is charged, so a tile used a hundred times costs 1024 bytes of the
        // pixel limit once.
        table.bytes += 1024;
        if (table.bytes > limits.MaxPixelBytes) return std::unexpected(ErrLimit());
        auto fresh = std::make_shared<Tile>();
        if (native)
          std::memcpy(fresh->data(), raw, 1024);
        else
          *fresh = t;
        ref = std::move(fresh);
        // The key must view the kept tile, not the entry's bytes, because that buffer is gone when
        // the next image is read.
        table.byContent.emplace(std::string_view(reinterpret_cast<const char*>(ref->data()), 1024), ref);
      }
      if (sorted)
        img->Tiles.push_back(TileSlot{key, std::move(ref)});
      else
        img->put(key, std::move(ref));
    }
    s->Images[rec.id] = std::move(img);
  }
  if (auto ok = validate(*s, limits); !ok) return std::unexpected(ok.error());
  uint64_t largest = 0;
  auto check = [&](std::string_view id) {
    if (!validID(id)) return false;
    // The digits are parsed only after validID has accepted them, since stoull throws on text that
    // is no number.
    largest = std::max<uint64_t>(largest, std::stoull(std::string(id), nullptr, 16));
    return true;
  };
  for (const Layer& x : s->Layers)
    if (!check(x.Id)) return fail("art: invalid entity ID");
  for (const Frame& x : s->Frames)
    if (!check(x.Id)) return fail("art: invalid entity ID");
  for (const Cel& x : s->Cels)
    if (!check(x.Id)) return fail("art: invalid entity ID");
  for (const Tag& x : s->Tags)
    if (!check(x.Id)) return fail("art: invalid entity ID");
  for (const Slice& x : s->Slices)
    if (!check(x.Id)) return fail("art: invalid entity ID");
  for (const auto& [id, img] : s->Images)
    if (!check(id)) return fail("art: invalid entity ID");
  // A counter below an identifier already in use could hand that identifier out again, so the
  // largest one found across all entities sets the lower bound.
  if (m.next < largest || m.next > kMaxCounter || m.doc.Revision > kMaxCounter)
    return fail("art: invalid identity counter");
  // Revision 0 is raised to 1, so a decoded document never starts at 0.
  return std::make_shared<Document>(std::move(m.doc.Id), m.doc.Revision == 0 ? 1 : m.doc.Revision, m.next, limits,
                                    std::move(s));
}

}  // namespace vorn::art

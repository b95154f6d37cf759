// Palettes: their rules, palette files, palette edits and ramp shading.
#include <unordered_map>

#include <fmt/format.h>

#include "vorn/art/internal.hpp"
#include "vorn/art/jsonmap.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

namespace {
// Counted in bytes and inclusive: DecodePalette takes 131072 bytes and answers ErrLimit for
// 131073, before any parsing.
constexpr size_t kPaletteFileLimit = 131072;
}  // namespace

// The shared gate for the palette codecs and the palette edits below. It judges the whole list at
// once, so one bad entry rejects the palette. On entry zero just the alpha is checked; its red,
// green and blue may hold anything.
errs::Status validatePalette(const std::vector<Swatch>& p) {
  if (p.empty() || p.size() > 256) return std::unexpected(artError("art: palette needs 1..256 colors"));
  if (p[0].Color.A != 0) return std::unexpected(artError("art: palette index zero must be transparent"));
  // The name limit counts bytes, not characters: 100 characters of three bytes each make 300 and
  // are refused.
  for (const Swatch& s : p)
    if (s.Name.size() > 256 || !core::strs::ValidUTF8(s.Name)) return std::unexpected(artError("art: invalid swatch name"));
  return {};
}

errs::Result<std::string> EncodePalette(const std::vector<Swatch>& p) {
  // Checked before writing, so the output meets the same palette rules that paletteFromJSON
  // applies when reading it back.
  if (auto ok = validatePalette(p); !ok) return std::unexpected(ok.error());
  jsonmap::Writer w(true);
  // Version 1 is the one value paletteFromJSON accepts, so the number has to change in both places
  // together.
  w.BeginObject().Field("version", int64_t(1)).Key("colors").BeginArray();
  for (const Swatch& s : p) jsonmap::WriteSwatch(w, s);
  w.EndArray().EndObject();
  return w.Take();
}

namespace {

errs::Result<std::vector<Swatch>> paletteFromGPL(std::string_view text) {
  std::vector<std::string_view> lines;
  // Splits on newlines without inventing a last empty line: for "a\n" the second pass starts at
  // the end of the text, finds no newline, pushes nothing and stops. The pieces are views into the
  // text, not copies.
  for (size_t at = 0; at <= text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) {
      if (at < text.size()) lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  // Also drops the carriage return left by CRLF files. The cast to uint8_t matters because
  // std::isspace is undefined for negative values, which bytes of non-ASCII names can be where
  // char is signed.
  auto trim = [](std::string_view s) {
    while (!s.empty() && std::isspace(uint8_t(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(uint8_t(s.back()))) s.remove_suffix(1);
    return s;
  };
  if (lines.empty() || trim(lines[0]) != "GIMP Palette") return std::unexpected(artError("art: missing GIMP Palette header"));
  // GPL rows carry no alpha and all become opaque, while validatePalette wants a transparent entry
  // zero. Putting one in front shifts the file by one: its first colour row gets index 1.
  std::vector<Swatch> out{Swatch{.Color = Color{0, 0, 0, 0}, .Name = "Transparent"}};
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = trim(lines[i]);
    // Name and Columns lines are skipped wherever they stand, not just below the header.
    if (line.empty() || line.starts_with("#") || line.starts_with("Name:") || line.starts_with("Columns:")) continue;
    std::vector<std::string_view> fields;
    for (size_t at = 0; at < line.size();) {
      while (at < line.size() && std::isspace(uint8_t(line[at]))) ++at;
      size_t end = at;
      while (end < line.size() && !std::isspace(uint8_t(line[end]))) ++end;
      if (end > at) fields.push_back(line.substr(at, end - at));
      at = end;
    }
    if (fields.size() < 3) return std::unexpected(artError("art: invalid GPL row"));
    uint8_t ch[3];
    for (int k = 0; k < 3; ++k) {
      const std::string_view f = fields[size_t(k)];
      // Checking length and digits first means std::stoi sees at most 999 and cannot throw. "-1"
      // fails here on its sign; "256" passes here and fails on the range check below.
      if (f.empty() || f.size() > 3 || !std::all_of(f.begin(), f.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::unexpected(artError("art: invalid GPL channel"));
      const int v = std::stoi(std::string(f));
      if (v > 255) return std::unexpected(artError("art: invalid GPL channel"));
      ch[k] = uint8_t(v);
    }
    // The added transparent entry counts too, so 255 colour rows fit and the next one gives
    // ErrLimit.
    if (out.size() >= 256) return std::unexpected(ErrLimit());
    std::string name;
    // Everything after the third number is the name. Runs of whitespace inside it collapse to one
    // space, so "Bright   Red" becomes "Bright Red".
    for (size_t k = 3; k < fields.size(); ++k) {
      if (k > 3) name += ' ';
      name += fields[k];
    }
    out.push_back(Swatch{.Color = Color{ch[0], ch[1], ch[2], 255}, .Name = std::move(name)});
  }
  // A size of one means no colour row was found, just the entry added above.
  if (out.size() == 1) return std::unexpected(artError("art: empty GPL palette"));
  // Count and entry zero already hold at this point; what can still fail is a name that is too
  // long.
  if (auto ok = validatePalette(out); !ok) return std::unexpected(ok.error());
  return out;
}

errs::Result<std::vector<Swatch>> paletteFromJSON(std::string_view text) {
  auto parsed = jsonmap::Parse(text);
  if (!parsed) return std::unexpected(artWrap("art: invalid palette", parsed.error()));
  int64_t version = 0;
  std::vector<Swatch> colors;
  {
    auto o = jsonmap::Object::Of(*parsed->Root, {"version", "colors"});
    if (!o) return std::unexpected(artWrap("art: invalid palette", o.error()));
    auto ok = jsonmap::Int(*o, "version", version);
    // The colours are read only if the version could be read, and either failure is reported by
    // the shared check below.
    if (ok)
      ok = jsonmap::Array(*o, "colors", [&](const jsonmap::Value& v) -> errs::Status {
        Swatch s;
        if (auto r = jsonmap::ReadSwatch(v, s); !r) return r;
        colors.push_back(std::move(s));
        return {};
      });
    if (!ok) return std::unexpected(artWrap("art: invalid palette", ok.error()));
  }
  // Tested before validatePalette, so a version 2 file with an empty colour list is reported as an
  // unsupported version rather than as an empty palette.
  if (version != 1) return std::unexpected(artError(fmt::format("art: unsupported palette version {}", version)));
  if (parsed->Trailing) return std::unexpected(artError("art: trailing palette data"));
  if (auto ok = validatePalette(colors); !ok) return std::unexpected(ok.error());
  return colors;
}

}  // namespace

// Size and encoding are checked before the format is chosen, so both parsers can rely on
// non-empty, bounded UTF-8. The format name is matched exactly: "GPL" is refused.
errs::Result<std::vector<Swatch>> DecodePalette(std::span<const uint8_t> data, std::string_view format) {
  if (data.empty() || data.size() > kPaletteFileLimit) return std::unexpected(ErrLimit());
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  if (!core::strs::ValidUTF8(text)) return std::unexpected(artError("art: palette must be UTF-8"));
  if (format == "gpl") return paletteFromGPL(text);
  if (format == "json") return paletteFromJSON(text);
  return std::unexpected(artError("art: unsupported palette format " + core::strs::Quote(format)));
}

// Appends to a copy and swaps it in after validation, so a refused entry leaves the palette as it
// was. Adding at the end keeps existing indices pointing at the same colours.
errs::Status Edit::AddPaletteEntry(Color c, std::string name) {
  VORN_ART_OPEN();
  std::vector<Swatch> p = p_->work->Palette;
  p.push_back(Swatch{.Color = c, .Name = std::move(name)});
  if (auto ok = validatePalette(p); !ok) return ok;
  p_->work->Palette = std::move(p);
  p_->structuralChange();
  return {};
}

// Pixels are treated in one of three ways. With quantize, each moves to the nearest new entry. In
// indexed mode without it, each must find its exact colour in the new palette. In the other modes
// without it, pixels stay and the palette alone changes.
errs::Status Edit::ReplacePalette(const std::vector<Swatch>& palette, bool quantize) {
  VORN_ART_OPEN();
  if (auto ok = validatePalette(palette); !ok) return ok;
  state& s = *p_->work;
  const std::vector<Swatch> next = palette;
  // Stored indices have meaning only against the palette they were painted with, so decoding uses
  // this copy.
  const std::vector<Swatch> old = s.Palette;
  const ColorMode mode = modeOf(s.Canvas.Mode);
  // The quantizing map: a pixel's colour to the nearest entry of the new palette.
  auto quantized = [&](uint32_t v) -> uint32_t {
    const Color c = decodeValue(v, mode, old);
    // Transparent pixels stay at 0 and never enter the nearest-colour search.
    if (c.A == 0) return 0;
    const uint32_t i = nearest(next, c);
    return mode == ColorMode::Indexed ? i : encodeValue(next[i].Color, mode, next);
  };
  if (mode == ColorMode::Indexed && !quantize) {
    std::map<uint32_t, uint32_t> firstOf;
    // Walks backwards so that the lowest index wins among equal colours: with red at 1 and 3, 3 is
    // stored first and then overwritten by 1.
    for (size_t i = next.size(); i-- > 0;) firstOf[packColor(next[i].Color)] = uint32_t(i);
    std::set<uint32_t> used{0};
    // Gathers the values that albedo cels really show. Tiles are 16 by 16 and may reach past the
    // image: at width 20 the tile with X 1 covers columns 16 to 31, and only 16 to 19 count.
    for (const Cel& c : s.Cels) {
      if (c.Channel != "albedo") continue;
      const pixels& img = *s.Images.at(c.Image);
      for (const TileSlot& t : img.Tiles)
        for (int64_t k = 0; k < 256; ++k)
          if (t.Key.X * 16 + k % 16 < img.Width && t.Key.Y * 16 + k / 16 < img.Height) used.insert((*t.T)[size_t(k)]);
    }
    std::map<uint32_t, uint32_t> to{{0, 0}};
    for (uint32_t v : used) {
      if (v == 0) continue;
      auto it = firstOf.find(packColor(decodeValue(v, mode, old)));
      // The whole map is built before mapPixels runs, so a missing colour is reported while pixels
      // and palette are still untouched.
      if (it == firstOf.end())
        return std::unexpected(
            artError(fmt::format("art: replacement omits used color {}; explicit quantization is required", v)));
      to[v] = it->second;
    }
    if (auto ok = p_->mapPixels([&](uint32_t v) { return to.at(v); }); !ok) return ok;
  } else if (quantize) {
    if (auto ok = p_->mapPixels(quantized); !ok) return ok;
  }
  // Stored after the pixels were mapped, so an earlier error return leaves the old palette in
  // place.
  s.Palette = next;
  p_->structuralChange();
  return {};
}

errs::Result<std::vector<Swatch>> ExtractPalette(const Context& ctx, const Image& img, int64_t maxEntries) {
  // The limit includes the transparent entry, so 2 leaves room for one colour. An image without
  // pixels gets the same error.
  if (maxEntries < 2 || maxEntries > 256 || img.Width <= 0 || img.Height <= 0)
    return std::unexpected(artError("art: palette limit must be 2..256"));
  std::unordered_map<uint32_t, int64_t> counts;
  for (int64_t y = 0; y < img.Height; ++y) {
    if (auto err = ctx.Err()) return std::unexpected(err);
    for (int64_t x = 0; x < img.Width; ++x) {
      const uint8_t* p = img.At(x, y);
      if (p[3] == 0) continue;
      const uint32_t packed = packColor(Color{p[0], p[1], p[2], p[3]});
      auto it = counts.find(packed);
      if (it == counts.end()) {
        // Bounds the map's memory. Colours already in it go on counting; just a new one beyond
        // 65536 fails.
        if (counts.size() >= 65536)
          return std::unexpected(artError("art: palette extraction exceeds 65536 distinct colors"));
        counts.emplace(packed, 1);
      } else {
        ++it->second;
      }
    }
  }
  std::vector<std::pair<uint32_t, int64_t>> order(counts.begin(), counts.end());
  // Most frequent first, ties by lower packed value. Without the tie rule the result would depend
  // on the hash map's unspecified order.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::vector<Swatch> out{Swatch{.Color = Color{}, .Name = "Transparent"}};
  for (size_t i = 0; i < order.size() && int64_t(out.size()) < maxEntries; ++i)
    out.push_back(Swatch{.Color = unpackColor(order[i].first), .Name = {}});
  return out;
}

// The palette comes from one frame, yet ReplacePalette checks the albedo cels of the whole
// document. In indexed mode without quantize it therefore fails if another frame uses a colour
// that was not extracted.
errs::Status Edit::PaletteFromFrame(const Context& ctx, const ID& frame, int64_t maxEntries, bool quantize) {
  VORN_ART_OPEN();
  auto img = renderFull(*p_->work, frame, RenderOptions{.Channel = "albedo", .References = false, .Isolate = {}});
  if (!img) return std::unexpected(img.error());
  auto pal = ExtractPalette(ctx, *img, maxEntries);
  if (!pal) return std::unexpected(pal.error());
  return ReplacePalette(*pal, quantize);
}

errs::Status Edit::ShadeRamp(const Context& ctx, const ID& cel, const Selection* sel, int64_t first, int64_t last,
                             int64_t step) {
  auto ci = p_->celForWrite(cel);
  if (!ci) return std::unexpected(ci.error());
  state& s = *p_->work;
  if (s.Cels[*ci].Channel != "albedo") return std::unexpected(artError("art: ramp shading is only defined for albedo"));
  // Starting at 1 or above keeps the transparent entry out of the ramp, and last must be an
  // existing index.
  if (first < 1 || last < first || last >= int64_t(s.Palette.size()) || step == 0 || step < -255 || step > 255)
    return std::unexpected(artError("art: invalid palette ramp"));
  // The pixels as they were before the operation, so none is shaded twice: tiles the edit
  // writes in place are copied here.
  const Cel before = s.Cels[*ci];
  pixels frozen = *s.Images.at(before.Image);
  for (TileSlot& t : frozen.Tiles) t.T = std::make_shared<const Tile>(*t.T);
  const ColorMode mode = modeOf(s.Canvas.Mode);
  const std::vector<Swatch> palette = s.Palette;
  // The cel's area in canvas coordinates, with Max exclusive. A cel at X -2 and width 8 spans -2
  // to 6, so the loop visits x 0 to 5.
  const Rect img{{before.X, before.Y}, {before.X + frozen.Width, before.Y + frozen.Height}};
  for (int64_t y = 0; y < s.Canvas.Height; ++y) {
    if (auto err = ctx.Err()) return std::unexpected(err);
    if (y < img.Min.Y || y >= img.Max.Y) continue;
    for (int64_t x = std::max<int64_t>(0, img.Min.X); x < std::min(s.Canvas.Width, img.Max.X); ++x) {
      const uint32_t v = frozen.at(x - before.X, y - before.Y);
      const Color c = decodeValue(v, mode, palette);
      if (c.A == 0) continue;
      // Outside indexed mode a pixel has no index, so the nearest palette entry stands in as its
      // position on the ramp.
      const int64_t pos = mode == ColorMode::Indexed ? int64_t(v) : int64_t(nearest(palette, c));
      if (pos < first || pos > last) continue;
      // With a ramp of 2 to 5 and step 2, position 2 goes to 4, 3 goes to 5, and 4 would reach 6
      // but stops at 5.
      const int64_t to = std::clamp<int64_t>(pos + step, first, last);
      const uint32_t nv = encodeValue(palette[size_t(to)].Color, mode, palette);
      if (auto ok = p_->write(*ci, x, y, nv, sel, false); !ok) return ok;
    }
  }
  return {};
}

}  // namespace vorn::art

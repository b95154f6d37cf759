/*
 * Turns asset entries and their artifacts into small RGBA pictures. Cards are drawn on a fresh
 * canvas, as text in the label font or as coloured bars, while BuildImage picks a waveform, a
 * reduced texture or a region cut from its page according to the entry's kind. Card::Blit goes
 * through the same BuildImage and then scales the result into a rectangle of its own image. The
 * font is the state that drawings share: it is loaded once on first use and only read after that.
 * Failures to read or decode an asset come back as error values, whereas a font that cannot be
 * loaded just leaves the text out.
 */
#include "vorn/editor/core/preview/card.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/audio/codec/codec.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/highlight/highlight.hpp"
#include "vorn/editor/core/preview/key.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::editor::core::preview {

namespace {

namespace hl = vorn::editor::core::code::highlight;

// The extension of a source path: from the last "." after the last "/"; empty without one.
std::string_view cardExtension(std::string_view source) {
  size_t slash = source.rfind('/');
  size_t dot = source.rfind('.');
  // A dot before the last slash belongs to a folder name: in "a.b/readme" the dot is at 1 and the
  // slash at 3, so the result is empty.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return source.substr(dot);
}

// Trims blanks at both ends and a carriage return at the right end only, as left by CRLF line
// endings. The result is a view into s and is valid only as long as the text behind it.
std::string_view cardTrim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The right and lower edges are exclusive: a fill from y 0 to 5 covers rows 0 to 4.
void cardFill(img::Image& im, int x0, int y0, int x1, int y1, img::RGBA c) { im.Fill(img::Rect{x0, y0, x1, y1}, c); }

img::RGBA cardPalette(int kind) {
  switch (kind) {
    case hl::KindKeyword:
    case hl::KindScript: return {180, 145, 220, 255};
    case hl::KindNumber: return {220, 165, 115, 255};
    case hl::KindString: return {165, 200, 140, 255};
    case hl::KindComment: return {105, 130, 130, 255};
    case hl::KindType: return {115, 190, 210, 255};
    default: return {175, 186, 197, 255};
  }
}

// Copies the pixels out, so the result does not depend on the image, which callers drop on return.
Pixels cardPixels(const img::Image& im) {
  return Pixels{std::vector<uint8_t>(im.Pix().begin(), im.Pix().end()), im.Width(), im.Height()};
}

errs::Error cardNoImage() { return errs::New("asset.bad_artifact", "asset has no image"); }

// Texture pixels, stored premultiplied in the texture's own encoding, shown as a picture.
void cardAdjust(std::span<uint8_t> px, asset::TextureSemantic sem, bool srgb) {
  switch (sem) {
    case asset::SemanticColor: Straight(px, srgb); break;
    // Emission has no alpha to divide out; linear values are only encoded for display, and sRGB
    // ones are encoded already.
    case asset::SemanticEmissionRGB:
      if (!srgb) EncodeRGB(px);
      break;
    default:
      // For the other semantics the fourth channel is not shown as transparency, so it is
      // overwritten with 255 and the picture is opaque.
      for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  }
}

errs::Result<asset::TextureArtifact> cardTexture(std::span<const uint8_t> bytes) {
  auto t = asset::DecodeTexture(bytes);
  if (!t) return t;
  // Callers index the pixels by width and height, four bytes each, so a buffer shorter than that
  // is refused here; an 8 by 8 texture needs 256 bytes.
  if (t->Width <= 0 || t->Height <= 0 || int64_t(t->Pixels.size()) < 4 * t->Width * t->Height)
    return std::unexpected(errs::New("asset.bad_artifact", "texture artifact is truncated"));
  return t;
}

}  // namespace

// ---- the label font ------------------------------------------------------------------

void Font::load() const {
  // Each early return leaves sheet_ and chars_ untouched. Both are assigned together at the very
  // end, so a width above 0 in the sheet means that the whole load succeeded.
  if (!read_) return;
  auto meta = read_("engine://fonts/debug.json");
  auto png = read_("engine://fonts/debug.png");
  if (!meta || !png) return;
  std::unordered_map<char32_t, Glyph> chars;
  try {
    const auto j = nlohmann::json::parse(meta->begin(), meta->end());
    const auto list = j.find("glyphs");
    if (list == j.end() || !list->is_array()) return;
    for (const auto& g : *list) {
      if (!g.is_object()) continue;
      Glyph gl;
      // Stays -1 when the glyph has no "c" number, and such a glyph is dropped below.
      int64_t c = -1;
      for (const auto& [name, v] : g.items()) {
        if (!v.is_number()) continue;
        const std::string n = vorn::core::strs::LowerASCII(name);
        const auto num = v.get<int64_t>();
        if (n == "c") c = num;
        else if (n == "x") gl.X = num;
        else if (n == "y") gl.Y = num;
        else if (n == "w") gl.W = num;
        else if (n == "h") gl.H = num;
        else if (n == "advance") gl.Advance = num;
      }
      if (c >= 0 && c <= int64_t(vorn::core::strs::kMaxRune)) chars[char32_t(c)] = gl;
    }
  } catch (const std::exception&) {
    return;
  }
  auto decoded = render::texture::DecodePNG(*png, gpu::FormatRGBA8);
  if (!decoded) return;
  auto sheet = img::Image::New(decoded->Width, decoded->Height);
  if (!sheet) return;
  // Copies the smaller of the two sizes, so neither the decoded data nor the sheet is overrun if
  // they differ.
  std::copy_n(decoded->Pixels.begin(), std::min(decoded->Pixels.size(), sheet->Pix().size()), sheet->Pix().begin());
  sheet_ = std::move(*sheet);
  chars_ = std::move(chars);
}

bool Font::Loaded() const {
  // Concurrent callers wait here until the one load has finished, and a failed load is not tried
  // again. Nothing writes the sheet or the glyph map afterwards, which is why Label can read them
  // without a lock.
  std::call_once(once_, [this] { load(); });
  return sheet_.Width() > 0;
}

void Font::Label(img::Image& im, int x, int y, std::string_view text, img::RGBA c) const {
  if (!Loaded()) return;
  const auto fallback = chars_.find(U'?');
  while (!text.empty()) {
    auto r = vorn::core::strs::DecodeRune(text);
    // Consumes at least one byte even if the decoder reports a size of 0, so the loop comes to an
    // end.
    text.remove_prefix(size_t(std::max(1, r.size)));
    auto g = chars_.find(r.r);
    if (g == chars_.end()) g = fallback;
    // Reached when the font lacks both the character and "?"; the character is skipped and x does
    // not move.
    if (g == chars_.end()) continue;
    const Glyph& gl = g->second;
    // Keeps the last column free: on a 128 pixel wide image a glyph 7 wide is still drawn at x =
    // 120, but at 121 the whole label ends.
    if (x + gl.W > im.Width() - 1) return;
    for (int64_t gy = 0; gy < gl.H; ++gy)
      for (int64_t gx = 0; gx < gl.W; ++gx) {
        const int px = x + int(gx), py = y + int(gy);
        // The other edges cut a glyph pixel by pixel instead of ending the label.
        if (!im.In(px, py)) continue;
        const uint32_t a = sheet_.At(int(gl.X + gx), int(gl.Y + gy)).A;
        if (a == 0) continue;
        img::RGBA d = im.At(px, py);
        // Blends by the glyph's alpha and rounds to nearest through the 127: with a = 128, src 99
        // over dst 0 is 49.69 and gives 50. An alpha of 255 yields src exactly.
        auto mix = [a](uint8_t dst, uint8_t src) { return uint8_t((uint32_t(src) * a + uint32_t(dst) * (255 - a) + 127) / 255); };
        im.Set(px, py, img::RGBA{mix(d.R, c.R), mix(d.G, c.G), mix(d.B, c.B), mix(d.A, c.A)});
      }
    x += int(gl.Advance);
  }
}

// ---- cards -----------------------------------------------------------------------------

img::Image Canvas() {
  img::Image im(kCardSide, kCardSide);
  im.Fill(im.Bounds(), kCardBackground);
  return im;
}

Pixels StandardCard(const Font* font, std::string_view kind, std::span<const std::string> lines) {
  img::Image im = Canvas();
  if (font) {
    std::string title(kind);
    // toupper is undefined for negative values, so bytes above 127 go through unsigned char first.
    for (char& c : title) c = char(std::toupper(static_cast<unsigned char>(c)));
    font->Label(im, 4, 4, title, kCardTitle);
    int y = 21;
    for (const std::string& line : lines) {
      // Lines start at 21, 35 and so on up to 105, the seventh, which ends at 118. The next would
      // start at 119 and need 132 rows, so it is dropped.
      if (y + 13 > kCardSide) break;
      font->Label(im, 4, y, cardTrim(line), kCardLine);
      y += 14;
    }
  }
  return cardPixels(im);
}

Pixels CodeCard(std::span<const std::string> lines) {
  img::Image im = Canvas();
  cardFill(im, 0, 0, kCardSide, 5, kCardTitle);
  hl::State st{};
  std::vector<hl::Span> spans;
  // Row i ends at 16 + 9 * i: row 12 ends at 124 and is drawn, row 13 would end at 133 and is not.
  for (size_t i = 0; i < lines.size() && 16 + 9 * int(i) < 125; ++i) {
    spans.clear();
    const std::string& line = lines[i];
    // The state goes from one line into the next, so the lines must be highlighted in order for
    // constructs that span several of them.
    st = hl::Line(line, st, spans);
    const int y0 = 13 + 9 * int(i), y1 = 16 + 9 * int(i);
    for (const hl::Span& s : spans) {
      const int end = std::min<int>(s.End, int(line.size()));
      // Each run of non-blank bytes within a span becomes one bar, and blanks stay as gaps. The
      // clamps keep b inside the line whatever range the span gives.
      for (int b = std::max(0, s.Start); b < end;) {
        if (line[size_t(b)] == ' ' || line[size_t(b)] == '\t') {
          ++b;
          continue;
        }
        int j = b;
        while (j < end && line[size_t(j)] != ' ' && line[size_t(j)] != '\t') ++j;
        // Byte b starts at x = 3 * b + 7, so a word in bytes 2 to 3 covers 13 to 18. Bars are cut
        // at 121, so from byte 38 on x0 reaches x1 and nothing is drawn.
        const int x0 = 3 * b + 7, x1 = std::min(3 * j + 7, 121);
        if (x0 < x1) cardFill(im, x0, y0, x1, y1, cardPalette(s.Kind));
        b = j;
      }
    }
  }
  return cardPixels(im);
}

bool TextKind(const asset::Entry& e) {
  // The array size is written out, so adding an extension means raising the count as well. Entries
  // are lower case with their dot, as the lookup compares them.
  static constexpr std::array<std::string_view, 21> kinds = {
      ".cpp",    ".hpp",     ".h",        ".vns",     ".csv",     ".json",     ".toml",
      ".vert",   ".vorn",    ".frag",     ".glsl",    ".vnmat",   ".vndata",   ".vntext",
      ".vnanim", ".vnctrl",  ".vnscene",  ".vntable", ".vnprefab", ".vnpreset", ".vnshader"};
  const std::string ext = vorn::core::strs::LowerASCII(cardExtension(e.Source));
  return !ext.empty() && std::find(kinds.begin(), kinds.end(), ext) != kinds.end();
}

std::vector<std::string> CardLines(std::string_view source, const asset::Entry& e) {
  // A zero byte marks the source as binary. Such a source, like an empty one or one that yields no
  // lines, falls through to the name card.
  if (!source.empty() && source.find('\0') == std::string_view::npos && TextKind(e)) {
    auto lines = FirstLines(source, 30);
    if (!lines.empty()) return lines;
  }
  std::vector<std::string> out;
  const size_t slash = e.Source.rfind('/');
  out.push_back(slash == std::string::npos ? e.Source : e.Source.substr(slash + 1));
  for (const asset::Artifact& a : e.Artifacts) out.push_back(std::string(a.Kind) + " " + std::to_string(a.Size) + " B");
  if (!e.Deps.empty()) out.push_back(std::to_string(e.Deps.size()) + " dependencies");
  out.push_back(e.ID.Short());
  return out;
}

void FitPixels(img::Image& im, img::Rect r, std::span<const uint8_t> px, int64_t w, int64_t h) {
  if (w < 1 || h < 1 || r.Empty() || int64_t(px.size()) < 4 * w * h) return;
  const int dw = r.Dx(), dh = r.Dy();
  // The smaller of the two ratios makes both sides fit: 256 by 128 into 64 by 64 gives 0.25, so a
  // 64 by 32 block that starts 16 rows down.
  const double s = std::min(double(dw) / double(w), double(dh) / double(h));
  // Very thin pictures would round to 0, so each side keeps at least one pixel: 1 by 4000 in a 64
  // by 64 rectangle is drawn 1 wide. This also keeps the divisions below from dividing by 0.
  const int64_t cw = std::max<int64_t>(1, int64_t(double(w) * s)), ch = std::max<int64_t>(1, int64_t(double(h) * s));
  const int64_t x0 = r.MinX + (dw - cw) / 2, y0 = r.MinY + (dh - ch) / 2;
  for (int64_t i = 0; i < ch; ++i)
    for (int64_t j = 0; j < cw; ++j) {
      // Rounds down, and since j < cw and i < ch the source position stays inside the picture.
      const int64_t sx = w * j / cw, sy = h * i / ch;
      const uint8_t* p = &px[size_t(4 * (sy * w + sx))];
      im.Set(int(x0 + j), int(y0 + i), img::RGBA{p[0], p[1], p[2], p[3]});  // Set ignores points outside
    }
}

// ---- image thumbnails ------------------------------------------------------------------

errs::Result<Pixels> Waveform(std::span<const uint8_t> artifact, const Font* font) {
  auto a = asset::DecodeAudio(artifact);
  if (!a) return std::unexpected(a.error());
  // The codec reads from its own copy of the sound data, held by the shared file object.
  auto opened = audio::codec::Open(std::make_shared<audio::codec::BytesFile>(Bytes(a->Data.begin(), a->Data.end())), "");
  if (!opened) return std::unexpected(opened.error());
  auto peaks = audio::codec::Peaks(**opened, 128);
  (void)(*opened)->Close();
  if (!peaks) return std::unexpected(peaks.error());
  img::Image im(128, 64);
  im.Fill(im.Bounds(), img::RGBA{29, 32, 38, 255});
  for (int i = 0; i < 128 && i < int(peaks->size()); ++i) {
    // Half the bar's height, 0 to 31. Peaks above 1 are clipped; silence gives 0, which still
    // draws row 32, and 31 fills rows 1 to 63.
    const int c = int(std::min((*peaks)[size_t(i)], 1.0f) * 31.0f);
    cardFill(im, i, 32 - c, i + 1, 32 + c + 1, img::RGBA{110, 155, 245, 255});
  }
  // A rate of 0 would make the duration a division by zero, so the label is left out.
  if (a->Rate > 0 && font) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f s", double(a->Frames) / double(a->Rate));
    font->Label(im, 3, 50, buf, kCardLine);
  }
  return cardPixels(im);
}

errs::Result<Pixels> BuildImage(const asset::Entry& e, const Reads& r) {
  // Built-in assets carry their data with them, so they are tried before the artifact store and
  // work with empty Reads. One that is neither a sound nor a texture goes on to the lookup below.
  if (asset::IsBuiltin(e.ID)) {
    if (auto snd = asset::BuiltinAudio(e.ID)) return Waveform(*snd, r.Font);
    if (auto tex = asset::BuiltinTexture(e.ID)) return Downscale(tex->Pixels, tex->Width, tex->Height, kThumbSide);
  }
  const asset::Artifact* art = e.Artifact(e.Kind);
  if (!art) return std::unexpected(cardNoImage());
  if (!r.Artifact) return std::unexpected(errs::Plain("no artifact store"));
  auto bytes = r.Artifact(art->Path);
  if (!bytes) return std::unexpected(bytes.error());
  if (e.Kind == "audio") return Waveform(*bytes, r.Font);
  if (e.Kind == "texture" || e.Kind == "atlaspage") {
    auto t = cardTexture(*bytes);
    if (!t) return std::unexpected(t.error());
    Pixels px = Downscale(t->Pixels, t->Width, t->Height, kThumbSide);
    // Adjusted after the reduction, so Downscale works on the premultiplied values as stored and
    // only the thumbnail's pixels are converted.
    cardAdjust(px.Buf, t->Semantic, t->Format == gpu::FormatSRGBA8);
    return px;
  }
  if (e.Kind == "spriteregion") {
    auto reg = asset::DecodeRegion(*bytes);
    if (!reg) return std::unexpected(reg.error());
    // The region holds no pixels, only a place in a page, so the page's entry and artifact have to
    // be fetched through the same Reads.
    std::optional<asset::Entry> page = r.Entry ? r.Entry(reg->Page) : std::nullopt;
    const asset::Artifact* pa = page ? page->Artifact(page->Kind) : nullptr;
    if (!pa || (page->Kind != "atlaspage" && page->Kind != "texture"))
      return std::unexpected(errs::New("asset.not_found", "atlas page artifact is missing"));
    auto pb = r.Artifact(pa->Path);
    if (!pb) return std::unexpected(pb.error());
    auto t = cardTexture(*pb);
    if (!t) return std::unexpected(t.error());
    // The region records the page size it was made for. Another size now means that the page has
    // changed and the offsets would point at the wrong pixels.
    if (t->Width != reg->PageW || t->Height != reg->PageH)
      return std::unexpected(errs::Plain("atlas region no longer matches its page"));
    // A region that does not lie inside its page is refused rather than read past the page.
    if (reg->W <= 0 || reg->H <= 0 || reg->X < 0 || reg->Y < 0 || reg->X + reg->W > t->Width || reg->Y + reg->H > t->Height)
      return std::unexpected(errs::Plain("atlas region lies outside its page"));
    Bytes cut(size_t(4 * reg->W * reg->H));
    // Packs the region's rows tightly. For a region at (8, 4) in a page 64 wide, row 0 starts at
    // byte 4 * (4 * 64 + 8) = 1056.
    for (int64_t i = 0; i < reg->H; ++i)
      std::memcpy(&cut[size_t(4 * i * reg->W)], &t->Pixels[size_t(4 * ((reg->Y + i) * t->Width + reg->X))], size_t(4 * reg->W));
    Pixels px = Downscale(cut, reg->W, reg->H, kThumbSide);
    cardAdjust(px.Buf, t->Semantic, t->Format == gpu::FormatSRGBA8);
    return px;
  }
  return std::unexpected(cardNoImage());
}

}  // namespace vorn::editor::core::preview

namespace vorn::editor::core::preview {

errs::Result<Bytes> Card::Artifact() const {
  const asset::Artifact* a = Entry.Artifact(Entry.Kind);
  if (!a || !Kit || !Kit->Artifact) return std::unexpected(errs::Plain("missing " + std::string(Entry.Kind) + " artifact"));
  return Kit->Artifact(a->Path);
}

// Returns the source of the asset together with the error, so the source is filled in even when
// drawing fails; it is empty if the asset was not found. An empty error means that the picture was
// drawn.
std::pair<std::string, errs::Error> Card::Blit(AssetID id, img::Rect r) {
  std::optional<asset::Entry> e;
  // Built-in assets get an entry made up on the spot, so they need no Kit.
  if (auto b = asset::LookupBuiltin(id)) {
    e = asset::Entry{};
    e->ID = id;
    e->Kind = b->Kind;
    e->Name = e->Source = b->Name;
  } else if (id != AssetID{} && Kit && Kit->Entry) {
    e = Kit->Entry(id);
  }
  if (!e) return {"", errs::Plain("missing asset " + id.Short())};
  if (e->Kind != "atlaspage" && e->Kind != "texture" && e->Kind != "spriteregion" && e->Kind != "audio")
    return {e->Source, errs::Plain(e->Name + " has no image or waveform")};
  // Without a Kit only built-in assets get this far, and a sound then has its waveform drawn
  // without the duration.
  auto px = BuildImage(*e, Kit ? *Kit : Reads{});
  if (!px) return {e->Source, px.error()};
  FitPixels(Image, r, px->Buf, px->W, px->H);
  return {e->Source, {}};
}

void Card::Label(int x, int y, std::string_view text, bool accent) {
  if (Kit && Kit->Font) Kit->Font->Label(Image, x, y, text, accent ? kCardTitle : kCardLine);
}

}  // namespace vorn::editor::core::preview

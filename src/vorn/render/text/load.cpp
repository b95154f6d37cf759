// Loading the debug font and the baked fonts: an RGBA PNG atlas and its JSON description.
// Descriptions are read leniently (unknown members are ignored, a null list is empty),
// but every glyph rectangle must lie inside the atlas it names.
#include <nlohmann/json.hpp>

#include <fmt/core.h>

#include "vorn/render/text/text.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::render::text {

namespace errs = core::errs;
using nlohmann::json;

namespace {

// Rectangles stay signed 64-bit until textCheckRect has seen them. A negative origin must arrive
// there as negative, because Region later stores widths and heights as uint16_t.
struct textRect {
  int64_t x = 0, y = 0, w = 0, h = 0;
};

// textParse fills this by position, so the order of the fields must match its braces.
struct textGlyphDesc {
  int64_t c = 0;
  textRect r;
  double advance = 0, offX = 0, offY = 0;
};

struct textKernDesc {
  int64_t a = 0, b = 0;
  double k = 0;
};

// Missing members stay zero, and the loaders read zero as not given for scale, lineHeight and
// space, putting a default in their place.
struct textDesc {
  std::string name;
  double size = 0, scale = 0, lineHeight = 0, ascent = 0, base = 0, space = 0;
  std::vector<textGlyphDesc> glyphs;
  std::vector<textKernDesc> kerning;
  textRect white;
};

// A missing or null member gives 0. A value of another kind, such as the string "big", makes get
// throw, and textParse turns that into its error.
double textNumber(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return 0;
  return it->get<double>();
}

// A number written with a fraction is cut toward zero, so 6.9 becomes 6, while one of another type
// throws as in textNumber.
int64_t textInt(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return 0;
  if (it->is_number_float()) return int64_t(it->get<double>());
  return it->get<int64_t>();
}

// Anything but an object, null included, becomes a rectangle with no area, which passes
// textCheckRect and draws nothing.
textRect textRectOf(const json& o) {
  if (!o.is_object()) return {};
  return {textInt(o, "x"), textInt(o, "y"), textInt(o, "w"), textInt(o, "h")};
}

// The result refers either into o or to the shared empty list, so o must outlive it. A value that
// is present but not a list throws.
const json& textList(const json& o, const char* key) {
  static const json empty = json::array();
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return empty;
  if (!it->is_array()) throw std::runtime_error(std::string("\"") + key + "\" is not a list");
  return *it;
}

// The description, or the "not valid json" error with the parser's complaint as cause.
errs::Result<textDesc> textParse(const vfs::Bytes& bytes, std::string_view path) {
  try {
    const json j = json::parse(bytes.begin(), bytes.end());
    if (!j.is_object()) throw std::runtime_error("the description is not an object");
    textDesc d;
    if (auto n = j.find("name"); n != j.end() && !n->is_null()) d.name = n->get<std::string>();
    d.size = textNumber(j, "size");
    d.scale = textNumber(j, "scale");
    d.lineHeight = textNumber(j, "lineHeight");
    d.ascent = textNumber(j, "ascent");
    d.base = textNumber(j, "base");
    d.space = textNumber(j, "space");
    for (const auto& g : textList(j, "glyphs")) {
      if (!g.is_object()) throw std::runtime_error("a glyph is not an object");
      // A glyph carries x, y, w and h as its own members, so the glyph object itself is passed to
      // textRectOf.
      d.glyphs.push_back({textInt(g, "c"), textRectOf(g), textNumber(g, "advance"), textNumber(g, "offX"),
                          textNumber(g, "offY")});
    }
    for (const auto& k : textList(j, "kerning")) {
      if (!k.is_object()) throw std::runtime_error("a kerning pair is not an object");
      d.kerning.push_back({textInt(k, "a"), textInt(k, "b"), textNumber(k, "k")});
    }
    if (auto w = j.find("white"); w != j.end()) d.white = textRectOf(*w);
    return d;
  } catch (const std::exception& e) {
    // Syntax errors, members of the wrong type and the exceptions thrown above all end here with
    // the same message; only the cause tells them apart.
    return std::unexpected(errs::Wrap("vfs.io", "font metadata is not valid json", errs::Plain(e.what()),
                                      errs::F("path", std::string(path))));
  }
}

// A rectangle that draws must lie inside the atlas; one with no area draws nothing.
errs::Status textCheckRect(const textRect& r, const texture::Data& img, std::string_view path, int64_t c) {
  // This test comes first so that a glyph such as the space may leave its position out or give one
  // outside the atlas.
  if (r.w <= 0 || r.h <= 0) return {};
  // The 65535 limit matches the uint16_t sizes of Region. In an atlas 128 texels wide, x 120 with
  // w 10 ends at 130 and is refused.
  if (r.x < 0 || r.y < 0 || r.w > 65535 || r.h > 65535 || r.x + r.w > img.Width || r.y + r.h > img.Height)
    return std::unexpected(errs::New("vfs.io", "font glyph lies outside its atlas", errs::F("path", std::string(path)),
                                     errs::F("c", c)));
  return {};
}

errs::Result<texture::Data> textDecode(vfs::FS& files, std::string_view pngPath) {
  auto f = files.Open(pngPath);
  if (!f) return std::unexpected(f.error());
  // The result is held until the file is closed, so the file is closed whether or not decoding
  // worked.
  auto data = texture::DecodePNG(**f, gpu::FormatSRGBA8);
  (void)(*f)->Close();
  return data;
}

}  // namespace

// Decoding, parsing and all rectangle checks come before the upload, so a bad description fails
// without creating a texture.
errs::Result<BitmapFont> LoadBitmap(vfs::FS& files, texture::Uploader& up, std::string_view pngPath,
                                    std::string_view jsonPath) {
  auto img = textDecode(files, pngPath);
  if (!img) return std::unexpected(img.error());
  auto bytes = files.ReadFile(jsonPath);
  if (!bytes) return std::unexpected(bytes.error());
  auto desc = textParse(*bytes, jsonPath);
  if (!desc) return std::unexpected(desc.error());
  for (const auto& g : desc->glyphs) {
    // The table has 256 entries. Codes outside it are skipped here and again in the filling loop,
    // so their rectangles are not checked either.
    if (g.c < 0 || g.c > 255) continue;
    if (auto ok = textCheckRect(g.r, *img, jsonPath, g.c); !ok) return std::unexpected(ok.error());
  }
  // The white rectangle has no character code, so -1 stands for it in the error.
  if (auto ok = textCheckRect(desc->white, *img, jsonPath, -1); !ok) return std::unexpected(ok.error());
  auto tex = up.Upload(*img, {.Mips = false, .Label = "font.debug"});
  if (!tex) return std::unexpected(tex.error());

  BitmapFont f;
  const texture::Region whole = texture::Whole(*tex, img->Width, img->Height);
  f.LineHeight = float(desc->lineHeight);
  f.Base = float(desc->base);
  f.Space = float(desc->space);
  f.Texture = *tex;
  for (const auto& g : desc->glyphs) {
    if (g.c < 0 || g.c > 255) continue;
    // When a code appears twice, the later entry replaces the earlier one. A glyph of zero width
    // or height still gets an entry with its advance.
    f.Glyphs[size_t(g.c)] = Glyph{whole.Sub(g.r.x, g.r.y, g.r.w, g.r.h), float(g.advance), float(g.offX),
                                  float(g.offY), true};
  }
  if (desc->white.w > 0 && desc->white.h > 0)
    f.White = whole.Sub(desc->white.x, desc->white.y, desc->white.w, desc->white.h);
  if (f.LineHeight <= 0) f.LineHeight = 13;
  // This has to follow the glyph loop, since it borrows the advance of the space glyph. Without
  // that glyph the width stays 0.
  if (f.Space <= 0) f.Space = f.Glyphs[32].Advance;
  return f;
}

namespace {

// A font from its description and atlas bytes; the paths name them in errors.
errs::Result<std::unique_ptr<Font>> textFont(const errs::Result<textDesc>& desc, const vfs::Bytes& png,
                                             texture::Uploader& up, std::string_view jsonPath) {
  // The description comes in as a Result so that the lazy loader in LoadSet can hand over
  // textParse's outcome directly.
  if (!desc) return std::unexpected(desc.error());
  auto img = texture::DecodePNG(png, gpu::FormatSRGBA8);
  if (!img) return std::unexpected(img.error());
  // Unlike LoadBitmap, no code is skipped: one bad rectangle refuses the whole font.
  for (const auto& g : desc->glyphs)
    if (auto ok = textCheckRect(g.r, *img, jsonPath, g.c); !ok) return std::unexpected(ok.error());
  if (auto ok = textCheckRect(desc->white, *img, jsonPath, -1); !ok) return std::unexpected(ok.error());
  auto tex = up.Upload(*img, {.Mips = false, .Label = "font." + desc->name});
  if (!tex) return std::unexpected(tex.error());

  auto f = NewFont();
  const texture::Region whole = texture::Whole(*tex, img->Width, img->Height);
  f->Name = desc->name;
  f->Size = float(desc->size);
  // Scale must be settled before the glyph loop, which divides by it.
  f->Scale = desc->scale <= 0 ? 1.0f : float(desc->scale);
  f->LineHeight = float(desc->lineHeight);
  f->Ascent = float(desc->ascent);
  f->Texture = *tex;
  for (const auto& g : desc->glyphs) {
    FontGlyph fg;
    fg.Offset = {float(g.offX), float(g.offY)};
    fg.Advance = float(g.advance);
    if (g.r.w > 0 && g.r.h > 0) {
      fg.Region = whole.Sub(g.r.x, g.r.y, g.r.w, g.r.h);
      // Atlas texels become logical units here: at scale 2 a glyph 12 texels wide gets a quad 6
      // units wide. Offset and Advance are not divided, so the description must give them in
      // logical units.
      fg.Size = {float(g.r.w) / f->Scale, float(g.r.h) / f->Scale};
    }
    f->SetGlyph(Rune(g.c), fg);
  }
  for (const auto& k : desc->kerning) f->SetKern(Rune(k.a), Rune(k.b), float(k.k));
  if (desc->white.w > 0 && desc->white.h > 0)
    f->White = whole.Sub(desc->white.x, desc->white.y, desc->white.w, desc->white.h);
  // With size 16 and no line height this gives 20.
  if (f->LineHeight <= 0) f->LineHeight = 1.25f * f->Size;
  return f;
}

}  // namespace

// The eager way to load one font. The description is parsed before the PNG is read, so a malformed
// one fails without touching the atlas.
errs::Result<std::unique_ptr<Font>> LoadFont(vfs::FS& files, texture::Uploader& up, std::string_view pngPath,
                                             std::string_view jsonPath) {
  auto json = files.ReadFile(jsonPath);
  if (!json) return std::unexpected(json.error());
  auto desc = textParse(*json, jsonPath);
  if (!desc) return std::unexpected(desc.error());
  auto png = files.ReadFile(pngPath);
  if (!png) return std::unexpected(png.error());
  return textFont(desc, *png, up, jsonPath);
}

errs::Result<FontSet> LoadSet(vfs::FS& files, texture::Uploader& up, std::string_view dir, std::string_view prefix,
                              std::span<const int> sizes, std::span<const int> scales) {
  FontSet set;
  for (int size : sizes) {
    for (int scale : scales) {
      const std::string base = fmt::format("{}/{}-{}@{}", dir, prefix, size, scale);
      // A size and scale pair lacking either file is skipped quietly, whereas a file that exists
      // but cannot be read fails the whole set. Sizes are the outer loop, so fonts are added as
      // 12@1, 12@2, 14@1 and so on.
      if (!files.Exists(base + ".json") || !files.Exists(base + ".png")) continue;
      // Read now, decoded on the first pick: the bytes are a copy, so the set does not
      // depend on the file system staying open.
      auto json = files.ReadFile(base + ".json");
      if (!json) return std::unexpected(json.error());
      auto png = files.ReadFile(base + ".png");
      if (!png) return std::unexpected(png.error());
      // The loader keeps the address of the uploader, which must therefore outlive the set.
      // Parsing happens inside the loader, so a malformed description shows up at the first pick
      // and not as an error of LoadSet.
      set.AddLazy(float(size), float(scale),
                  [json = std::move(*json), png = std::move(*png), up = &up, base]() {
                    return textFont(textParse(json, base + ".json"), png, *up, base + ".json");
                  });
    }
  }
  if (set.Len() == 0)
    return std::unexpected(errs::New("vfs.not_found", "no baked ui fonts found, run make genfont",
                                     errs::F("dir", std::string(dir)), errs::F("prefix", std::string(prefix))));
  return set;
}

}  // namespace vorn::render::text

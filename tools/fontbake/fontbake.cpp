// Bakes the engine's fonts at build time: the debug font (a fixed 6×13 cell per ASCII
// character) and the "ui" and "ui-mono" families at sizes 12, 14, 16 and 20 for pixel
// densities 1 and 2, each an RGBA PNG atlas (white shapes in the alpha channel) and a JSON
// description in the form the engine's font loader reads.
//
//   vorn_fontbake <folder with the DejaVu TrueType files> <output folder>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Renders glyphs with FreeType, gathers their coverage bytes in one alpha image per atlas and
// writes that image beside a JSON text built by string concatenation. The debug font uses fixed
// cells, so a place follows from the character code; a family's glyphs are first collected, then
// placed by pack, then copied and described, since the JSON needs the places. One FreeType library
// serves the whole run, while each bake opens and closes its own face. The failures checked here
// end the process with status 1, and files written before that stay in the output folder.
[[noreturn]] void fontbakeDie(const std::string& msg) {
  std::fprintf(stderr, "fontbake: %s\n", msg.c_str());
  std::exit(1);
}

// Rows run top to bottom without padding, so texel (x, y) is alpha[y * w + x]. alpha must hold
// exactly w * h bytes, because writePNG sizes its output from w and h but loops over alpha.
struct image {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> alpha;  // one byte a texel, written out as white RGBA
};

void writePNG(const std::string& path, const image& img) {
  std::vector<uint8_t> rgba(size_t(img.w) * size_t(img.h) * 4);
  for (size_t i = 0; i < img.alpha.size(); ++i) {
    rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = 255;
    rgba[4 * i + 3] = img.alpha[i];
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  // Without this option there would be no finished PNG in memory for spng_get_png_buffer to hand
  // over below.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = uint32_t(img.w);
  ihdr.height = uint32_t(img.h);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  if (int e = spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE); e != 0)
    fontbakeDie("png encode: " + std::string(spng_strerror(e)));
  size_t n = 0;
  int err = 0;
  void* buf = spng_get_png_buffer(ctx, &n, &err);
  if (buf == nullptr) fontbakeDie("png buffer: " + std::string(spng_strerror(err)));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(buf, 1, n, f) != n) fontbakeDie("cannot write " + path);
  std::fclose(f);
  // The caller owns the buffer that spng returns, and freeing the context does not release it.
  std::free(buf);
  spng_ctx_free(ctx);
}

void writeText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) fontbakeDie("cannot write " + path);
  std::fclose(f);
}

// A number as JSON: integers plainly, other values with up to six decimals.
std::string num(double v) {
  // Whole values skip the decimal path: 7.0 gives "7". Others are trimmed, so 6.5 goes from
  // "6.500000" to "6.5".
  if (v == std::floor(v) && std::fabs(v) < 1e9) return std::to_string(int64_t(v));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  // Trimming zeros stops at the point, so the zeros of the whole part survive: 10.0000001 becomes
  // "10.000000", then "10.", then "10".
  if (s.back() == '.') s.pop_back();
  return s;
}

// Opens the first face in the file; the caller must release it with FT_Done_Face.
FT_Face openFace(FT_Library lib, const std::string& path) {
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) fontbakeDie("cannot open " + path);
  return face;
}

// ---- the debug font ---------------------------------------------------------------

void bakeDebug(FT_Library lib, const std::string& fonts, const std::string& out) {
  FT_Face face = openFace(lib, fonts + "/DejaVuSansMono.ttf");
  FT_Set_Pixel_Sizes(face, 0, 10);
  image img{128, 128, std::vector<uint8_t>(128 * 128)};
  // The strides are one texel more than the cell, which leaves a gap between neighbours. 18 cells
  // of stride 7 take 126 of the 128 columns, and the 95 characters need 6 rows, 84 texels high.
  // base is the baseline's row within a cell.
  constexpr int cellW = 6, cellH = 13, base = 11, strideX = 7, strideY = 14, perRow = 18;
  std::string glyphs;
  for (int c = 32; c <= 126; ++c) {
    // For 'A', code 65, i is 33: column 15 and row 1, so the cell starts at (105, 14).
    const int i = c - 32;
    const int cx = (i % perRow) * strideX;
    const int cy = (i / perRow) * strideY;
    if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
      fontbakeDie("debug font lacks " + std::to_string(c));
    const FT_GlyphSlot g = face->glyph;
    for (unsigned row = 0; row < g->bitmap.rows; ++row) {
      for (unsigned col = 0; col < g->bitmap.width; ++col) {
        const int x = g->bitmap_left + int(col);
        // bitmap_top counts upwards from the baseline while rows count downwards, so a glyph with
        // bitmap_top 7 starts at row 11 - 7 = 4 of its cell.
        const int y = base - g->bitmap_top + int(row);
        // Whatever sticks out of the cell is cut off; otherwise it would be written into a
        // neighbouring cell or, at the edge, outside the image.
        if (x < 0 || x >= cellW || y < 0 || y >= cellH) continue;
        img.alpha[size_t(cy + y) * 128 + size_t(cx + x)] = g->bitmap.buffer[row * unsigned(g->bitmap.pitch) + col];
      }
    }
    if (!glyphs.empty()) glyphs += ",\n";
    glyphs += "    {\"c\": " + std::to_string(c) + ", \"x\": " + std::to_string(cx) + ", \"y\": " + std::to_string(cy) +
              ", \"w\": 6, \"h\": 13, \"advance\": 7, \"offX\": 0, \"offY\": 0}";
  }
  // The solid block that the JSON calls "white"; the glyph cells end at row 84, so it overlaps
  // none of them.
  for (int y = 124; y < 126; ++y)
    for (int x = 124; x < 126; ++x) img.alpha[size_t(y) * 128 + size_t(x)] = 255;
  writePNG(out + "/debug.png", img);
  // The metrics here and in the glyph rows are literals that repeat cellH, base and strideX, so a
  // change to those constants must be made in the text too.
  writeText(out + "/debug.json", "{\n  \"lineHeight\": 13,\n  \"base\": 11,\n  \"space\": 7,\n  \"glyphs\": [\n" +
                                     glyphs + "\n  ],\n  \"white\": {\"x\": 124, \"y\": 124, \"w\": 2, \"h\": 2}\n}\n");
  FT_Done_Face(face);
}

// ---- the ui families --------------------------------------------------------------

std::vector<uint32_t> codePoints(bool mono) {
  std::vector<uint32_t> cps;
  // Both ends are included.
  auto range = [&](uint32_t a, uint32_t b) {
    for (uint32_t c = a; c <= b; ++c) cps.push_back(c);
  };
  range(0x20, 0x7E);
  range(0xA0, 0xFF);
  for (uint32_t c = 0x400; c <= 0x45F; ++c) {
    // The monospaced family leaves out the grave-accented Cyrillic letters.
    if (mono && (c == 0x400 || c == 0x40D || c == 0x450 || c == 0x45D)) continue;
    cps.push_back(c);
  }
  for (uint32_t c : {0x490u, 0x491u, 0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du, 0x2022u, 0x2026u, 0x2039u,
                     0x203Au, 0x20BDu, 0x2116u, 0x2190u, 0x2191u, 0x2192u, 0x2193u, 0x21E7u, 0x2318u, 0x2325u, 0x2713u})
    cps.push_back(c);
  if (mono) {
    for (uint32_t c : {0x25B8u, 0x25BEu, 0x2715u}) cps.push_back(c);
  } else {
    for (uint32_t c : {0x2212u, 0x25CFu}) cps.push_back(c);
  }
  // The sorted order carries over to the glyph list and the kerning pairs in the JSON. The ranges
  // and lists above do not overlap, so no code point appears twice.
  std::sort(cps.begin(), cps.end());
  return cps;
}

// Sizes and offsets are in texels at the scaled size, with left measured from the pen and top
// upwards from the baseline. pixels holds w * h bytes without row padding. x and y are set by pack
// and stay 0 for a glyph without area.
struct bakedGlyph {
  uint32_t cp;
  int w, h;
  int left, top;
  double advance;  // pixels
  std::vector<uint8_t> pixels;
  int x = 0, y = 0;  // place in the atlas
};

// Shelf packing with a one-texel gap; the atlas is the smallest square power of two that
// holds every glyph and the white area.
int pack(std::vector<bakedGlyph*>& items) {
  // Only this copy of the pointers is sorted, so the caller's order stays, while the places are
  // written into the caller's own glyphs.
  std::vector<bakedGlyph*> byHeight = items;
  // Tallest first, so the first glyph on a shelf sets its height and little is lost above the
  // later ones. The stable sort keeps equal heights in code point order, which makes the layout
  // repeatable.
  std::stable_sort(byHeight.begin(), byHeight.end(), [](auto* a, auto* b) { return a->h > b->h; });
  for (int side = 64; side <= 4096; side *= 2) {
    int x = 1, y = 1, shelf = 0;
    bool fits = true;
    for (auto* g : byHeight) {
      if (g->w == 0 || g->h == 0) continue;
      // The extra 1 keeps the last column free: with side 64 and width 10, x = 53 still fits,
      // while x = 54 gives 65 and opens a new shelf.
      if (x + g->w + 1 > side) {
        x = 1;
        y += shelf + 1;
        shelf = 0;
      }
      if (y + g->h + 1 > side) {
        // The next larger side starts again from the first glyph and overwrites the places given
        // so far.
        fits = false;
        break;
      }
      g->x = x;
      g->y = y;
      x += g->w + 1;
      shelf = std::max(shelf, g->h);
    }
    if (fits) return side;
  }
  fontbakeDie("glyphs do not fit a 4096 atlas");
}

void bakeFamily(FT_Library lib, const std::string& fonts, const std::string& out, bool mono, int size, int scale) {
  const std::string prefix = mono ? "ui-mono" : "ui";
  FT_Face face = openFace(lib, fonts + (mono ? "/DejaVuSansMono.ttf" : "/DejaVuSans.ttf"));
  const int px = size * scale;
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
  // FreeType gives these metrics in 64ths of a pixel; rounding up turns 910 / 64 = 14.2 into 15.
  const int ascentPx = int(std::ceil(double(face->size->metrics.ascender) / 64.0));
  const int heightPx = int(std::ceil(double(face->size->metrics.height) / 64.0));

  const auto cps = codePoints(mono);
  std::vector<bakedGlyph> glyphs;
  glyphs.reserve(cps.size() + 1);
  for (uint32_t cp : cps) {
    // Index 0 is FreeType's missing glyph, so without the check below a placeholder box would be
    // baked instead.
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    if (index == 0) fontbakeDie(prefix + " lacks U+" + std::to_string(cp));
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
      fontbakeDie("cannot render U+" + std::to_string(cp));
    const FT_GlyphSlot g = face->glyph;
    bakedGlyph b{cp, int(g->bitmap.width), int(g->bitmap.rows), g->bitmap_left, g->bitmap_top,
                 double(g->advance.x) / 64.0, {}};
    if (cp == 0x20 || cp == 0xA0) b.w = b.h = 0;  // spaces draw nothing
    // The pixels are copied because the next load reuses the face's glyph slot. Copying goes row
    // by row since the bitmap's pitch may be larger than its width.
    b.pixels.resize(size_t(b.w) * size_t(b.h));
    for (int r = 0; r < b.h; ++r)
      std::memcpy(b.pixels.data() + size_t(r) * size_t(b.w), g->bitmap.buffer + r * g->bitmap.pitch, size_t(b.w));
    glyphs.push_back(std::move(b));
  }
  // Packed with the glyphs but kept out of the glyphs vector, so it takes atlas space without
  // appearing in the JSON glyph list.
  bakedGlyph white{0, 2, 2, 0, 0, 0, std::vector<uint8_t>(4, 255)};
  std::vector<bakedGlyph*> items;
  // The pointers are taken only after the last push_back, because a vector that grows would move
  // its elements.
  for (auto& g : glyphs) items.push_back(&g);
  items.push_back(&white);
  const int side = pack(items);

  image img{side, side, std::vector<uint8_t>(size_t(side) * size_t(side))};
  for (auto* g : items) {
    for (int r = 0; r < g->h; ++r)
      std::memcpy(img.alpha.data() + size_t(g->y + r) * size_t(side) + size_t(g->x),
                  g->pixels.data() + size_t(r) * size_t(g->w), size_t(g->w));
  }

  const double s = scale;
  std::string json = "{\n  \"name\": \"" + prefix + "-" + std::to_string(size) + "\",\n  \"size\": " +
                     std::to_string(size) + ",\n  \"scale\": " + std::to_string(scale) + ",\n  \"lineHeight\": " +
                     num(heightPx / s) + ",\n  \"ascent\": " + num(ascentPx / s) + ",\n  \"glyphs\": [\n";
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const auto& g = glyphs[i];
    // x, y, w and h stay in atlas texels, while advance and offsets are divided by the scale: left
    // = 3 at scale 2 gives offX 1.5. offY is the distance from the line's top down to the glyph's
    // top.
    json += "    {\"c\": " + std::to_string(g.cp) + ", \"x\": " + std::to_string(g.w ? g.x : 0) +
            ", \"y\": " + std::to_string(g.h ? g.y : 0) + ", \"w\": " + std::to_string(g.w) +
            ", \"h\": " + std::to_string(g.h) + ", \"advance\": " + num(g.advance / s) +
            ", \"offX\": " + num(g.left / s) + ", \"offY\": " + num((ascentPx - g.top) / s) + "}";
    json += i + 1 < glyphs.size() ? ",\n" : "\n";
  }
  json += "  ],\n  \"kerning\": ";
  if (!FT_HAS_KERNING(face)) {
    json += "null";
  } else {
    // Pairs in font units, rounded to eighths of a texel of this atlas (the pen moves in
    // fractions; glyph quads land on whole pixels only at draw time); zero pairs are left out.
    std::string pairs;
    std::vector<FT_UInt> idx;
    for (uint32_t cp : cps) idx.push_back(FT_Get_Char_Index(face, cp));
    for (size_t a = 0; a < cps.size(); ++a) {
      for (size_t b = 0; b < cps.size(); ++b) {
        FT_Vector k{};
        if (FT_Get_Kerning(face, idx[a], idx[b], FT_KERNING_UNSCALED, &k) != 0 || k.x == 0) continue;
        // For example, -76 units at 24 pixels and 2048 units per em are -0.890625 texels, rounded
        // to -0.875 and written as -0.4375 at scale 2.
        const double texels = std::round(double(k.x) * px / double(face->units_per_EM) * 8.0) / 8.0;
        if (texels == 0) continue;
        // The separator depends on the text so far, not on the loop index, because skipped pairs
        // leave gaps in the indices.
        pairs += pairs.empty() ? "\n" : ",\n";
        pairs += "    {\"a\": " + std::to_string(cps[a]) + ", \"b\": " + std::to_string(cps[b]) +
                 ", \"k\": " + num(texels / s) + "}";
      }
    }
    json += "[" + pairs + "\n  ]";
  }
  json += ",\n  \"white\": {\"x\": " + std::to_string(white.x) + ", \"y\": " + std::to_string(white.y) +
          ", \"w\": 2, \"h\": 2}\n}\n";

  const std::string base = out + "/" + prefix + "-" + std::to_string(size) + "@" + std::to_string(scale);
  writePNG(base + ".png", img);
  writeText(base + ".json", json);
  FT_Done_Face(face);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fontbakeDie("usage: vorn_fontbake <dejavu folder> <output folder>");
  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) fontbakeDie("cannot start FreeType");
  bakeDebug(lib, argv[1], argv[2]);
  for (bool mono : {false, true})
    for (int size : {12, 14, 16, 20})
      for (int scale : {1, 2}) bakeFamily(lib, argv[1], argv[2], mono, size, scale);
  FT_Done_FreeType(lib);
  return 0;
}

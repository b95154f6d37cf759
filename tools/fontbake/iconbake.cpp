// Bakes the editor's icon set at build time: every identifier at the logical sizes 16
// and 24, in a 512 × 512 atlas at scale 1 and a 1024 × 1024 atlas at scale 2, white
// shapes in the alpha channel, with "icons.json" describing both atlases.
//
//   vorn_iconbake <folder with the DejaVu TrueType files> <output folder>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <spng.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "icons.hpp"

namespace {

// Draws the icon table four times, at two sizes for each of two scales, and packs both sizes of a
// scale into one square atlas. For each icon, main picks a face, works out a cell from the table
// index, has iconbakeDraw fill it and adds the cell to the JSON text. The size-16 block comes
// first and the size-24 block starts right below it. The JSON gathers both atlases and is written
// last, so a run that stops early writes no new icons.json.
[[noreturn]] void iconbakeDie(const std::string& msg) {
  std::fprintf(stderr, "iconbake: %s\n", msg.c_str());
  std::exit(1);
}

void iconbakeWritePNG(const std::string& path, int side, const std::vector<uint8_t>& alpha) {
  // Every byte starts at 255, so only the alpha bytes need setting to get white texels.
  std::vector<uint8_t> rgba(alpha.size() * 4, 255);
  for (size_t i = 0; i < alpha.size(); ++i) rgba[4 * i + 3] = alpha[i];
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = uint32_t(side);
  ihdr.height = uint32_t(side);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  if (int e = spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE); e != 0)
    iconbakeDie(spng_strerror(e));
  size_t n = 0;
  int err = 0;
  void* buf = spng_get_png_buffer(ctx, &n, &err);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (buf == nullptr || f == nullptr || std::fwrite(buf, 1, n, f) != n) iconbakeDie("cannot write " + path);
  std::fclose(f);
  std::free(buf);
  spng_ctx_free(ctx);
}

// The faces belong to the FreeType library, which releases them in FT_Done_FreeType. pick returns
// null when none of the four has the character, and the caller must check for that.
struct iconbakeFaces {
  FT_Face sans, bold, mono, serif;
  // The face asked for when it has the glyph, else the first other DejaVu face that does.
  FT_Face pick(char32_t c, bool wantBold) const {
    for (FT_Face f : {wantBold ? bold : sans, wantBold ? sans : bold, mono, serif})
      if (FT_Get_Char_Index(f, c) != 0) return f;
    return nullptr;
  }
};

// Draws a glyph centred in a cell of side s, as large as fits one texel inside the edge.
void iconbakeDraw(FT_Face face, char32_t c, int s, std::vector<uint8_t>& atlas, int side, int x0, int y0) {
  const FT_UInt index = FT_Get_Char_Index(face, c);
  // A trial load at 256 pixels without hinting measures the outline's proportions; nothing is
  // rendered from it.
  FT_Set_Pixel_Sizes(face, 0, 256);
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING) != 0) iconbakeDie("cannot load glyph");
  const double w = double(face->glyph->metrics.width) / 64.0;
  const double h = double(face->glyph->metrics.height) / 64.0;
  // With s = 16 and a glyph 200 wide and 150 high, fit is 14 / 200 = 0.07 and the size becomes 17
  // pixels, about 13 texels wide. The 1.0 prevents a division by zero for an empty outline, and
  // the clamp limits how far tiny shapes are enlarged.
  const double fit = double(s - 2) / std::max({w, h, 1.0});
  const int px = std::clamp(int(256.0 * fit), 4, 4 * s);
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) iconbakeDie("cannot render glyph");
  const FT_Bitmap& bm = face->glyph->bitmap;
  // The casts to int matter: a bitmap larger than the cell must give a negative difference, not an
  // unsigned wrap.
  const int ox = x0 + (s - int(bm.width)) / 2;
  const int oy = y0 + (s - int(bm.rows)) / 2;
  for (unsigned r = 0; r < bm.rows; ++r) {
    for (unsigned col = 0; col < bm.width; ++col) {
      const int x = ox + int(col), y = oy + int(r);
      // Hinting and rounding can make the bitmap larger than measured; cutting it at the cell
      // keeps it out of the neighbouring icons.
      if (x < x0 || y < y0 || x >= x0 + s || y >= y0 + s) continue;
      atlas[size_t(y) * size_t(side) + size_t(x)] = bm.buffer[r * unsigned(bm.pitch) + col];
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) iconbakeDie("usage: vorn_iconbake <dejavu folder> <output folder>");
  const std::string dir = argv[1], out = argv[2];
  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) iconbakeDie("cannot start FreeType");
  iconbakeFaces faces{};
  const std::pair<FT_Face*, const char*> files[] = {{&faces.sans, "DejaVuSans.ttf"},
                                                    {&faces.bold, "DejaVuSans-Bold.ttf"},
                                                    {&faces.mono, "DejaVuSansMono.ttf"},
                                                    {&faces.serif, "DejaVuSerif.ttf"}};
  for (auto [face, name] : files)
    if (FT_New_Face(lib, (dir + "/" + name).c_str(), 0, face) != 0) iconbakeDie(std::string("cannot open ") + name);

  std::string json = "{\n  \"atlases\": [\n";
  for (int scale : {1, 2}) {
    const int side = 512 * scale;
    std::vector<uint8_t> atlas(size_t(side) * size_t(side), 0);
    std::string icons;
    int y = 0;
    for (int size : {16, 24}) {
      const int s = size * scale;
      // Size 24 gives 512 / 24 = 21 cells, with 8 columns left unused at the right.
      const int perRow = side / s;
      for (int i = 0; i < fontbake::kIconCount; ++i) {
        const auto& ic = fontbake::kIcons[i];
        FT_Face face = faces.pick(ic.glyph, ic.bold);
        if (face == nullptr) iconbakeDie(std::string("no DejaVu face has the glyph of ") + ic.id);
        const int x0 = (i % perRow) * s;
        const int y0 = y + (i / perRow) * s;
        // Must come before the drawing, which clips to the cell but not to the atlas.
        if (y0 + s > side) iconbakeDie("icons do not fit the atlas");
        iconbakeDraw(face, ic.glyph, s, atlas, side, x0, y0);
        icons += icons.empty() ? "" : ",\n";
        // "size" is the logical size, while the place and extent are atlas texels: size 24 at
        // scale 2 has w and h 48.
        icons += "        {\"id\": \"" + std::string(ic.id) + "\", \"size\": " + std::to_string(size) +
                 ", \"x\": " + std::to_string(x0) + ", \"y\": " + std::to_string(y0) + ", \"w\": " +
                 std::to_string(s) + ", \"h\": " + std::to_string(s) + "}";
      }
      // Rounds up to whole rows of cells: 239 icons at 32 a row take 8 rows, so at scale 1 the
      // size-24 block starts at 128.
      y += (fontbake::kIconCount + perRow - 1) / perRow * s;
    }
    const std::string file = "icons@" + std::to_string(scale) + ".png";
    iconbakeWritePNG(out + "/" + file, side, atlas);
    // The comma test relies on scale 1 being the first of exactly two scales.
    json += "    {\"scale\": " + std::to_string(scale) + ", \"file\": \"" + file + "\", \"icons\": [\n" + icons +
            "\n    ]}" + (scale == 1 ? ",\n" : "\n");
  }
  json += "  ]\n}\n";
  FILE* f = std::fopen((out + "/icons.json").c_str(), "wb");
  if (f == nullptr || std::fwrite(json.data(), 1, json.size(), f) != json.size()) iconbakeDie("cannot write icons.json");
  std::fclose(f);
  FT_Done_FreeType(lib);
  return 0;
}

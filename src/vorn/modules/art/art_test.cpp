/*
 * Tests the art section from single colours up to whole project text. The first two tests call
 * ParseHex and Scale directly. The section test loads a registry with just the art module, parses
 * a project text for each case, lets LoadSections decode and validate it, and compares the result
 * or the error; one case is also written back with encodeArt. The last test covers PaletteOf when
 * there is nothing to find.
 */
#include "vorn/modules/art/art.hpp"

#include <gtest/gtest.h>

#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::art {
namespace {

namespace vntext = vorn::format::vntext;
namespace mod = vorn::engine::module;

TEST(ArtPalette, HexColours) {
  struct tc {
    std::string text;
    bool ok;
    RGBA want;
  };
  // The refused texts each break a different rule: eight digits because alpha is not accepted,
  // five digits, no digits, a second '#', and a sign that brings the length to six.
  for (const tc& c : {tc{"  #D0312D ", true, {208, 49, 45, 255}}, tc{"abc", true, {170, 187, 204, 255}},
                      tc{"#abc", true, {170, 187, 204, 255}}, tc{"d0312dff", false, {}}, tc{"d0312", false, {}},
                      tc{"", false, {}}, tc{"##abc", false, {}}, tc{"-0312d", false, {}}}) {
    auto r = ParseHex(c.text);
    ASSERT_EQ(bool(r), c.ok) << c.text;
    if (r) {
      EXPECT_EQ(*r, c.want) << c.text;
    } else {
      // The message begins with the quoted input, so just its fixed ending is compared.
      EXPECT_TRUE(r.error().Text().ends_with(" is not a color like #d0312d")) << r.error().Text();
    }
  }
}

TEST(ArtPalette, Scale) {
  Art a{.Palette = {}, .PixelsPerUnit = 16};
  EXPECT_EQ(a.Scale(64), 4);
  EXPECT_EQ(a.Scale(40.5f), 2);
  EXPECT_EQ(a.Scale(8), 1);
  EXPECT_EQ(a.Scale(-5), 1);
  EXPECT_EQ(Art{}.Scale(64), 1);
}

// The section through the module registry's loader, as a project file is read.
TEST(ArtSection, ReadCheckedAndWrittenBack) {
  auto types = engine::base::NewTypes();
  ASSERT_TRUE(types);
  auto m = mod::Load(*types, std::make_shared<script::bind::Registry>(), {std::make_shared<Module>()});
  ASSERT_TRUE(m) << m.error().Text();
  // One colour here and 64 from the loop make 65, one more than the limit.
  std::string many = "palette = [\"#000000\"";
  for (int i = 1; i < 65; i++) many += ", \"#000000\"";
  many += "]";
  struct tc {
    std::string block;
    std::string err;
    size_t colours;
    int32_t ppu;
  };
  // The first case has no art block and expects the defaults. The second mixes a string, which
  // goes through ParseHex, with a colour literal, which does not. The fourth breaks both limits
  // and shows that pixelsPerUnit is checked before the palette size.
  for (const tc& c : {tc{"", "", 0, 0},
                      tc{"art {\n palette = [\" #D0312D \", #11223380]\n pixelsPerUnit = 12.9\n}\n", "", 2, 12},
                      tc{"art {\n " + many + "\n}\n", "art: a palette has at most 64 colors", 0, 0},
                      tc{"art {\n " + many + "\n pixelsPerUnit = -1\n}\n", "art: pixelsPerUnit must not be negative", 0, 0},
                      tc{"art {\n palette = [5]\n}\n", "is not a color like #d0312d", 0, 0}}) {
    auto parsed = vntext::Parse("project {\n" + c.block + "}\n", "project.vorn");
    ASSERT_TRUE(parsed) << parsed.error().Text() << c.block;
    vntext::Node file = std::move(*parsed);
    // The lookup returns pointers into file.Blocks, so file has to stay alive and unchanged during
    // the call; null stands for a block that is not in the text.
    auto s = (*m)->LoadSections(
        [&](std::string_view head) -> const vntext::Node* {
          for (const auto& b : file.Blocks)
            if (b.Head == head) return &b;
          return nullptr;
        },
        {});
    if (!c.err.empty()) {
      ASSERT_FALSE(s) << c.block;
      // Searches inside the text, so the loader may put context around the section's own message.
      EXPECT_NE(s.error().Text().find(c.err), std::string::npos) << s.error().Text();
      continue;
    }
    ASSERT_TRUE(s) << s.error().Text();
    auto v = (*s)->Get("art");
    ASSERT_TRUE(v.has_value());
    auto a = mod::SectionAs<Art>(*v);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Palette.size(), c.colours);
    EXPECT_EQ(a->PixelsPerUnit, c.ppu);
    EXPECT_EQ(PaletteOf(s->get()), a->Palette);
    // Only the mixed case has two colours, so the write-back runs once.
    if (c.colours == 2) {
      EXPECT_EQ(a->Palette[1], (RGBA{0x11, 0x22, 0x33, 255}));  // read opaque
      Art copy = *a;
      copy.Palette[0].A = 7;  // alpha is never written
      vntext::Node out;
      encodeArt(&copy, out);
      ASSERT_EQ(out.Fields.size(), 2u);
      EXPECT_EQ(out.Fields[0].Value.List()[0].Str(), "#d0312d");
      EXPECT_EQ(out.Fields[1].Value.Int(), 12);
    }
  }
}

TEST(ArtSection, NoPaletteWithoutTheSection) {
  EXPECT_TRUE(PaletteOf(nullptr).empty());
  // Not null but without an art section, so PaletteOf gets past its first test and finds nothing
  // in the lookup.
  const mod::Sections none;
  EXPECT_TRUE(PaletteOf(&none).empty());
}

}  // namespace
}  // namespace vorn::modules::art

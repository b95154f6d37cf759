/*
 * Checks the slicer's import form and its cell planning on values built in memory, without an
 * editor or a document. The first test reads settings into an ImportForm and writes a form back
 * over existing settings. The second drives one SliceState through a series of changes, so each
 * step there depends on the cells and remembered inputs left by the step before.
 */
#include "vorn/editor/shell/slicer.hpp"

#include <gtest/gtest.h>

#include "vorn/format/vntext/vntext.hpp"

namespace vorn::editor::shell {
namespace {

namespace vt = vorn::format::vntext;

TEST(SlicerForm, SettingsReadWithTheirDefaultsAndWrittenBackInTheirKinds) {
  asset::ImportSettings s;
  EXPECT_EQ(formOf(s), ImportForm{}) << "nearest, sRGB, no mipmaps, no atlas, padding 2, extrude";
  struct formCase {
    const char* key;
    vt::Value v;
    ImportForm want;
  };
  // Each case sets a single key, so the fields not named in the wanted form must come out at
  // ImportForm's own initial values.
  const formCase cases[] = {
      {"filter", vt::String("linear"), ImportForm{.Filter = 1}},
      {"filter", vt::Ident("bilinear"), ImportForm{.Filter = 0}},
      {"srgb", vt::Int(1), ImportForm{}},  // not a boolean: the default
      {"padding", vt::Float64(3.9), ImportForm{.Padding = 3}},
      {"atlas", vt::Ident("ui"), ImportForm{.Atlas = "ui"}},
  };
  for (const auto& c : cases) {
    asset::ImportSettings one;
    one.Set(c.key, c.v);
    EXPECT_EQ(formOf(one), c.want) << c.key;
  }
  asset::ImportSettings base;
  base.Set("role", vt::String("normal"));
  base.Set("filter", vt::String("linear"));
  const auto out = formSettings(ImportForm{.Filter = 1, .Padding = -3}, base);
  EXPECT_EQ(out.Get("role")->Str(), "normal") << "other settings are kept";
  EXPECT_EQ(out.Get("filter")->Kind(), vt::KindIdent);
  EXPECT_EQ(out.Get("filter")->Ident(), "linear");
  EXPECT_EQ(out.Get("padding")->Int(), 0) << "a negative padding is written as 0";
  EXPECT_EQ(out.Get("atlas")->Kind(), vt::KindString) << "written also when empty";
}

TEST(SlicerPlan, CellsAreRecomputedOnlyWhenAnInputChangesAndTheThresholdIsClamped) {
  SliceState st;
  st.W = 4;
  st.H = 2;
  // Two opaque columns apart: alpha 200 at x 0 and x 3.
  st.Px.assign(4 * 2 * 4, 0);
  // The alpha byte is the fourth of each pixel: x 3, y 1 gives (1 * 4 + 3) * 4 + 3 = 31, the last
  // of the 32 bytes.
  for (int y = 0; y < 2; ++y)
    for (int x : {0, 3}) st.Px[size_t((y * 4 + x) * 4 + 3)] = 200;
  st.Cell = {2, 2};
  st.Of[0] = -1;
  // Cells of 2 by 2 without offset or padding fit 4 / 2 = 2 times across and 2 / 2 = 1 time down.
  EXPECT_EQ(st.Plan().size(), 2u);
  // Emptying the result by hand makes the reuse visible: a recompute would bring the two cells
  // back.
  st.Rects.clear();
  EXPECT_TRUE(st.Plan().empty()) << "unchanged inputs reuse the last cells";
  st.Mode = 1;
  st.Thresh = 300;
  EXPECT_EQ(st.Plan().size(), 0u) << "300 plans as 254, above every alpha";
  // The remembered input is the raw 300, not the clamped 254.
  EXPECT_EQ(st.Of[8], 300);
  st.Thresh = -5;
  EXPECT_EQ(st.Plan().size(), 2u) << "-5 plans as 0: both columns";
  EXPECT_EQ(st.Of[8], -5);
}

}  // namespace
}  // namespace vorn::editor::shell

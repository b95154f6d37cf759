#include "vorn/ui/widgets/palette/palette.hpp"

#include <gtest/gtest.h>

#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::ui::widgets::palette {
namespace {

TEST(PaletteMatch, TiersAndOffsets) {
  struct Case {
    std::string_view q, label;
    Tier tier;
    std::vector<int> offs;
  };
  const Case cases[] = {
      {"sa", "Save As", TierPrefix, {0, 1}},  {"sas", "Save As", TierWords, {0, 5, 6}},
      {"sv", "Save As", TierNone, {}},        {"sa", "Select All", TierInitials, {0, 7}},
      {"sa", "Save All", TierPrefix, {0, 1}}, {"al", "Select All", TierWords, {7, 8}},
      {"ct", "Select", TierInside, {4, 5}},   {"save as", "save as", TierWords, {0, 1, 2, 3, 5, 6}},
      {"2", "Layer2", TierInitials, {5}},     {"", "x", TierPrefix, {}},
      {"sa", "SaveAs", TierPrefix, {0, 1}},   {"fb", "foo_bar", TierInitials, {0, 4}},
  };
  std::vector<char32_t> q;
  std::vector<int> buf;
  for (const Case& c : cases) {
    auto [tier, offs] = Match(Lower(c.q, q), Prepare(c.label), buf);
    EXPECT_EQ(tier, c.tier) << c.q << " / " << c.label;
    EXPECT_EQ(std::vector<int>(offs.begin(), offs.end()), c.offs) << c.q << " / " << c.label;
  }
  // Many words and a query that never completes: remembered failures keep it quick.
  std::string words;
  for (int i = 0; i < 60; ++i) words += "aa ";
  EXPECT_EQ(Match(Lower(std::string(40, 'a') + "z", q), Prepare(words), buf).first, TierNone);
}

std::vector<Item> sampleItems() {
  std::vector<Item> v(5);
  v[0] = {"k0", "Sprite", {"image"}, "2D", "", "", "", 1, false};
  v[1] = {"k1", "Sprite Sheet", {}, "2D", "", "", "", 5, true};
  v[2] = {"k2", "Sound", {}, "Audio", "", "", "no audio device", 99, false};
  v[3] = {"k3", "Spotlight", {}, "3D", "", "", "", 1, false};
  v[4] = {"k4", "Camera", {}, "", "", "", "", 0, false};
  return v;
}

TEST(PaletteModel, SearchRankingAndEmptyList) {
  Palette p(core::IDOf("pal"));
  auto items = sampleItems();
  p.Recent = {3, 42};
  p.SetItems(&items);
  // Empty query: recent (invalid index skipped), favourites, categories in order.
  std::vector<std::string> shape;
  for (const auto& r : p.Rows()) shape.push_back(std::to_string(int(r.kind)) + ":" + (r.kind == Palette::rowItem ? items[size_t(r.item)].Label : r.label));
  EXPECT_EQ(shape, (std::vector<std::string>{"1:Recent", "0:Spotlight", "1:Favorites", "0:Sprite Sheet", "2:2D",
                                             "2:Audio", "2:3D", "2:"}));
  EXPECT_EQ(p.SelectedRow(), 1);
  EXPECT_EQ(p.Count(), "2 available");
  p.SetQuery("  -_ ");
  EXPECT_EQ(p.Rows().size(), 8u) << "only separators: the empty list";

  p.SetQuery("s");
  std::vector<std::string> order;
  for (const auto& r : p.Rows()) order.push_back(items[size_t(r.item)].Label);
  // Tier 0 for all but the keyword-free Camera; enabled before disabled, then uses.
  EXPECT_EQ(order, (std::vector<std::string>{"Sprite Sheet", "Sprite", "Spotlight", "Sound"}));
  EXPECT_EQ(p.Count(), "3 available");
  p.SetQuery("image");
  ASSERT_EQ(p.Rows().size(), 1u);
  EXPECT_TRUE(p.RowOffsets(p.Rows()[0]).empty()) << "a keyword match highlights nothing";

  // Moving skips titles and stops at the ends.
  p.SetQuery("");
  p.move(-1);
  EXPECT_EQ(p.SelectedRow(), 1);
  p.move(100);
  EXPECT_EQ(p.SelectedRow(), 7);
  // Opening a category lists its items nested and scrolls it to the top.
  p.toggle(4, 24);
  EXPECT_EQ(p.SelectedRow(), 4);
  EXPECT_EQ(p.Scroll(), 4 * 24);
  EXPECT_TRUE(p.Rows()[5].nested);
  p.toggle(4, 24);
  EXPECT_EQ(p.Scroll(), 4 * 24) << "closing keeps the offset";
  // Refresh keeps the selection on the same item.
  p.SetQuery("sp");
  p.move(1);
  const int64_t sel = p.Selected();
  items[size_t(sel)].Starred = !items[size_t(sel)].Starred;
  p.Refresh();
  EXPECT_EQ(p.Selected(), sel);
}

TEST(PaletteDraw, PickCloseAndStar) {
  uitest::Driver d(600, 400);
  Palette p(core::IDOf("pal"));
  auto items = sampleItems();
  p.SetItems(&items);
  const core::mathx::Rect box{50, 50, 500, 300};
  Result res;
  auto frame = [&] { d.Frame([&](core::Context& c) { res = p.Draw(c, box); }); };
  d.Move(5, 5).Press().Release();
  d.Frame([&](core::Context& c) {
    p.Show(c);
    res = p.Draw(c, box);
  });
  EXPECT_FALSE(res.Close) << "a press in the frame of showing does not close";
  d.Type("cam");
  frame();  // the search field takes the focus back and reads the typing
  EXPECT_EQ(d.Ctx().Focus(), p.SearchID());
  frame();
  ASSERT_EQ(p.Rows().size(), 1u);
  d.Key(40, 1);  // Shift+Enter
  frame();
  EXPECT_EQ(res.Pick, 4);
  EXPECT_TRUE(res.Keep);
  d.Key(7, 2);  // Ctrl+D stars the selection
  frame();
  EXPECT_EQ(res.Star, 4);
  d.Key(41);
  frame();
  EXPECT_TRUE(res.Close);
  d.Move(5, 5).Press().Release();
  frame();
  EXPECT_TRUE(res.Close);
  EXPECT_TRUE(p.Active()) << "the caller hides it";
  p.Hide(d.Ctx());
  EXPECT_FALSE(d.Ctx().ModalActive());
}

}  // namespace
}  // namespace vorn::ui::widgets::palette

namespace vorn::ui::widgets::palette {
namespace {

TEST(PalettePopup, CategoriesOpenSubListsAndKeysPick) {
  uitest::Driver d(600, 400);
  Palette p(core::IDOf("pop"));
  auto items = sampleItems();
  items[1].Starred = false;  // no favourites group: categories only
  p.SetItems(&items);
  const core::ID host = core::IDOf("menu");
  Result res;
  auto frame = [&] {
    d.Frame([&](core::Context& c) {
      if (!c.BeginPopup(host, 200)) return;
      res = p.DrawPopup(c, 200);
      c.EndPopup();
    });
  };
  d.Frame([&](core::Context& c) {
    c.OpenPopup(host, {10, 10});
    p.ShowPopup(c);
  });
  frame();
  frame();
  // Categories, never expanded here, while the query is empty.
  for (const auto& r : p.Rows()) EXPECT_EQ(r.kind, Palette::rowCategory);
  EXPECT_EQ(p.SelectedRow(), 0);
  d.Key(79);  // Right opens the selected category's sub-list with the keyboard in it
  frame();
  EXPECT_EQ(p.SubCategory(), "2D");
  frame();
  d.Key(81);  // Down to the second entry
  frame();
  EXPECT_EQ(p.SubSelected(), 1);
  d.Key(40);
  frame();
  EXPECT_EQ(res.Pick, 1);
  d.Key(80);  // Left closes the sub-list
  frame();
  EXPECT_EQ(p.SubCategory(), "");
  // Typing searches; the sub-list stays closed.
  d.Type("cam");
  frame();
  ASSERT_EQ(p.Rows().size(), 1u);
  d.Key(40);
  frame();
  EXPECT_EQ(res.Pick, 4);
}

}  // namespace
}  // namespace vorn::ui::widgets::palette

/*
 * Runs the data table panel through a simulated mouse, keyboard and frame loop and checks what it
 * draws and what it does to the table. The fixture parses a table from text and shows it in one
 * panel; helpers turn a view row and a field name into the pixel to click. After input the tests
 * run more frames, because the panel reacts and rebuilds its row order while drawing, then read
 * the panel's selection, sort and order, the table's values and undo count, and the notices. Two
 * tests check the value order and the display texts directly.
 */
#include "vorn/editor/panels/datatable/datatable.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorn/data/test_types_test.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/dataedit/table.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace dtgame {

namespace mathx = vorn::core::mathx;

// A row type with one field of each cell editor, a read-only, a colour and a hidden field.
struct Row {
  // Field order fixes the column numbers, with the id as column 0: hp is 1, weight 3, tint 8 and
  // code 9. Tests pass these numbers to SetSort and compare them with SortColumn, so inserting or
  // moving a field means updating them.
  int32_t hp;
  float chance;
  float weight;
  bool boss;
  std::string name;
  game::Tier tier;
  game::IconRef icon;
  mathx::Color tint;
  int32_t code;
  int32_t secret;
  static void vorn_fields(vorn::schema::FieldList<Row>& f) {
    VORN_FIELD(hp);
    VORN_FIELD(chance, "chance,min=0,max=1");
    VORN_FIELD(weight);
    VORN_FIELD(boss);
    VORN_FIELD(name);
    VORN_FIELD(tier);
    VORN_FIELD(icon);
    VORN_FIELD(tint);
    VORN_FIELD(code, "code,readonly");
    // This field gets no column, while the read-only one before it does, so the row's ten fields
    // give nine columns.
    VORN_FIELD(secret, "secret,noeditor");
  }
};

}  // namespace dtgame

namespace vorn::editor::panels::datatable {
namespace {

namespace ctxns = vorn::editor::core::context;
using schema::Kind;

// The driver's surface and the rectangle given to the panel share this size and start at the
// origin, so panel coordinates can be used as pointer positions unchanged.
constexpr float kW = 1000, kH = 400;

class DataTablePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = schema::NewRegistry();
    // Only 0 and 1 have names, so the values 5 and 7 used further down stand for enum values
    // without a match.
    ASSERT_TRUE(schema::RegisterEnum<game::Tier>(*r, "game.Tier", {{"Common", 0}, {"Rare", 1}}));
    ASSERT_TRUE(schema::RegisterData<dtgame::Row>(*r));
    ASSERT_TRUE(r->Freeze());
    types = scene::NewTypes(r);
  }
  // A table of dtgame.Row shown in a panel that sends its notices to ed.
  void open(std::string_view rows) {
    scene::mutate::Env env;
    env.Types = types;
    // The caller writes only the row lines; the table header with the row type is wrapped around
    // them here. An empty string gives a table without rows.
    auto t = dataedit::Table::New(env, vorn::core::ids::AssetID{1, 2}, "data/enemies.vntable",
                                  "table version=1 type=\"dtgame.Row\" {\n" + std::string(rows) + "}\n");
    ASSERT_TRUE(t) << t.error().Text();
    table = std::move(*t);
    panel.Show(table.get());
  }
  ui::draw::List& frame() {
    return drv.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      panel.Draw(f, {0, 0, kW, kH});
    });
  }
  // The result of the lookup is dereferenced at once, so open() must have run and the name must be
  // a field of the row type.
  const schema::FieldDescriptor& field(std::string_view name) { return *table->Type->Field(name); }
  // The centre of a cell: column 0 the id, else the field's column; row is the view position.
  std::pair<float, float> at(int row, std::string_view col = {}) {
    const auto& th = drv.Ctx().Theme;
    const auto& cols = panel.Columns();
    // Repeats the panel's own layout and has to change with it: 172 is the 32 pixel gutter plus
    // the 140 pixel id column, and the fields share the rest, at least 80 pixels each. With a
    // padding of 8, nine columns get (1000 - 16 - 172) / 9, about 90.2 pixels, which puts the
    // centre of hp at 8 + 172 + 45.1 = 225.1.
    const float colW = std::max((kW - 2 * th.Padding - 172) / float(cols.size()), 80.0f);
    // The middle of the id column, 70 being half of its 140 pixels. It also stays the result when
    // no column has the given name, so a misspelt name aims at the id cell.
    float x = th.Padding + 32 + 70;
    for (size_t k = 0; k < cols.size() && !col.empty(); ++k)
      if (cols[k]->Name == col) x = th.Padding + 32 + 140 + float(k) * colW + colW / 2;
    return {x, listTop() + float(row) * th.RowHeight + th.RowHeight / 2};
  }
  // Below the toolbar and the header row.
  float listTop() {
    const auto& th = drv.Ctx().Theme;
    return th.Padding + 2 * (th.RowHeight + th.Spacing);
  }
  float headerY() {
    const auto& th = drv.Ctx().Theme;
    return th.Padding + th.RowHeight + th.Spacing + th.RowHeight / 2;
  }
  float colLeft(std::string_view col) {
    const auto [x, y] = at(0, col);
    const auto& th = drv.Ctx().Theme;
    // Takes half a column width off the centre that at() returns, with the same width formula, so
    // it holds for field columns only and not for the wider id column.
    return x - std::max((kW - 2 * th.Padding - 172) / float(panel.Columns().size()), 80.0f) / 2;
  }
  // Press and release are seen by separate frames, and the modifiers stay held through both. In
  // the calls below, 1 is Shift and 2 is Ctrl.
  void click(int row, std::string_view col = {}, uint16_t mods = 0) {
    auto [x, y] = at(row, col);
    drv.Hold(mods).Move(x, y).Press();
    frame();
    drv.Release();
    frame();
    drv.Hold(0);
    frame();  // a frame without buttons ends the press
  }
  // Reads the order the last frame built, so a change of the filter or the sort shows here only
  // after another frame().
  std::vector<std::string> viewIDs() {
    std::vector<std::string> out;
    for (int i : panel.View()) out.push_back(table->Rows[size_t(i)].ID);
    return out;
  }
  // The notices of the level from the from-th on.
  std::vector<std::string> notices(ctxns::Level level, size_t from = 0) {
    // Passing the number of notices counted before an action as from leaves out those of earlier
    // actions.
    std::vector<std::string> out;
    for (size_t i = from; i < ed.Notices().size(); ++i)
      if (ed.Notices()[i].Level == level) out.push_back(ed.Notices()[i].Text);
    return out;
  }
  static std::string text(const ui::draw::List& l) { return ui::uitest::Dump(l); }
  // The texts drawn in the row-number gutter, top to bottom.
  std::vector<std::string> gutter(const std::string& dump) {
    std::vector<std::string> out;
    const float right = drv.Ctx().Theme.Padding + 32;
    size_t at = 0;
    // Each match is the start of a dumped text line, with x up to the comma, then y, then the
    // quoted text. The newline check makes sure the quote found belongs to this line and not to a
    // later one.
    while ((at = dump.find("\ntext ", at)) != std::string::npos) {
      at += 6;
      const float x = std::stof(dump.substr(at));
      const float y = std::stof(dump.substr(dump.find(',', at) + 1));
      const size_t q = dump.find('"', at), end = dump.find('"', q + 1);
      if (x < right && y > listTop() && dump.find('\n', at) > q) out.push_back(dump.substr(q + 1, end - q - 1));
    }
    return out;
  }

  std::shared_ptr<scene::Types> types;
  // The panel keeps plain pointers to this table and to the editor below. Members are destroyed in
  // reverse order, so with both declared before the panel they outlive it.
  std::unique_ptr<dataedit::Table> table;
  ctxns::Editor ed;
  // No data service is given, so export, import and save have nothing to work with; the notices go
  // to the editor, where the tests read them.
  Panel panel{{.Notices = &ed}};
  ui::uitest::Driver drv{kW, kH};
};

// Numbers compare across kinds, so 0.5 as a double sorts below the integer 1, and a true bool
// equals the integer 1. Two different vectors compare equal, which leaves their order to the
// stable sort.
TEST(DataTableOrder, ATotalOrderOverMixedKindsWithNaNBelowEveryNumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const schema::Value nan32{.Kind = Kind::Float32, .F = nan}, one{.Kind = Kind::Int32, .I = 1},
      half{.Kind = Kind::Float64, .F = 0.5}, yes{.Kind = Kind::Bool, .I = 1}, a{.Kind = Kind::String, .S = "a"},
      b{.Kind = Kind::String, .S = "b"}, v2{.Kind = Kind::Vec2, .V = {1, 2}}, v2b{.Kind = Kind::Vec2, .V = {9, 9}};
  struct Case {
    schema::Value x, y;
    int want;
  } cases[] = {
      {nan32, one, -1}, {one, nan32, 1},  {nan32, nan32, 0}, {half, one, -1}, {yes, one, 0},
      {a, b, -1},       {b, a, 1},        {v2, v2b, 0},      {one, a, -1},    {a, v2, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareValues(c.x, c.y), c.want) << c.x.S << c.x.F << " vs " << c.y.S << c.y.F;
  // Transitive across kinds: a number, a text and a vector sort in one consistent order.
  std::vector<schema::Value> mixed{v2, a, nan32, one, b, half};
  // The sort needs a strict weak ordering. With a plain less-than, NaN would seem equal to both
  // 0.5 and 1 although these two differ, so NaN gets a fixed place below them.
  std::stable_sort(mixed.begin(), mixed.end(), [](const auto& x, const auto& y) { return CompareValues(x, y) < 0; });
  std::vector<Kind> kinds;
  for (const auto& v : mixed) kinds.push_back(v.Kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Float32, Kind::Float64, Kind::Int32, Kind::String, Kind::String, Kind::Vec2}));
}

// A tiny negative number shows as 0 without a minus sign, and an enum value without a name shows
// as its number. An asset reference shows None when unset and, without a service, the first eight
// hex digits of its id. The last case gives a vector to an integer field: the value's own kind
// leads to the ellipsis.
TEST_F(DataTablePanel, DisplayTextsOfEachKind) {
  open("");
  struct Case {
    const char* field;
    schema::Value v;
    const char* want;
  } cases[] = {
      {"boss", {.Kind = Kind::Bool, .I = 1}, "true"},
      {"hp", {.Kind = Kind::Int32, .I = -7}, "-7"},
      {"weight", {.Kind = Kind::Float32, .F = 2.5}, "2.5"},
      {"weight", {.Kind = Kind::Float32, .F = -0.0001}, "0"},
      {"tint", {.Kind = Kind::Color, .C = {1, 0, 0, 1}}, "#ff0000ff"},
      {"tier", {.Kind = Kind::Enum, .I = 1}, "Rare"},
      {"tier", {.Kind = Kind::Enum, .I = 7}, "7"},
      {"icon", {.Kind = Kind::AssetRef}, "None"},
      {"icon", {.Kind = Kind::AssetRef, .Asset = {0xab00000000000000, 0}}, "ab000000"},
      {"hp", {.Kind = Kind::Vec2}, "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueText(field(c.field), c.v, nullptr), c.want) << c.field;
}

TEST_F(DataTablePanel, TitleColumnsAndTheEmptyTable) {
  EXPECT_EQ(panel.Title(), "Table");
  open("");
  std::vector<std::string> names;
  for (const auto* f : panel.Columns()) names.push_back(f->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"hp", "chance", "weight", "boss", "name", "tier", "icon", "tint", "code"}));
  EXPECT_NE(text(frame()).find("The table is empty, add a row"), std::string::npos);
  // Two spaces already count as a filter when the message for an empty grid is chosen, though the
  // filter test below shows that surrounding spaces are ignored in matching.
  panel.Filter() = "  ";
  EXPECT_NE(text(frame()).find("No rows match the filter"), std::string::npos);
  panel.Act(AddRow);
  // The title takes the asset's file name without folder and extension, and the added row puts the
  // bullet after it.
  EXPECT_EQ(panel.Title(), "Table \u00b7 enemies \u2022");
  EXPECT_EQ(panel.Filter(), "") << "the new row is shown";
  EXPECT_EQ(panel.Selection(), (std::set<std::string, std::less<>>{"row"}));
  EXPECT_EQ(panel.Anchor(), "row");
}

TEST_F(DataTablePanel, HeaderClicksCycleTheSortAndTheGutterKeepsTablePositions) {
  open("row \"c\" { weight=3\n tint=#ff0000ff }\nrow \"a\" { weight=1\n tint=#00ff00ff }\n"
       "row \"b\" { weight=2 }\n");
  frame();
  auto [wx, wy] = at(0, "weight");
  // Clicks on one header go from ascending to descending to unsorted and round again. The third
  // click gives column -1 and the table's own order c, a, b.
  const std::vector<std::pair<int, bool>> cycle{{3, false}, {3, true}, {-1, false}, {3, false}};
  const std::vector<std::vector<std::string>> order{{"a", "b", "c"}, {"c", "b", "a"}, {"c", "a", "b"}, {"a", "b", "c"}};
  for (size_t i = 0; i < cycle.size(); ++i) {
    drv.Click(wx, headerY());
    frame();
    frame();
    EXPECT_EQ(panel.SortColumn(), cycle[i].first) << i;
    EXPECT_EQ(panel.Descending(), cycle[i].second) << i;
    EXPECT_EQ(viewIDs(), order[i]) << i;
  }
  (void)wy;
  // A colour column keeps the table order in both directions.
  for (bool down : {false, true}) {
    // Colours all compare equal, so the rows must stay as they are in the table; a descending sort
    // made by reversing the ascending one would give b, a, c.
    panel.SetSort(8, down);
    frame();
    EXPECT_EQ(viewIDs(), (std::vector<std::string>{"c", "a", "b"})) << down;
  }
  // Sorted by id, the gutter still numbers rows by their place in the table.
  panel.SetSort(0, false);
  const std::string dump = text(frame());
  EXPECT_EQ(viewIDs(), (std::vector<std::string>{"a", "b", "c"}));
  // In the table c is row 1, a is row 2 and b is row 3, so the view a, b, c is numbered 2, 3, 1.
  EXPECT_EQ(gutter(dump), (std::vector<std::string>{"2", "3", "1"}));
}

// Matching ignores case and looks at what the cells show, not at the stored data: " none " finds
// orc because its unset icon is displayed as None, while goblin has an icon.
TEST_F(DataTablePanel, FilterMatchesIdsAndDisplayTexts) {
  open("row \"goblin\" { boss=true\n icon=asset(\"000000000000000000000000000000ab\") }\nrow \"orc\" { name=\"Grom\" }\n");
  struct Case {
    const char* filter;
    std::vector<std::string> want;
  } cases[] = {{"GOB", {"goblin"}}, {" none ", {"orc"}}, {"true", {"goblin"}}, {"grom", {"orc"}}, {"zzz", {}}, {"", {"goblin", "orc"}}};
  for (const auto& c : cases) {
    panel.Filter() = c.filter;
    frame();
    EXPECT_EQ(viewIDs(), c.want) << c.filter;
  }
}

// Shift extends from the anchor and leaves it in place, so kb to kd selects three rows with kb
// still the anchor. Ctrl on kc takes it out of the selection and still makes it the anchor, which
// the filter then hides.
TEST_F(DataTablePanel, RowSelectionByClickCtrlAndShift) {
  open("row \"ka\" {}\nrow \"kb\" {}\nrow \"kc\" {}\nrow \"kd\" {}\n");
  frame();
  using Sel = std::set<std::string, std::less<>>;
  click(1);
  EXPECT_EQ(panel.Selection(), Sel{"kb"});
  click(3, {}, 1);  // Shift: the range in the view
  EXPECT_EQ(panel.Selection(), (Sel{"kb", "kc", "kd"}));
  EXPECT_EQ(panel.Anchor(), "kb");
  click(2, {}, 2);  // Ctrl toggles and moves the anchor
  EXPECT_EQ(panel.Selection(), (Sel{"kb", "kd"}));
  EXPECT_EQ(panel.Anchor(), "kc");
  // The anchor filtered out: Shift selects only the clicked row, which becomes the anchor.
  panel.Filter() = "ka";
  frame();
  click(0, {}, 1);
  EXPECT_EQ(panel.Selection(), Sel{"ka"});
  EXPECT_EQ(panel.Anchor(), "ka");
  // Ctrl on the only selected row leaves nothing selected, the row the anchor.
  click(0, {}, 2);
  EXPECT_TRUE(panel.Selection().empty());
  EXPECT_EQ(panel.Anchor(), "ka");
}

TEST_F(DataTablePanel, RowActionsKeepTheSelectionByIdAndNothingSelectedIsSilent) {
  open("row \"a\" { hp=1 }\nrow \"b\" { hp=2 }\n");
  frame();
  panel.Act(DuplicateRows);
  panel.Act(DeleteRows);
  EXPECT_EQ(table->Rows.size(), 2u);
  EXPECT_TRUE(ed.Notices().empty());
  const std::vector<std::string> b{"b"};
  panel.Select(b);
  panel.Act(DuplicateRows);
  ASSERT_EQ(table->Rows.size(), 3u);
  EXPECT_EQ(panel.Selection(), (std::set<std::string, std::less<>>{"b_copy"}));
  // The copy sits right after its source, at index 2, and carries over the source's hp of 2.
  EXPECT_EQ(table->Value(2, field("hp")).I, 2);
  panel.Act(DeleteRows);
  EXPECT_EQ(table->Rows.size(), 2u);
  EXPECT_TRUE(panel.Selection().empty());
  panel.Act(UndoStep);
  EXPECT_EQ(table->Rows.size(), 3u);
  panel.Act(RedoStep);
  EXPECT_EQ(table->Rows.size(), 2u);
  // Without a data service export, import and save do nothing.
  for (int a : {ExportCSV, ImportCSV, SaveTable}) panel.Act(a);
  EXPECT_TRUE(ed.Notices().empty());
}

// Row a starts unticked, so the click sets true on a, b and c alike instead of flipping each one;
// b was already true and stays so.
TEST_F(DataTablePanel, ACheckboxOnASelectedRowSetsEverySelectedRowInOneStep) {
  open("row \"a\" {}\nrow \"b\" { boss=true }\nrow \"c\" {}\nrow \"d\" {}\n");
  frame();
  panel.Filter() = "";
  const std::vector<std::string> three{"a", "b", "c"};
  panel.Select(three);
  panel.SetSort(0, true);  // the view order does not matter: d, c, b, a
  frame();
  auto [x, y] = at(3, "boss");  // row a
  drv.Click(colLeft("boss") + 2 + 2 + 4, y);  // inside the checkbox square
  (void)x;
  frame();
  frame();
  const auto& boss = field("boss");
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(table->Value(i, boss).AsBool()) << i;
  EXPECT_FALSE(table->Value(3, boss).AsBool()) << "d is not selected";
  EXPECT_EQ(table->Undoable(), 1u);
  // A single undo gives each row back its own earlier value, false for a and true for b, not one
  // common value.
  ASSERT_TRUE(table->Undo());
  EXPECT_FALSE(table->Value(0, boss).AsBool());
  EXPECT_TRUE(table->Value(1, boss).AsBool());
}

// The drag starts from the value of the row under the pointer, and the result is written to both
// rows as it is. For hp, 30 pixels at 0.1 from b's 0 give 3, and a goes from 5 to 3, not to 8.
TEST_F(DataTablePanel, ADragOnANumberIsOneUndoStepAtTheFieldsSpeed) {
  open("row \"a\" { hp=5\n chance=0.5 }\nrow \"b\" {}\n");
  const std::vector<std::string> both{"a", "b"};
  panel.Select(both);
  frame();
  struct Case {
    const char* col;
    float dx;
    double want;
  } cases[] = {{"hp", 30, 3}, {"chance", 20, 0.1}};  // 0.1 and 0.005 a pixel from 0
  for (const auto& c : cases) {
    auto [x, y] = at(1, c.col);  // row b: the edit goes to both selected rows
    drv.Move(x, y);
    frame();
    drv.Press();
    frame();
    // The pointer travels in three parts, for hp 10, 20 and 30 pixels, so the value changes over
    // several frames that must still join into one undo step.
    for (int i = 0; i < 3; ++i) {
      drv.Move(x + c.dx * float(i + 1) / 3, y);
      frame();
    }
    drv.Release();
    frame();
    frame();
    const auto& fd = field(c.col);
    EXPECT_NEAR(table->Value(1, fd).AsFloat(), c.want, 1e-6) << c.col;
    EXPECT_NEAR(table->Value(0, fd).AsFloat(), table->Value(1, fd).AsFloat(), 1e-6) << c.col;
  }
  EXPECT_EQ(table->Undoable(), 2u) << "one step a drag";
  // Takes back the later drag, the one on chance, so row a returns to its 0.5.
  ASSERT_TRUE(table->Undo());
  EXPECT_NEAR(table->Value(0, field("chance")).AsFloat(), 0.5, 1e-6);
  // A float32 value is stored as the nearest 32-bit float.
  const size_t row = 0;
  ASSERT_TRUE(table->Set({&row, 1}, field("weight"), true, {.Kind = Kind::Float32, .F = double(0.1f)}));
  EXPECT_EQ(table->Value(0, field("weight")).F, double(0.1f));
}

// The cases share one table and build on each other: the two refused names leave the row as a,
// which the next round selects again. The accepted name has to come last, since no row a is left
// after it. Spaces around a name are cut off, so three spaces count as empty.
TEST_F(DataTablePanel, RenamingARowInPlace) {
  open("row \"a\" {}\nrow \"b\" {}\n");
  frame();
  const std::vector<std::string> a{"a"};
  struct Case {
    const char* typed;
    const char* wantID;
    const char* notice;
  } cases[] = {
      {"b", "a", "editor.command: the table already has a row b"},
      {"   ", "a", "editor.command: a row id cannot be empty"},
      {" hero ", "hero", nullptr},
  };
  for (const auto& c : cases) {
    const size_t before = ed.Notices().size();
    panel.Select(a);
    auto [x, y] = at(0);
    drv.Move(x, y).Press().Release();
    frame();
    drv.Press().Release();  // the double click starts the edit
    frame();
    frame();  // the field takes the focus
    // The typed text replaces the old id instead of being added to it, so typing b gives b and not
    // ab.
    drv.Type(c.typed);
    frame();
    drv.Key(40);  // Return
    frame();
    frame();
    EXPECT_EQ(table->Rows[0].ID, c.wantID) << c.typed;
    const auto errors = notices(ctxns::LevelError, before);
    if (c.notice != nullptr)
      EXPECT_EQ(errors, std::vector<std::string>{c.notice}) << c.typed;
    else
      EXPECT_TRUE(errors.empty()) << c.typed;
  }
  EXPECT_EQ(panel.Selection(), (std::set<std::string, std::less<>>{"hero"})) << "the selection follows the rename";
  EXPECT_EQ(panel.Anchor(), "hero");
}

TEST_F(DataTablePanel, TextCellsCommitOnEnterAndEscapeLeavesThem) {
  open("row \"a\" { name=\"Grom\" }\n");
  frame();
  // Escape has to go first, while the cell still holds Grom; the single undo step at the end shows
  // that the abandoned edit recorded nothing.
  for (int key : {41 /* Escape */, 40 /* Return */}) {
    auto [x, y] = at(0, "name");
    drv.Move(x, y).Press().Release();
    frame();
    drv.Press().Release();
    frame();
    frame();
    drv.Type("Thrall");
    frame();
    drv.Key(key);
    frame();
    frame();
    EXPECT_EQ(table->Value(0, field("name")).S, key == 41 ? "Grom" : "Thrall");
  }
  EXPECT_EQ(table->Undoable(), 1u);
}

// The clicks go to row b, and neither the selection nor the undo history may change. Only row a's
// code can draw the 4 searched for, because the gutter of two rows ends at 2.
TEST_F(DataTablePanel, ReadOnlyColourAndAssetCellsIgnoreClicks) {
  open("row \"a\" { code=4 }\nrow \"b\" {}\n");
  frame();
  for (const char* col : {"code", "tint", "icon"}) {
    click(1, col);
    EXPECT_TRUE(panel.Selection().empty()) << col;
  }
  EXPECT_EQ(table->Undoable(), 0u);
  const std::string dump = text(frame());
  EXPECT_NE(dump.find("\"4\""), std::string::npos) << "the read-only value is shown";
}

TEST_F(DataTablePanel, AnEnumWithoutAMatchingValueShowsNoChoiceAndAPickSetsIt) {
  open("row \"a\" { tier=5 }\n");
  frame();
  auto [x, y] = at(0, "tier");
  drv.Click(x, y);
  frame();
  frame();
  // The popup lists the names under the cell; "Rare" is the second.
  const std::string dump = text(frame());
  // The cell itself has no name to show for 5, so finding Rare in the dump means the popup is
  // open.
  ASSERT_NE(dump.find("Rare"), std::string::npos) << dump;
  const float rh = drv.Ctx().Theme.RowHeight;
  // From the middle of the cell this is half a row height down to its lower edge and two more
  // below that, where the second entry takes the click.
  drv.Click(x, y + rh + rh + rh / 2);
  frame();
  frame();
  EXPECT_EQ(table->Value(0, field("tier")).I, 1);
}

}  // namespace
}  // namespace vorn::editor::panels::datatable

/*
 * Drives the inspector's field rows without a window: a test driver feeds mouse and key input, and
 * the tests check stored values, the undo history and the text of drawn frames. The Rows fixture
 * draws rows over a scene document and sends edits through an apply step that keeps one
 * transaction per gesture. HintedInts calls the scalar editor on a local value, with no document
 * behind it. Input takes effect when a frame is drawn, so tests alternate input with frames and
 * aim at rectangles computed from the same cursor as the row. The remaining tests call helpers
 * directly.
 */
#include "vorn/editor/panels/inspector/rows.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/editor/core/clipboard/fixture_test.hpp"
#include "vorn/editor/panels/inspector/fakes_test.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace {

namespace insp = vorn::editor::panels::inspector;
namespace ctxns = vorn::editor::core::context;
namespace services = vorn::editor::core::services;
namespace schema = vorn::schema;
namespace ids = vorn::core::ids;
using clip_fixture::NodeID;
using clip_fixture::Shared;
using vorn::core::mathx::Rect;
using insp_fakes::FakeAssets;
using insp_fakes::FakePipeline;
using insp_fakes::FakeReader;

constexpr int kEnter = 40;
constexpr int kKeyA = 4;
constexpr uint16_t kCtrl = 2;

// The position of the first drawn text equal to label, from the frame's dump.
std::optional<vorn::core::mathx::Vec2> textAt(const std::string& dump, std::string_view label) {
  std::istringstream in(dump);
  std::string line;
  // The quotes are part of the search, so the whole text must match: hero.png is not found in a
  // line that draws "assets/hero.png".
  const std::string quoted = "\"" + std::string(label) + "\"";
  while (std::getline(in, line)) {
    if (!line.starts_with("text ") || line.find(quoted) == std::string::npos) continue;
    float x = 0, y = 0;
    // A line whose two coordinates can't be read is passed over and the search goes on.
    if (std::sscanf(line.c_str(), "text %f,%f", &x, &y) == 2) return vorn::core::mathx::Vec2{x, y};
  }
  return std::nullopt;
}

// The hub's scene with the field rows over Player's sprite, and the panel's edit step as
// the rows see it: a gesture transaction open from began to ended.
class Rows : public clip_fixture::Hub {
 protected:
  void SetUp() override {
    Hub::SetUp();
    // The theme has to be in place before a frame is drawn, because the cursor takes its row
    // height, padding and spacing from it.
    drv.Ctx().Theme = vorn::ui::theme::Editor();
    rs.d.UI = &drv.Ctx();
    rs.d.Nodes = targets;
    rs.d.Pipeline = &pipe;
    rs.d.Notices = &ed;
    rs.d.Report = [this](vorn::core::errs::Error e) { errors.push_back(e.Text()); };
    // The order of the three steps matters. Opening on began comes first and committing on ended
    // comes last, so a frame that reports began, changed and ended together still makes its edit
    // inside one transaction.
    rs.d.Apply = [this](bool changed, bool began, bool ended, std::string_view label, const insp::RowEditFn& edit) {
      if (began && !tx) tx = doc->History.Begin(std::string(label));
      if (changed) {
        // A change outside a gesture gets a transaction of its own, committed on success and
        // aborted on failure. Within a gesture own is null, so a failed edit is only recorded in
        // errors and the open transaction goes on.
        auto own = tx ? nullptr : doc->History.Begin(std::string(label));
        auto st = edit(tx ? tx.get() : own.get());
        if (!st) errors.push_back(st.error().Text());
        if (own && st) own->Commit();
        if (own && !st) own->Abort();
      }
      if (ended && tx) {
        tx->Commit();
        tx.reset();
      }
    };
    // The fake pipeline knows two project assets, mapped both ways between path and id: a texture
    // that fits the sprite's texture field and an audio file that does not.
    pipe.paths["assets/hero.png"] = hero;
    pipe.entries[hero] = {"texture", "assets/hero.png"};
    pipe.paths["assets/theme.ogg"] = song;
    pipe.entries[song] = {"audio", "assets/theme.ogg"};
  }

  // The looked-up field is dereferenced without a check, so the name must be one the sprite type
  // has.
  const schema::FieldDescriptor& field(std::string_view name) { return *Shared().sprite->Field(name); }
  // One frame drawing one field row of a type at a fixed place.
  std::string frameOf(const schema::TypeDescriptor& t, std::string_view name) {
    auto& l = drv.Frame([&](vorn::ui::core::Context& c) {
      c.PushCursor({10, 10, 380, c.Theme.RowHeight, c.Theme.Padding, c.Theme.Spacing});
      rs.fieldIn(doc, t, *t.Field(name), nullptr);
      c.PopCursor();
    });
    return vorn::ui::uitest::Dump(l);
  }
  std::string frame(std::string_view name) { return frameOf(*Shared().sprite, name); }
  Rect valueRectOf(const schema::TypeDescriptor& t, std::string_view name) {
    Rect out{};
    drv.Frame([&](vorn::ui::core::Context& c) {
      // The cursor must equal the one in frameOf, and the label must come from the catalog as the
      // row's does; otherwise the rectangle would miss the drawn value and clicks would land
      // beside it.
      c.PushCursor({10, 10, 380, c.Theme.RowHeight, c.Theme.Padding, c.Theme.Spacing});
      out = vorn::ui::widgets::FieldRects(c, schema::FieldLabel(schema::EngineCatalog(), t, *t.Field(name))).second;
      c.PopCursor();
    });
    return out;
  }
  Rect valueRect(std::string_view name) { return valueRectOf(*Shared().sprite, name); }
  // Inspects one node from now on.
  void inspect(char node) {
    // The rows read their nodes from d.Nodes, so it is assigned again after targets changes.
    targets = {stage::NodeOf(node)};
    rs.d.Nodes = targets;
  }
  // Reads node 1 whatever inspect() chose; tests that edit another node call Hub::field
  // themselves.
  schema::Value stored(std::string_view name) { return Hub::field(node('1'), *Shared().sprite, name); }

  vorn::ui::uitest::Driver drv{400, 300};
  insp::RowState rs;
  std::vector<NodeID> targets{stage::NodeOf('1')};
  // Holds the gesture's transaction between frames, from began until ended.
  std::shared_ptr<vorn::editor::core::history::Transaction> tx;
  std::vector<std::string> errors;
  FakePipeline pipe;
  const ids::AssetID hero{0x11, 0x22}, song{0x33, 0x44};
};

TEST_F(Rows, DraggingAFloatIsOneUndoStep) {
  // Measuring draws a frame of its own, so it is done before the gesture starts and not in the
  // middle of it.
  const Rect r = valueRect("alpha");
  const float x = r.X + r.W / 2, y = r.Y + r.H / 2;
  frame("alpha");
  const int steps = doc->History.Cursor();
  // The pointer rests over the value for one frame before the press, so the row can see the hover
  // first.
  drv.Move(x, y);
  frame("alpha");
  drv.Press();
  frame("alpha");
  // Four moves of 10 pixels, each with its own frame, change the value several times within one
  // gesture.
  for (int i = 1; i <= 4; ++i) {
    drv.Move(x + float(10 * i), y);
    frame("alpha");
  }
  // While the gesture lasts the row shows the dragged value, one transaction is open.
  EXPECT_TRUE(doc->History.InTransaction());
  drv.Release();
  frame("alpha");
  EXPECT_FALSE(doc->History.InTransaction());
  EXPECT_EQ(doc->History.Cursor(), steps + 1);
  EXPECT_EQ(top(), "Set alpha");
  EXPECT_NEAR(stored("alpha").F, 2.0, 1e-6);  // 40 pixels at 0.05 each
  EXPECT_TRUE(errors.empty());
  // A single undo goes back to 0 and not to a value from the middle of the drag, which shows that
  // the four moves share one step.
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(stored("alpha").F, 0);
}

TEST_F(Rows, TypedValuesAreWrittenOrRefusedByTheField) {
  struct typedCase {
    const char* field;
    const char* text;
    int64_t want;     // the stored integer afterwards
    bool refused;     // the field refuses the number ("schema.bad_value")
  };
  // The cases run in order on one document. The refused 5000000000 therefore expects the 7 left by
  // the case before it, and the refused 1e30 expects the 0 that the field starts with.
  const typedCase cases[] = {
      {"order", "7", 7, false},
      {"order", "5000000000", 7, true},  // beyond int32: refused, never wrapped or saturated
      {"big", "1e30", 0, true},          // beyond int64: refused, never converted
      {"big", "-12", -12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    errors.clear();
    const Rect r = valueRect(c.field);
    const int steps = doc->History.Cursor();
    frame(c.field);
    drv.Click(r.X + r.W / 2, r.Y + r.H / 2);
    frame(c.field);
    frame(c.field);
    // Ctrl+A selects the old text so that the typed text replaces it and does not join it.
    drv.Key(kKeyA, kCtrl);
    frame(c.field);
    drv.Type(c.text);
    frame(c.field);
    drv.Key(kEnter);
    frame(c.field);
    frame(c.field);
    EXPECT_EQ(stored(c.field).I, c.want);
    if (c.refused) {
      // Asserted, not just expected, because the next line reads errors[0].
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find("schema.bad_value"), std::string::npos) << errors[0];
      EXPECT_EQ(doc->History.Cursor(), steps);
    } else {
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(doc->History.Cursor(), steps + 1);
    }
  }
}

TEST_F(Rows, AssetFieldPickedFromItsPicker) {
  // Offers the audio asset as well as the texture, so the picker has something to leave out.
  rs.d.AssetList = [this] {
    return std::vector<insp::assetListing>{{song, "audio", "assets/theme.ogg"}, {hero, "texture", "assets/hero.png"}};
  };
  const Rect r = valueRect("texture");
  std::string dump = frame("texture");
  EXPECT_TRUE(textAt(dump, "None"));
  // The "more" button at the right end opens the picker.
  rs.pick = "zzz";  // the pickers' query: nothing matches it
  // The button is a square as wide as the row is high, so its centre lies half a height in from
  // the right edge.
  drv.Click(r.X + r.W - r.H / 2, r.Y + r.H / 2);
  frame("texture");
  dump = frame("texture");
  EXPECT_FALSE(textAt(dump, "assets/hero.png"));
  // The upper-case query still finds assets/hero.png, so matching ignores case.
  rs.pick = "HERO";
  frame("texture");
  dump = frame("texture");
  EXPECT_FALSE(textAt(dump, "assets/theme.ogg"));  // an audio asset never fits a texture field
  const auto row = textAt(dump, "assets/hero.png");
  ASSERT_TRUE(row) << dump;
  // Counted after the picker is open, so only the pick itself can account for the new step.
  const int steps = doc->History.Cursor();
  drv.Click(row->X, row->Y + 4);
  frame("texture");
  EXPECT_EQ(stored("texture").Asset, hero);
  EXPECT_EQ(doc->History.Cursor(), steps + 1);
  EXPECT_EQ(top(), "Set texture");
  dump = frame("texture");
  // The closed row shows the file name alone, while the picker listed the whole path.
  EXPECT_TRUE(textAt(dump, "hero.png")) << dump;
  // The texture row has been drawn and has a rectangle to report; no mesh row was drawn, so that
  // lookup fails.
  EXPECT_TRUE(rs.AssetFieldRect("texture").first);
  EXPECT_FALSE(rs.AssetFieldRect("mesh").first);
  EXPECT_EQ(rs.pick, "HERO");  // the query is kept for the next picker
}

TEST_F(Rows, PastingFilesAndImagesIntoAssetFields) {
  FakeReader clip;
  FakeAssets assets;
  rs.d.Clip = &clip;
  rs.d.Assets = &assets;
  rs.d.ProjectRoot = root_.string();
  const auto& sprite = *Shared().sprite;

  // A project file of the field's kind: one undo step pointing the field at it.
  const std::string list = "file://" + root_.string() + "/assets/theme.ogg\r\nfile://" + root_.string() +
                           "/assets/hero.png\r\n";
  clip.data["text/uri-list"] = {list.begin(), list.end()};
  const int steps = doc->History.Cursor();
  auto [handled, st] = rs.pasteAsset(doc, sprite, field("texture"));
  EXPECT_TRUE(handled);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(stored("texture").Asset, hero);
  EXPECT_EQ(doc->History.Cursor(), steps + 1);

  // A read-only field never takes a paste.
  schema::FieldDescriptor locked = field("texture");
  locked.Flags |= schema::FlagReadOnly;
  EXPECT_FALSE(rs.pasteAsset(doc, sprite, locked).first);

  // An image: written as a new PNG named after the node and the field.
  clip.data.clear();
  vorn::format::image::Image img(2, 2);
  clip.data["image/png"] = vorn::platform::clip::EncodePNG(img);
  auto [handledImage, stImage] = rs.pasteAsset(doc, sprite, field("texture"));
  EXPECT_TRUE(handledImage);
  ASSERT_TRUE(stImage) << stImage.error().Text();
  EXPECT_EQ(assets.bases, std::vector<std::string>{"Player-texture"});
  // The field ends up pointing at the id the fake hands out for the imported image, so import and
  // assignment are both covered.
  EXPECT_EQ(stored("texture").Asset, assets.next);
  EXPECT_EQ(ed.LastNotice().first.Text, "Pasted assets/Player-texture.png");

  // Nothing on the clipboard: not handled, the caller goes on.
  clip.data.clear();
  EXPECT_FALSE(rs.pasteAsset(doc, sprite, field("texture")).first);
}

// Where the k-th of n number boxes of a value rectangle is: three Euler angles 4 pixels
// apart, or four lanes of a rectangle 2 apart.
vorn::core::mathx::Vec2 laneAt(Rect r, int n, int k) {
  const float gap = n == 3 ? 4.0f : 2.0f;
  // The gaps are taken off before dividing. For three lanes in a width of 200, w = (200 - 8) / 3 =
  // 64, and the centre of lane 1 lies 68 + 32 = 100 from the left edge.
  const float w = (r.W - gap * float(n - 1)) / float(n);
  return {r.X + float(k) * (w + gap) + w / 2, r.Y + r.H / 2};
}

// One number box of a rotation or a rectangle, dragged or typed into.
struct laneCase {
  char node;
  const schema::TypeDescriptor* type;
  const char* field;
  int lanes, lane;
};

// A drag on one number of a rotation or a rectangle is one undo step that writes the whole
// value: the rotation turns by half a degree a pixel whatever the field's step, the other
// lanes of the rectangle keep their values.
TEST_F(Rows, DraggingOneLaneOfARotationOrRectangle) {
  // Node 4 gets the mesh component first, since the turn field belongs to that type.
  ASSERT_TRUE(s().AddByType(node('4'), Shared().mesh->ID));
  // Lanes count from 0: lane 0 of the rotation is its X angle, and lane 2 of the rectangle is its
  // width.
  for (const laneCase& c : {laneCase{'4', Shared().mesh, "turn", 3, 0}, laneCase{'1', Shared().sprite, "region", 4, 2}}) {
    SCOPED_TRACE(c.field);
    inspect(c.node);
    const auto at = laneAt(valueRectOf(*c.type, c.field), c.lanes, c.lane);
    frameOf(*c.type, c.field);
    const int steps = doc->History.Cursor();
    drv.Move(at.X, at.Y);
    frameOf(*c.type, c.field);
    drv.Press();
    frameOf(*c.type, c.field);
    // The drag covers 4 x 5 = 20 pixels in all, which gives 10 degrees on the rotation and 1 on
    // the rectangle's width.
    for (int i = 1; i <= 4; ++i) {
      drv.Move(at.X + float(5 * i), at.Y);
      frameOf(*c.type, c.field);
    }
    drv.Release();
    frameOf(*c.type, c.field);
    EXPECT_EQ(doc->History.Cursor(), steps + 1);
    EXPECT_EQ(top(), std::string("Set ") + c.field);
    EXPECT_TRUE(errors.empty());
  }
  // The rotation is stored as a quaternion, so it is turned back into degrees and compared with a
  // tolerance.
  const auto deg = vorn::editor::core::props::EulerDeg(Hub::field(node('4'), *Shared().mesh, "turn").Q);
  EXPECT_NEAR(deg.X, 10, 1e-3);
  EXPECT_NEAR(deg.Y, 0, 1e-3);
  EXPECT_NEAR(deg.Z, 0, 1e-3);
  EXPECT_EQ(stored("region").R, (Rect{0, 0, 1, 0}));
}

// A number typed into one lane is written as the whole value in one step; a text that is
// no number writes nothing.
TEST_F(Rows, TypedLanesOfARotationOrRectangle) {
  ASSERT_TRUE(s().AddByType(node('4'), Shared().mesh->ID));
  struct typedLane {
    laneCase at;
    const char* text;
    bool written;
  };
  const laneCase turnX{'4', Shared().mesh, "turn", 3, 0}, regionH{'1', Shared().sprite, "region", 4, 3};
  // For each lane the text that is no number comes first, so the refused edit is checked against
  // an untouched value before the valid one changes it.
  for (const typedLane& c : {typedLane{turnX, "abc", false}, typedLane{turnX, "30", true},
                             typedLane{regionH, "x1", false}, typedLane{regionH, "2.5", true}}) {
    SCOPED_TRACE(std::string(c.at.field) + " " + c.text);
    inspect(c.at.node);
    const auto& t = *c.at.type;
    const auto at = laneAt(valueRectOf(t, c.at.field), c.at.lanes, c.at.lane);
    // Taken before typing, to show that a refused text leaves the whole value alone and not just
    // the edited lane.
    const schema::Value was = Hub::field(node(c.at.node), t, c.at.field);
    const int steps = doc->History.Cursor();
    frameOf(t, c.at.field);
    drv.Click(at.X, at.Y);
    frameOf(t, c.at.field);
    frameOf(t, c.at.field);
    drv.Key(kKeyA, kCtrl);
    frameOf(t, c.at.field);
    drv.Type(c.text);
    frameOf(t, c.at.field);
    drv.Key(kEnter);
    frameOf(t, c.at.field);
    frameOf(t, c.at.field);
    const schema::Value now = Hub::field(node(c.at.node), t, c.at.field);
    EXPECT_EQ(doc->History.Cursor(), c.written ? steps + 1 : steps);
    if (!c.written) {
      EXPECT_EQ(now.Q, was.Q);
      EXPECT_EQ(now.R, was.R);
    }
  }
  EXPECT_NEAR(vorn::editor::core::props::EulerDeg(Hub::field(node('4'), *Shared().mesh, "turn").Q).X, 30, 1e-3);
  // Each test gets a fresh fixture, so the width is 0 here although the drag test set it to 1;
  // only lane 3, the height, was typed.
  EXPECT_EQ(stored("region").R, (Rect{0, 0, 0, 2.5f}));
}

// A preset picked in a curve field's popup is one step writing the eased curve.
TEST_F(Rows, CurvePresetPickedIsOneStep) {
  const Rect r = valueRect("fade");
  frame("fade");
  // Clicking the value opens the popup; its texts are looked for two frames later.
  drv.Click(r.X + 10, r.Y + r.H / 2);
  frame("fade");
  std::string dump = frame("fade");
  const auto keys = textAt(dump, "Keys");
  ASSERT_TRUE(keys) << dump;
  // The preset's name is looked up only after this click on Keys. The small offset moves the click
  // from the text's corner into the text.
  drv.Click(keys->X + 2, keys->Y + 4);
  frame("fade");
  dump = frame("fade");
  const auto eased = textAt(dump, "inQuad");
  ASSERT_TRUE(eased) << dump;
  // Counted with the popup already open, so only choosing the preset adds to the history.
  const int steps = doc->History.Cursor();
  drv.Click(eased->X + 2, eased->Y + 4);
  frame("fade");
  frame("fade");
  EXPECT_EQ(stored("fade").Cv.Ease, vorn::core::curve::Easing::InQuad);
  EXPECT_EQ(doc->History.Cursor(), steps + 1);
  EXPECT_EQ(top(), "Set fade");
}

TEST(FileSafe, NamesBecomeFileNames) {
  // Spaces and dots at the front are dropped, and characters unfit for a file name turn into
  // hyphens: "  .hidden/pic  " becomes "hidden-pic". A name with nothing left, like "...", falls
  // back to "node".
  const std::pair<const char*, const char*> cases[] = {
      {"  .hidden/pic  ", "hidden-pic"}, {"", "node"},         {"...", "node"},
      {"a:b*c?d\"e<f>g|h\\i", "a-b-c-d-e-f-g-h-i"},            {"Player", "Player"},
      {"tab\there", "tab-here"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(insp::fileSafe(in), want) << in;
}

TEST(Pairing, PlanAndWidths) {
  // Builds a field with default flags, so pairing depends only on the kind, the category and the
  // hints set below.
  auto mk = [](std::string name, schema::Kind k, std::string cat = {}) {
    schema::FieldDescriptor f;
    f.Name = std::move(name);
    f.Kind = k;
    f.Flags = schema::FlagsDefault;
    f.Hints.Category = std::move(cat);
    return f;
  };
  schema::TypeDescriptor t;
  t.Fields = {mk("a", schema::Kind::Bool), mk("gone", schema::Kind::Float32), mk("b", schema::Kind::Bool),
              mk("x", schema::Kind::Float32), mk("y", schema::Kind::Int32, "Other"), mk("s", schema::Kind::String),
              mk("m", schema::Kind::Int32), mk("live", schema::Kind::Float32)};
  // The indexes follow the list above: 1 is "gone", 6 is "m" and 7 is "live". Adding a field in
  // the middle would shift these and the expected plan.
  t.Fields[1].Hints.Hidden = true;
  t.Fields[6].Hints.Flags = {"one", "two"};
  t.Fields[7].Hints.Runtime = true;
  insp::RowState rs;
  auto plan = rs.planFiltered(t, false, nullptr);
  // Each planned row becomes a pair of field indexes, with -1 in second place when the field
  // stands alone.
  std::vector<std::pair<int, int>> got;
  for (const auto& r : plan) got.emplace_back(r.a, r.b);
  // Two bools around a hidden field pair; a float and an int of another category do not;
  // a field with flag names never pairs; a run-time field waits for play mode.
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 2}, {3, -1}, {4, -1}, {5, -1}, {6, -1}}));
  // The same type planned for play mode: the run-time field at index 7 now appears, as the last
  // row.
  plan = rs.planFiltered(t, true, nullptr);
  EXPECT_EQ(plan.back().a, 7);

  vorn::ui::uitest::Driver drv(400, 300);
  auto& c = drv.Ctx();
  const auto p = insp::pairRects(c, "Visible", "Lit", true, 0, 0, 320, 20);
  ASSERT_TRUE(p.ok);
  // The first value starts at 0.38 of the 320 pixels: 0.38 x 320 = 121.6.
  EXPECT_EQ(p.value1, (Rect{121.6f, 0, 95.2f, 20}));
  // Either label being too wide for its place is enough to refuse the pair; this line tries the
  // second label and the next one the first.
  EXPECT_FALSE(insp::pairRects(c, "Visible", "A very long second label", true, 0, 0, 320, 20).ok);
  EXPECT_FALSE(insp::pairRects(c, "A label wider than its column", "Lit", false, 0, 0, 320, 20).ok);
}

TEST(Summaries, OneLineTexts) {
  insp::RowState rs;
  schema::FieldDescriptor f;
  auto text = [&](schema::Value v) {
    // The descriptor takes the value's kind, so the two agree whichever value is passed.
    f.Kind = v.Kind;
    return rs.summary(nullptr, f, false, v);
  };
  // Each channel from 0 to 1 becomes two hex digits, alpha last: 1 gives ff four times.
  EXPECT_EQ(text({.Kind = schema::Kind::Color, .C = {1, 1, 1, 1}}), "#ffffffff");
  // The zero value of a list has no items, and its summary is the item count in brackets. The
  // lambda is called on the spot to make a descriptor of kind List.
  EXPECT_EQ(text(insp::zeroValue(nullptr, [] {
              schema::FieldDescriptor l;
              l.Kind = schema::Kind::List;
              return l;
            }())),
            "[0]");
  EXPECT_EQ(text({.Kind = schema::Kind::Rect}), "…");
  // Negative zero must print without its sign.
  EXPECT_EQ(text({.Kind = schema::Kind::Float32, .F = -0.0}), "0");
  EXPECT_EQ(text({.Kind = schema::Kind::Vec2, .V = {1.5f, 2}}), "1.5, 2");
  EXPECT_EQ(text({.Kind = schema::Kind::Bool, .I = 1}), "true");
  EXPECT_EQ(text({.Kind = schema::Kind::AssetRef}), "None");
  EXPECT_EQ(text({.Kind = schema::Kind::NodeRef}), "—");
  // Set by hand because zeroValue reads the kind from the descriptor before text() has a value to
  // take it from.
  f.Kind = schema::Kind::Curve;
  EXPECT_EQ(text(insp::zeroValue(nullptr, f)), "2 keys");
  // With the mixed flag set the result is a dash, whatever the value holds.
  EXPECT_EQ(rs.summary(nullptr, f, true, {}), "—");
}

}  // namespace

namespace {

// A row of one hinted integer field drawn straight through the editor.
class HintedInts : public ::testing::Test {
 protected:
  void SetUp() override {
    drv.Ctx().Theme = vorn::ui::theme::Editor();
    auto sec = std::make_shared<vorn::engine::module::Section>();
    sec->ID = "physics";
    // The lambda reads the fixture's names when it is called, so a test may change them after
    // SetUp and the next frame uses the new ones. Only the list called "layers" gives names.
    sec->names = [this](const vorn::engine::module::SectionValue&, std::string_view list) {
      return list == "layers" ? names : std::vector<std::string>{};
    };
    sections = std::make_unique<vorn::engine::module::Sections>(
        std::vector<std::shared_ptr<const vorn::engine::module::Section>>{sec});
    rs.d.UI = &drv.Ctx();
    // A borrowed pointer: sections is declared before rs and so is destroyed after it.
    rs.d.Sections = sections.get();
    f.Name = "layer";
    f.Kind = schema::Kind::Int32;
    f.Flags = schema::FlagsDefault;
  }
  // Draws the editor once; gives the frame's dump and keeps the edit.
  std::string frame() {
    auto& l = drv.Frame([&](vorn::ui::core::Context& c) {
      // The editor changes v in place, so the next frame starts from the edited value as a real
      // row would.
      last = rs.scalar(nullptr, c.ID("value"), f, v, false, box);
      // Began, Changed and Ended may fall in different frames; total gathers them over the whole
      // test while last holds the latest frame.
      total = total.Or(last);
    });
    return vorn::ui::uitest::Dump(l);
  }
  // Clicks the drawn text and draws until the click has landed.
  void clickText(const std::string& dump, std::string_view label) {
    const auto at = textAt(dump, label);
    // A failed assertion here leaves only this helper, and the test itself goes on.
    ASSERT_TRUE(at) << label << "\n" << dump;
    drv.Click(at->X + 2, at->Y + 4);
    frame();
  }
  // Gives the labels found in the order they were asked for, not the order in which they are
  // drawn.
  std::vector<std::string> offered(const std::string& dump, std::initializer_list<const char*> all) {
    std::vector<std::string> out;
    for (const char* s : all)
      if (textAt(dump, s)) out.emplace_back(s);
    return out;
  }

  vorn::ui::uitest::Driver drv{400, 300};
  std::vector<std::string> names;
  std::unique_ptr<vorn::engine::module::Sections> sections;
  insp::RowState rs;
  schema::FieldDescriptor f;
  schema::Value v;
  const Rect box{10, 10, 200, 22};
  insp::RowEdit last, total;
};

TEST_F(HintedInts, ChoicesOfferNamedPositionsAndTheCurrentOne) {
  f.Hints.Choices = {"physics", "layers"};
  f.Hints.Bitset = {"physics", "layers"};  // a choices source wins over a bit set
  names = {"Default", "", "Player", ""};
  // The stored integer is a position in names. Position 3 is current and is offered as its number,
  // while position 1 is not offered at all; picking Player stores its position, 2.
  v = {.Kind = schema::Kind::Int32, .I = 3};
  frame();
  drv.Click(box.X + 5, box.Y + 5);
  frame();
  std::string dump = frame();
  EXPECT_EQ(offered(dump, {"Default", "1", "Player", "3"}), (std::vector<std::string>{"Default", "Player", "3"}));
  clickText(dump, "Player");
  EXPECT_EQ(v.I, 2);
  EXPECT_EQ(v.Kind, schema::Kind::Int32);
  // Checked on the gathered flags, since the pick spans several frames.
  EXPECT_TRUE(total.Changed && total.Began && total.Ended);
}

TEST_F(HintedInts, BitSetStoresEveryBitAsMinusOne) {
  f.Hints.Bitset = {"physics", "layers"};
  f.Hints.Flags = {"ignored"};
  f.Kind = schema::Kind::Int64;
  names = {"a", "", "c", "d"};
  // Four names give the mask 0b1111, and bit 6 (64) lies outside it. Clicking "a" therefore yields
  // 1 and not 65.
  v = {.Kind = schema::Kind::Int64, .I = 1 << 6};  // a bit beyond the named ones
  frame();
  drv.Click(box.X + 5, box.Y + 5);
  frame();
  std::string dump = frame();
  clickText(dump, "a");
  EXPECT_EQ(v.I, 1);  // the bit beyond the fourth is cleared by the edit
  // The popup stays open between picks, so the box is not clicked again. Bits 1 and 2 join bit 0:
  // 1, then 3, then 7.
  for (const char* label : {"1", "c"}) {
    dump = frame();
    clickText(dump, label);
  }
  EXPECT_EQ(v.I, 0b0111);
  dump = frame();
  clickText(dump, "d");
  // With the last bit the value would be 15, all four named bits, and that is stored as -1.
  EXPECT_EQ(v.I, -1);

  // No names, or more than 64: nothing is drawn and nothing changes.
  names.clear();
  v.I = 5;
  drv.Click(box.X + 5, box.Y + 5);
  frame();
  EXPECT_EQ(v.I, 5);
}

}  // namespace

namespace {

TEST_F(Rows, ReferenceStates) {
  const auto& builtin = vorn::asset::Builtins().front();
  const ids::AssetID gone{0xab, 0xcd};
  struct assetCase {
    ids::AssetID id;
    int kind;
    std::string label, tip;
  };
  // The label is the part after the last slash. For a name without one, rfind gives npos, and npos
  // + 1 wraps to 0, so the whole name is kept.
  const std::string last = builtin.Name.substr(builtin.Name.rfind('/') + 1);
  // The kinds expected here are 0 for no asset, 1 for a project asset, 2 for a builtin and 3 for
  // an id that nothing knows.
  const assetCase assetsCases[] = {
      {{}, 0, "None", ""},
      {builtin.ID, 2, last, "Engine builtin " + builtin.Name},
      {hero, 1, "hero.png", "assets/hero.png"},
      {gone, 3, "Missing asset", "Asset " + gone.String() + " is not imported"},
  };
  for (const auto& c : assetsCases) {
    const insp::refState st = rs.assetState(c.id);
    EXPECT_EQ(st.kind, c.kind) << c.label;
    EXPECT_EQ(st.label, c.label);
    EXPECT_EQ(st.tip, c.tip);
  }
  struct nodeCase {
    NodeID id;
    const char* component;
    int kind;
    std::string label, tip;
  };
  const NodeID stranger{0x9, 0x9};
  // Nodes share kinds 0, 1 and 3 with assets and add 4, for a node that exists but lacks the
  // wanted component. There the label shortens stage.Sprite to Sprite while the tip keeps the full
  // type name.
  const nodeCase nodeCases[] = {
      {{}, "", 0, "None", ""},
      {stranger, "", 3, "Missing", "Node " + stranger.String() + " is not in this scene"},
      {stage::NodeOf('1'), "stage.Sprite", 1, "Player", "Player"},
      {stage::NodeOf('5'), "stage.Sprite", 4, "Boss · no Sprite", "Boss has no stage.Sprite"},
      {stage::NodeOf('5'), "", 1, "Boss", "Boss"},
  };
  for (const auto& c : nodeCases) {
    const insp::refState st = insp::nodeState(s(), c.id, c.component);
    EXPECT_EQ(st.kind, c.kind) << c.label;
    EXPECT_EQ(st.label, c.label);
    EXPECT_EQ(st.tip, c.tip);
  }
}

TEST_F(Rows, DropsThatFitAreTakenOthersRefused) {
  vorn::ui::dnd::State dnd;
  rs.d.DnD = &dnd;
  const Rect r = valueRect("texture");
  // Plays a drop from outside in one frame: the drag is placed over the box, then the row is drawn
  // and gets its chance to take it.
  auto dropOn = [&](std::string_view name, Rect box, std::string kind, vorn::ui::dnd::Value data) {
    dnd.External(kind, "drag", std::move(data), box.X + 4, box.Y + box.H / 2);
    drv.Frame([&](vorn::ui::core::Context& c) {
      c.PushCursor({10, 10, 380, c.Theme.RowHeight, c.Theme.Padding, c.Theme.Spacing});
      rs.fieldIn(doc, *Shared().sprite, field(name), nullptr);
      c.PopCursor();
      // Comes after the row, so the row sees the drop before the drag state moves on.
      dnd.Frame(c);
    });
  };
  const int steps = doc->History.Cursor();
  // An audio asset and then a node are dropped on a texture field. Both must leave the value and
  // the history as they were, which the cursor check below confirms.
  dropOn("texture", r, "asset", ctxns::AssetPayload{song, "audio", "theme.ogg"});
  EXPECT_EQ(stored("texture").Asset, ids::AssetID{});
  dropOn("texture", r, "nodes", ctxns::NodesPayload{doc->ID, {stage::NodeOf('2')}});
  EXPECT_EQ(stored("texture").Asset, ids::AssetID{});
  EXPECT_EQ(doc->History.Cursor(), steps);
  dropOn("texture", r, "asset", ctxns::AssetPayload{hero, "texture", "hero.png"});
  EXPECT_EQ(stored("texture").Asset, hero);
  EXPECT_EQ(doc->History.Cursor(), steps + 1);

  const Rect t = valueRect("target");
  const NodeID enemy = stage::NodeOf('2'), boss = stage::NodeOf('5');
  // Refused because it carries two nodes for a field that holds one; the next drop is refused
  // because its nodes belong to another document.
  dropOn("target", t, "nodes", ctxns::NodesPayload{doc->ID, {boss, enemy}});
  dropOn("target", t, "nodes", ctxns::NodesPayload{doc->ID + 1, {boss}});
  EXPECT_EQ(stored("target").Node, enemy);  // as the scene has it
  dropOn("target", t, "nodes", ctxns::NodesPayload{doc->ID, {boss}});
  EXPECT_EQ(stored("target").Node, boss);
  // Two steps in total, one for the texture and one for the target, so the refused drops added
  // none.
  EXPECT_EQ(doc->History.Cursor(), steps + 2);
}

TEST_F(Rows, ListButtonsAndAMixedCheckBox) {
  targets = {stage::NodeOf('3')};  // Gun links Player and Enemy
  rs.d.Nodes = targets;
  const float rh = drv.Ctx().Theme.RowHeight;
  frame("links");
  const int steps = doc->History.Cursor();
  // The buttons are squares of the row's height at the right end of the 380-pixel row that starts
  // at 10. With a height of 20, "-" has its centre at 380 and "+", one square and a 2-pixel gap
  // further left, at 358.
  drv.Click(10 + 380 - rh / 2, 10 + rh / 2);  // "-"
  frame("links");
  auto links = Hub::field(node('3'), *Shared().sprite, "links");
  ASSERT_EQ(links.Items().size(), 1u);
  // Player is still there, so "-" took the last item, Enemy.
  EXPECT_EQ(links.Items()[0].Node, stage::NodeOf('1'));
  drv.Click(10 + 380 - 2 * rh - 2 + rh / 2, 10 + rh / 2);  // "+"
  frame("links");
  links = Hub::field(node('3'), *Shared().sprite, "links");
  ASSERT_EQ(links.Items().size(), 2u);
  // "+" appends an item with the zero value, here a reference to no node.
  EXPECT_EQ(links.Items()[1].Node, NodeID{});
  EXPECT_EQ(doc->History.Cursor(), steps + 2);
  EXPECT_EQ(top(), "Set links");

  // Player and Gun differ in "visible": one click sets both.
  const NodeID gun[] = {stage::NodeOf('3')};
  // Written to Gun alone, so that the two nodes disagree before both are inspected.
  ASSERT_TRUE(doc->Props->Set(nullptr, gun, Shared().sprite->ID, field("visible").ID,
                              schema::Value{.Kind = schema::Kind::Bool, .I = 1}));
  targets = {stage::NodeOf('1'), stage::NodeOf('3')};
  rs.d.Nodes = targets;
  const Rect v = valueRect("visible");
  frame("visible");
  // The check box is a square at the left end of the value rectangle.
  drv.Click(v.X + v.H / 2, v.Y + v.H / 2);
  frame("visible");
  // Both must end at 1: flipping each node's own value would only swap the difference.
  EXPECT_EQ(Hub::field(node('1'), *Shared().sprite, "visible").I, 1);
  EXPECT_EQ(Hub::field(node('3'), *Shared().sprite, "visible").I, 1);
}

}  // namespace

namespace {

class CopyingAssets final : public services::AssetOps {
 public:
  std::vector<ids::AssetID> copied;
  vorn::core::errs::Status AttachScriptType(std::span<const NodeID>, std::string_view) override { return {}; }
  bool CopyAssets(std::span<const ids::AssetID> a) override {
    // Replaces the list on each call, so copied holds the latest request only.
    copied.assign(a.begin(), a.end());
    return true;
  }
  Imported ImportImage(std::string_view, std::string_view, const vorn::format::image::Image&) override { return {}; }
  std::string ScriptDir(std::string_view) override { return "scripts"; }
};

TEST_F(Rows, CopyingATextureFieldCopiesItsSourceOnlyForOneProjectAsset) {
  CopyingAssets assets;
  rs.d.Assets = &assets;
  const auto& sprite = *Shared().sprite;
  const auto set = [&](std::span<const NodeID> nodes, ids::AssetID a) {
    ASSERT_TRUE(doc->Props->Set(nullptr, nodes, sprite.ID, field("texture").ID, schema::Asset(a)));
  };
  // None: the ordinary value copy happens instead.
  EXPECT_FALSE(rs.copyTexture(doc, sprite, field("texture")));
  set(targets, vorn::asset::Builtins().front().ID);
  // A builtin is an asset but no project file, so no source is copied.
  EXPECT_FALSE(rs.copyTexture(doc, sprite, field("texture")));
  set(targets, hero);
  EXPECT_TRUE(rs.copyTexture(doc, sprite, field("texture")));
  EXPECT_EQ(assets.copied, std::vector<ids::AssetID>{hero});
  EXPECT_EQ(ed.LastNotice().first.Text, "Copied hero.png");
  // Mixed over two nodes.
  targets = {stage::NodeOf('1'), stage::NodeOf('3')};
  rs.d.Nodes = targets;
  // Emptied first, so that the last check proves the refused copy did not reach the service.
  assets.copied.clear();
  EXPECT_FALSE(rs.copyTexture(doc, sprite, field("texture")));
  EXPECT_TRUE(assets.copied.empty());
}

}  // namespace

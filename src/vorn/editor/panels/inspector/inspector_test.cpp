#include "vorn/editor/panels/inspector/inspector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <sstream>

#include "vorn/editor/core/clipboard/fixture_test.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/project/refactor/prefabs.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/panels/inspector/fakes_test.hpp"
#include "vorn/editor/panels/inspector/scriptcards.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace {

namespace insp = vorn::editor::panels::inspector;
namespace ctx = vorn::editor::core::context;
namespace clip = vorn::editor::core::clipboard;
namespace schema = vorn::schema;
namespace scene = vorn::scene;
namespace services = vorn::editor::core::services;
using vorn::core::ids::NodeID;
using vorn::core::mathx::Rect;

// n nodes named N0.. N(n-1), each with a health of max = its index and a 2D position x =
// its index; two 3D nodes "A" and "B" at x 1 and 5, y 2.
std::string manyScene(int n) {
  std::ostringstream o;
  o << "scene version=1 {\n";
  for (int i = 0; i < n; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", 0x100 + i);
    o << "  node \"" << id << "\" name=\"N" << i << "\" {\n    component \"stage.Health\" {\n      max=" << i
      << "\n    }\n  }\n";
  }
  o << "  node \"" << std::string(32, 'a') << "\" name=\"A\" space=\"3d\" {}\n";
  o << "  node \"" << std::string(32, 'b') << "\" name=\"B\" space=\"3d\" {}\n";
  o << "}\n";
  return o.str();
}

NodeID nth(int i) {
  char id[33];
  std::snprintf(id, sizeof id, "%032x", 0x100 + i);
  return *vorn::core::ids::ParseNodeID(id);
}

// Script problems with a package per row, for the script card's error row.
class fakeProblems final : public services::Problems {
 public:
  std::vector<ctx::ScriptProblem> rows;
  First FirstError(std::string_view pkg) override {
    First f;
    for (auto& r : rows)
      if (r.Error && (pkg.empty() || r.Package == pkg)) {
        if (!f.Found) f.Row = r;
        f.Found = true;
        ++f.Count;
      }
    return f;
  }
  std::pair<std::vector<ctx::ScriptProblem>, uint64_t> ScriptProblems(std::vector<ctx::ScriptProblem>) override {
    return {rows, 1};
  }
};

// Where a text was drawn in a frame's list (the first match, any layer).
std::pair<vorn::core::mathx::Vec2, bool> textAt(vorn::ui::draw::List& l, std::string_view text, float minY = -1e9f) {
  for (int layer = 0; layer < vorn::ui::draw::kLayers; ++layer)
    for (const auto& c : l.Stream(layer))
      if (c.kind == vorn::ui::draw::cmdText && l.TextOf(c) == text && c.rect.Y >= minY)
        return {{c.rect.X, c.rect.Y}, true};
  return {{}, false};
}

class Inspector : public clip_fixture::Hub {
 protected:
  void SetUp() override {
    Hub::SetUp();
    env.Clip = board;
    env.Types = clip_fixture::Shared().types;
    p.d.Docs = &ed;
    p.d.Selection = &ed;
    p.d.Commands = &cmds;
    p.d.Notices = &ed;
    p.d.Nav = &ed;
    p.d.Problems = &problems;
    p.d.Clip = &env;
    p.d.Collapsed = &collapsed;
    p.reg = std::make_shared<vorn::editor::ext::inspect::Registry>();
    auto m = docs->OpenData("scenes/many.vnscene", manyScene(12), false);
    ASSERT_TRUE(m) << m.error().Text();
    many = *m;
  }

  vorn::ui::draw::List& draw() {
    return drv.Frame([&](vorn::ui::core::Context& c) {
      services::Frame fr{&c, &dnd, drv.Time, true};
      p.Draw(fr, {0, 0, 400, 900});
      dnd.Frame(c);
    });
  }
  void pick(int n) {
    std::vector<NodeID> v;
    for (int i = 0; i < n; ++i) v.push_back(nth(i));
    ed.Select(v);
  }
  int32_t maxOf(int i) {
    auto& s = *many->Scene();
    auto v = s.GetProperty(s.Handle(nth(i)), health().ID, health().Field("max")->ID);
    return v ? int32_t(v->I) : -1;
  }
  const schema::TypeDescriptor& health() { return *clip_fixture::Shared().health; }
  int steps(clip_fixture::document::SceneDocument* d) { return d->History.Cursor(); }
  void dragFrom(vorn::core::mathx::Vec2 at);
  // Where the inspected nodes' shared regen value is drawn: at or below its label.
  std::optional<vorn::core::mathx::Vec2> regenValue() {
    draw();
    auto& l = draw();
    auto [label, found] = textAt(l, "Regen");
    if (!found) return std::nullopt;
    auto [value, shown] = textAt(l, "0.5", label.Y);
    return shown ? std::optional(value) : std::nullopt;
  }

  vorn::ui::uitest::Driver drv{400, 900};
  vorn::ui::dnd::State dnd;
  vorn::editor::core::command::Registry cmds;
  fakeProblems problems;
  clip::Env env;
  std::map<std::string, bool, std::less<>> collapsed;
  insp::Panel p;
  clip_fixture::document::SceneDocument* many = nullptr;
};

// The question comes from 11 nodes on, names the first 8 live nodes and counts the rest;
// Apply acts on the nodes named, Cancel and another document do nothing.
TEST_F(Inspector, ConfirmAsksFromElevenNodes) {
  struct tc {
    int nodes;
    bool asks;
  };
  for (tc c : {tc{10, false}, tc{11, true}}) {
    pick(c.nodes);
    draw();
    int runs = 0;
    p.confirm(many, "Poke", [&] {
      runs += int(p.nodes.size());
      return vorn::core::errs::Status{};
    });
    auto qs = ed.TakeQuestions();
    ASSERT_EQ(qs.size(), c.asks ? 1u : 0u) << c.nodes;
    if (!c.asks) {
      EXPECT_EQ(runs, c.nodes);
      continue;
    }
    EXPECT_EQ(qs[0].Title, "Poke");
    EXPECT_EQ(qs[0].Message, "Poke changes 11 nodes: N0, N1, N2, N3, N4, N5, N6, N7 and 3 more.");
    qs[0].Then(1);
    EXPECT_EQ(runs, 0);
    pick(1);  // the answer acts on the nodes asked about, not the new selection
    qs[0].Then(0);
    EXPECT_EQ(runs, 11);
    EXPECT_EQ(p.nodes.size(), 11u) << "the selection drawn last stays";
  }
}

TEST_F(Inspector, AnswerAfterSwitchingDocumentsChangesNothing) {
  pick(11);
  draw();
  int runs = 0;
  p.confirm(many, "Poke", [&] {
    ++runs;
    return vorn::core::errs::Status{};
  });
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  docs->SetActive(doc->ID);
  draw();
  qs[0].Then(0);
  EXPECT_EQ(runs, 0);
}

// A typed value (one frame) on 11 nodes asks; Apply makes one undo step. A drag over
// several frames on the same nodes asks nothing and is one step too.
TEST_F(Inspector, TypedValueOnElevenNodesAsksAndDragIsOneStep) {
  pick(11);
  draw();
  auto set = [&](int32_t v) {
    return [this, v](insp::Transaction* tx) {
      return many->Props->Set(tx, p.nodes, health().ID, health().Field("max")->ID,
                              schema::Value{.Kind = schema::Kind::Int32, .I = v});
    };
  };
  const int before = steps(many);
  p.apply(true, true, true, "Set Max", set(7));
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(maxOf(3), 3);
  qs[0].Then(0);
  EXPECT_EQ(steps(many), before + 1);
  EXPECT_EQ(many->History.Top().first, "Set Max");
  for (int i = 0; i < 11; ++i) EXPECT_EQ(maxOf(i), 7);
  EXPECT_EQ(maxOf(11), 11);

  p.apply(false, true, false, "Drag Max", set(8));
  p.apply(true, false, false, "ignored", set(9));
  p.apply(true, false, false, "ignored", set(10));
  p.apply(false, false, true, "ignored", set(0));
  EXPECT_TRUE(ed.TakeQuestions().empty());
  EXPECT_EQ(steps(many), before + 2);
  EXPECT_EQ(many->History.Top().first, "Drag Max");
  EXPECT_EQ(maxOf(0), 10);
}

// A drag whose end never comes is committed once the button is up and nothing has focus.
TEST_F(Inspector, SettleCommitsADragLeftOpen) {
  pick(2);
  draw();
  const int before = steps(many);
  p.apply(true, true, false, "Drag", [&](insp::Transaction* tx) {
    return many->Props->Set(tx, p.nodes, health().ID, health().Field("max")->ID,
                            schema::Value{.Kind = schema::Kind::Int32, .I = 4});
  });
  EXPECT_TRUE(many->History.InTransaction());
  draw();
  EXPECT_FALSE(many->History.InTransaction());
  EXPECT_EQ(steps(many), before + 1);
}

// A component copied from one node and pasted onto three with the paste command (nothing
// hovered) is one step that sets all three.
TEST_F(Inspector, ComponentPastedOntoThreeNodes) {
  auto& s = *many->Scene();
  ASSERT_TRUE(env.CopyComponent(s, nth(5), health().ID));
  ed.Select(std::vector<NodeID>{nth(0), nth(1), nth(2)});
  draw();
  const int before = steps(many);
  ASSERT_TRUE(p.PasteHovered());
  EXPECT_TRUE(ed.TakeQuestions().empty());
  EXPECT_EQ(steps(many), before + 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(maxOf(i), 5);
  EXPECT_EQ(maxOf(3), 3);
}

TEST_F(Inspector, NothingToPasteTellsSo) {
  pick(1);
  draw();
  ASSERT_TRUE(p.PasteHovered());
  ASSERT_FALSE(ed.Notices().empty());
  EXPECT_EQ(ed.Notices().back().Text, "The clipboard does not fit this field");
}

// The panel shows what it can: no document, nothing selected, then the node card.
TEST_F(Inspector, FrameStates) {
  ed.Select(std::vector<NodeID>{});
  draw();
  EXPECT_TRUE(p.nodes.empty());
  pick(3);
  draw();
  EXPECT_EQ(p.nodes.size(), 3u);
  EXPECT_EQ(p.types, std::vector<schema::TypeID>{health().ID});
  // A node deleted from the selection's scene drops out in the next frame.
  many->Scene()->Destroy(many->Scene()->Handle(nth(1)));
  draw();
  EXPECT_EQ(p.nodes, (std::vector<NodeID>{nth(0), nth(2)}));
}

// The panel's own lines for the states the bars and cards report: no selection, a lock
// over two nodes, nodes in different spaces.
TEST_F(Inspector, StateLinesSayWhatIsShown) {
  auto startsWith = [](vorn::ui::draw::List& l, std::string_view head) {
    for (int layer = 0; layer < vorn::ui::draw::kLayers; ++layer)
      for (const auto& c : l.Stream(layer))
        if (c.kind == vorn::ui::draw::cmdText && l.TextOf(c).starts_with(head)) return true;
    return false;
  };
  struct tc {
    const char* name;
    std::function<void()> set;
    const char* text;
  };
  const tc cases[] = {
      {"nothing selected", [&] { ed.Select(std::vector<NodeID>{}); }, "Nothing selected"},
      {"locked",
       [&] {
         pick(2);
         draw();
         p.ToggleLock();
       },
       "Locked to 2 nodes in"},
      {"mixed spaces",
       [&] {
         if (p.Locked()) p.ToggleLock();
         pick(2);
         ASSERT_TRUE(many->Props->SetSpace(nullptr, std::vector<NodeID>{nth(1)}, vorn::scene::Space::ThreeD));
       },
       "Selected nodes live in different spaces"},
  };
  for (const auto& c : cases) {
    c.set();
    draw();
    EXPECT_TRUE(startsWith(draw(), c.text)) << c.name;
  }
}

// A lock keeps its nodes while the selection and the active document change, and lets go
// once the locked nodes are gone.
TEST_F(Inspector, LockKeepsNodesAcrossDocuments) {
  pick(2);
  draw();
  p.ToggleLock();
  ed.Select(std::vector<NodeID>{nth(4)});
  draw();
  EXPECT_EQ(p.nodes, (std::vector<NodeID>{nth(0), nth(1)}));
  docs->SetActive(doc->ID);
  draw();
  EXPECT_EQ(p.doc, many);
  EXPECT_TRUE(p.Locked());
  for (int i : {0, 1}) many->Scene()->Destroy(many->Scene()->Handle(nth(i)));
  draw();
  EXPECT_FALSE(p.Locked());
  draw();
  EXPECT_EQ(p.doc, doc);
}

// Scripts attached from a locked panel land in its document, not the active one.
TEST_F(Inspector, AttachGoesToTheInspectedDocument) {
  pick(2);
  draw();
  p.ToggleLock();
  docs->SetActive(doc->ID);
  draw();
  ASSERT_EQ(p.doc, many);
  p.Scripts().Attach(p.doc, "stage.Mover");
  auto& s = *many->Scene();
  for (int i : {0, 1}) {
    auto* sc = static_cast<const scene::scriptcomp::ScriptComponent*>(
        s.GetByType(s.Handle(nth(i)), scene::scriptcomp::ScriptTypeID));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->Index("stage.Mover"), 0);
  }
  EXPECT_EQ(doc->History.Cursor(), 0);
  EXPECT_EQ(many->History.Top().first, "Add Mover");
}

// Toggling a script on more than ten nodes asks first, like every other bulk edit.
TEST_F(Inspector, ScriptToggleOnManyNodesAsks) {
  pick(11);
  draw();
  p.Scripts().Attach(many, "stage.Mover");
  draw();
  ASSERT_EQ(p.Scripts().Names(), std::vector<std::string>{"stage.Mover"});
  const int before = steps(many);
  const vorn::ui::core::Cursor cur{0, 0, 400, 20, 4, 2};
  Rect box{};
  drv.Frame([&](vorn::ui::core::Context& c) {
    c.PushCursor(cur);
    box = vorn::ui::widgets::FieldRects(c, "Enabled").second;
    c.PopCursor();
  });
  auto row = [&] {
    drv.Frame([&](vorn::ui::core::Context& c) {
      p.f = services::Frame{&c, &dnd, drv.Time, true};
      c.PushCursor(cur);
      p.Scripts().Enabled(many, "stage.Mover");
      c.PopCursor();
    });
  };
  drv.Move(box.X + box.H / 2, box.Y + box.H / 2);
  row();
  drv.Press();
  row();
  drv.Release();
  row();
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(steps(many), before);
  qs[0].Then(0);
  EXPECT_EQ(steps(many), before + 1);
  EXPECT_EQ(many->History.Top().first, "Toggle Mover");
}

// The error row of a script without a package counts only scripts without a package.
TEST_F(Inspector, ScriptWithoutPackageShowsOnlyItsOwnErrors) {
  problems.rows = {{.Package = "game", .Path = "scripts/game/a.vns", .Error = true, .Message = "bad"},
                   {.Package = "", .Path = "scripts/b.vns", .Line = 3, .Error = true, .Message = "worse"}};
  EXPECT_EQ(insp::scriptPackage("Mover"), "");
  EXPECT_EQ(insp::scriptPackage("game.ai.Mover"), "game/ai");
  pick(1);
  draw();
  auto& l = drv.Frame([&](vorn::ui::core::Context& c) {
    services::Frame fr{&c, &dnd, drv.Time, true};
    p.f = fr;
    c.PushCursor({0, 0, 400, 20, 4, 2});
    p.Scripts().Problems("Mover");
    c.PopCursor();
  });
  std::string dump = vorn::ui::uitest::Dump(l);
  EXPECT_NE(dump.find("1 error in , the last good build runs"), std::string::npos) << dump;
}

// Drags from a point 40 pixels to the right over several frames.
void Inspector::dragFrom(vorn::core::mathx::Vec2 at) {
  drv.Move(at.X + 2, at.Y + 5);
  draw();
  drv.Press();
  draw();
  for (int i = 1; i <= 4; ++i) {
    drv.Move(at.X + 2 + 10 * i, at.Y + 5);
    draw();
  }
  drv.Release();
  draw();
  draw();
}

// A float field dragged through the panel is one undo step on every inspected node.
TEST_F(Inspector, FloatDraggedIsOneStep) {
  pick(3);
  const auto value = regenValue();
  ASSERT_TRUE(value);
  auto& s = *many->Scene();
  auto regen = [&](int i) {
    return s.GetProperty(s.Handle(nth(i)), health().ID, health().Field("regen")->ID)->F;
  };
  const double was = regen(3);
  const int before = steps(many);
  dragFrom(*value);
  EXPECT_EQ(steps(many), before + 1);
  EXPECT_GT(regen(0), was);
  EXPECT_EQ(regen(1), regen(0));
  EXPECT_EQ(regen(2), regen(0));
  EXPECT_EQ(regen(3), was);
}

// A value typed into a field of eleven nodes asks first; Apply makes one undo step.
TEST_F(Inspector, ValueTypedOnElevenNodesAsks) {
  pick(11);
  const auto value = regenValue();
  ASSERT_TRUE(value);
  const int before = steps(many);
  drv.Move(value->X + 2, value->Y + 5);
  draw();
  drv.Press();
  draw();
  drv.Release();
  draw();
  drv.Type("7").Key(40);
  draw();
  draw();
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Title, "Set regen");
  EXPECT_EQ(steps(many), before);
  qs[0].Then(0);
  EXPECT_EQ(steps(many), before + 1);
  auto& s = *many->Scene();
  for (int i : {0, 10})
    EXPECT_EQ(s.GetProperty(s.Handle(nth(i)), health().ID, health().Field("regen")->ID)->F, 7);
}

// Dragging Y of 3D nodes whose X differ writes Y and leaves each node's X alone.
TEST_F(Inspector, Transform3DWritesOnlyTheDraggedAxis) {
  auto& s = *many->Scene();
  const NodeID a = *vorn::core::ids::ParseNodeID(std::string(32, 'a'));
  const NodeID b = *vorn::core::ids::ParseNodeID(std::string(32, 'b'));
  auto ta = s.Local3D(s.Handle(a));
  ta.Position = {1, 2, 0};
  s.SetLocal3D(s.Handle(a), ta);
  auto tb = ta;
  tb.Position = {5, 2, 0};
  s.SetLocal3D(s.Handle(b), tb);
  ed.Select(std::vector<NodeID>{a, b});
  draw();
  auto& l = draw();
  auto [label, found] = textAt(l, "Position");
  ASSERT_TRUE(found) << vorn::ui::uitest::Dump(l);
  auto [y, yFound] = textAt(l, "2", label.Y - 2);
  ASSERT_TRUE(yFound) << vorn::ui::uitest::Dump(l);
  const int before = steps(many);
  dragFrom(y);
  EXPECT_EQ(steps(many), before + 1);
  EXPECT_EQ(s.Local3D(s.Handle(a)).Position.X, 1);
  EXPECT_EQ(s.Local3D(s.Handle(b)).Position.X, 5);
  EXPECT_GT(s.Local3D(s.Handle(a)).Position.Y, 2);
  EXPECT_EQ(s.Local3D(s.Handle(b)).Position.Y, s.Local3D(s.Handle(a)).Position.Y);
}

// Remove and Reset of a component over three nodes: one undo step each, and undo puts
// every node's values back.
TEST_F(Inspector, RemoveAndResetAreOneStepEach) {
  pick(3);
  draw();
  const int before = steps(many);
  p.reset(many, health());
  EXPECT_EQ(steps(many), before + 1);
  EXPECT_EQ(many->History.Top().first, "Reset stage.Health") << "a type without a display name is named by its full name";
  EXPECT_EQ(maxOf(1), 100) << "the type's default record";
  ASSERT_TRUE(many->History.Undo());
  EXPECT_EQ(maxOf(1), 1);
  EXPECT_EQ(maxOf(2), 2);
  p.remove(many, health());
  EXPECT_EQ(steps(many), before + 1);
  auto& s = *many->Scene();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.GetByType(s.Handle(nth(i)), health().ID), nullptr);
  EXPECT_NE(s.GetByType(s.Handle(nth(3)), health().ID), nullptr);
  ASSERT_TRUE(many->History.Undo());
  EXPECT_EQ(maxOf(2), 2);
}

// A custom inspector that throws is switched off with one notice; the card then shows
// the schema fields.
TEST_F(Inspector, FailingCustomInspectorFallsBackToFields) {
  int calls = 0;
  ASSERT_TRUE(p.reg->RegisterCustomID(
      health().ID, std::make_shared<vorn::editor::ext::inspect::CustomFunc>(
                       [&](vorn::editor::ext::inspect::EditorCtx*, vorn::editor::ext::inspect::Nodes, const auto&) {
                         ++calls;
                         throw std::runtime_error("boom");
                       })));
  pick(1);
  draw();
  draw();
  auto& l = draw();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(p.reg->DisabledReason(health().ID), "boom");
  int notices = 0;
  for (const auto& n : ed.Notices()) notices += n.Text == "inspector for stage.Health crashed: boom";
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(textAt(l, "Regen").second);
}

// The enabled box over nodes of mixed state enables them all, then disables them all.
TEST_F(Inspector, EnabledBoxFromMixed) {
  auto& s = *many->Scene();
  s.SetEnabled(s.Handle(nth(1)), false);
  pick(3);
  auto [label, found] = textAt(draw(), "3 nodes");
  ASSERT_TRUE(found);
  const float rowH = drv.Ctx().Theme.RowHeight;
  auto click = [&] {
    drv.Move(label.X - 4 - rowH / 2, label.Y + 5);
    draw();
    drv.Press();
    draw();
    drv.Release();
    draw();
  };
  click();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.Enabled(s.Handle(nth(i)))) << i;
  click();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(s.Enabled(s.Handle(nth(i)))) << i;
  EXPECT_EQ(many->History.Top().first, "Toggle Enabled");
}

// The watch expression of the hovered field: the node's path, the short type name, the
// field's name.
TEST_F(Inspector, WatchHoveredField) {
  std::string watched;
  p.d.Watch = [&](std::string_view e) { watched = e; };
  pick(4);
  draw();
  p.hoverField = {health().ID, health().Field("max")->ID, true};
  ASSERT_TRUE(p.CanWatch());
  ASSERT_TRUE(p.WatchHovered());
  EXPECT_EQ(watched, "/N0.Health.max");
}

// The prefab service as the prefab card sees it: the facts of one instance, the calls made.
class fakePrefabs final : public services::Prefabs {
 public:
  std::shared_ptr<services::PrefabInfo> info = std::make_shared<services::PrefabInfo>();
  std::vector<vorn::project::refactor::PrefabChange> applied, reverted;
  vorn::core::errs::Status Apply(clip_fixture::document::SceneDocument*,
                                 const vorn::project::refactor::PrefabChange& c) override {
    applied.push_back(c);
    return {};
  }
  vorn::core::errs::Status Revert(clip_fixture::document::SceneDocument*,
                                  const vorn::project::refactor::PrefabChange& c) override {
    reverted.push_back(c);
    return {};
  }
  std::shared_ptr<const services::PrefabInfo> Info(clip_fixture::document::SceneDocument*, NodeID) override {
    return info;
  }
  vorn::core::errs::Result<vorn::core::ids::AssetID> CreateAt(clip_fixture::document::SceneDocument*, NodeID,
                                                              std::string_view, std::string_view) override {
    return vorn::core::ids::AssetID{};
  }
  vorn::core::errs::Status CreateFrom(clip_fixture::document::SceneDocument*, std::span<const NodeID>,
                                      std::string_view) override {
    return {};
  }
  vorn::core::errs::Status CreateVariant(vorn::core::ids::AssetID) override { return {}; }
  void FindInstances(vorn::core::ids::AssetID) override {}
  bool Locked(clip_fixture::document::SceneDocument*, NodeID) override { return false; }
  vorn::core::errs::Status Open(vorn::core::ids::AssetID) override { return {}; }
  services::PrefabRow Row(clip_fixture::document::SceneDocument*, NodeID) override { return {}; }
  void SelectAsset(vorn::core::ids::AssetID) override {}
  std::vector<services::PrefabTarget> Targets(clip_fixture::document::SceneDocument*, NodeID) override { return {}; }
  vorn::core::errs::Status Unpack(clip_fixture::document::SceneDocument*, NodeID, bool) override { return {}; }
};

// One instance node: the card is titled after the prefab's file, Apply All applies the
// whole instance, and an unused property override is listed with its Remove; two nodes
// show no card.
TEST_F(Inspector, PrefabCard) {
  fakePrefabs prefabs;
  prefabs.info->Path = "prefabs/enemy.vnprefab";
  prefabs.info->Root = nth(9);
  prefabs.info->Overrides.Props.push_back({.Node = "k1", .Prop = {"stage.Health", "max"}, .Value = {}, .Orphan = true});
  p.d.Prefabs = &prefabs;
  pick(2);
  EXPECT_FALSE(textAt(draw(), "Prefab enemy").second);
  pick(1);
  auto& l = draw();
  ASSERT_TRUE(textAt(l, "Prefab enemy").second) << vorn::ui::uitest::Dump(l);
  ASSERT_TRUE(textAt(l, "Unused overrides").second);
  auto [apply, found] = textAt(l, "Apply All");
  ASSERT_TRUE(found);
  drv.Move(apply.X + 4, apply.Y + 5);
  draw();
  drv.Press();
  draw();
  drv.Release();
  draw();
  ASSERT_EQ(prefabs.applied.size(), 1u);
  EXPECT_EQ(prefabs.applied[0].Level, vorn::scene::prefab::Level::All);
  EXPECT_EQ(prefabs.applied[0].Node, nth(0));
  auto& again = draw();
  auto [row, rowFound] = textAt(again, "stage.Health.max");
  ASSERT_TRUE(rowFound);
  auto [rm, rmFound] = textAt(again, "Remove", row.Y - 2);
  ASSERT_TRUE(rmFound);
  drv.Move(rm.X + 4, rm.Y + 5);
  draw();
  drv.Press();
  draw();
  drv.Release();
  draw();
  ASSERT_EQ(prefabs.reverted.size(), 1u);
  EXPECT_EQ(prefabs.reverted[0].Level, vorn::scene::prefab::Level::Orphan);
  EXPECT_EQ(prefabs.reverted[0].Node, nth(9));
  EXPECT_EQ(prefabs.reverted[0].Key, "k1");
}

// Add Script: a query found only in the type's full name, in another case, still lists
// it, and Return attaches the first match to every inspected node as one step.
TEST_F(Inspector, AddScriptByFullNameAndReturn) {
  pick(2);
  auto [btn, found] = textAt(draw(), "Add Script");
  ASSERT_TRUE(found);
  drv.Move(btn.X + 4, btn.Y + 5);
  draw();
  drv.Press();
  draw();
  drv.Release();
  draw();
  drv.Type("STAGE.MO");
  auto& l = draw();
  EXPECT_TRUE(textAt(l, "Mover   stage").second) << vorn::ui::uitest::Dump(l);
  const int before = steps(many);
  drv.Key(40);
  draw();
  EXPECT_EQ(steps(many), before + 1);
  draw();
  EXPECT_EQ(p.Scripts().Names(), std::vector<std::string>{"stage.Mover"});
}

// The scene operations as the script drop uses them.
class fakeSceneOps final : public services::SceneOps {
 public:
  std::vector<std::pair<std::vector<NodeID>, vorn::core::ids::AssetID>> attached;
  void AttachScript(std::span<const NodeID> nodes, vorn::core::ids::AssetID script) override {
    attached.push_back({{nodes.begin(), nodes.end()}, script});
  }
  void Create(NodeID, const vorn::editor::core::templates::Place&, std::optional<vorn::core::mathx::Vec2>,
              std::function<void(std::span<const NodeID>)>) override {}
  vorn::core::errs::Status Instantiate(const vorn::editor::core::templates::Template&, NodeID, int64_t) override {
    return {};
  }
  vorn::core::errs::Status InstantiateAt(const vorn::editor::core::templates::Template&,
                                         std::optional<vorn::core::mathx::Vec2>) override {
    return {};
  }
  vorn::core::errs::Status InstantiateAt3(const vorn::editor::core::templates::Template&,
                                          vorn::core::mathx::Vec3) override {
    return {};
  }
  void RenameScene(clip_fixture::document::SceneDocument*) override {}
  void SaveSceneAs(clip_fixture::document::SceneDocument*) override {}
};

// Scripts dropped on the panel attach to the inspected nodes; other assets are refused.
TEST_F(Inspector, ScriptDrops) {
  fakeSceneOps ops;
  p.d.Scenes = &ops;
  pick(2);
  draw();
  const auto script = *vorn::core::ids::ParseAssetID(std::string(32, '7'));
  dnd.External("asset", "tex", insp::AssetPayload{script, "texture", "tex"}, 200, 300);
  draw();
  EXPECT_TRUE(ops.attached.empty());
  dnd.External("asset", "mover", insp::AssetPayload{script, "script", "mover"}, 200, 300);
  draw();
  ASSERT_EQ(ops.attached.size(), 1u);
  EXPECT_EQ(ops.attached[0].first, (std::vector<NodeID>{nth(0), nth(1)}));
  EXPECT_EQ(ops.attached[0].second, script);
}

// A data asset of the health type whose file sets "max".
class fakeDataDoc final : public insp::DataDoc {
 public:
  const schema::TypeDescriptor* type = nullptr;
  double regen = 1;
  bool unsaved = false;
  std::vector<bool> steps;  // the new-step flag of every write
  vorn::core::ids::AssetID ID() const override { return *vorn::core::ids::ParseAssetID(std::string(32, 'd')); }
  std::string Path() const override { return "assets/orc.vndata"; }
  const schema::TypeDescriptor* Type() const override { return type; }
  std::vector<std::string> Issues() const override { return {}; }
  vorn::core::ids::AssetID Base() const override { return {}; }
  schema::Value Get(const schema::FieldDescriptor& f) const override {
    return f.Name == "regen" ? schema::Value{.Kind = schema::Kind::Float32, .F = regen}
                             : schema::Value{.Kind = schema::Kind::Int32, .I = 3};
  }
  bool Unsaved() const override { return unsaved; }
  bool Own(std::string_view field) const override { return field == "max"; }
  vorn::core::errs::Status Set(const schema::FieldDescriptor& f, const schema::Value& v, bool newStep) override {
    if (f.Name == "regen") regen = v.F;
    steps.push_back(newStep);
    unsaved = true;
    return {};
  }
  vorn::core::errs::Status SetBase(vorn::core::ids::AssetID) override { return {}; }
  vorn::core::errs::Status Revert(std::string_view) override { return {}; }
  vorn::core::errs::Status Undo() override { return {}; }
  vorn::core::errs::Status Redo() override { return {}; }
};

class fakeData final : public insp::DataService {
 public:
  fakeDataDoc doc;
  vorn::core::ids::AssetID inspected{};
  vorn::core::ids::AssetID Inspected() override { return inspected; }
  vorn::core::errs::Result<insp::DataDoc*> Doc(vorn::core::ids::AssetID) override { return &doc; }
  std::function<std::pair<std::string, bool>(vorn::core::ids::AssetID)> typeOf;
  std::pair<std::string, bool> TypeOf(vorn::core::ids::AssetID a) override {
    return typeOf ? typeOf(a) : std::pair<std::string, bool>{"", false};
  }
  vorn::core::errs::Status SaveDoc(insp::DataDoc*) override { return {}; }
  vorn::core::errs::Result<std::function<schema::Value(const schema::FieldDescriptor&)>> LiveRecord(
      vorn::core::ids::AssetID) override {
    return {};
  }
  vorn::core::errs::Status LiveSet(vorn::core::ids::AssetID, const schema::FieldDescriptor&,
                                   const schema::Value&) override {
    return {};
  }
  void Forget(vorn::core::ids::AssetID) override {}
};

// A data asset under inspection replaces the node view; a drag over several frames opens
// one undo step of the data document (only its first write asks for a new step), and
// the card then offers Save.
TEST_F(Inspector, DataAssetView) {
  fakeData data;
  data.doc.type = &health();
  data.inspected = data.doc.ID();
  p.d.Data = &data;
  pick(1);
  auto& l = draw();
  ASSERT_TRUE(p.nodes.empty()) << "no node view";
  EXPECT_TRUE(textAt(l, "assets/orc.vndata").second) << vorn::ui::uitest::Dump(l);
  EXPECT_FALSE(textAt(l, "Save").second);
  auto [label, found] = textAt(l, "Regen");
  ASSERT_TRUE(found);
  dragFrom({300, label.Y});
  ASSERT_GE(data.doc.steps.size(), 2u);
  EXPECT_TRUE(data.doc.steps[0]);
  for (size_t i = 1; i < data.doc.steps.size(); ++i) EXPECT_FALSE(data.doc.steps[i]) << i;
  EXPECT_GT(data.doc.regen, 1);
  EXPECT_TRUE(textAt(draw(), "Save").second);
  // Locked, the panel shows its nodes instead.
  data.inspected = {};
  draw();
  p.ToggleLock();
  data.inspected = data.doc.ID();
  draw();
  EXPECT_EQ(p.nodes.size(), 1u);
}

// Which assets a data-asset field of a kind accepts.
TEST(DataFits, KindsAndTypes) {
  fakeData svc;
  svc.typeOf = [](vorn::core::ids::AssetID a) -> std::pair<std::string, bool> {
    if (a == vorn::core::ids::AssetID{}) return {"", false};
    return {a.String().starts_with("1") ? "game.Enemy" : "game.Boss", true};
  };
  insp::Panel p;
  p.d.Data = &svc;
  auto id = [](char c) { return *vorn::core::ids::ParseAssetID(std::string(32, c)); };
  struct tc {
    std::string_view kind;
    vorn::core::ids::AssetID asset;
    bool fits;
  };
  for (const tc& c : {tc{"data:Enemy", id('1'), true}, tc{"data:Enemy", id('2'), false},
                      tc{"table:game.Boss", id('2'), true}, tc{"data:Enemy", {}, true}, tc{"texture", id('2'), true}})
    EXPECT_EQ(p.dataFits(c.kind, c.asset), c.fits) << c.kind;
}

TEST(GroupComponents, SectionsFollowTheirBestModuleThenRegistration) {
  auto reg = schema::NewRegistry();
  auto types = scene::NewTypes(reg);
  struct A {
    float a;
    static void vorn_fields(schema::FieldList<A>& f) { VORN_FIELD(a); }
  };
  struct B {
    float b;
    static void vorn_fields(schema::FieldList<B>& f) { VORN_FIELD(b); }
  };
  struct C {
    float c;
    static void vorn_fields(schema::FieldList<C>& f) { VORN_FIELD(c); }
  };
  ASSERT_TRUE(scene::RegisterComponent<A>(*types, {schema::Name("late.A")}));
  ASSERT_TRUE(scene::RegisterComponent<B>(*types, {schema::Name("early.B")}));
  ASSERT_TRUE(scene::RegisterComponent<C>(*types, {schema::Name("late.C")}));
  ASSERT_TRUE(reg->Freeze());
  auto* a = reg->ByName("late.A");
  auto* b = reg->ByName("early.B");
  auto* c = reg->ByName("late.C");
  for (auto [t, cat] : {std::pair{a, "Zeta"}, std::pair{b, "Alpha"}, std::pair{c, "Zeta"}})
    const_cast<schema::TypeDescriptor*>(t)->Category = cat;
  const_cast<schema::TypeDescriptor*>(a)->Owner = "late";
  const_cast<schema::TypeDescriptor*>(c)->Owner = "late";
  const_cast<schema::TypeDescriptor*>(b)->Owner = "early";
  vorn::editor::ext::inspect::Registry ir;
  const std::vector<schema::TypeID> ids{a->ID, b->ID, c->ID};
  // Without a module order, registration order decides: Zeta (A first) before Alpha.
  auto s = insp::groupComponents(ir, *reg, ids);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].Category, "Zeta");
  EXPECT_EQ(s[0].Types, (std::vector<schema::TypeID>{a->ID, c->ID}));
  const std::string order[] = {"early", "late"};
  ir.SetModules(order);
  s = insp::groupComponents(ir, *reg, ids);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].Category, "Alpha");
  EXPECT_EQ(s[1].Category, "Zeta");
}

TEST_F(Inspector, MixedTipCountsDistinctValues) {
  pick(12);
  draw();
  std::string tip = p.mixedTip(many, health().ID, health().Field("max")->ID, "Most");
  EXPECT_EQ(tip.rfind("Most\n\nValues differ:\n0   \u00d71\n", 0), 0u) << tip;
  EXPECT_NE(tip.find("\n6 more"), std::string::npos) << tip;
}

}  // namespace

// The tops of the 2-pixel marker bars drawn in a frame in a colour.
std::vector<float> barsIn(vorn::ui::draw::List& l, vorn::core::mathx::Color col) {
  std::vector<float> out;
  for (int layer = 0; layer < vorn::ui::draw::kLayers; ++layer)
    for (const auto& c : l.Stream(layer))
      if (c.kind == vorn::ui::draw::cmdRect && c.rect.W == 2 && c.color.R == col.R && c.color.G == col.G &&
          c.color.B == col.B && c.color.A == col.A)
        out.push_back(c.rect.Y);
  return out;
}

// A project file named on the clipboard, pasted over an asset field of the panel, points
// the field at that asset in one step; without the project folder the file is not found
// and the paste says the clipboard does not fit.
TEST_F(Inspector, FilePastedIntoAnAssetField) {
  insp_fakes::FakePipeline pipe;
  const vorn::core::ids::AssetID hero{0x11, 0x22};
  pipe.paths["assets/hero.png"] = hero;
  pipe.entries[hero] = {"texture", "assets/hero.png"};
  p.d.Pipeline = &pipe;
  const std::string list = "file://" + root_.string() + "/assets/hero.png\r\n";
  ASSERT_TRUE(board->SetData("text/uri-list", std::span(reinterpret_cast<const uint8_t*>(list.data()), list.size()), ""));
  docs->SetActive(doc->ID);
  select({'1'});
  draw();
  auto [label, found] = textAt(draw(), "Texture");
  ASSERT_TRUE(found);
  drv.Move(label.X + 2, label.Y + 5);
  draw();
  ASSERT_TRUE(p.hoverField.ok);
  EXPECT_EQ(p.hoverField.f, clip_fixture::Shared().sprite->Field("texture")->ID);
  const auto texture = [&] { return field(node('1'), *clip_fixture::Shared().sprite, "texture").Asset; };
  const int before = steps(doc);

  ASSERT_TRUE(p.PasteHovered());
  EXPECT_EQ(texture(), vorn::core::ids::AssetID{});
  EXPECT_EQ(ed.Notices().back().Text, "The clipboard does not fit this field");

  p.d.ProjectRoot = root_.string();
  draw();
  ASSERT_TRUE(p.PasteHovered());
  EXPECT_EQ(texture(), hero);
  EXPECT_EQ(steps(doc), before + 1);
}

// The presence model as the panel asks it: the agent's pending edits by spot.
class fakePresence final : public insp::Presence {
 public:
  std::vector<insp::Spot> edits;
  bool Following() override { return false; }
  float NodeLight(std::string_view, NodeID, std::string_view, double) override { return 0; }
  bool Editing(std::string_view path, NodeID node, std::string_view type, std::string_view field) override {
    for (const auto& e : edits)
      if (e.Path == path && e.Node == node && e.Type == type && e.Field == field) return true;
    return false;
  }
};

// The agent's pending edit marks its field (every field of the component for an edit
// without a field) while one node is inspected; a user edit of that field is written at
// once and handed to the follow service to be written again after the agent's change.
TEST_F(Inspector, AgentMarksAndDefersItsField) {
  drv.Ctx().Theme = vorn::ui::theme::Editor();
  const auto agent = drv.Ctx().Theme.Agent.Presence;
  fakePresence pres;
  std::vector<insp::Spot> spots;
  std::function<void()> again;
  p.d.Presence = &pres;
  p.d.Defer = [&](const insp::Spot& s, std::function<void()> fn) {
    spots.push_back(s);
    again = std::move(fn);
  };
  struct markCase {
    const char* field;
    int nodes;
    size_t bars;
  };
  for (markCase c : {markCase{"regen", 1, 1}, markCase{"", 1, 2}, markCase{"regen", 2, 0}}) {
    pres.edits = {{many->Path, nth(0), "stage.Health", c.field}};
    pick(c.nodes);
    draw();
    EXPECT_EQ(barsIn(draw(), agent).size(), c.bars) << c.field << " " << c.nodes;
  }

  pres.edits = {{many->Path, nth(0), "stage.Health", "regen"}};
  pick(1);
  const auto value = regenValue();
  ASSERT_TRUE(value);
  const int before = steps(many);
  dragFrom(*value);
  EXPECT_EQ(steps(many), before + 1);
  ASSERT_EQ(spots.size(), 1u);
  EXPECT_EQ(spots[0].Path, many->Path);
  EXPECT_EQ(spots[0].Node, nth(0));
  EXPECT_EQ(spots[0].Type, "stage.Health");
  EXPECT_EQ(spots[0].Field, "regen");
  auto& s = *many->Scene();
  const auto regenID = health().Field("regen")->ID;
  const double mine = s.GetProperty(s.Handle(nth(0)), health().ID, regenID)->F;
  EXPECT_GT(mine, 0.5);
  // The agent's change lands, then the follow service runs the user's write again.
  ASSERT_TRUE(many->Props->Set(nullptr, std::vector<NodeID>{nth(0)}, health().ID, regenID,
                               schema::Value{.Kind = schema::Kind::Float32, .F = 9}));
  ASSERT_TRUE(again);
  again();
  EXPECT_EQ(s.GetProperty(s.Handle(nth(0)), health().ID, regenID)->F, mine);
  EXPECT_EQ(many->History.Top().first, "Set regen");
  // Run after its document closed, the write does nothing.
  ASSERT_TRUE(docs->Close(many->ID, true));
  many = nullptr;
  again();
}

// A field a clip drives on any inspected node shows its value as text with the warning
// bar and takes no drag; the other fields stay editable.
TEST_F(Inspector, DrivenFieldIsReadOnly) {
  drv.Ctx().Theme = vorn::ui::theme::Editor();
  const auto regenID = health().Field("regen")->ID;
  p.d.Driven = [&](insp::SceneDocument*, NodeID n, schema::TypeID, schema::FieldID f) {
    return n == nth(1) && f == regenID;
  };
  pick(2);
  const auto value = regenValue();
  ASSERT_TRUE(value);
  auto& l = draw();
  EXPECT_EQ(barsIn(l, drv.Ctx().Theme.Warn).size(), 1u);
  auto [maxLabel, maxFound] = textAt(l, "Max");
  ASSERT_TRUE(maxFound);
  auto [maxValue, maxShown] = textAt(l, drv.Ctx().Theme.Mixed, maxLabel.Y - 2);
  ASSERT_TRUE(maxShown) << vorn::ui::uitest::Dump(l);
  const int before = steps(many);
  dragFrom(*value);
  EXPECT_EQ(steps(many), before);
  dragFrom(maxValue);
  EXPECT_EQ(steps(many), before + 1);
  EXPECT_EQ(many->History.Top().first, "Set max");
}

// The script navigation as the panel asks it: declarations are never found (no build yet).
class fakeNav final : public services::ScriptNav {
 public:
  std::vector<std::pair<std::string, std::string>> asked;
  std::pair<ctx::Location, bool> Declaration(std::string_view a, std::string_view b) override {
    asked.emplace_back(a, b);
    return {{}, false};
  }
  void FindUsages(std::string_view, std::string_view) override {}
  void Goto(const ctx::Location&) override {}
  std::pair<std::optional<std::vector<ctx::ScriptProblem>>, uint64_t> LiveProblems() override {
    return {std::nullopt, 0};
  }
  uint64_t LiveProblemRevision() override { return 0; }
  void Renamed(std::string_view, std::string_view) override {}
  std::vector<services::SearchItem> Symbols() override { return {}; }
};

// Ctrl+click on a script field asks for the field's declaration and never edits the value,
// even when the click lands on its number and the pointer then moves as in a drag.
TEST_F(Inspector, CtrlClickOnAScriptFieldGoesToItsDeclaration) {
  fakeNav nav;
  p.d.Code = [&nav] { return &nav; };
  pick(1);
  draw();
  p.Scripts().Attach(many, "stage.Mover");
  draw();
  auto& l = draw();
  auto [label, found] = textAt(l, "Speed");
  ASSERT_TRUE(found) << vorn::ui::uitest::Dump(l);
  auto [value, shown] = textAt(l, "0", label.Y - 2);
  ASSERT_TRUE(shown) << vorn::ui::uitest::Dump(l);
  const int before = steps(many);
  drv.Hold(2);
  dragFrom(value);
  ASSERT_EQ(nav.asked.size(), 1u);
  EXPECT_EQ(nav.asked[0], (std::pair<std::string, std::string>{"stage.Mover", "speed"}));
  EXPECT_EQ(steps(many), before);
  EXPECT_EQ(ed.Notices().back().Text, "The declaration of Mover is not available until the scripts compile");
}

// The field menu opened with a right click on a field resets it to its default; the
// component menu copies the component of one node and pastes its values onto another.
TEST_F(Inspector, FieldAndComponentMenus) {
  auto& s = *many->Scene();
  const auto regenID = health().Field("regen")->ID;
  const auto regen = [&] { return s.GetProperty(s.Handle(nth(0)), health().ID, regenID)->F; };
  ASSERT_TRUE(many->Props->Set(nullptr, std::vector<NodeID>{nth(0)}, health().ID, regenID,
                               schema::Value{.Kind = schema::Kind::Float32, .F = 3}));
  pick(1);
  draw();
  auto rightClick = [&](std::string_view text) {
    auto [at, found] = textAt(draw(), text);
    ASSERT_TRUE(found) << text;
    drv.Move(at.X + 2, at.Y + 5);
    draw();
    drv.Press(1);
    draw();
    drv.Release(1);
    draw();
  };
  auto choose = [&](std::string_view entry) {
    auto& l = draw();
    auto [at, found] = textAt(l, entry);
    ASSERT_TRUE(found) << entry << "\n" << vorn::ui::uitest::Dump(l);
    drv.Move(at.X + 2, at.Y + 5);
    draw();
    drv.Press();
    draw();
    drv.Release();
    draw();
  };
  rightClick("Regen");
  EXPECT_FALSE(textAt(draw(), "Go to Declaration").second) << "not a script field";
  const int before = steps(many);
  choose("Reset to Default");
  EXPECT_EQ(regen(), p.defaultValue(health(), *health().Field("regen")).F);
  EXPECT_EQ(steps(many), before + 1);

  ed.Select(std::vector<NodeID>{nth(5)});
  draw();
  const std::string title = p.reg->Meta(health()).DisplayName;
  rightClick(title);
  choose("Copy Component");
  EXPECT_EQ(ed.Notices().back().Text, "Copied " + title);
  pick(1);
  draw();
  rightClick(title);
  choose("Paste Component Values");
  EXPECT_EQ(maxOf(0), 5);
  EXPECT_EQ(steps(many), before + 2);
}

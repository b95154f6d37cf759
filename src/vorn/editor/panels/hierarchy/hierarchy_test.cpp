/*
 * Drives the scene tree panel against a small scene, partly through simulated mouse and keyboard
 * frames and partly by calling its move, drop, payload and prompt methods directly. The fixture
 * opens the scene from a test project, and the panel works on that live document, so results are
 * read back from the scene graph, the undo history, the selection and the expansion table. Scene
 * operations and prefab services are replaced by small doubles that record or answer with fixed
 * values. Rows are rebuilt while drawing, so a test has to run a frame after changing expansion,
 * filter or selection before it looks at rows or clicks on them.
 */
#include "vorn/editor/panels/hierarchy/hierarchy.hpp"

#include <spng.h>

#include <gtest/gtest.h>


#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/project/refactor/prefabs.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/pixels_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::hierarchy {
namespace {

using stage::NodeOf;
namespace ctxns = vorn::editor::core::context;

// Top level A, B, C, D (at x 10), E and F under D, G under E.
constexpr std::string_view kTree = R"(scene version=1 {
  node "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" name="A" {}
  node "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb" name="B" {}
  node "cccccccccccccccccccccccccccccccc" name="C" {}
  node "dddddddddddddddddddddddddddddddd" name="D" {
    transform {
      position=[10, 0]
      rotation=0
      scale=[1, 1]
    }
    node "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee" name="E" enabled=false {
      node "11111111111111111111111111111111" name="G" {}
    }
    node "ffffffffffffffffffffffffffffffff" name="F" {}
  }
}
)";

// Records what the panel asks of the scene operations.
class recordingOps final : public services::SceneOps {
 public:
  // Copies the ids out of the span, which doesn't own them and may not outlive the call.
  void AttachScript(std::span<const NodeID> nodes, AssetID script) override {
    attached.assign(nodes.begin(), nodes.end());
    // The parameter hides the member of the same name, hence the explicit this.
    this->script = script;
  }
  // Keeps only the parent and answers at once, without making a node. The panel's callback
  // therefore runs inside the click's frame, and the context menu test can check the parent's
  // expansion straight after it.
  void Create(NodeID parent, const core::templates::Place&, std::optional<vorn::core::mathx::Vec2>,
              std::function<void(std::span<const NodeID>)> done) override {
    created.push_back(parent);
    if (done) done({});
  }
  // Reports success so that the panel takes its normal path, and leaves the scene untouched. A
  // drop test looks at the recorded name, parent and index instead of at new nodes.
  errs::Status Instantiate(const core::templates::Template& t, NodeID parent, int64_t index) override {
    placed.push_back({t.Name, parent, index});
    return {};
  }
  errs::Status InstantiateAt(const core::templates::Template&, std::optional<vorn::core::mathx::Vec2>) override {
    return {};
  }
  errs::Status InstantiateAt3(const core::templates::Template&, vorn::core::mathx::Vec3) override { return {}; }
  void RenameScene(Document*) override { ++renames; }
  void SaveSceneAs(Document*) override {}

  // One Instantiate call. The name is a copy, as the template is only passed by reference.
  struct placement {
    std::string name;
    NodeID parent;
    int64_t index;
  };
  std::vector<NodeID> attached, created;
  std::vector<placement> placed;
  AssetID script{};
  int renames = 0;
};

// Every node of the listed prefab-locked ids is locked; nothing else is prefab.
class lockingPrefabs final : public services::Prefabs {
 public:
  errs::Status Apply(Document*, const project::refactor::PrefabChange&) override { return {}; }
  errs::Result<AssetID> CreateAt(Document*, NodeID, std::string_view, std::string_view) override { return AssetID{}; }
  errs::Status CreateFrom(Document*, std::span<const NodeID>, std::string_view) override { return {}; }
  errs::Status CreateVariant(AssetID) override { return {}; }
  void FindInstances(AssetID) override {}
  // A null answer means that the node belongs to no prefab, so the node menu drawn in these tests
  // offers to create one instead of showing the prefab submenu.
  std::shared_ptr<const services::PrefabInfo> Info(Document*, NodeID) override { return nullptr; }
  // Compares with a single id. Until a test sets it, that is the zero id, which none of the nodes
  // in the test scene carries.
  bool Locked(Document*, NodeID n) override { return n == locked; }
  errs::Status Open(AssetID) override { return {}; }
  errs::Status Revert(Document*, const project::refactor::PrefabChange&) override { return {}; }
  services::PrefabRow Row(Document*, NodeID) override { return {}; }
  void SelectAsset(AssetID) override {}
  std::vector<services::PrefabTarget> Targets(Document*, NodeID) override { return {}; }
  errs::Status Unpack(Document*, NodeID, bool) override { return {}; }
  NodeID locked{};
};

// Holds one open document and a panel wired to it. The editor context serves as document source,
// selection and notice sink at once, so a selection made through it is the one the panel sees.
class Hierarchy : public docs_fixture::Project {
 protected:
  void SetUp() override {
    docs_fixture::Project::SetUp();
    // The scene file has to exist before the manager is asked to open it.
    put("scenes/a.vnscene", std::string(kTree));
    docs_ = make();
    auto d = docs_->Open("scenes/a.vnscene");
    ASSERT_TRUE(d) << d.error().Text();
    // Borrowed: the manager owns the document, so this pointer is of no use once the document is
    // closed or the manager is gone.
    doc_ = *d;
    cmds_ = core::command::Registry::New();
    ed_.Docs = docs_.get();
    ed_.Selection = &sel_;
    ed_.Commands = cmds_.get();
    // Templates and Ask are left at their defaults. That is why a texture is refused by this
    // panel, and why the node menu has no agent entry here; a test that needs templates builds its
    // own panel.
    panel_ = std::make_unique<Panel>(Deps{.Docs = &ed_,
                                          .Selection = &ed_,
                                          .Commands = cmds_.get(),
                                          .Scenes = &ops_,
                                          .Notices = &ed_,
                                          .Prefabs = &prefabs_,
                                          .Tools = &ed_.Settings});
  }
  void TearDown() override {
    // The panel goes first, because it reaches the documents through the editor context, and the
    // base fixture cleans up the project only after both are gone.
    panel_.reset();
    docs_.reset();
    docs_fixture::Project::TearDown();
  }
  // Runs one whole UI frame with the panel filling the 400 by 300 view. The drag state is advanced
  // after the panel has drawn, within the same frame.
  ui::draw::List& frame() {
    return drv_.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, &dnd_, drv_.Time, true};
      panel_->Draw(f, {0, 0, 400, 300});
      dnd_.Frame(c);
    });
  }
  scene::Scene& scene() { return *doc_->Scene(); }
  // The names of a parent's children in order ("" is the top level).
  std::string children(char parent = 0) {
    // A parent of 0 stands for the scene's root, and any other character is turned into the id
    // made of that character. Since the nodes have one-letter names, a result such as "BCAD" reads
    // directly as the order of the children.
    auto& s = scene();
    const scene::NodeHandle p = parent == 0 ? s.Root() : s.Handle(NodeOf(parent));
    std::string out;
    s.Children(p, [&](scene::NodeHandle h) {
      out += s.Name(h);
      // Returning true keeps the walk going to the next child.
      return true;
    });
    return out;
  }
  // Reads the rows of the last drawn frame, so it lags behind changes made since then.
  std::string rowNames() {
    std::string out;
    for (const auto& r : panel_->Rows()) out += scene().Name(r.h);
    return out;
  }
  // The vertical middle of a row, or a point at a fraction of its height.
  float rowY(size_t i, float at = 0.5f) { return panel_->ListTop() + (float(i) + at) * rowH(); }
  float rowH() { return drv_.Ctx().Theme.RowHeight; }
  // A press and a release in frames of their own, then a quiet frame.
  void click(float x, float y, int button = 0) {
    drv_.Move(x, y).Press(button);
    frame();
    drv_.Release(button);
    frame();
    frame();
    drv_.Time += 1;  // the next press is no double click
  }
  // Goes through the editor context rather than the panel, so to the panel this is a selection
  // made elsewhere. The ids keep the order of the list.
  void select(std::initializer_list<char> nodes) {
    std::vector<NodeID> ids;
    for (char c : nodes) ids.push_back(NodeOf(c));
    ed_.Select(ids);
  }
  std::string selected() {
    std::string out;
    for (const NodeID& n : ed_.Selected()) out += scene().Name(scene().Handle(n));
    return out;
  }
  // Writes the document's view state directly; the rows show it from the next frame on.
  void expand(char c) { (*doc_->View.Expanded)[NodeOf(c)] = true; }

  ui::uitest::Driver drv_{400, 300};
  ui::dnd::State dnd_;
  std::unique_ptr<core::document::Manager> docs_;
  core::document::SceneDocument* doc_ = nullptr;
  core::selection::Service sel_;
  std::unique_ptr<core::command::Registry> cmds_;
  ctxns::Editor ed_;
  recordingOps ops_;
  lockingPrefabs prefabs_;
  std::unique_ptr<Panel> panel_;
};

TEST_F(Hierarchy, RowsFollowExpansionAndTheFilterListsMatchesFlat) {
  frame();
  EXPECT_EQ(rowNames(), "ABCD");
  EXPECT_TRUE(panel_->Rows()[3].has);
  // D is the last of the four top-level nodes, although its own children are still hidden.
  EXPECT_TRUE(panel_->Rows()[3].last);
  expand('d');
  expand('e');
  frame();
  // Depth first: D at index 3, then E at 4, G at 5 and F at 6. Opening D alone would have given
  // "ABCDEF", as G shows only when E is open too.
  ASSERT_EQ(rowNames(), "ABCDEGF");
  const auto& rows = panel_->Rows();
  EXPECT_EQ(rows[5].depth, 2);
  // E has a sibling after it, so its column keeps a guide for G's row.
  EXPECT_EQ(rows[5].lines, 1u);
  EXPECT_TRUE(rows[6].last);
  // A chevron press flips the expansion without selecting.
  click(6, rowY(3));
  // Closing D takes E, G and F off the list together, whatever E's own expansion says.
  EXPECT_EQ(rowNames(), "ABCD");
  EXPECT_TRUE(ed_.Selected().empty());

  // Matches are flat and case-blind; the expansion table is left alone.
  panel_->SetFilter("g");
  frame();
  EXPECT_EQ(rowNames(), "G");
  EXPECT_EQ(panel_->Rows()[0].depth, 0);
  // A single space is a real filter text. No name contains one, so the list is empty, whereas a
  // filter that trimmed its text would show the whole tree.
  panel_->SetFilter(" ");
  frame();
  EXPECT_TRUE(panel_->Rows().empty());
  // Still closed from the chevron press above: filtering for G listed it without opening its
  // ancestors.
  EXPECT_FALSE((*doc_->View.Expanded)[NodeOf('d')]);
}

TEST_F(Hierarchy, WithoutADocumentNothingButTheNoticeIsDrawn) {
  ASSERT_TRUE(docs_->Close(doc_->ID, true));
  // A right click, which would open the node menu if a document were there.
  click(100, 200, 1);
  EXPECT_TRUE(panel_->Rows().empty());
  EXPECT_FALSE(drv_.Ctx().AnyPopup());
}

TEST_F(Hierarchy, ClicksSelectTogglesAndRanges) {
  frame();
  struct clickCase {
    size_t row;
    uint16_t mods;  // 1 Shift, 2 Ctrl
    const char* want;
  };
  // The cases build on each other. A is selected, Shift on row 2 extends from A to C, and Ctrl on
  // row 1 takes B out again. A plain click on D then starts anew, and Shift on row 1 ranges
  // upwards from D, giving B, C and D.
  const clickCase cases[] = {
      {0, 0, "A"}, {2, 1, "ABC"}, {1, 2, "AC"}, {3, 0, "D"}, {1, 1, "BCD"},
  };
  for (const auto& k : cases) {
    drv_.Hold(k.mods);
    click(100, rowY(k.row));
    drv_.Hold(0);
    EXPECT_EQ(selected(), k.want) << "row " << k.row << " mods " << k.mods;
  }
  // Pressing a row of a larger selection keeps it; the release alone narrows it.
  select({'a', 'b', 'c'});
  frame();
  // Press and release are sent apart here, so the selection can be checked between them. The press
  // has to keep all three nodes, or a drag of several rows could never start.
  drv_.Move(100, rowY(1)).Press();
  frame();
  EXPECT_EQ(selected(), "ABC");
  drv_.Release();
  frame();
  frame();
  EXPECT_EQ(selected(), "B");
  // Clicking below the rows clears the selection.
  click(100, 280);
  EXPECT_TRUE(ed_.Selected().empty());
}

TEST_F(Hierarchy, ASelectionMadeElsewhereExpandsAndScrollsOnce) {
  // Enough siblings that the last one's child lies below the view.
  auto& s = scene();
  scene::NodeHandle last;
  // With A to D that makes 24 top-level rows, and one more once the last is opened, far more than
  // a view 300 pixels high can show.
  for (int i = 0; i < 20; ++i) last = s.Create(s.Root(), "N");
  const scene::NodeHandle deep = s.Create(last, "Deep");
  frame();
  ed_.Select(std::vector<NodeID>{s.ID(deep)});
  frame();
  // The parent was closed before, so the node had no row to scroll to until the panel opened it.
  EXPECT_TRUE((*doc_->View.Expanded)[s.ID(last)]);
  // The selected node is the only child of the last top-level node and so takes the very last row.
  EXPECT_EQ(panel_->Rows().back().id, s.ID(deep));
  EXPECT_GT(panel_->ScrollOffset(), 0);
  // The panel's own clicks never scroll.
  const float before = panel_->ScrollOffset();
  click(100, rowY(size_t(before / rowH()) + 1));
  EXPECT_EQ(panel_->ScrollOffset(), before);
}

// A drag with the mouse: press on a row, move past the 6-pixel threshold, release over
// the lower quarter of another row.
TEST_F(Hierarchy, DraggingARowBelowAnotherIsOneUndoableMove) {
  frame();
  ASSERT_EQ(children(), "ABCD");
  drv_.Move(100, rowY(0)).Press();
  frame();
  drv_.Move(100, rowY(0) + 10);
  frame();
  // Only the second position, 10 pixels from the press, turns the press into a drag.
  ASSERT_TRUE(dnd_.Active());
  drv_.Move(100, rowY(2, 0.9f));
  frame();
  drv_.Release();
  frame();
  // A was in front of C, so taking it out shifts C up by one; A must still land directly after C
  // and not after D.
  EXPECT_EQ(children(), "BCAD");
  EXPECT_EQ(doc_->History.Cursor(), 1);
  EXPECT_EQ(doc_->History.Top().first, "Move");
  ASSERT_TRUE(doc_->History.Undo());
  EXPECT_EQ(children(), "ABCD");
}

TEST_F(Hierarchy, MovesFollowTheZonesInSceneOrder) {
  // Each case is applied to the untouched tree and then undone, so the cases don't depend on each
  // other.
  struct moveCase {
    const char* name;
    std::vector<char> nodes;
    char target;
    // 0 is above the target, 1 into it and 2 below it.
    int zone;
    char parent;  // whose children are checked (0: top level)
    const char* want;
  };
  // Moved nodes end up in scene order, not in the order they were selected: C, A, B dropped below
  // D gives D, A, B, C, and D, A dropped above C gives B, A, D, C. A node whose ancestor moves as
  // well is left out, so G stays under E instead of landing beside it.
  const moveCase cases[] = {
      {"onto the upper quarter of the next sibling", {'a'}, 'b', 0, 0, "ABCD"},
      {"onto the lower quarter of the previous sibling", {'b'}, 'a', 2, 0, "ABCD"},
      {"the first below the third", {'a'}, 'c', 2, 0, "BCAD"},
      {"selected as C, A, B below D", {'c', 'a', 'b'}, 'd', 2, 0, "DABC"},
      {"above a row", {'d', 'a'}, 'c', 0, 0, "BADC"},
      {"into a row", {'b', 'a'}, 'd', 1, 'd', "EFAB"},
      {"a parent with its child moves only the parent", {'e', '1'}, 'a', 1, 'a', "E"},
  };
  for (const auto& k : cases) {
    std::vector<NodeID> ids;
    for (char c : k.nodes) ids.push_back(NodeOf(c));
    const int before = doc_->History.Cursor();
    panel_->move(doc_, ids, NodeOf(k.target), k.zone);
    EXPECT_EQ(children(k.parent), k.want) << k.name;
    // One step per call, however many nodes move, and also for the first two cases, which leave
    // the order as it was.
    EXPECT_EQ(doc_->History.Cursor(), before + 1) << k.name;
    // Stops the test on failure, since a case left in place would change the starting tree of the
    // next ones.
    ASSERT_TRUE(doc_->History.Undo()) << k.name;
    EXPECT_EQ(children(), "ABCD") << k.name;
  }
  // The child went along inside its parent.
  panel_->move(doc_, std::vector<NodeID>{NodeOf('e'), NodeOf('1')}, NodeOf('a'), 1);
  EXPECT_EQ(children('e'), "G");
  // A drop into a row expands it.
  EXPECT_TRUE((*doc_->View.Expanded)[NodeOf('a')]);
}

TEST_F(Hierarchy, AFailedOrLockedMoveLeavesEveryNodeAndNoStep) {
  // Into its own descendant: the scene graph refuses and the first move is rolled back.
  panel_->move(doc_, std::vector<NodeID>{NodeOf('a'), NodeOf('d')}, NodeOf('1'), 1);
  EXPECT_EQ(children(), "ABCD");
  EXPECT_EQ(children('1'), "");
  EXPECT_EQ(doc_->History.Cursor(), 0);
  ASSERT_TRUE(ed_.LastNotice().second);
  EXPECT_EQ(ed_.LastNotice().first.Level, ctxns::LevelError);

  // A node from a prefab keeps its parent: the warning names it and nothing moves.
  prefabs_.locked = NodeOf('f');
  // One locked node stops the whole move: A is free to go to B and stays all the same.
  panel_->move(doc_, std::vector<NodeID>{NodeOf('a'), NodeOf('f')}, NodeOf('b'), 1);
  EXPECT_EQ(children(), "ABCD");
  EXPECT_EQ(children('d'), "EF");
  EXPECT_EQ(doc_->History.Cursor(), 0);
  EXPECT_EQ(ed_.LastNotice().first.Level, ctxns::LevelWarning);
  EXPECT_EQ(ed_.LastNotice().first.Text,
            "F comes from a prefab and keeps its parent, unpack the instance to move it");
  // Reordering it under its own parent is allowed.
  panel_->move(doc_, std::vector<NodeID>{NodeOf('f')}, NodeOf('e'), 0);
  EXPECT_EQ(children('d'), "FE");
}

TEST_F(Hierarchy, ReparentingKeepsTheWorldPosition) {
  auto& s = scene();
  // Taken by value before the move, as the node's world matrix is compared with it afterwards.
  const auto before = s.World(s.Handle(NodeOf('a')));
  panel_->move(doc_, std::vector<NodeID>{NodeOf('a')}, NodeOf('d'), 1);
  ASSERT_EQ(children('d'), "EFA");
  const auto after = s.World(s.Handle(NodeOf('a')));
  EXPECT_FLOAT_EQ(after.M[6], before.M[6]);
  // D sits at x 10 and A was at world x 0. To stay there below D, its local x has to become 0 - 10
  // = -10.
  EXPECT_FLOAT_EQ(s.Local(s.Handle(NodeOf('a'))).Position.X, -10);
}

TEST_F(Hierarchy, WhatARowAccepts) {
  using ctxns::AssetPayload;
  using ctxns::NodesPayload;
  // The root's id as a target stands for the empty area below the rows.
  const NodeID root = scene().ID(scene().Root());
  struct acceptCase {
    const char* name;
    ui::dnd::Payload p;
    NodeID target;
    bool want;
  };
  // The document id in the payload decides whether nodes belong to this scene, so the same node id
  // with the id plus one is refused.
  const acceptCase cases[] = {
      {"own nodes on another row", {"nodes", "", NodesPayload{doc_->ID, {NodeOf('a')}}}, NodeOf('b'), true},
      {"a row onto itself", {"nodes", "", NodesPayload{doc_->ID, {NodeOf('a')}}}, NodeOf('a'), false},
      {"nodes of another scene", {"nodes", "", NodesPayload{doc_->ID + 1, {NodeOf('a')}}}, NodeOf('b'), false},
      {"a script on a row", {"asset", "", AssetPayload{{1, 2}, "script", "s"}}, NodeOf('b'), true},
      {"a script on the empty area", {"asset", "", AssetPayload{{1, 2}, "script", "s"}}, root, false},
      {"a texture without templates", {"asset", "", AssetPayload{{1, 2}, "texture", "t"}}, NodeOf('b'), false},
      {"a payload of another kind", {"text", "", std::string("x")}, NodeOf('b'), false},
  };
  for (const auto& k : cases) EXPECT_EQ(panel_->accepts(doc_, k.p, k.target), k.want) << k.name;
  // A script dropped on a row attaches whatever the zone.
  panel_->drop(doc_, cases[3].p, 0, NodeOf('b'));
  ASSERT_EQ(ops_.attached.size(), 1u);
  EXPECT_EQ(ops_.attached[0], NodeOf('b'));
}

TEST_F(Hierarchy, AnAssetDroppedBesideARowIsPlacedAtItsIndex) {
  // Only textures get a drop template, so the same panel accepts the texture and refuses the audio
  // asset.
  core::templates::Registry reg;
  ASSERT_TRUE(reg.AddDrop("test", "texture", scene::Space::TwoD, [](scene::Scene&, scene::NodeHandle, AssetID) {}));
  panel_ = std::make_unique<Panel>(Deps{.Templates = &reg,
                                        .Docs = &ed_,
                                        .Selection = &ed_,
                                        .Commands = cmds_.get(),
                                        .Scenes = &ops_,
                                        .Notices = &ed_,
                                        .Tools = &ed_.Settings});
  const ui::dnd::Payload tex{"asset", "", ctxns::AssetPayload{{1, 2}, "texture", "art/hero.png/"}};
  EXPECT_TRUE(panel_->accepts(doc_, tex, NodeOf('f')));
  EXPECT_FALSE(panel_->accepts(doc_, {"asset", "", ctxns::AssetPayload{{1, 2}, "audio", "a"}}, NodeOf('f')));
  struct dropCase {
    int zone;
    char target;
    char parent;
    int64_t index;
  };
  // D's children are E at index 0 and F at 1. Above F is therefore index 1 under D and below F is
  // 2, while a drop into F names F as the parent and passes -1 instead of a position.
  for (auto [zone, target, parent, index] : {dropCase{0, 'f', 'd', 1}, dropCase{2, 'f', 'd', 2}, dropCase{1, 'f', 'f', -1}}) {
    // Cleared for each zone, so that the size check proves exactly one placement per drop.
    ops_.placed.clear();
    panel_->drop(doc_, tex, zone, NodeOf(target));
    ASSERT_EQ(ops_.placed.size(), 1u) << zone;
    EXPECT_EQ(ops_.placed[0].name, "hero.png") << zone;
    EXPECT_EQ(ops_.placed[0].parent, NodeOf(parent)) << zone;
    EXPECT_EQ(ops_.placed[0].index, index) << zone;
  }
}

TEST_F(Hierarchy, TheDragPayloadDescribesTheSelection) {
  select({'b'});
  // A single node is labelled with its name; from two on, the label gives the count.
  auto p = panel_->payload(doc_);
  EXPECT_EQ(p.Kind, "nodes");
  EXPECT_EQ(p.Label, "B");
  select({'a', 'c'});
  p = panel_->payload(doc_);
  EXPECT_EQ(p.Label, "2 nodes");
  // The typed data is what a drop target reads; the label is only for display. It carries the
  // document id beside the nodes, which lets accepts refuse nodes of another scene.
  const auto* n = p.Data.As<ctxns::NodesPayload>();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Doc, doc_->ID);
  EXPECT_EQ(n->Nodes, (std::vector<NodeID>{NodeOf('a'), NodeOf('c')}));
}

TEST_F(Hierarchy, RenameInPlaceIsOneStepAndAnEmptyNameKeepsTheOld) {
  frame();
  // Matches no node, so G has no row at first, and its ancestors are closed as well. Starting the
  // rename has to clear the filter and open D and E before a field can be drawn.
  panel_->SetFilter("zzz");
  panel_->StartRename(NodeOf('1'));
  frame();
  EXPECT_EQ(panel_->Filter(), "");
  EXPECT_TRUE((*doc_->View.Expanded)[NodeOf('e')]);
  frame();
  ASSERT_EQ(panel_->Renaming(), NodeOf('1'));
  // The old name is selected when the field opens, so the typed text replaces "G" instead of being
  // added to it.
  drv_.Type("Grip").Key(40);  // Enter
  frame();
  frame();
  EXPECT_EQ(scene().Name(scene().Handle(NodeOf('1'))), "Grip");
  EXPECT_EQ(doc_->History.Cursor(), 1);
  EXPECT_EQ(doc_->History.Top().first, "Rename");
  EXPECT_TRUE(panel_->Renaming().IsZero());

  panel_->StartRename(NodeOf('a'));
  frame();
  // Leaves the field empty; the Enter that follows commits this empty text.
  drv_.Key(42);  // Backspace over the selected name
  frame();
  drv_.Key(40);
  frame();
  frame();
  EXPECT_EQ(scene().Name(scene().Handle(NodeOf('a'))), "A");
  // Still the one step from the first rename: a refused name leaves nothing to undo.
  EXPECT_EQ(doc_->History.Cursor(), 1);
}

TEST_F(Hierarchy, ContextMenusCreateAndAskPrompts) {
  frame();
  // A right click on the empty area clears the selection and "Create…" makes a top-level node.
  select({'a'});
  click(100, 280, 1);
  EXPECT_TRUE(ed_.Selected().empty());
  ASSERT_TRUE(drv_.Ctx().AnyPopup());
  // The first entry of the popup is "Create…".
  const auto menu = drv_.Ctx().PopupRect(drv_.Ctx().ID("menu"));
  // Lies within the first entry, 20 pixels from the popup's left edge and 10 from its top.
  click(menu.X + 20, menu.Y + 10);
  ASSERT_EQ(ops_.created.size(), 1u);
  // A zero parent means the top level.
  EXPECT_TRUE(ops_.created[0].IsZero());

  // A right click on a row selects it first; Create then makes a child and expands it.
  click(100, rowY(2), 1);
  // The selection was empty after the first menu, so C can only come from this right click.
  EXPECT_EQ(selected(), "C");
  const auto menu2 = drv_.Ctx().PopupRect(drv_.Ctx().ID("menu"));
  click(menu2.X + 20, menu2.Y + 10);
  ASSERT_EQ(ops_.created.size(), 2u);
  EXPECT_EQ(ops_.created[1], NodeOf('c'));
  EXPECT_TRUE((*doc_->View.Expanded)[NodeOf('c')]);

  // A double click on the header renames the scene.
  const float headerY = panel_->ListTop() - drv_.Ctx().Theme.Spacing - rowH() / 2;
  drv_.Move(100, headerY).Press().Release();
  frame();
  // The time isn't advanced between the two presses, which click() would do, so they count as a
  // double click.
  drv_.Press().Release();
  frame();
  frame();
  EXPECT_EQ(ops_.renames, 1);

  // C is still selected from the right click. The id is written out in full, here 32 times the
  // letter c.
  EXPECT_EQ(panel_->askPrompt(doc_), "In scenes/a.vnscene, C (#" + std::string(32, 'c') + "): ");
  ed_.Select({});
  EXPECT_EQ(panel_->askPrompt(doc_), "In scenes/a.vnscene: ");
}

// The tree as drawn on Mesa's software rasteriser: guides, a chevron open and one closed,
// the selected row and a dimmed one (VORN_UPDATE_IMAGES=1 rewrites the reference).
TEST_F(Hierarchy, TheTreeAsDrawn) {
  using gpu::gl33::testing::GLContext;
  // Without a GL context there is nothing to compare, so the test is skipped and doesn't fail.
  if (!GLContext::Get()) GTEST_SKIP() << GLContext::Reason();
  ui::uitest::PixelRig rig;
  ASSERT_EQ(rig.Make(), "");
  expand('d');
  expand('e');
  select({'f'});
  constexpr int64_t W = 220, H = 240;
  const auto px = rig.Shoot(W, H, ui::theme::Default(), [&](ui::core::Context& c) {
    // The time is fixed at 0 instead of following the driver, so the picture can't depend on it.
    services::Frame f{&c, &dnd_, 0, true};
    panel_->Draw(f, {0, 0, float(W), float(H)});
  });
  // Four bytes per pixel, 220 * 240 * 4 = 211200. Checked first, because the comparison takes the
  // buffer together with this width and height.
  ASSERT_EQ(px.size(), size_t(W * H * 4));
  render::testing::CompareWithReference("src/vorn/editor/panels/hierarchy/testdata/tree.png", W, H, px, 40);
}

TEST_F(Hierarchy, ZonesAndRowIdentity) {
  struct zoneCase {
    float y;
    int want;
  };
  // For a row at y 100 and 22 high, a quarter is 5.5. The outer zones end just short of the
  // quarter lines: 5.4 is above, exactly 5.5 and 16.5 are still inside, and 16.6 is below.
  for (auto [y, want] : {zoneCase{0, 0}, zoneCase{5.4f, 0}, zoneCase{5.5f, 1}, zoneCase{16.5f, 1}, zoneCase{16.6f, 2}})
    EXPECT_EQ(DropZone(100 + y, 100, 22), want) << y;
  // The identity follows the node, not the row's place.
  EXPECT_EQ(RowID(NodeOf('a')), RowID(NodeOf('a')));
  EXPECT_NE(RowID(NodeOf('a')), RowID(NodeOf('b')));
}

}  // namespace
}  // namespace vorn::editor::panels::hierarchy

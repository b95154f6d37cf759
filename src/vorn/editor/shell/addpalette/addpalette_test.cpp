/*
 * Exercises the add palette through its whole range: the text its record is kept in, the
 * invariants of its state, its place in the window, what it lists and what a pick does to the
 * document. Scene tests open a Service with AddComponent or CreateNode, find a row by its key,
 * then pick it directly or by feeding keys to a test driver and drawing. Rows and entries share an
 * index, so an index found in Items() also reads Entries(). Effects are read back from the scene,
 * the history cursor and the store.
 */
#include "vorn/editor/shell/addpalette/addpalette.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "vorn/editor/core/clipboard/fixture_test.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace {

namespace ap = vorn::editor::shell::addpalette;
namespace tpl = vorn::editor::core::templates;
using clip_fixture::NodeID;
using clip_fixture::Shared;

// A mode holds three lists in the order recent, favourites, open categories; index 0 is the
// components mode and 1 the create mode. The use counts are one map for both.
TEST(PaletteStore, RoundTripAndReadingRules) {
  ap::store s;
  s.modes[0] = {{"comp:stage.Sprite", "script:game.ai.Patrol"}, {"comp:stage.Health"}, {"stage"}};
  s.modes[1] = {{"tpl:sprite"}, {}, {"Node"}};
  s.uses = {{"tpl:sprite", 1}, {"comp:stage.Sprite", 3}};
  EXPECT_EQ(ap::decodeStore(ap::encodeStore(s)), s);

  struct readCase {
    const char* name;
    const char* text;
    std::vector<std::string> recent;
    std::map<std::string, int64_t> uses;
  };
  // A bad part is left out and the rest is kept. Later objects replace earlier ones instead of
  // adding up, so key c with counts 2 and then 5 gives 5, not 7. The cap of eight recents is
  // applied when picking, not when reading, which is why ten keys come back as ten.
  const readCase cases[] = {
      {"the last components object wins",
       "palette version=1 {\n components recent=[\"a\"] {}\n components recent=[\"b\", \"c\"] {}\n}\n",
       {"b", "c"},
       {}},
      {"bad use objects are dropped",
       "palette version=1 {\n use key=\"a\" count=0 {}\n use key=\"b\" count=-2 {}\n use count=4 {}\n"
       " use key=\"\" count=1 {}\n use key=\"c\" count=2 {}\n use key=\"c\" count=5 {}\n}\n",
       {},
       {{"c", 5}}},
      {"a foreign head is an empty record", "editor version=1 {\n components recent=[\"a\"] {}\n}\n", {}, {}},
      {"text that is not a document is an empty record", "palette {{{", {}, {}},
      {"a key listed twice is read once",
       "palette {\n components recent=[\"a\",\"b\",\"a\"] {}\n}\n",
       {"a", "b"},
       {}},
      {"a recent list longer than eight is taken whole",
       "palette {\n components recent=[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\"] {}\n}\n",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ap::store got = ap::decodeStore(c.text);
    EXPECT_EQ(got.modes[0].recent, c.recent);
    EXPECT_EQ(got.uses, c.uses);
  }
}

// Each broken invariant of the palette's state is named; the state they start from is sound.
TEST(PaletteState, BrokenStatesAreNamed) {
  const NodeID a = stage::NodeOf('1'), b = stage::NodeOf('2');
  struct state {
    ap::store st;
    ap::Mode mode = ap::ModeComponents;
    std::vector<NodeID> targets;
    std::vector<ap::entry> entries;
    std::vector<vorn::ui::widgets::palette::Item> items;
  };
  // Two rows with their two entries: comp:x is enabled because it has target b, and comp:y is
  // disabled because its entry has no target. The star on comp:y matches the favourites list of
  // the components mode.
  state sound;
  sound.st.modes[0] = {{"comp:x", "comp:y"}, {"comp:y"}, {"stage"}};
  sound.st.uses = {{"comp:x", 2}};
  sound.targets = {a, b};
  sound.entries.resize(2);
  sound.entries[0].nodes = {b};
  sound.items.resize(2);
  sound.items[0].Key = "comp:x";
  sound.items[1].Key = "comp:y";
  sound.items[1].Disabled = "already on the node";
  sound.items[1].Starred = true;
  const auto broken = [](const state& s) { return ap::paletteBroken(s.st, s.mode, s.targets, s.entries, s.items); };
  EXPECT_EQ(broken(sound), "");

  struct brokenCase {
    const char* name;
    std::function<void(state&)> breakIt;
  };
  // The edits lean on the sound state: popping an entry leaves two items against one entry,
  // clearing Disabled enables comp:y while its nodes are empty, and node 5 is not among targets a
  // and b.
  const brokenCase cases[] = {
      {"a recent key twice", [](state& s) { s.st.modes[0].recent.push_back("comp:x"); }},
      {"a favourite twice", [](state& s) { s.st.modes[1].favs = {"tpl:a", "tpl:a"}; }},
      {"a use count of 0", [](state& s) { s.st.uses["comp:z"] = 0; }},
      {"an item without its entry", [](state& s) { s.entries.pop_back(); }},
      {"a star that is not a favourite", [](state& s) { s.items[0].Starred = true; }},
      {"a target the palette was not opened for", [&](state& s) { s.entries[0].nodes.push_back(stage::NodeOf('5')); }},
      {"a target twice", [&](state& s) { s.entries[0].nodes.push_back(b); }},
      {"an enabled component without targets", [](state& s) { s.items[1].Disabled.clear(); }},
      {"targets in the create mode", [](state& s) { s.mode = ap::ModeCreate; }},
  };
  for (const auto& c : cases) {
    state s = sound;
    c.breakIt(s);
    EXPECT_NE(broken(s), "") << c.name;
  }
}

// With no point given the palette is centred across the window: (600 - 560) / 2 = 20. Down the
// window it spans 48 to 388, inside the 400 available.
TEST(PalettePlacement, ClampsToTheWindow) {
  vorn::ui::uitest::Driver drv(600, 400);
  vorn::editor::core::context::Editor ed;
  ed.UI = &drv.Ctx();
  drv.Frame();
  ap::Service svc({.Ctx = &ed});
  EXPECT_EQ(svc.rect(), (vorn::core::mathx::Rect{20, 48, 560, 340}));
}

// The hub's scene: Player (2D, sprite, health, body) with its child Gun (sprite), Enemy
// (sprite), Boss (health, body) and World (3D).
class PaletteHub : public clip_fixture::Hub {
 protected:
  void SetUp() override {
    Hub::SetUp();
    ed.UI = &drv.Ctx();
    drv.Frame();
  }
  // The order of the ids matters: the first target decides the reason shown when none fits, and
  // the first fitting one is what the description pane works on. In the hub 1 is Player, 2 Enemy,
  // 4 World and 5 Boss.
  std::vector<NodeID> nodes(std::initializer_list<char> cs) {
    std::vector<NodeID> v;
    for (char c : cs) v.push_back(stage::NodeOf(c));
    return v;
  }
  int64_t itemOf(ap::Service& svc, std::string_view key) {
    for (size_t i = 0; i < svc.Items().size(); ++i)
      if (svc.Items()[i].Key == key) return int64_t(i);
    return -1;
  }
  ap::Deps deps(std::string root = {}) { return {.Ctx = &ed, .Meta = &meta, .Templates = &templates, .Root = root}; }

  vorn::ui::uitest::Driver drv{900, 600};
  vorn::editor::ext::inspect::Registry meta;
  tpl::Registry templates;
};

// Makes a type scene-unique for the length of a test.
struct sceneUnique {
  // The descriptor belongs to Shared(), not to the fixture, so the flag has to be taken back; a
  // destructor does so even when an ASSERT returns early. It writes false rather than the earlier
  // value, so use it for types that are not scene-unique to begin with.
  explicit sceneUnique(vorn::schema::TypeDescriptor* t) : t(t) { t->SceneUnique = true; }
  ~sceneUnique() { t->SceneUnique = false; }
  vorn::schema::TypeDescriptor* t;
};

TEST_F(PaletteHub, FitRules) {
  sceneUnique unique(Shared().aim);
  struct fitCase {
    const char* name;
    std::vector<NodeID> targets;
    std::string key;
    std::string why;
    std::vector<NodeID> fits;
    std::vector<std::string> skip;
  };
  const NodeID player = stage::NodeOf('1'), enemy = stage::NodeOf('2'), world = stage::NodeOf('4');
  // When nothing fits, the first target's reason is shown: for Sprite over Player and World that
  // is Player's, and World's appears only in the skip list. Scene-unique over two nodes is refused
  // before the targets are looked at, so both lists are empty. Body is offered to Enemy although
  // Enemy lacks the Health it requires, since the pick adds that too.
  const fitCase cases[] = {
      {"a 2D type over a 2D node that has it and a 3D node", {player, world}, "comp:stage.Sprite",
       "already on the node", {}, {"Player (already on the node)", "World (needs a 2D node)"}},
      {"a 2D type over a 2D node lacking it and a 3D node", {stage::NodeOf('5'), world}, "comp:stage.Sprite", "",
       {stage::NodeOf('5')}, {"World (needs a 2D node)"}},
      {"a type of either space", {enemy, world}, "comp:stage.Health", "", {enemy, world}, {}},
      {"the first node's reason when none fits", {player}, "comp:stage.Health", "already on the node",
       {}, {"Player (already on the node)"}},
      {"a 3D type on a 2D node", {enemy}, "comp:stage.Mesh", "needs a 3D node", {}, {"Enemy (needs a 3D node)"}},
      {"a requirement is added, not refused", {enemy}, "comp:clip.Body", "", {enemy}, {}},
      {"scene-unique over two nodes", {player, enemy}, "comp:clip.Aim", "one per scene", {}, {}},
      {"scene-unique over one node", {enemy}, "comp:clip.Aim", "", {enemy}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ap::Service svc(deps());
    drv.Frame([&](auto&) { svc.AddComponent(c.targets, std::nullopt); });
    const int64_t i = itemOf(svc, c.key);
    ASSERT_GE(i, 0);
    EXPECT_EQ(svc.Items()[size_t(i)].Disabled, c.why);
    EXPECT_EQ(svc.Entries()[size_t(i)].nodes, c.fits);
    EXPECT_EQ(svc.Entries()[size_t(i)].skip, c.skip);
  }
}

TEST_F(PaletteHub, TitleCountsTargetsAndScriptsAreListed) {
  ap::Service svc(deps());
  drv.Frame([&](auto&) { svc.AddComponent(nodes({'1', '2', '5'}), std::nullopt); });
  EXPECT_EQ(svc.Palette().Title, "Add Component to 3 nodes");
  const int64_t mover = itemOf(svc, "script:stage.Mover");
  ASSERT_GE(mover, 0);
  EXPECT_EQ(svc.Items()[size_t(mover)].Label, "Mover");
  EXPECT_EQ(svc.Items()[size_t(mover)].Detail, "stage");
  // The component that carries scripts is not offered itself; the scripts have rows of their own.
  EXPECT_EQ(itemOf(svc, "comp:engine.Script"), -1);
  drv.Frame([&](auto&) { svc.AddComponent(nodes({'2'}), std::nullopt); });
  EXPECT_EQ(svc.Palette().Title, "Add Component");
}

TEST_F(PaletteHub, ShiftPickKeepsOpenAndTheRowTurnsAlreadyOnTheNode) {
  ap::Service svc(deps(root_.string()));
  drv.Frame([&](auto&) { svc.AddComponent(nodes({'2'}), std::nullopt); });
  const int steps = doc->History.Cursor();
  // Input reaches the palette through Draw, so the typed text and the key are each followed by a
  // frame that draws.
  drv.Frame([&](auto&) { svc.Draw(); });
  drv.Type("Health");
  drv.Frame([&](auto&) { svc.Draw(); });
  drv.Key(40, 1);  // Shift+Enter
  drv.Frame([&](auto&) { svc.Draw(); });
  EXPECT_TRUE(svc.Active());
  EXPECT_NE(s().GetByType(node('2'), Shared().health->ID), nullptr);
  EXPECT_EQ(doc->History.Cursor(), steps + 1);
  EXPECT_EQ(top(), "Add stage.Health");  // a type without a display name is named in full
  // The list was gathered again after the pick, so the row is looked up anew. Enemy was the only
  // target and now has Health, which leaves the row nothing to add to, while the typed query
  // stays.
  const int64_t i = itemOf(svc, "comp:stage.Health");
  ASSERT_GE(i, 0);
  EXPECT_EQ(svc.Items()[size_t(i)].Disabled, "already on the node");
  EXPECT_EQ(svc.Palette().Query(), "Health");

  // The use is on file: a new service over the same project reads it back.
  ap::Service again(deps(root_.string()));
  again.load();
  EXPECT_EQ(again.Store().modes[0].recent, std::vector<std::string>{"comp:stage.Health"});
  EXPECT_EQ(again.Store().uses.at("comp:stage.Health"), 1);
}

TEST_F(PaletteHub, PickWithoutShiftClosesAndTwoSpacesGetOneStep) {
  ap::Service svc(deps());
  drv.Frame([&](auto&) { svc.AddComponent(nodes({'2', '5'}), std::nullopt); });
  const int64_t i = itemOf(svc, "comp:clip.Aim");
  ASSERT_GE(i, 0);
  ASSERT_EQ(svc.Entries()[size_t(i)].nodes, nodes({'2', '5'}));
  const int steps = doc->History.Cursor();
  svc.pick(i, false);
  EXPECT_FALSE(svc.Active());
  EXPECT_EQ(doc->History.Cursor(), steps + 1);
  EXPECT_NE(s().GetByType(node('5'), Shared().aim->ID), nullptr);
  // Boss lacked the required sprite: it came along in the same step.
  EXPECT_NE(s().GetByType(node('5'), Shared().sprite->ID), nullptr);
  // One Undo has to take back everything: Aim on both nodes and the sprite that Boss received.
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(s().GetByType(node('5'), Shared().sprite->ID), nullptr);
  EXPECT_EQ(s().GetByType(node('2'), Shared().aim->ID), nullptr);
}

TEST_F(PaletteHub, RecentListAndFavourites) {
  std::vector<std::string> ran;
  ap::Deps d = deps();
  // Nine actions, one more than the recent list holds. Run only notes its key, so the size of ran
  // shows how many picks reached their action.
  d.Actions = [&] {
    std::vector<ap::Action> out;
    for (int k = 0; k < 9; ++k) {
      const std::string key = "a" + std::to_string(k);
      out.push_back({.Key = key, .Name = key, .Category = "Lighting", .Run = [&ran, key](NodeID) {
                       ran.push_back(key);
                       return vorn::core::errs::Status{};
                     }});
    }
    return out;
  };
  ap::Service svc(d);
  drv.Frame([&](auto&) { svc.CreateNode({}, {}, std::nullopt, nullptr); });
  ASSERT_EQ(svc.Mode(), ap::ModeCreate);
  // The newest goes first: after a0 to a8 the list reads a8 down to a1, and a0 has dropped out.
  // Passing true keeps the palette open between picks.
  for (int k = 0; k < 9; ++k) svc.pick(itemOf(svc, "act:a" + std::to_string(k)), true);
  EXPECT_EQ(ran.size(), 9u);
  const auto& recent = svc.Store().modes[1].recent;
  ASSERT_EQ(recent.size(), 8u);
  EXPECT_EQ(recent.front(), "act:a8");
  EXPECT_EQ(recent.back(), "act:a1");
  svc.pick(itemOf(svc, "act:a4"), true);
  EXPECT_EQ(svc.Store().modes[1].recent.front(), "act:a4");
  EXPECT_EQ(svc.Store().modes[1].recent.size(), 8u);
  // The actions name the category Lighting, which the palette files under Lights; ten picks in it
  // leave the category listed once.
  EXPECT_EQ(svc.Store().modes[1].open, std::vector<std::string>{"Lights"});

  const int64_t a = itemOf(svc, "act:a1"), b = itemOf(svc, "act:a2");
  // Starring toggles, and a new favourite goes to the end. The list becomes a1, then a1 a2, then
  // a2, then a2 a1. The indices a and b are reused throughout, so starring must leave the rows
  // where they are.
  svc.star(a);
  svc.star(b);
  svc.star(a);
  svc.star(a);
  EXPECT_EQ(svc.Store().modes[1].favs, (std::vector<std::string>{"act:a2", "act:a1"}));
  EXPECT_TRUE(svc.Items()[size_t(a)].Starred);
  EXPECT_EQ(svc.validate(), "");
}

// The create mode lists the registered templates and creates the picked one under the
// parent as one step, handing the new node to the caller.
TEST_F(PaletteHub, CreateModeListsAndCreatesATemplate) {
  tpl::Template lamp;
  lamp.ID = "stage.lamp";
  lamp.Name = "Lamp";
  lamp.Build = [](vorn::scene::Scene& sc, vorn::scene::NodeHandle parent) { return sc.Create2D(parent, "Lamp"); };
  // Registration comes before opening, because the rows are gathered from the registry when the
  // palette opens.
  ASSERT_TRUE(templates.Register(std::move(lamp)));
  ap::Service svc(deps());
  std::vector<NodeID> made;
  drv.Frame([&](auto&) {
    // The span does not own its ids, so they are copied out. The pick further down triggers the
    // callback after this frame's lambda has ended, which is why made has to live in the test
    // body.
    svc.CreateNode(stage::NodeOf('1'), {}, std::nullopt, [&](std::span<const NodeID> n) { made.assign(n.begin(), n.end()); });
  });
  ASSERT_TRUE(svc.Active());
  EXPECT_EQ(svc.Mode(), ap::ModeCreate);
  EXPECT_EQ(svc.Palette().Title, "Create");
  const int64_t item = itemOf(svc, "tpl:stage.lamp");
  ASSERT_GE(item, 0);
  EXPECT_EQ(svc.Items()[size_t(item)].Label, "Lamp");
  EXPECT_EQ(svc.validate(), "");
  const int steps = doc->History.Cursor();
  svc.pick(item, false);
  EXPECT_FALSE(svc.Active());
  EXPECT_EQ(doc->History.Cursor(), steps + 1);
  EXPECT_EQ(children(node('1')), (std::vector<std::string>{"Gun", "Lamp"}));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(s().Name(s().Handle(made[0])), "Lamp");
}

// A template is offered under its name in the user's language and still found by the
// English one.
TEST_F(PaletteHub, InRussianATemplateIsOfferedUnderItsRussianName) {
  // The language is set on the shared Default() instance, so the destructor puts English back for
  // the tests that follow. It is switched before the palette opens, since labels are translated
  // while the rows are gathered.
  struct russian {
    russian() { vorn::i18n::Default().SetLanguage("ru"); }
    ~russian() { vorn::i18n::Default().SetLanguage("en"); }
  } ru;
  tpl::Template empty;
  empty.ID = "engine.empty";
  empty.Name = "Empty";
  empty.Build = [](vorn::scene::Scene& sc, vorn::scene::NodeHandle parent) { return sc.Create2D(parent, "Node"); };
  ASSERT_TRUE(templates.Register(std::move(empty)));
  ap::Service svc(deps());
  drv.Frame([&](auto&) { svc.CreateNode(stage::NodeOf('1'), {}, std::nullopt, nullptr); });
  const int64_t item = itemOf(svc, "tpl:engine.empty");
  ASSERT_GE(item, 0);
  const auto& it = svc.Items()[size_t(item)];
  EXPECT_EQ(it.Label, "\u041f\u0443\u0441\u0442\u043e\u0439");  // Пустой
  EXPECT_NE(std::find(it.Keywords.begin(), it.Keywords.end(), "Empty"), it.Keywords.end());
}

TEST_F(PaletteHub, ElevenTargetsAsk) {
  std::vector<NodeID> many;
  for (int k = 0; k < 11; ++k) {
    const NodeID id{0xabc, uint64_t(k + 1)};
    // The ids differ only in their second part, 1 to 11. stage.Health suits either space, so all
    // eleven nodes count as fitting.
    s().CreateWithID(s().Root(), "n" + std::to_string(k), id);
    many.push_back(id);
  }
  ap::Service svc(deps());
  drv.Frame([&](auto&) { svc.AddComponent(many, std::nullopt); });
  const int64_t i = itemOf(svc, "comp:stage.Health");
  ASSERT_GE(i, 0);
  const int steps = doc->History.Cursor();
  // With this many targets the pick changes nothing yet and leaves a question with the editor;
  // answer 0 then does the whole work as one step.
  svc.pick(i, false);
  EXPECT_EQ(doc->History.Cursor(), steps);
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Title, "Add Health");
  EXPECT_EQ(qs[0].Message, "Add Health changes 11 nodes.");
  qs[0].Then(0);
  EXPECT_EQ(doc->History.Cursor(), steps + 1);
}

}  // namespace

namespace {

TEST_F(PaletteHub, PlacementAtAPointAndDocumentSwitchCloses) {
  vorn::ui::uitest::Driver small(600, 400);
  ed.UI = &small.Ctx();
  ap::Service svc(deps());
  // The point is too near the corner for a 560 by 340 palette, so it is pushed back until 8 units
  // remain on the right and below: 592 - 560 = 32 across and 392 - 340 = 52 down.
  small.Frame([&](auto&) { svc.AddComponent(nodes({'2'}), vorn::core::mathx::Vec2{590, 390}); });
  EXPECT_EQ(svc.rect(), (vorn::core::mathx::Rect{32, 52, 560, 340}));
  small.Frame([&](auto&) { svc.AddComponent(nodes({'2'}), std::nullopt); });
  EXPECT_EQ(svc.rect(), (vorn::core::mathx::Rect{20, 48, 560, 340}));

  // Another scene document becomes active: the palette closes on its next draw.
  put("scenes/other.vnscene", "scene version=1 {\n}\n");
  ASSERT_TRUE(docs->Open("scenes/other.vnscene"));
  ASSERT_NE(ed.Doc(), doc);
  small.Frame([&](auto&) { svc.Draw(); });
  EXPECT_FALSE(svc.Active());
}

// Aim needs a sprite and one of Health or Body, and suggests Mesh and Health.
struct aimChoices {
  aimChoices() {
    Shared().aim->RequiresAny = {{"stage.Health", "clip.Body"}};
    // The three names take the three ways through the suggestion loop: refused by the first
    // target, offered, and not found in the registry.
    Shared().aim->Suggests = {"stage.Mesh", "stage.Health", "no.Such"};
  }
  ~aimChoices() {
    Shared().aim->RequiresAny.clear();
    Shared().aim->Suggests.clear();
  }
};

TEST_F(PaletteHub, DescriptionPaneChoicesTabAndSuggestions) {
  aimChoices choices;
  ap::Service svc(deps());
  // Enemy can take Aim and World cannot, so the pane works on Enemy and reports World as skipped.
  drv.Frame([&](auto&) { svc.AddComponent(nodes({'2', '4'}), std::nullopt); });
  drv.Frame([&](auto&) { svc.Draw(); });
  drv.Type("Aim");
  drv.Frame([&](auto&) { svc.Draw(); });
  drv.Frame([&](auto&) { svc.Draw(); });
  const ap::desc& pane = svc.Desc();
  ASSERT_EQ(pane.item, itemOf(svc, "comp:clip.Aim"));
  ASSERT_EQ(pane.choices.size(), 1u);
  EXPECT_EQ(pane.names[0], (std::vector<std::string>{"Health", "Body"}));
  EXPECT_EQ(pane.picks, std::vector<int>{0});
  EXPECT_EQ(pane.also, "Also adds: Health");
  EXPECT_EQ(pane.skip, "Not added to World (clip.Aim needs stage.Sprite, which does not fit a 3D node)");
  // Mesh does not fit the first target and no.Such is not registered.
  ASSERT_EQ(pane.sugg.size(), 1u);
  EXPECT_EQ(pane.sugg[0].label, "Also add Health");

  drv.Key(43);  // Tab
  // Tab changes picks at once, but the text in also is rebuilt only when describe next sees the
  // stale mark, so two draws pass before both are read.
  drv.Frame([&](auto&) { svc.Draw(); });
  drv.Frame([&](auto&) { svc.Draw(); });
  EXPECT_EQ(svc.Desc().picks, std::vector<int>{1});
  // Body itself requires Health, so choosing it lists both.
  EXPECT_EQ(svc.Desc().also, "Also adds: Health, Body");
  drv.Key(43);
  drv.Frame([&](auto&) { svc.Draw(); });
  EXPECT_EQ(svc.Desc().picks, std::vector<int>{0});
  drv.Key(43, 1);  // Shift+Tab from the first wraps to the last
  drv.Frame([&](auto&) { svc.Draw(); });
  EXPECT_EQ(svc.Desc().picks, std::vector<int>{1});

  // Enter adds Aim with the chosen alternative and its own requirement in one step.
  const int steps = doc->History.Cursor();
  drv.Key(40);
  drv.Frame([&](auto&) { svc.Draw(); });
  EXPECT_FALSE(svc.Active());
  EXPECT_EQ(doc->History.Cursor(), steps + 1);
  // Health arrives through Body's requirement; the suggestion for it was never ticked.
  for (const auto* t : {Shared().aim, Shared().body, Shared().health})
    EXPECT_NE(s().GetByType(node('2'), t->ID), nullptr) << t->FullName;
  EXPECT_EQ(s().GetByType(node('4'), Shared().aim->ID), nullptr);
}

TEST_F(PaletteHub, ThreePicksAreRecordedOnFileAndNothingWithoutARoot) {
  const std::string root = root_.string();
  {
    ap::Service svc(deps(root));
    for (int k = 0; k < 3; ++k) {
      drv.Frame([&](auto&) { svc.AddComponent(nodes({'4'}), std::nullopt); });
      svc.pick(itemOf(svc, "comp:stage.Mesh"), false);
      // The undo takes Mesh off World again; without it the next round's row would be disabled as
      // already on the node. It does not take back the use count, which reaches 3.
      ASSERT_TRUE(doc->History.Undo());
    }
  }
  const ap::store st = ap::decodeStore(slurp(".vorn/user/palette.vntext"));
  EXPECT_EQ(st.modes[0].recent, std::vector<std::string>{"comp:stage.Mesh"});
  EXPECT_EQ(st.modes[0].open, std::vector<std::string>{"stage"});
  EXPECT_EQ(st.uses, (std::map<std::string, int64_t>{{"comp:stage.Mesh", 3}}));
  EXPECT_TRUE(st.modes[1].recent.empty());

  // The folder written by the first half is removed, so if it exists at the end, the service
  // without a root made it.
  std::filesystem::remove_all(root_ / ".vorn");
  ap::Service none(deps());
  drv.Frame([&](auto&) { none.AddComponent(nodes({'4'}), std::nullopt); });
  none.pick(itemOf(none, "comp:stage.Mesh"), false);
  EXPECT_EQ(none.Store().uses.at("comp:stage.Mesh"), 1);
  EXPECT_FALSE(std::filesystem::exists(root_ / ".vorn"));
}

}  // namespace

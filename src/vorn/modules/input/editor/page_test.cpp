// The input settings page: names, removals and kind changes on the config, the conflict
// map, and through the UI driver adding and renaming an action, capturing a key and the
// tint of a conflicting binding.
#include <gtest/gtest.h>

#include <regex>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/pages.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/input/input_test.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/section_value.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/modules/input/editor/editor.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::input::editor {
namespace {

// A text that does not parse is reported with EXPECT_TRUE, which lets the test go on, because
// ASSERT macros cannot be used in a function that returns a value.
Binding inputTestBind(std::string_view text) {
  Binding b;
  EXPECT_TRUE(ParseBinding(text, &b)) << text;
  return b;
}

// Bindings keep the order of the list, so a text's position is the binding index that the conflict
// map and the capture tests refer to.
Action inputTestAction(std::string name, Kind k, std::initializer_list<std::string_view> binds) {
  Action a;
  a.Name = std::move(name);
  a.Kind = k;
  for (auto t : binds) a.Bindings.push_back(inputTestBind(t));
  return a;
}

TEST(InputPage, NamesRemovalsAndKindChanges) {
  const std::vector<std::string> names{"Action1", "Action3"};
  // The lowest free number wins, not the count plus one: with Action1 and Action3 taken the count
  // would give 3, which is in use, so the answer is 2.
  EXPECT_EQ(unique("Action", names), "Action2");
  EXPECT_EQ(unique("Context", {}), "Context1");

  Config c;
  c.Actions = {inputTestAction("Jump", KindButton, {}), inputTestAction("Fire", KindButton, {})};
  c.Contexts = {{"Play", 0, false, false, {"Jump", "Fire", "Jump"}}, {"UI", 1, false, false, {"Fire"}}};
  c.Stack = {"UI", "Play", "UI"};
  // Contexts refer to actions by name, so removing Jump must also strip both of its entries from
  // Play: Jump, Fire, Jump becomes Fire.
  removeAction(c, 0);
  EXPECT_EQ(c.Contexts[0].Actions, (std::vector<std::string>{"Fire"}));
  EXPECT_EQ(c.Stack.size(), 3u);  // the stack is not an action list
  // Index 1 is UI. The stack names it twice, around Play, and both entries must go with the
  // context.
  removeContext(c, 1);
  EXPECT_EQ(c.Stack, (std::vector<std::string>{"Play"}));

  // Each row gives the bindings before a kind change and the texts that must survive it, in their
  // old order. An axis turned into a button keeps Key.A and Pad.LeftX but loses the pair
  // Key.A/Key.D; a button turned into a two-axis action loses the key and keeps the stick.
  struct Row {
    Kind from, to;
    std::vector<std::string_view> binds;
    std::vector<std::string> kept;
  } rows[] = {
      {KindAxis1, KindButton, {"Key.A", "Key.A/Key.D", "Pad.LeftX"}, {"Key.A", "Pad.LeftX"}},
      {KindAxis2, KindAxis1, {"Pad.LeftStick", "Key.W/Key.S/Key.A/Key.D"}, {}},
      {KindButton, KindAxis2, {"Key.Space", "Pad.RightStick"}, {"Pad.RightStick"}},
      {KindButton, KindPointer, {"Key.Space"}, {}},
  };
  for (const Row& r : rows) {
    Action a;
    a.Kind = r.from;
    for (auto t : r.binds) a.Bindings.push_back(inputTestBind(t));
    setKind(a, r.to);
    std::vector<std::string> got;
    for (const Binding& b : a.Bindings) got.push_back(b.String());
    // The kinds are cast to int so that a failure prints them as numbers, for example 1->0 for the
    // first row.
    EXPECT_EQ(got, r.kept) << int(r.from) << "->" << int(r.to);
  }
}

TEST(InputPage, ConflictsArePerContext) {
  Config c;
  // Jump, Fire, Use and Move get the indices 0 to 3. A key of the conflict map is the action index
  // followed by the binding index within that action.
  c.Actions = {inputTestAction("Jump", KindButton, {"Key.Space", "Pad.A"}),
               inputTestAction("Fire", KindButton, {"Key.Space"}), inputTestAction("Use", KindButton, {"Key.LShift+Key.Space"}),
               inputTestAction("Move", KindAxis1, {"Key.A/Key.D", "Key.D"})};
  c.Contexts = {{"Play", 0, false, false, {"Jump", "Fire", "Move"}}};
  auto m = conflicts(c);
  // The size is checked before the lookups because operator[] on a map inserts a missing key. Use
  // shares Space too, but no context lists it yet, so just Jump and Fire are marked.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[std::pair(0, 0)], "Space is also bound to Fire in Play");
  EXPECT_EQ(m[std::pair(1, 0)], "Space is also bound to Jump in Play");
  // Two bindings of one action never conflict (Move uses D twice).
  EXPECT_FALSE(m.contains({3, 1}));

  // Listed in two contexts, they do not conflict; a modifier does not tell bindings apart,
  // and a third user is marked against the first.
  c.Contexts = {{"A", 0, false, false, {"Jump"}}, {"B", 0, false, false, {"Fire"}}};
  EXPECT_TRUE(conflicts(c).empty());
  c.Contexts = {{"All", 0, false, false, {"Jump", "Fire", "Use"}}};
  m = conflicts(c);
  // A binding has one message even with several rivals. Jump, the first user, names Use, the last
  // one, while Fire and Use both name Jump. Use is matched on Space although it also needs LShift.
  EXPECT_EQ(m[std::pair(0, 0)], "Space is also bound to Use in All");
  EXPECT_EQ(m[std::pair(1, 0)], "Space is also bound to Jump in All");
  EXPECT_EQ(m[std::pair(2, 0)], "Space is also bound to Jump in All");
}

// The page in a driver, with the dump of each frame and the place of a drawn text.
struct InputPageRig {
  ui::uitest::Driver ui{600, 900};
  Page page;
  Config cfg;
  std::string dump;
  // Set by tests that capture input; otherwise frames just draw and pollState is not called.
  bool poll = false;

  // Runs one frame and returns whether polling or drawing changed the config. The dump is replaced
  // each time, so positions read from it describe the latest frame.
  bool frame() {
    bool changed = false;
    auto& l = ui.Frame([&](ui::core::Context& c) {
      c.Cursor() = {0, 0, 600, 24, 4, 2};
      // Polling comes before drawing, so a control captured in this frame is already in the config
      // when the page is drawn.
      if (poll) changed = page.pollState(cfg, &ui.In(), &c);
      // DrawConfig stands on the left of the || on purpose: the other way round, a change found by
      // polling would skip the drawing.
      changed = page.DrawConfig(c, cfg) || changed;
    });
    dump = ui::uitest::DumpLayer(l, 0);
    return changed;
  }
  // The top-left corner of the first drawn text equal to s.
  std::pair<float, float> at(std::string_view s) {
    std::smatch mt;
    // The two groups capture the x and y of the text. The searched text goes into the pattern
    // unescaped, so characters special to regular expressions would act as such.
    const std::regex re("text ([-0-9.]+),([-0-9.]+) [^\\n]*\"" + std::string(s) + "\"");
    if (!std::regex_search(dump, mt, re)) {
      ADD_FAILURE() << "no text " << s << "\n" << dump;
      // The miss is already recorded as a failure; this point lies outside the window, so a
      // following click does not land on some other widget.
      return {-100, -100};
    }
    return {std::stof(mt[1]), std::stof(mt[2])};
  }
  // Press and release need a frame each. The result is that of the release frame; a change
  // reported on the press frame is not returned.
  bool click(std::string_view s) {
    auto [x, y] = at(s);
    // The small offset moves the pointer from the corner of the text to inside it.
    ui.Move(x + 2, y + 4).Press();
    frame();
    ui.Release();
    return frame();
  }
};

TEST(InputPage, AddAndRenameAnAction) {
  InputPageRig r;
  r.cfg.Actions = {inputTestAction("Action1", KindButton, {}), inputTestAction("Action3", KindButton, {"Key.Space"})};
  r.cfg.Contexts = {{"Play", 0, false, false, {"Action1"}}};
  EXPECT_FALSE(r.frame());
  // The first action's card is open on first show.
  EXPECT_NE(r.dump.find("No bindings yet: the action never fires"), std::string::npos) << r.dump;
  EXPECT_TRUE(r.click("Add Action"));
  ASSERT_EQ(r.cfg.Actions.size(), 3u);
  // The new action goes to the end of the list, while its name fills the gap between Action1 and
  // Action3.
  EXPECT_EQ(r.cfg.Actions[2].Name, "Action2");
  EXPECT_EQ(r.page.sel, 2);
  EXPECT_NE(r.dump.find("\"Press\""), std::string::npos) << r.dump;  // the interaction combo
  // The new action has the press trigger, for which the card shows no Time text.
  EXPECT_EQ(r.dump.find("\"Time\""), std::string::npos) << r.dump;

  // Rename Action1 to Jump through its card: the context's list follows.
  r.click("Action1");
  ASSERT_EQ(r.page.sel, 0);
  // One more frame gives a dump that was drawn with action 0 selected from its start.
  r.frame();
  // The name field is the card's first row; its text is the action's name.
  std::smatch mt;
  const std::regex re("text ([-0-9.]+),([-0-9.]+) [^\\n]*\"Action1\"");
  // The match results hold iterators into the searched string, so the search runs on a copy that
  // later frames do not overwrite.
  std::string rest = r.dump;
  ASSERT_TRUE(std::regex_search(rest, mt, re));
  // Cutting off everything up to the first hit makes the next search find the second. The old
  // match must not be read after this; the next search fills mt again.
  rest = mt.suffix();
  ASSERT_TRUE(std::regex_search(rest, mt, re)) << r.dump;  // the second "Action1" is the field
  r.ui.Move(std::stof(mt[1]) + 2, std::stof(mt[2]) + 4).Press();
  r.frame();
  r.ui.Release();
  r.frame();
  // The caret must stand at the end, since backspace deletes what is before it.
  r.ui.Key(77);  // End
  r.frame();
  // Action1 has seven characters, so seven backspaces, one per frame, empty the field.
  for (int i = 0; i < 7; ++i) {
    r.ui.Key(42);  // backspace
    r.frame();
  }
  r.ui.Type("Jump");
  r.frame();
  r.ui.Key(40);  // Enter commits
  EXPECT_TRUE(r.frame());
  EXPECT_EQ(r.cfg.Actions[0].Name, "Jump");
  // Contexts list actions by name, so a rename that missed them would leave Play pointing at an
  // action that no longer exists.
  EXPECT_EQ(r.cfg.Contexts[0].Actions, (std::vector<std::string>{"Jump"}));
}

TEST(InputPage, CaptureAKeyAndTintAConflict) {
  InputPageRig r;
  r.poll = true;
  r.cfg.Actions = {inputTestAction("Jump", KindButton, {"Key.Space"}), inputTestAction("Fire", KindButton, {"Key.Space"})};
  r.cfg.Contexts = {{"Play", 0, false, false, {"Jump", "Fire"}}};
  r.frame();
  // Both names in the error colour and Jump's row tinted by the error colour at alpha 0.18.
  const std::string err = [&] {
    std::smatch mt;
    // The error colour is read from the drawn Fire text instead of being written here, so the test
    // does not depend on the theme's values. The group keeps the # and six digits and leaves out
    // the alpha.
    std::regex_search(r.dump, mt, std::regex("text [^\\n]*\"Fire\" (#[0-9a-f]{6})ff"));
    return mt[1].str();
  }();
  // With an empty colour the patterns below would shrink to ff and 2e and could match unrelated
  // text.
  ASSERT_FALSE(err.empty()) << r.dump;
  EXPECT_TRUE(std::regex_search(r.dump, std::regex("\"Jump\" " + err + "ff"))) << r.dump;
  EXPECT_TRUE(std::regex_search(r.dump, std::regex(err + "2e"))) << r.dump;  // 0.18 × 255 = 46

  // Escape during a capture leaves the binding; a press of S replaces the control.
  // The first "Space" is the list keycap (no effect); the row's keycap comes after it.
  std::smatch mt;
  std::string rest = r.dump;
  const std::regex re("text ([-0-9.]+),([-0-9.]+) [^\\n]*\"Space\"");
  ASSERT_TRUE(std::regex_search(rest, mt, re));
  rest = mt.suffix();
  ASSERT_TRUE(std::regex_search(rest, mt, re)) << r.dump;
  // The position is kept as numbers because the same keycap is clicked twice and the dump changes
  // in between.
  const float kx = std::stof(mt[1]) + 2, ky = std::stof(mt[2]) + 4;
  r.ui.Move(kx, ky).Press();
  r.frame();
  r.ui.Release();
  r.frame();
  ASSERT_TRUE(r.page.cap.on);
  // The capture was armed during the previous frame, so its prompt is looked for one frame later.
  r.frame();
  EXPECT_NE(r.dump.find("\"Press…\""), std::string::npos) << r.dump;
  r.ui.Key(41);
  EXPECT_FALSE(r.frame());
  EXPECT_FALSE(r.page.cap.on);
  EXPECT_EQ(r.cfg.Actions[0].Bindings[0].String(), "Key.Space");

  // Escape left the binding as it was, so the keycap is still at the same place.
  r.ui.Move(kx, ky).Press();
  r.frame();
  r.ui.Release();
  r.frame();
  ASSERT_TRUE(r.page.cap.on);
  r.ui.Key(22);  // S
  EXPECT_TRUE(r.frame());
  EXPECT_FALSE(r.page.cap.on);
  EXPECT_EQ(r.cfg.Actions[0].Bindings[0].String(), "Key.S");
  // String and Glyph return stored texts, so checking both shows that the binding was refreshed
  // after its control changed.
  EXPECT_EQ(r.cfg.Actions[0].Bindings[0].Glyph(), "[S]");
  // Jump now uses S and Fire keeps Space, so the control they shared is gone.
  EXPECT_TRUE(conflicts(r.cfg).empty());
  r.frame();
  EXPECT_FALSE(std::regex_search(r.dump, std::regex(err + "2e"))) << r.dump;
}

TEST(InputPage, CaptureRulesOfSticksModifiersAndStaleIndices) {
  ui::uitest::Driver ui(200, 200);
  // One page serves all rows, which works because each row must end with its capture switched off.
  Page p;
  Config c;
  c.Actions = {inputTestAction("Move", KindAxis2, {"Pad.LeftStick"}), inputTestAction("Jump", KindButton, {"Key.Space"})};
  platform::input::State in;
  namespace pin = platform::input;
  auto pressKey = [&](uint16_t code) {
    in = {};
    in.ApplyKeyDown(pin::Scancode{code}, pin::Keycode{0}, pin::Mods{0}, false);
  };
  auto moveAxis = [&](int axis, float v) {
    in = {};
    in.ApplyPadAdded(1, "pad");
    in.ApplyPadAxis(1, pin::PadAxis{uint8_t(axis)}, v);
  };
  // Part -1 aims at the modifier, so LShift is put in front of Key.Space instead of replacing it.
  // The text is what the action's first binding must read afterwards, also where nothing is
  // stored: an axis that gives no stick, a binding index 5 that does not exist, or a key and a
  // mouse button in the same frame.
  struct Row {
    int action, binding, part;
    std::function<void()> input;
    bool stored;
    std::string text;
  } rows[] = {
      {0, 0, 0, [&] { moveAxis(3, 0.9f); }, true, "Pad.RightStick"},
      {0, 0, 0, [&] { moveAxis(5, 0.9f); }, false, "Pad.LeftStick"},
      {1, 0, -1, [&] { pressKey(225); }, true, "Key.LShift+Key.Space"},
      {1, 5, 0, [&] { pressKey(22); }, false, "Key.Space"},
      {1, 0, 0, [&] { pressKey(22); in.ApplyMouseDown(pin::Button{0}, {}); }, false, "Key.Space"},
  };
  for (const Row& r : rows) {
    // Each row edits its own copy, so a stored control does not leak into the next row.
    Config cc = c;
    // Arming happens in one frame and polling in the next, with the input filled in between, as
    // when a player clicks and then presses something.
    ui.Frame([&](ui::core::Context& ctx) { p.arm(ctx, 77, r.action, r.binding, r.part); });
    r.input();
    bool stored = false;
    ui.Frame([&](ui::core::Context& ctx) { stored = p.pollState(cc, &in, &ctx); });
    EXPECT_EQ(stored, r.stored) << r.text;
    EXPECT_FALSE(p.cap.on) << r.text;
    // The first binding is compared, not r.binding, since index 5 would be out of range.
    EXPECT_EQ(cc.Actions[size_t(r.action)].Bindings[0].String(), r.text);
  }
  // Nothing pressed: the capture waits.
  ui.Frame([&](ui::core::Context& ctx) { p.arm(ctx, 77, 1, 0, 0); });
  in = {};
  // No UI context is passed here; with nothing pressed the poll stores nothing and leaves the
  // capture armed.
  EXPECT_FALSE(p.pollState(c, &in, nullptr));
  EXPECT_TRUE(p.cap.on);
}

class inputPlay final : public vorn::editor::core::services::PlayBridge {
 public:
  bool CanCopyToEdit(std::span<const core::ids::NodeID>, uint64_t) override { return false; }
  core::errs::Status CopyToEdit(std::span<const core::ids::NodeID>, uint64_t) override { return {}; }
  vorn::editor::core::services::WorldRef World() override { return world; }
  // Not owned. Null stands for no running game; the test sets it for the play part and must clear
  // it before the world is destroyed.
  engine::World* world = nullptr;
};

// The file functions are replaced by stubs that find no saved layout and report success for saving
// and removing, so the test does not depend on files on disk.
std::unique_ptr<vorn::editor::core::workspace::Workspace> inputTestWorkspace() {
  auto ws = vorn::editor::core::workspace::Workspace::New("/proj", nullptr);
  vorn::editor::core::workspace::StateFiles none;
  none.LoadLayout = [](std::string_view) { return std::pair<std::string, bool>{"", false}; };
  none.LoadWorkspaces = none.LoadLayout;
  none.RemoveLayout = [](std::string_view) { return core::errs::Status{}; };
  none.SaveWorkspaces = [](std::string_view, std::string_view) { return core::errs::Status{}; };
  ws->Files = none;
  return ws;
}

TEST(InputPage, TheHookRegistersTheInputPageThatDrawsOnlyAnInputConfig) {
  ui::uitest::Driver ui(600, 600);
  vorn::editor::core::context::Editor ed;
  ed.UI = &ui.Ctx();
  auto types = engine::base::NewTypes();
  ASSERT_TRUE(types) << types.error().Text();
  engine::module::Registry mods(*types, nullptr);
  ASSERT_TRUE(mods.Add(std::make_shared<engine::base::Core>()));
  ASSERT_TRUE(mods.Add(std::make_shared<Module>()));
  auto manifest = mods.Build();
  ASSERT_TRUE(manifest) << manifest.error().Text();
  engine::module::Sections sections((*manifest)->Sections());
  // The editor keeps just a pointer, so sections must stay alive as long as ed is used.
  ed.Sections = &sections;
  auto ws = inputTestWorkspace();
  auto play = std::make_shared<inputPlay>();
  ed.Play = play;
  auto schemaReg = schema::NewRegistry();
  vorn::editor::ext::Registry reg(
      vorn::editor::ext::Deps{&ed, ws.get(), nullptr, nullptr, nullptr, nullptr, nullptr, schemaReg.get()});
  auto ran = reg.Run("input", Hook());
  ASSERT_TRUE(ran) << ran.error().Text();
  ASSERT_TRUE(ed.Pages->Has("input"));
  const auto page = ed.Pages->All()[0];
  // The size is asserted first because the next line reads index 2.
  ASSERT_EQ(page.Keywords.size(), 6u);
  EXPECT_EQ(page.Keywords[2].En, "Start Stack");

  auto cfg = std::make_shared<Config>();
  cfg->Actions.push_back(inputTestAction("Jump", KindButton, {"Key.Space"}));
  engine::module::SectionValue v(cfg);
  std::string dump;
  ui.Frame([&](ui::core::Context& c) {
    c.Cursor() = {0, 0, 600, 24, 4, 2};
    EXPECT_FALSE(page.Draw(v));
    // The list is dumped inside the frame callback, right after the page has drawn into it.
    dump = ui::uitest::DumpLayer(c.List(), 0);
  });
  EXPECT_NE(dump.find("\"Jump\""), std::string::npos) << dump;
  // A section value holding an int, not an input Config: the page must report no change and draw
  // nothing.
  engine::module::SectionValue other(std::make_shared<int>(3));
  ui.Frame([&](ui::core::Context& c) {
    EXPECT_FALSE(page.Draw(other));
    EXPECT_TRUE(ui::uitest::DumpLayer(c.List(), 0).empty());
  });

  // The Input Focus panel: its placeholder outside play, the stack and the action rows of
  // a playing world whose consuming context blocks an action.
  auto [focus, ok] = ws->Panel("input.focus");
  ASSERT_TRUE(ok);
  EXPECT_EQ(focus->Title(), "Input Focus");
  auto frame = [&] {
    auto& l = ui.Frame([&](ui::core::Context& c) {
      c.Cursor() = {0, 0, 600, 24, 4, 2};
      vorn::editor::core::services::Frame f{&c, nullptr, ui.Time, true};
      focus->Draw(f, {0, 0, 600, 600});
    });
    return ui::uitest::DumpLayer(l, 0);
  };
  dump = frame();
  EXPECT_NE(dump.find("The context stack of the running game appears here while Play runs"), std::string::npos) << dump;
  // Top has the higher priority and consumes its controls, so it takes Space for Jump, and Fire in
  // Base is blocked although it is bound to the same key. Idle is in no context and therefore
  // inactive.
  auto svc = std::make_shared<Service>(UserKeys{}, testing::configOf("stack=[Base, Top]\n"
                                                                     "action {\n name=Jump\n type=button\n bind=[\"Key.Space\"]\n}\n"
                                                                     "action {\n name=Fire\n type=button\n bind=[\"Key.Space\"]\n}\n"
                                                                     "action {\n name=Idle\n type=button\n}\n"
                                                                     "context {\n name=Top\n priority=1\n consume=true\n actions=[Jump]\n}\n"
                                                                     "context {\n name=Base\n actions=[Fire]\n}\n"));
  platform::input::State in;
  in.ApplyKeyDown(platform::input::Scancode{testing::kSpace}, {}, {}, false);
  // The key must be down before this call, which evaluates the actions; the panel then reads the
  // results from the service.
  svc->Frame(&in, {1.0 / 60, 1.0 / 60, 1.0 / 60, 1});
  auto w = engine::NewWorld("play");
  w->SetService("input.service", engine::ServiceValue::Of<Service>(svc));
  play->world = w.get();
  dump = frame();
  for (const char* want : {"\"Context stack, top first\"", "\"1. Top   priority 1   consumes its controls\"",
                           "\"2. Base   priority 0\"", "\"blocked by\"", "\"Top consumes Key.Space\"", "\"held\"",
                           "\"inactive\""})
    EXPECT_NE(dump.find(want), std::string::npos) << want << "\n" << dump;
  // The blocked Fire row in the warning colour, the inactive Idle row disabled.
  std::smatch mt;
  // The warning colour is taken from the text that gives the reason, then compared with the Fire
  // and Idle names.
  ASSERT_TRUE(std::regex_search(dump, mt, std::regex("\"Top consumes Key.Space\" (#[0-9a-f]{8})")));
  const std::string warn = mt[1];
  ASSERT_TRUE(std::regex_search(dump, mt, std::regex("\"Fire\" (#[0-9a-f]{8})")));
  EXPECT_EQ(mt[1].str(), warn);
  ASSERT_TRUE(std::regex_search(dump, mt, std::regex("\"Idle\" (#[0-9a-f]{8})")));
  EXPECT_NE(mt[1].str(), warn);
  // The world w was declared after play and is destroyed first, so the bridge must drop its
  // pointer here.
  play->world = nullptr;
}

}  // namespace
}  // namespace vorn::modules::input::editor

/*
 * Tests the registry first by direct calls, then with key events and mouse clicks passed through
 * the UI test driver. The helper cmd builds a minimal descriptor that registers. For chords,
 * ChordRig applies key events to the driver's input, runs a frame and calls Dispatch inside it,
 * and the commands log their ids. The last test draws menu rows in a popup and clicks them.
 */
#include "vorn/editor/core/command/command.hpp"

#include <gtest/gtest.h>

#include "vorn/platform/input/input.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::core::command {
namespace {

namespace input = vorn::platform::input;
using vorn::ui::uitest::Driver;

constexpr uint16_t kS = 22, kDelete = 76, kA = 4, kB = 5;
constexpr uint16_t kCtrl = input::Mods::Ctrl, kShift = input::Mods::Shift;

// Without a given action the command gets one that succeeds, because Register refuses an empty
// Run.
Desc cmd(std::string id, Shortcut s, std::string scope = "", std::function<errs::Status()> run = nullptr) {
  Desc d;
  d.ID = std::move(id);
  d.Shortcut = s;
  d.Scope = std::move(scope);
  d.Run = run ? std::move(run) : [] { return errs::Status{}; };
  return d;
}

TEST(CommandRegistry, RegistrationRefusals) {
  Registry r;
  ASSERT_TRUE(r.Register(cmd("a", {kS, ModPrimary})));
  // The same chord is accepted here because conflicts are checked within one scope.
  ASSERT_TRUE(r.Register(cmd("b", {kS, ModPrimary}, "assets")));
  auto c = r.Register(cmd("c", {kS, ModPrimary}));
  ASSERT_FALSE(c);
  // The conflict names "a" and not "b": "c" is global like "a".
  EXPECT_EQ(c.error().Text(), "editor.command: shortcut is already bound command=c other=a shortcut=Ctrl+S");
  EXPECT_FALSE(r.Get("c").second) << "a refusal leaves the registry unchanged";
  EXPECT_TRUE(r.Register(cmd("d", {kS, ModPrimary | ModShift}))) << "Ctrl+Shift+S is another chord";
  // The empty chord cannot collide, so the refusal comes from the id alone.
  auto dup = r.Register(cmd("a", {}));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Msg(), "duplicate command id");
  Desc norun = cmd("e", {});
  // Cleared by hand, since cmd would have filled in an action.
  norun.Run = nullptr;
  EXPECT_EQ(r.Register(norun).error().Msg(), "command needs an id and a run function");
  EXPECT_EQ(r.Register(cmd("", {})).error().Msg(), "command needs an id and a run function");
  // Alternatives with key 0 are ignored by matching, conflicts and the key lists.
  Desc alt = cmd("f", {kA, ModPrimary});
  // The first alternative has modifiers but no key and drops out, which leaves Ctrl+A and B as the
  // two keys counted below.
  alt.Alt = {{0, ModPrimary}, {kB, 0}};
  alt.Hint = "drag";
  ASSERT_TRUE(r.Register(alt));
  EXPECT_EQ(r.Get("f").first.Keys().size(), 2u);
  EXPECT_FALSE(r.Get("f").first.Matches({0, ModPrimary}));
  EXPECT_EQ(r.Get("f").first.KeysText(), "Ctrl+A \u00b7 B \u00b7 drag");
  // Rebind: unknown, conflicting, cleared.
  EXPECT_EQ(r.Rebind("zz", {kA, 0}).error().Msg(), "unknown command");
  EXPECT_EQ(r.Rebind("f", {kS, ModPrimary}).error().Msg(), "shortcut is already bound");
  // An empty chord removes the main binding without a conflict check.
  ASSERT_TRUE(r.Rebind("f", {}));
  EXPECT_EQ(r.Shortcut("f"), "");
  EXPECT_EQ(r.Lookup({kB, 0}, "").first.ID, "f") << "the alternatives still resolve";
}

TEST(CommandRegistry, FormatTitlesAndListings) {
  struct Case {
    Shortcut s;
    std::string os, want;
  } cases[] = {
      {{}, "linux", ""},
      {{kS, ModPrimary | ModAlt}, "linux", "Ctrl+Alt+S"},
      {{kS, ModPrimary | ModShift | ModAlt}, "darwin", "\u2318\u21e7\u2325S"},
      {{kDelete, 0}, "linux", "Delete"},
      {{59, 0}, "windows", "F2"},
  };
  // "windows" takes the same text form as "linux"; only "darwin" switches to symbols, which are
  // joined without a plus sign.
  for (const auto& c : cases) EXPECT_EQ(c.s.Format(c.os), c.want) << c.want;

  Registry r;
  Desc a = cmd("view.zoom", {});
  a.Category = "View";
  a.Tip = "Zoom in";
  ASSERT_TRUE(r.Register(a));
  // The pair is a copy, so changing got.Name below must not reach the registry.
  auto [got, ok] = r.Get("view.zoom");
  ASSERT_TRUE(ok);
  EXPECT_EQ(got.Title(), "view.zoom") << "an empty name becomes the id";
  EXPECT_EQ(got.TipText(), "Zoom in");
  got.Name = "changed";
  EXPECT_EQ(r.Get("view.zoom").first.Name, "view.zoom") << "Get hands out a copy";
  Desc b = cmd("file.x", {});
  b.Category = "File";
  b.Name = "Export";
  b.Order = 2;
  ASSERT_TRUE(r.Register(b));
  Desc b2 = cmd("file.y", {});
  b2.Category = "File";
  b2.Name = "Close";
  b2.Order = 1;
  ASSERT_TRUE(r.Register(b2));
  // Registration order, not alphabetical: View was added first. This call also fills the category
  // cache.
  EXPECT_EQ(r.Categories(), (std::vector<std::string>{"View", "File"}));
  // "File" sorts before "View", and within it "Close" before "Export".
  EXPECT_EQ(r.All()[0].ID, "file.y") << "sorted by category, then name";
  EXPECT_EQ(r.Category("File")[0].ID, "file.y") << "sorted by order";
  // The query is trimmed and lowercased to "expo", which is found in "export".
  EXPECT_EQ(r.Search("  EXPO ").size(), 1u);
  // A query of blanks becomes empty after trimming and lists all three commands.
  EXPECT_EQ(r.Search(" ").size(), 3u);
  r.Unregister("view.zoom");
  // The cached list still held View, so this fails if Unregister does not mark it stale.
  EXPECT_EQ(r.Categories(), (std::vector<std::string>{"File"}));
  EXPECT_FALSE(r.HasCategory("View"));
}

TEST(CommandRegistry, RunDisabledAndErrors) {
  Registry r;
  int errors = 0;
  // The handler checks the id itself, so a report for another command would fail the test.
  r.OnError = [&](std::string_view id, const errs::Error& e) {
    ++errors;
    EXPECT_EQ(id, "bad");
    EXPECT_EQ(e.Text(), "boom");
  };
  bool on = false;
  Desc off = cmd("off", {});
  // Reads on by reference at each check; it stays false here, so the command is refused.
  off.Enabled = [&] { return on; };
  ASSERT_TRUE(r.Register(off));
  ASSERT_TRUE(r.Register(cmd("bad", {}, "", [] { return errs::Status(std::unexpected(errs::Plain("boom"))); })));
  EXPECT_EQ(r.Run("off").error().Msg(), "command is disabled");
  EXPECT_EQ(r.Run("nope").error().Msg(), "unknown command");
  // Refusals for a disabled or unknown command are returned to the caller but not reported.
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(r.Run("bad").error().Text(), "boom");
  EXPECT_EQ(errors, 1);
  int searched = 0;
  Desc s = cmd("s", {});
  // The comma operator counts the call first and then returns success.
  s.SearchRun = [&] { return ++searched, errs::Status{}; };
  ASSERT_TRUE(r.Register(s));
  ASSERT_TRUE(r.RunFromSearch("s"));
  EXPECT_EQ(searched, 1);
}

// Chords reach the registry through the UI test driver's input state, frame by frame.
struct ChordRig {
  Driver d;
  Registry r;
  // The ids of the commands in the order they ran.
  std::vector<std::string> ran;
  // Switches "b" on and off through its Enabled callback.
  bool bOn = true;

  // "a" and "b" share the Delete key, one global and one in "assets", so the scope decides between
  // them. The actions capture this, so a rig must stay where it was built.
  ChordRig() {
    EXPECT_TRUE(r.Register(cmd("a", {kDelete, 0}, "", [this] { return ran.push_back("a"), errs::Status{}; })));
    Desc b = cmd("b", {kDelete, 0}, "assets", [this] { return ran.push_back("b"), errs::Status{}; });
    b.Enabled = [this] { return bOn; };
    EXPECT_TRUE(r.Register(b));
    EXPECT_TRUE(r.Register(cmd("tool", {kA, 0}, "scene", [this] { return ran.push_back("tool"), errs::Status{}; })));
    EXPECT_TRUE(r.Register(cmd("save", {kS, ModPrimary}, "", [this] { return ran.push_back("save"), errs::Status{}; })));
    EXPECT_TRUE(r.Register(cmd("bee", {kB, 0}, "", [this] { return ran.push_back("bee"), errs::Status{}; })));
  }
  // Presses a key (held until released) and dispatches in a scope during the frame.
  std::string press(uint16_t sc, std::string_view scope, uint16_t mods = 0) {
    d.In().ApplyKeyDown(input::Scancode{sc}, input::Keycode{0}, input::Mods{mods}, false);
    return dispatch(scope);
  }
  // Dispatch has to run inside the frame, where the context gives access to the input state. The
  // result is empty when no command matched.
  std::string dispatch(std::string_view scope) {
    std::string id;
    d.Frame([&](ui::core::Context& c) { id = r.Dispatch(c.Input(), scope).first; });
    return id;
  }
  void release(uint16_t sc) { d.In().ApplyKeyUp(input::Scancode{sc}, input::Keycode{0}, input::Mods{0}); }
};

TEST(CommandDispatch, ScopesBeatGlobalsAndOthersNeverFire) {
  struct Case {
    std::string scope;
    bool bOn;
    uint16_t key;
    std::string want;
  } cases[] = {
      {"assets", true, kDelete, "b"}, {"scene", true, kDelete, "a"}, {"", true, kDelete, "a"},
      {"assets", false, kDelete, "a"}, {"scene", true, kA, "tool"},  {"assets", true, kA, ""},
      {"", true, kA, ""},
  };
  // A new rig for each case keeps a held key from carrying over. With "b" disabled, Delete in
  // "assets" falls back to the global "a", while "tool" does not fire outside "scene".
  for (const auto& c : cases) {
    ChordRig g;
    g.bOn = c.bOn;
    EXPECT_EQ(g.press(c.key, c.scope), c.want) << c.scope << " " << c.key;
  }
}

TEST(CommandDispatch, ModifiersRepeatsAndPressEdges) {
  ChordRig g;
  // Super and Caps Lock do not change the chord.
  EXPECT_EQ(g.press(kS, "", kCtrl | input::Mods::Super | input::Mods::Caps), "save");
  EXPECT_EQ(g.dispatch(""), "") << "held without repeat: no second run";
  g.d.Repeat(kS, kCtrl);
  EXPECT_EQ(g.dispatch(""), "save") << "every auto-repeat runs again";
  g.release(kS);
  g.dispatch("");
  // Only a modifier held: nothing.
  EXPECT_EQ(g.press(225, "", kShift), "");
  g.release(225);
  g.dispatch("");
  // A whole chord pressed and released between two frames, its modifiers too, still
  // counts as pressed in that frame with the modifiers it was pressed with: it runs once.
  auto key = [&](uint16_t sc, uint16_t mods, bool down) {
    if (down)
      g.d.In().ApplyKeyDown(input::Scancode{sc}, input::Keycode{0}, input::Mods{mods}, false);
    else
      g.d.In().ApplyKeyUp(input::Scancode{sc}, input::Keycode{0}, input::Mods{mods});
  };
  constexpr uint16_t kLCtrl = 224, kLShift = 225;
  // The chord is key 29 with modifiers 1 | 2 = 3, and matching needs exactly that value.
  ASSERT_TRUE(g.r.Register(cmd("redo", {29, uint8_t(ModPrimary | ModShift)}, "", [&] {
    return g.ran.push_back("redo"), errs::Status{};
  })));
  g.ran.clear();
  // Each event carries the modifiers held after it, so key 29 goes down with both Ctrl and Shift.
  key(kLCtrl, kCtrl, true), key(kLShift, kCtrl | kShift, true), key(29, kCtrl | kShift, true);
  // By the time the frame runs nothing is held. Matching against the current modifiers would see a
  // bare key 29 and miss the chord.
  key(29, kCtrl | kShift, false), key(kLShift, kCtrl, false), key(kLCtrl, 0, false);
  bool pressed = false;
  std::string id;
  g.d.Frame([&](ui::core::Context& c) {
    // Asked before Dispatch in the same frame: Pressed does not use up the key press, so both
    // calls see it.
    pressed = g.r.Pressed("redo", c.Input());
    id = g.r.Dispatch(c.Input(), "").first;
  });
  EXPECT_TRUE(pressed);
  EXPECT_EQ(id, "redo");
  EXPECT_EQ(g.dispatch(""), "") << "the next frame runs nothing again";
  EXPECT_EQ(g.ran, (std::vector<std::string>{"redo"}));
  // The same letter pressed without its modifiers is another chord.
  key(29, 0, true), key(29, 0, false);
  // The modifiers are 0 here and the chord wants 3, so nothing matches.
  EXPECT_EQ(g.dispatch(""), "");
  // Two keys in one frame: the lower scancode wins, only one command runs.
  g.ran.clear();
  g.d.In().ApplyKeyDown(input::Scancode{kB}, input::Keycode{0}, input::Mods{0}, false);
  // Both keys have a global command; scancode 5 is below 76, so "bee" runs and "a" does not.
  EXPECT_EQ(g.press(kDelete, ""), "bee");
  EXPECT_EQ(g.ran, (std::vector<std::string>{"bee"}));
  // A missing input state gives an empty result instead of a crash.
  EXPECT_EQ(g.r.Dispatch(nullptr, ""), (std::pair<std::string, bool>{"", false}));
}

TEST(CommandDefaults, TableAndScopes) {
  auto m = DefaultShortcuts();
  EXPECT_EQ(m.size(), 24u);
  EXPECT_EQ(m["edit.delete"], (Shortcut{76, 0}));
  EXPECT_EQ(m["file.save_all"].String(), "Ctrl+Alt+S");
  m["file.save"] = {};
  EXPECT_EQ(DefaultShortcuts()["file.save"].String(), "Ctrl+S") << "each call is a new map";
  EXPECT_EQ(ScopeOf("scene.tool.rotate"), "scene");
  // This id starts with "scene." too but is global, so the prefix alone does not decide the scope.
  EXPECT_EQ(ScopeOf("scene.toggle_snap"), "");
  EXPECT_EQ(ScopeOf("edit.delete"), "");
}

TEST(CommandMenu, RowsRunAndKeepToggleMenusOpen) {
  Driver d(600, 400);
  Registry r;
  bool snap = false;
  int plain = 0;
  Desc t = cmd("scene.toggle_snap", {10, ModPrimary}, "", [&] { return snap = !snap, errs::Status{}; });
  t.Name = "Snap";
  t.Alt = {{11, 0}};
  // Of the two commands, this one alone has a Checked callback, and its row is the one expected to
  // leave the menu open.
  t.Checked = [&] { return snap; };
  ASSERT_TRUE(r.Register(t));
  Desc p = cmd("file.close", {}, "", [&] { return ++plain, errs::Status{}; });
  p.Name = "Close";
  ASSERT_TRUE(r.Register(p));
  const auto popup = ui::core::IDOf("test.menu");
  // Starts as true, so the later false shows that MenuItem was reached and returned it.
  bool open = false, unknown = true;
  size_t drawn = 0;
  vorn::core::mathx::Vec2 rows[2]{};
  auto frame = [&] {
    d.Frame([&](ui::core::Context& c) {
      open = c.BeginPopup(popup, 200);
      // When the popup is closed the rest is skipped, EndPopup included, and the caller sees open
      // as false.
      if (!open) return;
      const size_t before = c.List().Stream(0).size();
      unknown = MenuItem(c, r, "no.such", "");
      // The growth of the draw stream around the call shows whether the row drew something.
      drawn = c.List().Stream(0).size() - before;
      // Taken before the row is drawn: 30 units in and half a row down, a point inside the coming
      // row for the mouse to hit.
      rows[0] = {c.Cursor().X + 30, c.Cursor().Y + c.Cursor().RowH / 2};
      MenuItem(c, r, "scene.toggle_snap", "");
      rows[1] = {c.Cursor().X + 30, c.Cursor().Y + c.Cursor().RowH / 2};
      MenuItem(c, r, "file.close", "");
      c.EndPopup();
    });
  };
  // The popup is opened in a frame of its own, and the next one draws it.
  d.Frame([&](ui::core::Context& c) { c.OpenPopup(popup, {10, 10}); });
  frame();
  ASSERT_TRUE(open);
  EXPECT_FALSE(unknown);
  EXPECT_EQ(drawn, 0u) << "an unregistered id draws nothing";
  frame();  // the popup has its place from the second frame on
  // Press and release are both applied before the frame, which then handles them as a click.
  d.Move(rows[0].X, rows[0].Y).Press().Release();
  frame();
  EXPECT_TRUE(snap);
  // One more frame is needed because open is read at the start of a frame, before the rows handle
  // a click.
  frame();
  EXPECT_TRUE(open) << "a toggle keeps the menu open";
  d.Move(rows[1].X, rows[1].Y).Press().Release();
  frame();
  EXPECT_EQ(plain, 1);
  // As above, the closing shows in the frame after the click.
  frame();
  EXPECT_FALSE(open) << "a plain command closes the menu";
}

}  // namespace
}  // namespace vorn::editor::core::command

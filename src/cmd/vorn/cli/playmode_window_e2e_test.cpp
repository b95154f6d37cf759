// Play mode in the editor's window, on a private X server with Mesa's software renderer,
// driven by the window's own events: the play fixture played from the Play command; the
// Game view takes the input on a click and gives it back on a click outside, its timeline
// scrubs on a drag and commits on the release, and its image is compared with the
// reference; a watch condition and an Event Monitor break pause Play; a slot is saved and
// loaded from the Saves panel; a field edited during Play is offered after Stop and
// applied as one step; the inspector's component menu copies values to the edit scene.
//
// VORN_UPDATE_IMAGES=1 rewrites the reference image.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "cmd/vorn/cli/playmode_test.hpp"
#include "cmd/vorn/cli/sdlinput_test.hpp"
#include "cmd/vorn/cli/shot_test.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/panels/events/events.hpp"
#include "vorn/editor/panels/gameview/gameview.hpp"
#include "vorn/editor/panels/playdiff/dialog.hpp"
#include "vorn/editor/panels/saves/saves.hpp"
#include "vorn/editor/panels/watch/watch.hpp"
#include "vorn/editor/shell/playhost.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/platform/sdl/sdl.hpp"
#include "vorn/platform/sdl/sdl2.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::cmd {
namespace {

namespace play = vorn::editor::core::play;
using Rect = core::mathx::Rect;
using Vec2 = core::mathx::Vec2;

const core::ids::NodeID kMover = *core::ids::ParseNodeID("b0000000000000000000000000000001");
const core::ids::NodeID kCrate = *core::ids::ParseNodeID("b0000000000000000000000000000003");

class PlayModeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& display = platform::sdl::testing::XDisplay::Display();
    if (display.empty()) GTEST_SKIP() << platform::sdl::testing::XDisplay::Reason();
    screen_.emplace(display, home_.path);
    env_.emplace(std::initializer_list<const char*>{"XDG_CACHE_HOME", "VORN_EDITOR_THEME", "SDL_AUDIODRIVER"});
    clitest::Env::Set("XDG_CACHE_HOME", home_.path.c_str());
    clitest::Env::Set("VORN_EDITOR_THEME", "dark");
    clitest::Env::Set("SDL_AUDIODRIVER", "dummy");
    root_ = clitest::MakePlayFixture(dir_.path);
    s_ = clitest::OpenEditor(root_, false);
    ASSERT_TRUE(s_);
    step(3);
    ed_ = s_->App->Context();
    pm_ = s_->App->LocalPlay();
    ASSERT_NE(pm_, nullptr);
    pc_ = pm_->Controller();
  }
  void TearDown() override {
    if (s_) s_->Close();
  }

  void step(int n = 1) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(s_->Step());
  }
  // Steps until done holds, at most n frames.
  bool stepUntil(const std::function<bool()>& done, int n = 900) {
    for (int i = 0; i < n && !done(); ++i) {
      if (!s_->Step()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  void push(SDL_Event ev) {
    ASSERT_EQ(platform::sdl::Sdl().SDL_PushEvent(&ev), 1);
    step(2);
  }
  void mouse(uint32_t type, Vec2 at, uint8_t button = SDL_BUTTON_LEFT) {
    push(clitest::MouseEvent(type, int(at.X), int(at.Y), button));
  }
  void click(Vec2 at, uint8_t button = SDL_BUTTON_LEFT) {
    mouse(SDL_MOUSEMOTION, at);
    mouse(SDL_MOUSEBUTTONDOWN, at, button);
    mouse(SDL_MOUSEBUTTONUP, at, button);
  }
  void key(uint32_t type, SDL_Scancode code, SDL_Keycode sym, uint16_t mod = 0) {
    push(clitest::KeyEvent(type, code, sym, mod));
  }
  void press(SDL_Scancode code, SDL_Keycode sym, uint16_t mod = 0) {
    key(SDL_KEYDOWN, code, sym, mod);
    key(SDL_KEYUP, code, sym, mod);
  }
  void type(const char* text) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    std::snprintf(ev.text.text, sizeof ev.text.text, "%s", text);
    push(ev);
  }
  // Where the last frame drew a text inside r (the middle of its first line), or nothing;
  // with prefix, a text that starts so (a title cut short with an ellipsis).
  std::optional<Vec2> textAt(std::string_view text, Rect r, bool prefix = false) {
    ui::draw::List& l = s_->App->UI()->List();
    for (int layer = 0; layer < ui::draw::kLayers; ++layer)
      for (const auto& c : l.Stream(layer))
        if (c.kind == ui::draw::cmdText && (prefix ? l.TextOf(c).starts_with(text) : l.TextOf(c) == text) &&
            c.rect.X >= r.X && c.rect.Y >= r.Y &&
            c.rect.X < r.X + r.W && c.rect.Y < r.Y + r.H)
          return Vec2{c.rect.X + 3, c.rect.Y + 6};
    return std::nullopt;
  }
  Rect panel(std::string_view id) {
    auto [r, shown] = s_->App->Workspace()->Tree->PanelRect(id);
    EXPECT_TRUE(shown) << id;
    return r;
  }
  Vec2 centre(Rect r) { return {r.X + r.W / 2, r.Y + r.H / 2}; }
  void run(std::string_view id) {
    auto st = s_->App->Commands()->Run(id);
    ASSERT_TRUE(st) << id << ": " << st.error().Text();
  }
  void startPlay() {
    run("play.start");
    ASSERT_NE(pc_->State(), play::StateStopped);
    step(3);
  }
  std::string lastNotice() {
    auto [n, has] = ed_->LastNotice();
    return has ? n.Text : std::string();
  }
  // A field of a component type in a scene: its schema ids.
  std::pair<schema::TypeID, schema::FieldID> field(scene::Scene& s, std::string_view type, std::string_view name) {
    const schema::TypeDescriptor* t = s.Registry()->ByName(type);
    EXPECT_NE(t, nullptr) << type;
    const schema::FieldDescriptor* f = t != nullptr ? t->Field(name) : nullptr;
    EXPECT_NE(f, nullptr) << name;
    return {t != nullptr ? t->ID : schema::TypeID{}, f != nullptr ? f->ID : schema::FieldID{}};
  }
  float friction(scene::Scene& s) {
    auto [t, f] = field(s, "physics.BoxCollider2D", "friction");
    auto v = s.GetProperty(s.Handle(kCrate), t, f);
    return v ? v->F : -1;
  }
  // Every text of the last frame inside r, one a line (for failure messages).
  std::string textsIn(Rect r) {
    std::string out;
    ui::draw::List& l = s_->App->UI()->List();
    for (int layer = 0; layer < ui::draw::kLayers; ++layer)
      for (const auto& c : l.Stream(layer))
        if (c.kind == ui::draw::cmdText && c.rect.X >= r.X && c.rect.Y >= r.Y && c.rect.X < r.X + r.W &&
            c.rect.Y < r.Y + r.H)
          out += std::string(l.TextOf(c)) + "\n";
    return out;
  }
  std::string notices() {
    std::string out;
    for (const auto& n : ed_->Notices()) out += n.Text + "\n";
    return out;
  }

  clitest::Dir home_, dir_;
  std::optional<clitest::SoftwareDisplay> screen_;
  std::optional<clitest::Env> env_;
  std::string root_;
  std::unique_ptr<app::edit::Session> s_;
  editor::core::context::Editor* ed_ = nullptr;
  editor::shell::PlayHost* pm_ = nullptr;
  play::Controller* pc_ = nullptr;
};

TEST_F(PlayModeWindow, TheGameViewTakesTheInputScrubsAndShowsTheGame) {
  startPlay();
  const Rect game = panel("game");
  const Rect hierarchy = panel("hierarchy");
  // A click into the image gives the game the input; one outside takes it back.
  click(centre(game));
  EXPECT_TRUE(pc_->Captured());
  click(centre(hierarchy));
  EXPECT_FALSE(pc_->Captured());

  // A drag along the timeline scrubs back; the release commits the frame.
  ASSERT_TRUE(stepUntil([&] { return pc_->Timeline().Frames >= 90; }));
  auto& tl = pm_->Game()->Timeline();
  step();
  const Rect bar = tl.Bar();
  ASSERT_GT(bar.W, 0) << "the timeline shows while the input is free";
  const float y = bar.Y + bar.H / 2;
  const auto xOf = [&](int64_t f) { return tl.TrackLeft() + float(f) * tl.TrackWidth() / float(pc_->Timeline().Frames); };
  // Pressed well inside the track: the status text beside it grows as the game records
  // (frame and key counts), which shortens the track between the frames the events take,
  // so a press at its very end could miss it.
  const int64_t pressAt = pc_->Timeline().Frames * 3 / 4;
  mouse(SDL_MOUSEMOTION, {xOf(pressAt), y});
  mouse(SDL_MOUSEBUTTONDOWN, {xOf(pressAt), y});
  EXPECT_FALSE(pc_->Captured()) << "the timeline is not the game's";
  EXPECT_EQ(pc_->State(), play::StatePaused) << "a drag pauses";
  const int64_t frames = pc_->Timeline().Frames;
  const int64_t target = frames / 3;
  mouse(SDL_MOUSEMOTION, {xOf(target), y});
  step(2);
  EXPECT_TRUE(tl.Dragging());
  EXPECT_NEAR(double(pc_->Timeline().Cursor), double(target), 2.0) << "the drag scrubs";
  mouse(SDL_MOUSEBUTTONUP, {xOf(target), y});
  step(2);
  EXPECT_FALSE(tl.Dragging());
  const int64_t landed = pc_->Timeline().Cursor;
  EXPECT_NEAR(double(landed), double(target), 2.0) << "the release commits";
  EXPECT_EQ(pc_->Timeline().Frames, frames) << "the recorded future stays until Play resumes";
  EXPECT_EQ(pc_->State(), play::StatePaused);

  // The start of the game, as the Game view shows it above its timeline.
  ASSERT_TRUE(pc_->Seek(0));
  mouse(SDL_MOUSEMOTION, centre(hierarchy));
  step(5);
  const Rect image{game.X, game.Y, game.W, tl.Bar().Y - game.Y};
  clitest::ExpectWindowPartLike(*s_, image, "src/cmd/vorn/cli/testdata/play-game-view.png");
}

TEST_F(PlayModeWindow, AWatchConditionAndAnEventBreakPausePlay) {
  pm_->SetWatches({"Mover.Mover.frames >= 40"});
  startPlay();
  ASSERT_TRUE(stepUntil([&] { return pc_->Held(); })) << "the watch never paused Play";
  EXPECT_NE(lastNotice().find("Mover.Mover.frames = 40"), std::string::npos) << lastNotice();
  auto* s = pc_->Scene();
  ASSERT_NE(s, nullptr);

  // The Event Monitor breaks on the Jump action the game gets from the window's keys.
  pm_->SetWatches({});
  auto* ev = pm_->Events();
  ev->Show[size_t(engine::recorder::Kind::Action)] = true;
  ev->Break = true;
  ev->BreakText = "Jump";
  run("play.pause");  // resume
  ASSERT_EQ(pc_->State(), play::StatePlaying);
  click(centre(panel("game")));
  ASSERT_TRUE(pc_->Captured());
  step(5);
  EXPECT_FALSE(pc_->Held()) << "nothing jumped yet";
  key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE);
  ASSERT_TRUE(stepUntil([&] { return pc_->Held(); }, 60)) << "the jump never broke";
  key(SDL_KEYUP, SDL_SCANCODE_SPACE, SDLK_SPACE);
  EXPECT_NE(lastNotice().find("action Jump"), std::string::npos) << lastNotice();
}

TEST_F(PlayModeWindow, ASlotIsSavedAndLoadedFromTheSavesPanel) {
  startPlay();
  run("play.pause");
  scene::Scene& s = *pc_->Scene();
  const auto mover = s.Handle(kMover);
  s.SetPosition(mover, {7, 0});
  s_->App->Workspace()->Show("saves");
  step(3);
  const Rect saves = panel("saves");
  // The name field: typed over, written with Enter.
  auto name = textAt(pm_->Saves()->SlotName(), saves);
  ASSERT_TRUE(name) << "the slot name field in\n" << textsIn(saves);
  // The first click into the field selects its text, so the typing replaces it.
  click(*name);
  type("e2e");
  press(SDL_SCANCODE_RETURN, SDLK_RETURN);
  run("play.pause");  // the game writes its save in its own frame
  const auto listed = [&] {
    pm_->Saves()->Refresh();
    for (const auto& i : pm_->Saves()->List())
      if (i.Slot == "e2e") return true;
    return false;
  };
  ASSERT_TRUE(stepUntil(listed)) << notices() << textsIn(saves);
  int count = 0;
  for (const auto& i : pm_->Saves()->List()) count += i.Slot.rfind("e2e", 0) == 0;
  EXPECT_EQ(count, 1) << "one slot per Enter";

  // Moved away, then the slot loaded from its row and the Load button.
  pc_->Scene()->SetPosition(pc_->Scene()->Handle(kMover), {-3, 0});
  step(2);
  auto row = textAt("e2e", saves);
  ASSERT_TRUE(row) << "the slot's row";
  click(*row);
  auto load = textAt("Load", saves);
  ASSERT_TRUE(load) << "the Load button in\n" << textsIn(saves);
  click(*load);
  ASSERT_TRUE(stepUntil([&] {
    scene::Scene* now = pc_->Scene();
    return now != nullptr && std::abs(now->Local(now->Handle(kMover)).Position.X - 7) < 0.5f;
  })) << "the loaded game puts the mover back: " << lastNotice();
}

TEST_F(PlayModeWindow, AFieldEditedDuringPlayIsOfferedAfterStopAndAppliedAsOneStep) {
  startPlay();
  auto* playDoc = s_->App->Documents()->Active();
  ASSERT_NE(playDoc, nullptr);
  ASSERT_TRUE(s_->App->Documents()->InPlay());
  auto [t, f] = field(*playDoc->Scene(), "physics.BoxCollider2D", "friction");
  const core::ids::NodeID nodes[] = {kCrate};
  ASSERT_TRUE(playDoc->Props->Set(nullptr, nodes, t, f, schema::Value{.Kind = schema::Kind::Float32, .F = 0.9f}));
  step(3);
  run("play.stop");
  ASSERT_TRUE(stepUntil([&] { return pm_->Dialog()->Active(); }, 30)) << "no Play Changes dialog";
  auto* edit = s_->App->Documents()->Get(pm_->Dialog()->Doc());
  ASSERT_NE(edit, nullptr);
  EXPECT_FLOAT_EQ(friction(*edit->Scene()), 0.2f) << "nothing applied before Apply";
  const int64_t before = edit->History.Cursor();
  auto apply = textAt("Apply 1 to scene", {0, 0, 1024, 640});
  ASSERT_TRUE(apply) << "the dialog's Apply button";
  click(*apply);
  step(2);
  EXPECT_FALSE(pm_->Dialog()->Active());
  EXPECT_EQ(edit->History.Cursor(), before + 1);
  EXPECT_EQ(edit->History.Top().first, "Apply Play Changes");
  EXPECT_FLOAT_EQ(friction(*edit->Scene()), 0.9f);
}

TEST_F(PlayModeWindow, TheComponentMenuCopiesValuesToTheEditScene) {
  startPlay();
  run("play.pause");
  // The game's own change: no play history, only the running scene has it.
  scene::Scene& s = *pc_->Scene();
  auto [t, f] = field(s, "physics.BoxCollider2D", "friction");
  ASSERT_TRUE(s.SetProperty(s.Handle(kCrate), t, f, schema::Value{.Kind = schema::Kind::Float32, .F = 0.7f}));
  ed_->Select(std::vector<core::ids::NodeID>{kCrate});
  // The Agent panel below the inspector leaves it too short for the collider's card.
  if (s_->App->Workspace()->Visible("agent")) s_->App->Workspace()->Toggle("agent");
  s_->App->Workspace()->Show("inspector");
  step(3);
  const Rect insp = panel("inspector");
  // The narrow inspector cuts the card's title "Box Collider 2D" short.
  auto card = textAt("Box Collid", insp, true);
  ASSERT_TRUE(card) << "the component's card in\n" << textsIn(insp);
  click(*card, SDL_BUTTON_RIGHT);
  auto entry = textAt("Copy values to edit scene", {0, 0, 1024, 640});
  ASSERT_TRUE(entry) << "the component menu's entry";
  const uint32_t doc = pc_->Doc();
  click(*entry);
  auto* edit = s_->App->Documents()->Get(doc);
  ASSERT_NE(edit, nullptr);
  EXPECT_FLOAT_EQ(friction(*edit->Scene()), 0.7f);
  EXPECT_EQ(edit->History.Top().first, "Copy Box Collider 2D from Play");
}

// A tint typed as #ff8000 during Play shows in the Play Changes dialog as the colour it
// is, hex and swatch, not as its linear floats.
TEST_F(PlayModeWindow, APlayChangeOfAColourShowsAsTheColourTyped) {
  startPlay();
  auto* playDoc = s_->App->Documents()->Active();
  ASSERT_NE(playDoc, nullptr);
  scene::Scene& s = *playDoc->Scene();
  const scene::NodeHandle sprite = s.Child(s.Root(), "Sprite");
  ASSERT_FALSE(sprite.IsZero());
  auto [t, f] = field(s, "engine.SpriteRenderer", "tint");
  const core::ids::NodeID nodes[] = {s.ID(sprite)};
  const auto tint = ui::widgets::ParseHexColor("#ff8000");
  ASSERT_TRUE(tint.second);
  ASSERT_TRUE(playDoc->Props->Set(nullptr, nodes, t, f, schema::Value{.Kind = schema::Kind::Color, .C = tint.first}));
  step(3);
  run("play.stop");
  ASSERT_TRUE(stepUntil([&] { return pm_->Dialog()->Active(); }, 30)) << "no Play Changes dialog";
  step(2);
  const Rect all{0, 0, 1024, 640};
  auto after = textAt("#ff8000ff", all);
  ASSERT_TRUE(after) << "the new tint as typed in\n" << textsIn(all);
  EXPECT_TRUE(textAt("#e07b39ff", all)) << "the tint before Play";
  EXPECT_FALSE(textAt("1, 0.", all, true)) << "a colour shown as linear floats";
  // The change's line: its swatches and texts.
  clitest::ExpectWindowPartLike(*s_, {after->X - 200, after->Y - 8, 320, 22}, "src/cmd/vorn/cli/testdata/playdiff-colour.png");
}

}  // namespace
}  // namespace vorn::cmd

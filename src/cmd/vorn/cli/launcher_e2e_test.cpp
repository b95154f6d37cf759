// The project launcher in a real window under the private X server: its picture, a
// project created by clicking, and `vorn edit` without a project showing it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "cmd/vorn/cli/playmode_test.hpp"
#include "cmd/vorn/cli/sdlinput_test.hpp"
#include "cmd/vorn/cli/shot_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/edit/launch.hpp"
#include "vorn/app/edit/remote.hpp"
#include "vorn/project/remoteexample/fixture_test.hpp"
#include "vorn/project/remoteexample/tlsserver_test.hpp"
#include "vorn/editor/core/prefs/prefs.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/platform/sdl/sdl.hpp"
#include "vorn/platform/sdl/sdl2.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;

// Drives the launcher through its own API in a window on a private X display and checks what it
// draws, creates and starts. SetUp points the environment, the recent list and the preferences at
// the temporary folder d, so each test begins without a project history. The tests then advance
// the session with Step, find labels by reading the draw list of the last frame, and queue mouse
// events that a later Step handles. Results are read from the session's UI, from files on disk,
// or, where another process does the work, from a log or a record file.
class LauncherEndToEnd : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from here and also keeps the test body from running, so without a display
  // neither env nor cfg is filled in.
  void SetUp() override {
    const std::string& display = platform::sdl::testing::XDisplay::Display();
    if (display.empty()) GTEST_SKIP() << platform::sdl::testing::XDisplay::Reason();
    env = std::make_unique<clitest::Env>(std::initializer_list<const char*>{
        "DISPLAY", "LIBGL_ALWAYS_SOFTWARE", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "VORN_EDITOR_THEME",
        "SDL_AUDIODRIVER", "HOME", "VORN_ROOT"});
    clitest::Env::Set("DISPLAY", display.c_str());
    clitest::Env::Set("LIBGL_ALWAYS_SOFTWARE", "1");
    clitest::Env::Set("HOME", d.path.c_str());
    clitest::Env::Set("XDG_CONFIG_HOME", (d.path + "/.config").c_str());
    clitest::Env::Set("XDG_DATA_HOME", d.path.c_str());
    clitest::Env::Set("XDG_CACHE_HOME", (d.path + "/.cache").c_str());
    clitest::Env::Set("VORN_EDITOR_THEME", "dark");
    clitest::Env::Set("SDL_AUDIODRIVER", "dummy");
    // The recent list lies in the same folder as the preferences. Nothing has written it yet,
    // which is why the first test expects the launcher to start on the New tab.
    cfg.Recent = d.path + "/.config/vorn/recent";
    // No update check reaches the network: checks only when asked.
    ASSERT_TRUE(editor::core::prefs::Update(d.path + "/.config/vorn",
                                            [](editor::core::prefs::Prefs& p) { p.Updates.Mode = "off"; }));
  }

  // Where a text was drawn in the launcher's last frame.
  std::optional<ui::core::Vec2> textAt(app::edit::LaunchSession& s, std::string_view text) {
    // Without a context there is no draw list to search, so the caller gets the same empty answer
    // as for a text that was not drawn.
    ui::core::Context* c = s.Context();
    if (c == nullptr) return std::nullopt;
    ui::draw::List& l = c->List();
    // Layers are searched from the lowest up and the first exact match wins, so a label drawn
    // twice gives its lowest-layer position. The text must match in full: "Create" does not find
    // "Create project".
    for (int layer = 0; layer < ui::draw::kLayers; ++layer)
      for (const auto& cmd : l.Stream(layer))
        if (cmd.kind == ui::draw::cmdText && l.TextOf(cmd) == text) return ui::core::Vec2{cmd.rect.X, cmd.rect.Y};
    return std::nullopt;
  }

  // Only queues the events; the launcher reacts in the Step calls that follow. The motion comes
  // first so the pointer is already over the target when the button goes down.
  void click(float x, float y) {
    SDL_Event ev[3] = {clitest::MouseEvent(SDL_MOUSEMOTION, int(x), int(y)),
                       clitest::MouseEvent(SDL_MOUSEBUTTONDOWN, int(x), int(y)),
                       clitest::MouseEvent(SDL_MOUSEBUTTONUP, int(x), int(y))};
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on error. A failed ASSERT leaves only this helper, so the calling test runs on to its
    // own checks.
    for (auto& e : ev) ASSERT_EQ(platform::sdl::Sdl().SDL_PushEvent(&e), 1);
  }

  // Declared first and therefore destroyed last: env and cfg hold paths below this folder.
  clitest::Dir d;
  // A pointer, because it is filled only after the display check; a skipped test leaves it null.
  std::unique_ptr<clitest::Env> env;
  app::edit::Config cfg;
};

TEST_F(LauncherEndToEnd, TheWindowShowsTheNewProjectTabAndCreatesTheSelectedTemplate) {
  auto s = app::edit::OpenLauncher(cfg);
  ASSERT_TRUE(s) << s.error().Text();
  // A few frames are stepped first, so the tab and the labels are read from a window that has
  // already been drawn.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE((*s)->Step());
  EXPECT_EQ((*s)->UI->Tab(), editor::shell::launcher::Tab::New) << "no recent projects yet";

  // The whole window, as the next step presents it.
  std::optional<core::errs::Result<format::image::Image>> got;
  (*s)->Engine->CaptureFrame([&got](core::errs::Result<format::image::Image> img) { got = std::move(img); });
  // CaptureFrame only registers the callback; this step presents the frame and fills got.
  ASSERT_TRUE((*s)->Step());
  // The outer optional tells whether the callback ran at all, the inner result whether the capture
  // succeeded.
  ASSERT_TRUE(got && got->has_value()) << "no frame was presented";
  const std::string ref = "src/cmd/vorn/cli/testdata/launcher.png";
  clitest::ExpectImageLike(**got, ref);

  // Create: the "2d" template selected at start, under the projects home.
  auto at = textAt(**s, "Create");
  ASSERT_TRUE(at);
  // The rectangle's corner is moved a little so the click lands inside the label: text at 100, 200
  // is clicked at 104, 206.
  click(at->X + 4, at->Y + 6);
  // The bound of 20 steps keeps a failed creation from hanging the test; the checks below then
  // report the launcher's own error text.
  for (int i = 0; i < 20 && !(*s)->UI->Result(); ++i)
    if (!(*s)->Step()) break;
  // HOME is the temporary folder, so the projects home falls inside it.
  const std::string made = d.path + "/VornProjects/new-game";
  EXPECT_EQ((*s)->UI->Result().value_or(""), made) << (*s)->UI->Err();
  EXPECT_TRUE(fs::exists(made + "/project.vorn"));
  EXPECT_TRUE(fs::exists(made + "/scenes/main.vnscene"));
  (*s)->Close();
}

// An example deep link opens the launcher on its examples, where the manifest's exact
// origin waits for the user's confirmation; confirmed, the example is cloned through the
// editor host's adapter from the loopback HTTPS server and the copy opens on its entry.
TEST_F(LauncherEndToEnd, AnExampleLinkAsksForItsOriginThenClonesTheExample) {
  namespace remote = vorn::project::remoteexample;
  const remote::testing::Published pub;
  const std::string zip = pub.Zip(), manifest = pub.Manifest(zip).dump();
  remote::testing::TLSServer server(d.path + "/ca.pem", [&](const std::string&, const std::string& p) {
    // The manifest is served under its own path and the archive for every other request, so a
    // wrong path gets the archive with status 200, not a 404.
    return p == pub.Path ? remote::testing::Reply{200, {}, manifest} : remote::testing::Reply{200, {}, zip};
  });
  auto adapter = std::make_shared<app::edit::launcherRemote>();
  // The factory captures the server by reference. The adapter stays in cfg after the test body
  // returns, so no client may be made from it once the server is gone.
  adapter->clientFactory = [&] {
    // The client dials the loopback server directly and is given the same ca.pem path as the
    // server was.
    return remote::internal::newClient({{}, "1.2.0", {"render2d"}, {}}, {server.Dial(), d.path + "/ca.pem"});
  };
  cfg.RemoteExamples = adapter;
  cfg.ExampleLink = *remote::MakeLink(pub.URL(), "project");
  auto s = app::edit::OpenLauncher(cfg);
  ASSERT_TRUE(s) << s.error().Text();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE((*s)->Step());
  EXPECT_TRUE((*s)->UI->AwaitingExampleConfirmation());
  EXPECT_TRUE(textAt(**s, "Allow network access to this origin for this operation: https://examples.test"));
  EXPECT_EQ(server.Requests(), 0u) << "nothing is fetched before the confirmation";

  std::optional<core::errs::Result<format::image::Image>> got;
  (*s)->Engine->CaptureFrame([&got](core::errs::Result<format::image::Image> img) { got = std::move(img); });
  // The picture is taken before the click, so it shows the question about the origin.
  ASSERT_TRUE((*s)->Step());
  ASSERT_TRUE(got && got->has_value()) << "no frame was presented";
  const std::string ref = "src/cmd/vorn/cli/testdata/launcher-example-link.png";
  clitest::ExpectImageLike(**got, ref);

  auto at = textAt(**s, "Confirm origin and continue");
  ASSERT_TRUE(at);
  click(at->X + 4, at->Y + 6);
  // Cloning takes real time, so each pass sleeps 2 ms; 2000 passes allow at least 4 seconds before
  // the checks fail.
  for (int i = 0; i < 2000 && !(*s)->UI->Result(); ++i) {
    if (!(*s)->Step()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string folder = (*s)->UI->Result().value_or("");
  // Only the start of the folder's name is compared, as the part after "platformer-" is not fixed
  // by this test. An empty result, the fallback when nothing was cloned, fails here too.
  EXPECT_TRUE(folder.starts_with(d.path + "/.config/vorn/remote-examples/projects/platformer-")) << folder << " "
                                                                                                 << (*s)->UI->Err();
  EXPECT_EQ((*s)->UI->ResultEntry(), (std::pair<std::string, bool>{"scenes/main.vnscene", true}));
  EXPECT_TRUE(fs::exists(folder + "/audio/jump.mp3"));
  EXPECT_TRUE(fs::exists(folder + "/remote-example.receipt.json"));
  (*s)->Close();
}

// `vorn edit` in a folder without a project opens the launcher; the window's close after
// three frames ends the command with success and opens no project.
TEST_F(LauncherEndToEnd, EditWithoutAProjectShowsTheLauncher) {
  fs::create_directories(d.path + "/empty");
  clitest::Captured r = clitest::Exec({"edit", "--frames", "3"}, d.path + "/empty",
                                      {{"DISPLAY", platform::sdl::testing::XDisplay::Display()},
                                       {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                       {"XDG_CACHE_HOME", d.path + "/.cache"},
                                       {"SDL_AUDIODRIVER", "dummy"}});
  EXPECT_EQ(r.code, 0) << r.err;
  // The command runs as a process of its own, so its boot log, below the cache folder passed to
  // it, is the evidence of what it opened.
  std::ifstream boot(d.path + "/.cache/vorn/logs/boot.log");
  std::string text((std::istreambuf_iterator<char>(boot)), {});
  EXPECT_NE(text.find("launcher: open"), std::string::npos) << text;
  // This check alone would also pass on a missing or empty log; the one before it proves that the
  // log was written.
  EXPECT_EQ(text.find("editor: "), std::string::npos) << "no editor was started: " << text;
}

// Closing the project starts the launcher again only once this editor has shut down: the
// recording program sees the launcher's arguments, no supervisor mark, the editor state
// written and the lock released.
TEST_F(LauncherEndToEnd, CloseProjectRelaunchesOnTheRecentTabAfterTheEditorShutDown) {
  clitest::Captured r = clitest::Exec({"new", "game"}, d.path);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string root = d.path + "/game";
  const std::string record = d.path + "/relaunch.txt";
  const std::string script = d.path + "/record.sh";
  // The script stands in for the program a relaunch starts. It writes to a ".part" file and
  // renames it at the end, so once the record exists it is complete and the wait below cannot read
  // half of it.
  std::ofstream(script) << "#!/bin/sh\n{\n  echo \"args: $*\"\n  echo \"supervised: ${VORN_SUPERVISED:-none}\"\n"
                           "  [ -e '" << root << "/.vorn/editor.lock' ] && echo locked || echo unlocked\n"
                           "  [ -e '" << root << "/.vorn/user/editor.vntext' ] && echo state || echo no-state\n"
                           "} > '" << record << ".part' && mv '" << record << ".part' '" << record << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  clitest::Env more{"VORN_EDITOR_EXE", "VORN_SUPERVISED", "VORN_EDITOR_VERB"};
  clitest::Env::Set("VORN_EDITOR_EXE", script.c_str());
  // Set on purpose: "supervised: none" in the record then proves that the relaunch removed the
  // mark, not that it was never there.
  clitest::Env::Set("VORN_SUPERVISED", "1");
  ::unsetenv("VORN_EDITOR_VERB");

  auto s = clitest::OpenEditor(root, false);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  ASSERT_TRUE(s->App->Commands()->Run("file.close_project"));
  // Steps until the session reports its end, at most 50 times, so the close command is carried
  // through before the record is looked for.
  for (int i = 0; i < 50 && s->Step(); ++i) {
  }
  EXPECT_FALSE(fs::exists(record)) << "nothing starts while the editor runs";
  // Close must come before the relaunch, since the script expects the lock to be gone and the
  // editor state to be on disk.
  s->Close();
  auto next = app::edit::takeRelaunch();
  ASSERT_TRUE(next);
  // The first half is empty and adds no argument, so the script sees just "-launcher recent".
  EXPECT_EQ(*next, (std::pair<std::string, std::string>{"", "recent"}));
  ASSERT_TRUE(app::edit::Relaunch(next->first, next->second));
  // The script runs on its own after Relaunch returns, so the test polls for its record, for about
  // 5 seconds at most.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "args: -launcher recent\nsupervised: none\nunlocked\nstate\n");
}

}  // namespace
}  // namespace vorn::cmd

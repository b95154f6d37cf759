/*
 * Exercises the SDL platform end to end against an X display: windows, events, clipboard, file
 * dialogs, audio, display modes, the OpenGL device and injected events. SetUp prepares the
 * environment before it makes the platform, because SDL picks its drivers while starting. Tests
 * then open a window, act on it and pump events with poll, which is also what delivers dialog
 * answers. Abilities beyond the basic window are reached by dynamic_cast to their interface, or by
 * static_cast to the SDL window class. The platform holds one window at a time, so a test that
 * wants another closes the first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "vorn/platform/bootlog.hpp"
#include "vorn/platform/sdl/device.hpp"
#include "vorn/platform/sdl/sdl.hpp"
#include "vorn/platform/sdl/sdl2.hpp"
#include "vorn/platform/sdl/x11clip.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"

namespace pf = vorn::platform;
namespace sd = vorn::platform::sdl;
namespace fs = std::filesystem;

namespace {

// One SDL platform per test; the display comes from the environment or from Xvfb.
class SDLPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp here, so a skipped test has no platform and plat stays null.
    if (sd::testing::XDisplay::Display().empty()) GTEST_SKIP() << sd::testing::XDisplay::Reason();
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // No session bus: tests never reach a desktop's portal (a real dialog would wait for a
    // person), and neither SDL nor libdbus tries to launch a bus for the test display.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorn-test-bus", 1);
    auto p = sd::Platform::New();
    ASSERT_TRUE(p) << p.error().Text();
    plat = std::move(*p);
  }
  void TearDown() override {
    // Null when SetUp skipped or could not make the platform; TearDown runs in both cases.
    if (plat) plat->Shutdown();
  }

  // A failure is recorded with EXPECT and handed back as a null pointer, since ASSERT cannot be
  // used in a function that returns a value. The window is hidden unless the test asks otherwise.
  std::shared_ptr<pf::Window> window(int64_t w = 320, int64_t h = 240, bool hidden = true) {
    pf::WindowDesc d;
    d.Title = "vorn test";
    d.Width = w;
    d.Height = h;
    d.Hidden = hidden;
    auto win = plat->CreateWindow(d);
    EXPECT_TRUE(win) << win.error().Text();
    return win.value_or(nullptr);
  }

  // Pumps the platform once and copies what it delivered, so a test can look at the events after
  // the handler has returned.
  std::vector<pf::Event> poll() {
    std::vector<pf::Event> out;
    plat->PollEvents([&](const pf::Event& e) { out.push_back(e); });
    return out;
  }

  std::unique_ptr<sd::Platform> plat;
};

}  // namespace

// The test display is 1280×1024: the editor's first size does not fit it, and a resizable
// window opens fitted to the screen instead of reaching past its edges.
// A resizable window larger than the screen (1280 × 1024) fits it; a hidden one, which
// nobody sees (a play test's screenshots), keeps the size asked for.
TEST_F(SDLPlatform, AResizableWindowLargerThanTheScreenFitsItUnlessHidden) {
  // Each round closes its window, or the second CreateWindow would be refused.
  for (bool hidden : {false, true}) {
    pf::WindowDesc d;
    d.Title = "vorn test";
    d.Width = 1600;
    d.Height = 900;
    d.Resizable = true;
    d.Hidden = hidden;
    auto win = plat->CreateWindow(d);
    ASSERT_TRUE(win) << win.error().Text();
    const pf::WindowMetrics m = (*win)->Metrics();
    // Only the width is too large: 1600 is cut to the screen's 1280, while 900 is below 1024 and
    // stays in both rounds.
    EXPECT_EQ(m.LogicalW, hidden ? 1600 : 1280) << hidden;
    EXPECT_EQ(m.LogicalH, 900) << hidden;
    (*win)->Close();
  }
}

TEST_F(SDLPlatform, WindowContextAndClock) {
  EXPECT_EQ(plat->Info().Backend, "sdl2");
  EXPECT_EQ(plat->Info().VideoDriver, "x11");
  // The clock has to start near zero with the platform; a reading under 5.0 right after SetUp
  // rules out an absolute time.
  EXPECT_LT(plat->Now(), 5.0);
  auto win = window();
  ASSERT_TRUE(win);
  const pf::WindowMetrics m = win->Metrics();
  EXPECT_EQ(m.LogicalW, 320);
  EXPECT_EQ(m.PixelH, 240);
  // The first window is still open, so even a default description is refused.
  auto second = plat->CreateWindow({});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), "platform.window: only one window is supported");

  // GLProcAddress and MakeCurrent are called on the SDL window class, hence the cast.
  auto* sw = static_cast<sd::Window*>(win.get());
  EXPECT_NE(sw->GLProcAddress("glClear"), nullptr);
  EXPECT_TRUE(sw->MakeCurrent());
  // The call returns the mode in force, which the driver may decide; the test only insists that
  // asking for Off does not yield Adaptive.
  EXPECT_NE(win->SetVSync(pf::VSyncMode::Off), pf::VSyncMode::Adaptive);

  // Close itself frees the platform's single window slot: win still holds its pointer when the
  // last line opens a new window.
  win->Close();
  win->Close();  // a second close does nothing
  EXPECT_EQ(plat->CurrentWindow(), nullptr);
  EXPECT_TRUE(window());
}

TEST_F(SDLPlatform, WindowWithoutSizeFailsWithBootLine) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/vorn-sdl-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string log = std::string(tmpl) + "/boot.log";
  ASSERT_TRUE(pf::StartBoot(log, {}));
  pf::WindowDesc d;
  // One zero side is enough to fail: 0 times 600 has no area.
  d.Width = 0;
  d.Height = 600;
  auto w = plat->CreateWindow(d);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Code(), "platform.window");
  EXPECT_EQ(w.error().Msg(), "cannot open a window: window size 0x600 has no area");
  (void)pf::StartBoot("", {});
  std::ifstream f(log);
  const std::string text((std::istreambuf_iterator<char>(f)), {});
  // The attempt and its failure are separate lines of the log. They are searched as substrings, so
  // whatever stands before them on the line is not compared.
  EXPECT_NE(text.find(" window: 0x600 hidden=false\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" window: failed: window size 0x600 has no area\n"), std::string::npos) << text;
  fs::remove_all(tmpl);
}

TEST_F(SDLPlatform, EventsCarryWindowMetrics) {
  auto win = window();
  // Discards the events that opening the window caused, so they do not mix with the ones pushed
  // below.
  poll();
  SDL_Event ev{};
  ev.type = SDL_KEYDOWN;
  ev.key.keysym.scancode = SDL_SCANCODE_A;
  ev.key.keysym.sym = SDLK_a;
  ev.key.keysym.mod = KMOD_LSHIFT;
  ASSERT_EQ(sd::Sdl().SDL_PushEvent(&ev), 1);
  // Clears the key fields before the same variable is reused for the quit event.
  ev = {};
  ev.type = SDL_QUIT;
  sd::Sdl().SDL_PushEvent(&ev);
  const std::vector<pf::Event> got = poll();
  // Other window events may still come first, so the two pushed ones are looked up from the end:
  // the key is next to last, the quit last.
  ASSERT_GE(got.size(), 2u);
  const pf::Event& key = got[got.size() - 2];
  EXPECT_EQ(key.Kind, pf::EventKind::KeyDown);
  // SDL_SCANCODE_A has the value 4, and the scan code passes through unchanged.
  EXPECT_EQ(key.Key.Scan.Code, 4);
  EXPECT_TRUE(key.Key.Mods.Has(pf::input::Mods::Shift));
  // The platform stamps the window's metrics on the event; the pushed SDL event carried no size.
  EXPECT_EQ(key.Window.LogicalW, 320);
  EXPECT_EQ(got.back().Kind, pf::EventKind::Quit);
}

TEST_F(SDLPlatform, ClipboardOffersAndReads) {
  auto win = window();
  auto* clip = dynamic_cast<pf::Clipboard*>(win.get());
  auto* items = dynamic_cast<pf::ClipboardItems*>(win.get());
  ASSERT_TRUE(clip && items);

  const std::vector<uint8_t> data = {'d', 'a', 't', 'a'};
  ASSERT_TRUE(clip->SetClipboardData("text/plain", data, "fallback"));
  EXPECT_EQ(clip->ClipboardData("text/plain"), pf::Bytes(data));  // its own bytes, not the fallback
  EXPECT_EQ(clip->ClipboardText(), "fallback");                  // SDL reads the X11 text target
  // An item without bytes is accepted here along with its text, but reading its type back gives
  // nothing.
  ASSERT_TRUE(clip->SetClipboardData("application/x-vorn-value", {}, "t"));
  EXPECT_FALSE(clip->ClipboardData("application/x-vorn-value"));

  // Neither item is usable, the first for its empty type and the second for its empty data, so the
  // whole call fails.
  EXPECT_FALSE(items->SetClipboardItems({{"", {1}}, {"a/b", {}}}));
  // With a repeated type the first item wins: a/b is listed once and reads back as 1, not 2.
  ASSERT_TRUE(items->SetClipboardItems({{"a/b", {1}}, {"a/b", {2}}, {"c/d", {3}}}));
  EXPECT_EQ(items->ClipboardMimes(), (std::vector<std::string>{"a/b", "c/d"}));
  EXPECT_EQ(clip->ClipboardData("a/b"), pf::Bytes{1});

  // Plain text replaces the whole earlier offer, so a/b can no longer be read.
  clip->SetClipboardText("plain");
  EXPECT_FALSE(clip->ClipboardData("a/b"));
  EXPECT_EQ(clip->ClipboardText(), "plain");
}

TEST_F(SDLPlatform, ClipboardBetweenConnections) {
  // Two connections as two programs: one owns, the other reads through the X server,
  // a large item through INCR transfers.
  sd::X11Clipboard owner;
  sd::X11Clipboard reader;
  ASSERT_TRUE(owner.Available() && reader.Available());
  // 3 MiB is above the 1 MiB cap on a chunk, so this item has to take the INCR path on any server.
  std::vector<uint8_t> big(3 << 20);
  for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i * 7);
  ASSERT_TRUE(owner.Offer({{"image/png", big}, {"text/plain", {'h', 'i'}}}));
  std::atomic<bool> done{false};
  // The owner answers only while its events are pumped, so the reader's blocking calls below would
  // time out without this thread. Until the join only this thread touches owner and only the main
  // one touches reader; each has its own connection.
  std::thread serve([&] {
    while (!done) {
      owner.PollRequests();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const std::vector<std::string> mimes = reader.Mimes();
  auto png = reader.Data("image/png");
  auto text = reader.Data("UTF8_STRING");
  // The owner refuses a type it does not hold, so this returns without waiting for the timeout.
  auto missing = reader.Data("image/bmp");
  done = true;
  // Joined before the first ASSERT: a failed one returns from the test, and destroying a joinable
  // thread ends the process.
  serve.join();
  // TARGETS is in the owner's reply but filtered out by the reader; the three text targets are
  // there because a text/plain item is offered.
  EXPECT_EQ(mimes, (std::vector<std::string>{"image/png", "text/plain", "UTF8_STRING", "STRING", "TEXT"}));
  ASSERT_TRUE(png);
  EXPECT_EQ(*png, big);
  EXPECT_EQ(text, (std::vector<uint8_t>{'h', 'i'}));
  EXPECT_FALSE(missing);
}

TEST_F(SDLPlatform, FileDialogsThroughZenity) {
  // A stand-in zenity answers like the real one: the path and status 0, or status 1.
  char tmpl[] = "/tmp/vorn-zenity-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // The temporary stream closes at the end of its statement, so the script is complete before it
  // is made executable and run.
  auto script = [&](const std::string& body) {
    std::ofstream(dir + "/zenity") << "#!/bin/sh\n" << body << "\n";
    ::chmod((dir + "/zenity").c_str(), 0755);
  };
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
  auto win = window();
  auto* dlg = dynamic_cast<pf::FileDialogs*>(win.get());
  ASSERT_NE(dlg, nullptr);

  // Shows a dialog and pumps events until its callback runs, at most 500 rounds of 10 ms, about 5
  // seconds; without an answer the result is empty.
  auto run = [&](pf::FileDialog d) {
    std::optional<std::pair<std::string, bool>> answer;
    auto s = dlg->ShowFileDialog(d, [&](std::string path, bool picked) { answer = {path, picked}; });
    EXPECT_TRUE(s) << (s ? "" : s.error().Text());
    for (int i = 0; i < 500 && !answer; i++) {
      poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return answer;
  };
  // The script saves its arguments for the check below, then prints the path as the user's choice.
  script("echo \"$@\" > " + dir + "/args; echo /tmp/picked");
  auto picked = run({pf::DialogKind::OpenFile, "", "", "png;jpg"});
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, (std::pair<std::string, bool>{"/tmp/picked", true}));
  std::ifstream args(dir + "/args");
  const std::string argText((std::istreambuf_iterator<char>(args)), {});
  // The extension list png;jpg becomes one filter with a pattern for each extension.
  EXPECT_EQ(argText, "--file-selection --file-filter=Files | *.png *.jpg\n");

  script("exit 1");
  // Cancelling is an answer, not an error: the callback still runs, with picked false.
  auto cancelled = run({pf::DialogKind::SaveFile, "", "", ""});
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, (std::pair<std::string, bool>{"", false}));

  // PATH is then cut down to the emptied directory, so a zenity installed on the machine is not
  // found either.
  fs::remove(dir + "/zenity");
  ::setenv("PATH", dir.c_str(), 1);
  auto none = dlg->ShowFileDialog({}, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Msg(), "file dialogs are not available");

  win->Close();
  // Zenity is still absent here, so this message also shows that the closed window is checked
  // before the program is looked for.
  auto closed = dlg->ShowFileDialog({}, nullptr);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().Text(), "platform.window: the window is closed");

  ::setenv("PATH", oldPath.c_str(), 1);
  fs::remove_all(dir);
}

TEST_F(SDLPlatform, AudioOutput) {
  auto out = plat->OpenAudio({0, 0, 256});
  ASSERT_TRUE(out) << out.error().Text();
  const pf::AudioSpec spec = (*out)->Spec();
  EXPECT_GT(spec.SampleRate, 0);
  EXPECT_EQ(spec.Channels, 2);
  EXPECT_EQ((*out)->Queued(), 0);
  const std::vector<float> five(5, 0.25f);
  // Write counts whole frames: five samples in two channels make 2 frames, and the odd sample is
  // not counted.
  EXPECT_EQ((*out)->Write(five), 2);
  const std::vector<float> block(2048, 0.0f);
  (*out)->Pause(true);
  // 2048 samples in two channels are 1024 frames, accepted while paused.
  EXPECT_EQ((*out)->Write(block), 1024);
  // At most 2 + 1024 frames; fewer when the first two were played before the pause.
  EXPECT_LE((*out)->Queued(), 1026);
  (*out)->Close();
  (*out)->Close();
  // A closed output takes nothing and reports an empty queue instead of failing.
  EXPECT_EQ((*out)->Write(block), 0);
  EXPECT_EQ((*out)->Queued(), 0);
}

TEST_F(SDLPlatform, DisplaysAndModes) {
  auto win = window(400, 300, false);
  auto* disp = dynamic_cast<pf::Displayer*>(win.get());
  ASSERT_NE(disp, nullptr);
  const auto list = disp->Displays();
  ASSERT_GE(list.size(), 1u);
  EXPECT_GT(list[0].Current.W, 0);
  EXPECT_EQ(disp->WindowDisplay(), 0);
  // Indices start at zero, so the count is the first invalid one: with one display this asks for
  // display 1.
  const int64_t beyond = int64_t(list.size());
  auto bad = disp->SetWindowMode(pf::WindowMode::Windowed, beyond, {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Msg(), "there is no display " + std::to_string(beyond));
  // The refused change must leave the mode as it was.
  EXPECT_EQ(disp->WindowMode(), pf::WindowMode::Windowed);
  ASSERT_TRUE(disp->SetWindowMode(pf::WindowMode::Windowed, 0, {}));
  EXPECT_EQ(win->Metrics().LogicalW, 400);  // a zero size keeps the window's own
  ASSERT_TRUE(disp->SetWindowMode(pf::WindowMode::Borderless, 0, {}));
  EXPECT_EQ(disp->WindowMode(), pf::WindowMode::Borderless);
  EXPECT_TRUE(static_cast<sd::Window*>(win.get())->Fullscreen());
}

TEST_F(SDLPlatform, OpenGLDeviceOnTheWindow) {
  auto win = window(64, 48, false);
  std::unique_ptr<vorn::gpu::Device> dev = sd::OpenDevice(win.get(), false, nullptr);
  ASSERT_TRUE(dev);
  // OpenDevice falls back to the null device, so a non-null result alone would not prove that
  // OpenGL works.
  EXPECT_NE(dev->Caps().Renderer, "null");
  vorn::gpu::PassDesc clear;
  clear.Color = vorn::gpu::LoadClear;
  clear.ClearColor = {1, 0, 0, 1};
  dev->BeginFrame(win->Metrics().PixelW, win->Metrics().PixelH).BeginPass(clear).End();
  dev->EndFrame();
  auto* reader = dynamic_cast<vorn::gpu::BackbufferReader*>(dev.get());
  ASSERT_NE(reader, nullptr);
  // Four bytes a pixel: 64 × 48 × 4 = 12288.
  std::vector<uint8_t> px(64 * 48 * 4);
  // Read before SwapBuffers, after which the back buffer's contents are undefined in OpenGL.
  ASSERT_TRUE(reader->ReadBackbuffer(64, 48, px));
  EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
  win->SwapBuffers();
  dev->Close();

  // Without a window of this platform there is nothing to draw on: the null device.
  EXPECT_EQ(sd::OpenDevice(nullptr, false, nullptr)->Caps().Renderer, "null");
}

// Posted events come out of the next poll after the system's own, once, in their order;
// one posted by the handler waits for the poll after.
TEST_F(SDLPlatform, InjectedEventsArriveAtTheNextPollOnce) {
  auto win = window();
  // Empties the queue, so the next poll starts from the injected events.
  poll();
  for (uint8_t b : {uint8_t(0), uint8_t(1)}) {
    pf::Event e;
    e.Kind = pf::EventKind::PadButtonDown;
    e.Pad.ID = 0xb1900001;
    e.Pad.Button = pf::input::PadButton{b};
    plat->Inject(e);
  }
  std::vector<uint8_t> got;
  plat->PollEvents([&](const pf::Event& e) {
    if (e.Kind != pf::EventKind::PadButtonDown) return;
    got.push_back(e.Pad.Button.Code);
    // Injects only on the first event, so exactly one extra event, button 7, is waiting for the
    // second poll.
    if (got.size() == 1) {
      pf::Event again = e;
      again.Pad.Button = pf::input::PadButton{7};
      plat->Inject(again);
    }
  });
  // Button 7 is not here: a poll does not deliver what its own handler injects, or a handler that
  // always injects could keep it running for ever.
  EXPECT_EQ(got, (std::vector<uint8_t>{0, 1}));
  got.clear();
  plat->PollEvents([&](const pf::Event& e) {
    if (e.Kind == pf::EventKind::PadButtonDown) got.push_back(e.Pad.Button.Code);
  });
  EXPECT_EQ(got, (std::vector<uint8_t>{7}));
  // A third poll shows that delivered events are gone from the queue.
  const auto rest = poll();
  EXPECT_TRUE(std::none_of(rest.begin(), rest.end(), [](const pf::Event& e) { return e.Kind == pf::EventKind::PadButtonDown; }));
}

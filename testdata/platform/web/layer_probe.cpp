// A small program on the web platform layer for its end-to-end test in headless Chromium
// (src/vorn/platform/web/web_e2e_test.cpp): it opens the platform on the page's canvas,
// clears it every frame through the WebGL 2 context the layer made current, writes what
// every polled event was into the page's `vornProbe.events`, feeds a tone to the audio
// worker, and calls vornStarted after its first frame. Before that it writes the game
// data the page handed over into the file system and reads one file back, and counts its
// visits in a file of the user folder kept in the browser's storage.
#include <GLES3/gl3.h>
#include <emscripten.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/platform/web/web.hpp"

namespace web = vorn::platform::web;
using vorn::platform::Event;
using vorn::platform::EventKind;

EM_JS(void, probe_log, (const char* line), {
  globalThis.vornProbe = globalThis.vornProbe || { events: [], frames: 0 };
  globalThis.vornProbe.events.push(UTF8ToString(line));
});
EM_JS(int, probe_stop, (), { return globalThis.vornProbe && globalThis.vornProbe.stop ? 1 : 0; });
EM_JS(void, probe_frame, (int pw, int ph, int queued), {
  globalThis.vornProbe = globalThis.vornProbe || { events: [], frames: 0 };
  globalThis.vornProbe.frames++;
  globalThis.vornProbe.size = [pw, ph];
  globalThis.vornProbe.queued = queued;
});

namespace {

std::shared_ptr<vorn::platform::Platform> plat;
std::shared_ptr<vorn::platform::Window> win;
std::shared_ptr<vorn::platform::AudioOutput> audio;
double phase = 0;
bool started = false;
bool userSeen = false;

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Once the user folder is loaded: one more visit counted and stored.
void countVisit() {
  const std::string before = slurp("/user/visits.txt");
  const int n = before.empty() ? 1 : std::stoi(before) + 1;
  std::ofstream("/user/visits.txt") << n;
  const bool stored = web::UserFilesReady() == web::UserFiles::Stored;
  probe_log(("user " + std::string(stored ? "stored" : "memory") + " visits=" + std::to_string(n)).c_str());
  web::FlushUserFiles();
}

std::string describe(const Event& e) {
  std::string s(vorn::platform::String(e.Kind));
  switch (e.Kind) {
    case EventKind::KeyDown:
    case EventKind::KeyUp:
      s += " " + std::string(e.Key.Scan.String()) + " " + std::to_string(e.Key.Key.Code) + " " + e.Key.Mods.String();
      if (e.Key.Repeat) s += " repeat";
      break;
    case EventKind::TextInput: s += " " + std::string(e.TextBytes()); break;
    case EventKind::MouseDown:
    case EventKind::MouseUp:
      s += " " + std::string(e.Mouse.Button.String()) + " " + std::to_string(int(e.Mouse.Pos.X)) + "," +
           std::to_string(int(e.Mouse.Pos.Y));
      break;
    case EventKind::MouseMove: s += " " + std::to_string(int(e.Mouse.Pos.X)) + "," + std::to_string(int(e.Mouse.Pos.Y)); break;
    case EventKind::MouseWheel:
      s += " " + std::to_string(e.Mouse.Wheel.X).substr(0, 5) + "," + std::to_string(e.Mouse.Wheel.Y).substr(0, 5);
      break;
    case EventKind::WindowResized:
      s += " " + std::to_string(e.Window.PixelW) + "x" + std::to_string(e.Window.PixelH) + " logical " +
           std::to_string(e.Window.LogicalW) + "x" + std::to_string(e.Window.LogicalH);
      break;
    case EventKind::PadAdded: s += " " + std::to_string(e.Pad.ID) + " " + e.Pad.Name; break;
    case EventKind::PadRemoved: s += " " + std::to_string(e.Pad.ID); break;
    case EventKind::PadButtonDown:
    case EventKind::PadButtonUp: s += " " + std::to_string(e.Pad.ID) + " " + std::string(e.Pad.Button.String()); break;
    case EventKind::PadAxis:
      s += " " + std::to_string(e.Pad.ID) + " " + std::string(e.Pad.Axis.String()) + "=" +
           std::to_string(e.Pad.Value).substr(0, 5);
      break;
    default: break;
  }
  return s;
}

bool step() {
  if (!userSeen) {
    if (web::UserFilesReady() == web::UserFiles::Loading) return true;
    userSeen = true;
    countVisit();
  }
  plat->PollEvents([](const Event& e) {
    probe_log(describe(e).c_str());
    // M opens the game's menu, N closes it: the page's touch pad asks vornGame.menuOpen.
    if (e.Kind == EventKind::KeyDown && (e.Key.Scan.Code == 16 || e.Key.Scan.Code == 17)) web::SetMenuOpen(e.Key.Scan.Code == 16);
    // C reads the clipboard and copies it back doubled.
    if (e.Kind == EventKind::KeyDown && e.Key.Scan.Code == 6)
      if (auto* c = dynamic_cast<vorn::platform::Clipboard*>(win.get())) {
        const std::string t = c->ClipboardText();
        probe_log(("clip " + t).c_str());
        c->SetClipboardText(t + t);
      }
  });
  if (probe_stop()) return false;
  if (auto* r = dynamic_cast<vorn::platform::FrameClockResetter*>(plat.get()); r && r->ConsumeFrameClockReset())
    probe_log("clock reset");
  const auto m = win->Metrics();
  glViewport(0, 0, GLsizei(m.PixelW), GLsizei(m.PixelH));
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // About three blocks ahead, as the engine's pump keeps it.
  if (audio) {
    std::vector<float> block(2 * 512);
    while (audio->Queued() < 3 * 512) {
      for (size_t i = 0; i < 512; ++i) {
        const float v = 0.25f * float(std::sin(phase));
        phase += 2 * M_PI * 440.0 / 48000.0;
        block[2 * i] = block[2 * i + 1] = v;
      }
      audio->Write(block);
    }
  }
  probe_frame(int(m.PixelW), int(m.PixelH), audio ? int(audio->Queued()) : -1);
  win->SwapBuffers();
  if (!started) {
    started = true;
    web::Started();
  }
  return true;
}

}  // namespace

int main() {
  if (auto ok = web::MountData("/data"); !ok) {
    web::Fail(ok.error().Text());
    return 0;
  }
  probe_log(("data " + slurp("/data/manifest.vntext") + "|" + slurp("/data/artifacts/0001")).c_str());
  if (auto ok = web::MountUserFiles("/user"); !ok) {
    web::Fail(ok.error().Text());
    return 0;
  }
  auto p = web::New();
  if (!p) {
    web::Fail(p.error().Text());
    return 0;
  }
  plat = *p;
  auto w = plat->CreateWindow({.Title = "Probe"});
  if (!w) {
    web::Fail(w.error().Text());
    return 0;
  }
  win = *w;
  if (auto* a = dynamic_cast<vorn::platform::Audioer*>(plat.get())) {
    auto o = a->OpenAudio({.SampleRate = 48000, .Channels = 2, .Frames = 512});
    if (o) audio = *o;
  }
  if (auto ok = web::RunFrames(step, [] { probe_log("done"); }); !ok) web::Fail(ok.error().Text());
  return 0;
}

// The page-wide globals the loader and the runtime share, the game data handed over by
// the loader, the user folder in the browser's storage, and the browser's frame loop.
#if defined(__EMSCRIPTEN__)

#include <emscripten.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "vorn/platform/web/web.hpp"
#include "vorn/platform/web/webfiles.hpp"

namespace vorn::platform::web {

namespace errs = vorn::core::errs;

EM_JS(void, vorn_web_started, (), {
  if (globalThis.vornStartedCalled) return;
  globalThis.vornStartedCalled = true;
  if (typeof globalThis.vornStarted === "function") globalThis.vornStarted();
});

EM_JS(void, vorn_web_fail, (const char* msg), {
  const m = UTF8ToString(msg);
  if (typeof globalThis.vornFail === "function") globalThis.vornFail(m);
  else console.error(m);
});

EM_JS(int, vorn_web_sound_default, (), { return globalThis.vornSoundDefault === false ? 0 : 1; });

EM_JS(void, vorn_web_menu_open, (int open), { globalThis.vornMenuOpenFlag = !!open; });

// How many files vornData lists (-1 without data); the manifest is index -1 below.
EM_JS(int, vorn_web_data_count, (), {
  const d = globalThis.vornData;
  if (!d || !d.manifest) return -1;
  globalThis.vornDataPaths = Object.keys(d.files || {});
  return globalThis.vornDataPaths.length;
});

// The path of file i, in memory the caller frees.
EM_JS(char*, vorn_web_data_path, (int i), {
  const s = globalThis.vornDataPaths[i];
  const n = lengthBytesUTF8(s) + 1;
  const p = _malloc(n);
  stringToUTF8(s, p, n);
  return p;
});

// Writes file i (or the manifest for -1) to the file system path; 0 on success.
EM_JS(int, vorn_web_data_write, (int i, const char* to), {
  try {
    const d = globalThis.vornData;
    const bytes = i < 0 ? d.manifest : d.files[globalThis.vornDataPaths[i]];
    const path = UTF8ToString(to);
    const dir = path.substring(0, path.lastIndexOf("/"));
    if (dir) FS.mkdirTree(dir);
    FS.writeFile(path, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
    return 0;
  } catch (e) {
    console.error("cannot write the game data:", e);
    return 1;
  }
});

EM_JS(void, vorn_web_data_release, (), {
  delete globalThis.vornData;
  delete globalThis.vornDataPaths;
});

// 0 loading, 1 stored, 2 memory only; -1 when the folder cannot be made.
EM_JS(int, vorn_web_user_mount, (const char* d), {
  const dir = UTF8ToString(d);
  try {
    FS.mkdirTree(dir);
  } catch (e) {
    return -1;
  }
  globalThis.vornUserState = 2;
  if (typeof IDBFS === "undefined" || typeof indexedDB === "undefined") return 2;
  try {
    FS.mount(IDBFS, {}, dir);
  } catch (e) {
    return 2;
  }
  globalThis.vornUserDir = dir;
  globalThis.vornUserState = 0;
  FS.syncfs(true, (err) => {
    if (err) console.warn("the saved games could not be read from the browser's storage:", err);
    globalThis.vornUserState = err ? 2 : 1;
  });
  return 0;
});

EM_JS(int, vorn_web_user_state, (), { return globalThis.vornUserState === undefined ? 2 : globalThis.vornUserState; });

EM_JS(int, vorn_web_user_flush, (), {
  if (globalThis.vornUserState !== 1) return 0;
  if (globalThis.vornUserSyncing) {
    globalThis.vornUserAgain = true;
    return 1;
  }
  globalThis.vornUserSyncing = true;
  const run = () => FS.syncfs(false, (err) => {
    if (err) console.warn("the saved games could not be stored in the browser:", err);
    if (globalThis.vornUserAgain) {
      globalThis.vornUserAgain = false;
      run();
    } else {
      globalThis.vornUserSyncing = false;
    }
  });
  run();
  return 1;
});

void Started() { vorn_web_started(); }

void Fail(std::string_view message) { vorn_web_fail(std::string(message).c_str()); }

bool SoundDefault() { return vorn_web_sound_default() != 0; }

void SetMenuOpen(bool open) { vorn_web_menu_open(open ? 1 : 0); }

Status MountData(const std::string& dir) {
  const int n = vorn_web_data_count();
  if (n < 0) return std::unexpected(errs::New("vfs.not_found", "the page handed over no game data"));
  std::vector<std::string> paths;
  paths.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    char* p = vorn_web_data_path(i);
    paths.emplace_back(p ? p : "");
    std::free(p);
    // Every path is checked before the first byte is written.
    if (!SafeDataPath(paths.back()))
      return std::unexpected(errs::New("vfs.path", "a game data path leaves the data folder", errs::F("path", paths.back())));
  }
  if (vorn_web_data_write(-1, (dir + "/manifest.vntext").c_str()) != 0)
    return std::unexpected(errs::New("vfs.io", "cannot write the game data", errs::F("path", "manifest.vntext")));
  for (int i = 0; i < n; ++i)
    if (vorn_web_data_write(i, (dir + "/" + paths[size_t(i)]).c_str()) != 0)
      return std::unexpected(errs::New("vfs.io", "cannot write the game data", errs::F("path", paths[size_t(i)])));
  vorn_web_data_release();
  return {};
}

Status MountUserFiles(const std::string& dir) {
  if (vorn_web_user_mount(dir.c_str()) < 0)
    return std::unexpected(errs::New("vfs.io", "cannot make the user folder", errs::F("path", dir)));
  return {};
}

UserFiles UserFilesReady() {
  switch (vorn_web_user_state()) {
    case 0: return UserFiles::Loading;
    case 1: return UserFiles::Stored;
    default: return UserFiles::Memory;
  }
}

bool FlushUserFiles() { return vorn_web_user_flush() != 0; }

// ---- the frame loop ---------------------------------------------------------------------

namespace {

struct webLoop {
  std::function<bool()> step;
  std::function<void()> done;
};
webLoop* webLoopRunning = nullptr;

void webLoopFrame(void*) {
  webLoop* l = webLoopRunning;
  if (l == nullptr) return;
  if (l->step()) return;
  // Ended: no further frame, then the owner's end, which may free what step used.
  emscripten_cancel_main_loop();
  webLoopRunning = nullptr;
  auto done = std::move(l->done);
  delete l;
  if (done) done();
}

}  // namespace

Status RunFrames(std::function<bool()> step, std::function<void()> done) {
  if (!step) return std::unexpected(errs::New("platform.loop", "the frame loop needs a step"));
  if (webLoopRunning != nullptr) return std::unexpected(errs::New("platform.loop", "a frame loop is running already"));
  webLoopRunning = new webLoop{std::move(step), std::move(done)};
  // Called back at the display's refresh (requestAnimationFrame); this call returns.
  emscripten_set_main_loop_arg(webLoopFrame, nullptr, 0, 0);
  return {};
}

}  // namespace vorn::platform::web

#endif  // __EMSCRIPTEN__

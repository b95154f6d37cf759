// The web platform: the page's canvas as the one window with its WebGL 2 context, the
// browser's keyboard, mouse, wheel, focus and visibility events, gamepads through the
// Gamepad API and the page's touch pad, audio through the page's audio worker, the
// clipboard, and the page-wide globals the loader and the runtime share. Built only by
// Emscripten; the browser owns the frame loop (RunFrames).
//
// Rules:
//  1. New makes the WebGL 2 context on the canvas and makes it current before it returns:
//     a GPU device made after New (and before the engine creates its window) draws to
//     the canvas. The window that CreateWindow gives wraps that canvas and context.
//  2. The browser presents what was drawn when the frame callback returns: SwapBuffers
//     does nothing, vertical sync is always on (one frame per display refresh).
//  3. Saves and settings live under the user folder in the browser's storage when the
//     runtime is linked with IDBFS (MountUserFiles), else in memory for the page's life.
//  4. The runtime is linked with the file system (-sFORCE_FILESYSTEM=1, and -lidbfs.js for
//     stored user files) and with C++ exceptions caught (-fexceptions).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vorn/platform/platform.hpp"

namespace vorn::platform::web {

struct Options {
  std::string Canvas = "#game";  // the canvas's CSS selector
  double MaxPixelRatio = 0;      // above 0: caps the device pixel ratio of the drawing buffer
};

// The platform on the page's canvas, its WebGL 2 context made and current.
Result<std::shared_ptr<Platform>> New(Options o = {});

// Runs step once per display frame until it returns false, then done; returns at once
// (the browser calls back). A second loop cannot start while one runs.
Status RunFrames(std::function<bool()> step, std::function<void()> done);

// vornStarted, once: the loader hides its overlay and shows the game.
void Started();
// vornFail: the page's failure screen with the message.
void Fail(std::string_view message);
// Whether the game's sound starts on (false when the page asked for it off).
bool SoundDefault();
// Marks the game's own menu open or closed; the touch pad hides while it is open.
void SetMenuOpen(bool open);

// Writes the game data the loader downloaded (vornData) under dir: the data manifest as
// dir/"manifest.vntext" and each file at dir/<its path>; a path that would leave dir is
// refused before anything is written. Releases the page's copy afterwards.
Status MountData(const std::string& dir);

// Makes dir the user folder in the browser's storage (IDBFS when the runtime is linked
// with it, else memory) and starts loading what an earlier visit stored. Nothing may
// read the folder before UserFilesReady says so.
Status MountUserFiles(const std::string& dir);
enum class UserFiles { Loading, Stored, Memory };
UserFiles UserFilesReady();
// Starts storing the user folder's changes (the platform does so every two seconds and
// when the page is hidden); false when no storage is mounted.
bool FlushUserFiles();

}  // namespace vorn::platform::web

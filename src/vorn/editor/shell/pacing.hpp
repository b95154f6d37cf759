// The editor's frame pacing: about 60 frames a second, about 15 while idle (nothing moves
// and no input came for more than a second), the wait ended early by work queued for the
// main thread; and the idle frame that is probed instead of drawn when it would draw what
// the screen already shows. Main thread only.
//
// pacing.cpp implements all of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vorn::engine {
class Engine;
}
namespace vorn::render {
class Renderer;
}
namespace vorn::ui::core {
class Context;
}
namespace vorn::ui::dnd {
struct State;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::workspace {
class Workspace;
}
namespace vorn::editor::core::services {
class PlaySession;
}
namespace vorn::editor::core::tasks {
class Queue;
}

namespace vorn::editor::shell {

class ModalQueue;

class Pacer {
 public:
  struct Deps {
    bool Paced = false;  // off: frames are neither paced nor probed
    engine::Engine* Engine = nullptr;
    render::Renderer* Renderer = nullptr;  // null: every frame is drawn
    editor::core::context::Editor* Hub = nullptr;
    editor::core::services::PlaySession* Play = nullptr;  // null: no play
    ui::core::Context* UI = nullptr;
    ui::dnd::State* DnD = nullptr;
    editor::core::workspace::Workspace* Workspace = nullptr;
    ModalQueue* Modals = nullptr;
    std::function<editor::core::tasks::Queue*()> Tasks{};
    std::function<double()> Now{};
    std::function<int()> PlayState{};    // 0 stopped, 1 playing, 2 paused
    std::function<void()> Draw{};        // the interface's draw list into a view of the window
  };
  // t: the time the editor started, which counts as the last input.
  Pacer(Deps d, double t) : d_(std::move(d)), lastInput_(t) {}

  // An event at t; user: it came from the keyboard, the mouse or a drop, not the window.
  void Input(double t, bool user) {
    lastInput_ = t;
    touched_ = touched_ || user;
  }
  // Whether the user has done anything since the editor started.
  bool Touched() const { return touched_; }
  // The idle rule: nothing moves and no input came for more than a second.
  bool Idle() const;
  // Waits out the rest of this frame's budget.
  void Pace();
  // Whether this idle frame would draw what the screen shows (probed, not drawn).
  bool Unchanged();

 private:
  Deps d_;
  double lastInput_ = 0;
  bool touched_ = false;
  std::chrono::steady_clock::time_point lastFrame_{};
  bool started_ = false;
  uint64_t shown_ = 0;      // the fingerprint of the picture on screen; 0 unknown
  uint64_t exposures_ = 0;  // the window's exposures seen
};

}  // namespace vorn::editor::shell

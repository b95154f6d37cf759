// The Game panel: the game as the player sees it. During Play the play world rendered
// through its own cameras, a click into the image hands keyboard and mouse to the game
// (a click outside, or the release key, takes them back), module overlays on request and
// the rewind timeline along the bottom; while stopped a live preview of a scene's cameras
// when a render editor asks for one. It renders in two steps: Draw lays out and registers
// a render hook that fills its pooled target later in the frame. It also tells the
// post-processing editors where the final camera output was drawn and hands the shell its
// last image for captures. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/scene/frame/frame.hpp"

namespace vorn::editor::panels::sceneview {
class Viewport;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::context {
class Overlays;
}
namespace vorn::render::rt {
class Pool;
struct Target;
}  // namespace vorn::render::rt
namespace vorn::engine {
class World;
}
namespace vorn::editor::core::document {
class SceneDocument;
}

namespace vorn::editor::panels::gameview {

namespace services = vorn::editor::core::services;
namespace play = vorn::editor::core::play;
using vorn::core::mathx::Rect;

// What the timeline reads and drives; the play controller through ControllerScrubber.
class Scrubber {
 public:
  virtual ~Scrubber() = default;
  virtual vorn::core::errs::Status Scrub(int64_t frame) = 0;
  virtual vorn::core::errs::Status Seek(int64_t frame) = 0;
  virtual play::State State() const = 0;
  virtual uint64_t Ticks() const = 0;
  virtual play::Timeline Timeline() const = 0;
};

class ControllerScrubber final : public Scrubber {
 public:
  explicit ControllerScrubber(play::Controller* c) : c_(c) {}
  vorn::core::errs::Status Scrub(int64_t f) override { return c_->Scrub(f); }
  vorn::core::errs::Status Seek(int64_t f) override { return c_->Seek(f); }
  play::State State() const override { return c_->State(); }
  uint64_t Ticks() const override { return c_->Ticks(); }
  play::Timeline Timeline() const override { return c_->Timeline(); }

 private:
  play::Controller* c_;
};

// Sizes in megabytes of 1,048,576 bytes with one decimal: "1.5 MB".
std::string MB(int64_t bytes);

// The strip along the bottom of the Game panel: the recorded range, the current frame and
// the recording's state; a drag scrubs, the release commits the frame.
class TimelineBar {
 public:
  explicit TimelineBar(Scrubber* src) : src_(src) {}
  void Reset();
  void Clear() { bar_ = {}; }
  // While dragging, or when the point lies in the bar (left and top edges included).
  bool Holds(float x, float y) const;
  // Carries a pending frame over to the source; the Game panel calls it first each frame.
  void Apply();
  void Draw(ui::core::Context& c, float x, float y, float w, float h);

  Rect Bar() const { return bar_; }
  bool Dragging() const { return dragging_; }
  int64_t Pending() const { return pending_; }
  const std::string& Error() const { return seekErr_; }
  // The track's left edge and width of the last draw (where frame f lies: left + f × T / F).
  float TrackLeft() const { return trackX_; }
  float TrackWidth() const { return trackW_; }

 private:
  void idle(ui::core::Context& c, Rect bar, const play::Timeline& t);

  Scrubber* src_;
  Rect bar_{};
  bool dragging_ = false;
  int64_t dragTo_ = 0;
  int64_t pending_ = -1;
  int64_t sought_ = -1;
  bool release_ = false;
  std::string seekErr_;
  float trackX_ = 0, trackW_ = 0;
};

class Panel final : public core::workspace::Panel {
 public:
  Panel(play::Controller* play, sceneview::Viewport* vp);
  ~Panel() override;
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // The command "view.game.overlays" over the overlay switch of that name.
  static vorn::core::errs::Status Register(core::command::Registry& r, core::context::Overlays& overlays);

  std::string ID() const override { return "game"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.game"; }
  void Draw(services::Frame& frame, Rect r) override;

  // Drops the input capture.
  void Release();
  // Releases the preview world and the render target.
  void Close();
  // Where the final camera output for the document was drawn; empty when it was not in
  // this or the previous UI frame.
  services::PostOutput PostOutput(core::document::SceneDocument* doc);
  // The image last shown, and the tick it shows; null when there is none.
  std::pair<render::rt::Target*, uint64_t> LastRender() const;

  TimelineBar& Timeline() { return tl_; }
  Rect Bar() const { return bar_; }
  bool HasCamera() const { return hasCamera_; }
  bool BypassFX() const { return bypassFX_; }
  // The render hook (the viewport runs it in the render stage).
  void render();

 private:
  void toolbar(ui::core::Context& c, float x, float y, float w, float h);
  void releasePreview();

  play::Controller* play_;
  sceneview::Viewport* vp_;
  ControllerScrubber scrubber_;
  TimelineBar tl_;
  std::unique_ptr<render::rt::Pool> pool_;
  render::rt::Target* target_ = nullptr;
  std::function<void()> hook_;
  Rect rect_{}, bar_{};
  float scale_ = 1;
  uint64_t lastTick_ = 0;
  scene::Scene* lastScene_ = nullptr;
  scene::frame::PostPreview lastPreview_{};
  uint64_t renderFrame_ = 0;
  bool hasCamera_ = true;
  std::unique_ptr<engine::World> previewWorld_;
  std::shared_ptr<scene::frame::Runner> previewRunner_;
  scene::Scene* previewScene_ = nullptr;
  bool bypassFX_ = false;
  bool pending_ = false;
};

// The game-view overlays over each 2D view the play runner drew in its last frame.
void Overlays(sceneview::Viewport* vp, play::Controller* play);

}  // namespace vorn::editor::panels::gameview

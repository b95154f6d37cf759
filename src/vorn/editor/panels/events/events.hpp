// The Event Monitor panel: the events the running game's recorder captured, filtered by
// kind, frame, replay and a search text, optionally recorded only for the selected
// nodes, a break that pauses the game on a matching event, and an export of the visible
// list to ".vorn/user/events.log". Main thread only; Check is called from inside the play
// world's step.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/engine/recorder/recorder.hpp"

namespace vorn::engine {
class World;
}

namespace vorn::editor::panels::events {

namespace services = vorn::editor::core::services;
namespace recorder = vorn::engine::recorder;
using vorn::core::mathx::Rect;

struct Deps {
  std::function<engine::World*()> World{};  // null while Play is off
  services::Selection* Selection = nullptr;
  services::Notices* Notices = nullptr;
  std::string Root;  // the project's root folder
};

// The kinds the toolbar and the counts line show, in their order.
inline constexpr recorder::Kind kToolbarKinds[] = {
    recorder::Kind::Signal, recorder::Kind::Event,  recorder::Kind::Fault,
    recorder::Kind::Spawn,  recorder::Kind::Despawn, recorder::Kind::Scene,
    recorder::Kind::Action, recorder::Kind::Audio,  recorder::Kind::Gameplay};

// Text that came from game code, made to stay on one line: a backslash, the control
// characters and DEL are written as escapes (\\, \n, \r, \t, \xHH).
std::string OneLine(std::string_view s);

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d);

  std::string ID() const override { return "events"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.events"; }
  void Draw(services::Frame& frame, Rect r) override;

  // Lists only the records of a frame (0: every frame) from the top.
  void Focus(uint64_t frame);
  std::pair<std::string, bool> Check();

  // ---- the panel's settings and state, for the shell and tests ----
  std::array<bool, recorder::kKinds> Show{};
  std::string Search;
  bool Selected = false;
  bool Replayed = false;
  bool Break = false;
  std::string BreakText;
  uint64_t Frame() const { return frame_; }
  // The visible records, in order, after the last draw.
  std::vector<const recorder::Record*> View() const;
  // Writes the visible records, one line each, to the export file; the notice says where.
  void Export();
  // Brings the recorder's filter and break in line with the settings, then the view.
  void Sync();

 private:
  recorder::Recorder* source(scene::Scene** s) const;
  void apply(recorder::Recorder& r);
  void refresh(recorder::Recorder& r, scene::Scene* s);
  std::string line(const recorder::Record& rec, scene::Scene* s) const;
  void toolbar(ui::core::Context& c);

  Deps d_;
  std::vector<recorder::Record> recs_;
  std::vector<size_t> view_;
  uint64_t rev_ = 0;
  const recorder::Recorder* src_ = nullptr;
  uint64_t frame_ = 0;
  float scroll_ = 0;
  int64_t sel_ = -1;
  std::vector<vorn::core::ids::NodeID> lastSel_;
  std::string query_;
};

}  // namespace vorn::editor::panels::events

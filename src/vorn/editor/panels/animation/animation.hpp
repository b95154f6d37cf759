// The Animation panel: the clip editor over the animation editing service of the active
// scene document. It finds the animated node (the selection or its nearest ancestor with
// an Animation Player or an Animator), offers the clips that node can play, and shows a
// toolbar (modes, transport, clock) over the timeline: ruler, events strip and one row
// per track with its keys. Every change goes through the service, whose edits are
// history steps of the scene document; the panel keeps only view state. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/curve/curve.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/animedit/service.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/ui/widgets/curve.hpp"

namespace vorn::editor::core::animedit {
class Registry;
}
namespace vorn::editor::core::history {
class Transaction;
}

namespace vorn::editor::panels::animation {

namespace services = vorn::editor::core::services;
namespace animedit = vorn::editor::core::animedit;
namespace errs = vorn::core::errs;
using vorn::core::ids::AssetID;
using vorn::core::ids::NodeID;
using vorn::core::mathx::Rect;

struct Deps {
  animedit::Registry* Anim = nullptr;
  services::DocumentAccess* Docs = nullptr;
  services::Selection* Selection = nullptr;
  services::Notices* Notices = nullptr;  // may be null: errors are then dropped
  animedit::Files* Files = nullptr;
  // The project-relative source path of an asset.
  std::function<std::pair<std::string, bool>(AssetID)> PathOf{};
  // Event names offered when an event is added.
  std::function<std::vector<std::string>()> Events{};
  services::ThumbSource* Thumbs = nullptr;  // may be null
  // The asset pipeline's revision; the key thumbnails are cached against it.
  std::function<uint64_t()> AssetRev{};
};

// The clock form of a time: minutes, seconds and the frame within the second at the
// clip's rate (60 when the rate is 0 or less): 0:01.12.
std::string ClockText(float t, float fps);
// A clip path as the picker shows it: the last element without its extension.
std::string ClipName(std::string_view path);

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d);
  ~Panel() override;

  std::string ID() const override { return "animation"; }
  std::string Title() const override;
  std::string Icon() const override { return "anim.key"; }
  void Draw(services::Frame& frame, Rect r) override;

  bool Active() const;
  bool Previewing() const;
  bool Recording() const;
  bool Curves() const { return curves_; }
  void ToggleCurves() { curves_ = !curves_; }
  void ShowCurves(bool on, int track, int lane) {
    curves_ = on;
    ctrack_ = track;
    lane_ = lane;
  }
  void TogglePreview();
  void ToggleRecord();
  void TogglePlay();
  errs::Status KeyNode();
  void CopyKeys();
  errs::Status PasteKeys();
  errs::Status DeleteKeys();
  void Select(const std::vector<animedit::KeyRef>& keys) { sel_ = {keys.begin(), keys.end()}; }
  const std::set<animedit::KeyRef>& Selected() const { return sel_; }
  bool KeyMenuOpen() const;
  std::pair<Rect, bool> TrackRect(int track) const;
  bool PickClip(std::string_view path);

  // The shell fills in services made after the panel (the thumbnail source).
  Deps& Dependencies() { return d_; }
  // What the panel shows now, for tests and the shell.
  animedit::Service* Service() const { return current(); }
  const std::vector<std::string>& Candidates() const { return cands_; }
  const std::string& Clock() const { return label_; }
  // The time window of the timeline: time at the left edge and seconds across.
  std::pair<float, float> Window() const { return {t0_, span_}; }
  // The screen x of a clip time in the last drawn frame.
  float TimeX(float t) const { return fr_.x + (t - fr_.t0) / fr_.span * fr_.w; }
  // The events strip of the last drawn frame.
  Rect EventsStrip() const { return strip_; }
  Rect Ruler() const { return ruler_; }
  // The curve view of the last drawn frame: its track, lane and graph rectangle, and
  // whether an "Edit Curve" transaction is open.
  int CurveTrack() const { return ctrack_; }
  int CurveLane() const { return lane_; }
  Rect CurveRect() const { return graph_; }
  const vorn::core::curve::Curve& EditedCurve() const { return ccur_; }
  bool CurveEditOpen() const { return ctx_ != nullptr; }
  const ui::widgets::CurveState& CurveWidget() const { return cst_; }

 private:
  struct trackRect {
    int track = 0;
    Rect r{};
  };
  struct shown {
    std::string name;
    float t = 0;
    double at = 0;
  };
  struct candKey {
    NodeID node{};
    uint64_t ver = 0;
    bool set = false;
  };
  struct labelKey {
    float t = 0, length = 0, fps = 0;
    uint8_t loop = 0;
    uint64_t lang = 0;  // the catalogue generation the label was translated in
    bool operator==(const labelKey&) const = default;
  };
  struct dragState {
    uint8_t kind = 0;  // 0 none, 1 keys, 2 playhead, 3 event
    float start = 0, delta = 0;
    int event = 0;
  };
  struct curveKey {
    const anim::Clip* clip = nullptr;
    int track = -1, lane = 0;
    bool operator==(const curveKey&) const = default;
  };
  struct frameMap {
    float x = 0, w = 1, length = 1, step = 1.0f / 60, t0 = 0, span = 1;
    float at(float t) const { return x + (t - t0) / span * w; }
    float time(float p) const { return t0 + (p - x) / w * span; }
    float snap(float t) const;
  };

  // The service shown last while it is still the active document's: commands run between
  // frames, after its document may have closed.
  animedit::Service* current() const;
  void show(const errs::Status& st);
  void showError(const errs::Error& e);
  void pickClip(NodeID owner, uint64_t ver, const schema::TypeDescriptor* type, scene::Scene& s,
                scene::NodeHandle h);
  std::vector<std::string> candidates(const schema::TypeDescriptor* type, scene::Scene& s, scene::NodeHandle h);
  void toolbar(ui::core::Context& c, Rect r);
  void timeline(ui::core::Context& c, Rect r);
  void ruler(ui::core::Context& c, Rect r);
  void events(ui::core::Context& c, Rect r);
  void row(ui::core::Context& c, int64_t i, Rect rr);
  void keyMenu(ui::core::Context& c);
  void updateDrag(ui::core::Context& c);
  void toPreview();
  std::vector<animedit::KeyRef> selList() const { return {sel_.begin(), sel_.end()}; }
  errs::Status eventOp(std::string label, scene::mutate::Op op);
  // curveview.cpp
  void curveView(ui::core::Context& c, Rect r);
  void commitCurve();

  Deps d_;
  services::Frame* f_ = nullptr;
  animedit::Service* svc_ = nullptr;
  const anim::Clip* clip_ = nullptr;
  uint64_t viewLang_ = 0;  // the catalogue generation view_ was built in
  animedit::View view_;
  std::set<animedit::KeyRef> sel_;
  std::vector<trackRect> rowRects_;
  dragState drag_;
  float scroll_ = 0;
  std::vector<std::string> cands_, names_;
  candKey candOf_;
  std::string label_;
  labelKey labelOf_;
  std::vector<std::string> ticks_;
  std::pair<float, float> tickOf_{-1, -1};
  int pick_ = 0;
  std::string failed_;
  std::vector<shown> marks_;
  std::vector<animedit::Mark> buf_;
  float menuT_ = 0;
  int menuEv_ = 0;
  bool pressed_ = false;
  float t0_ = 0, span_ = 0;
  bool curves_ = false;
  int ctrack_ = -1, lane_ = 0;
  std::map<AssetID, services::TextureRegion> thumbs_;
  std::string viewOf_;
  uint64_t keyMenuID_ = 0;
  uint64_t rev_ = 0;
  bool drawn_ = false;
  ui::core::Context* ui_ = nullptr;
  frameMap fr_;
  Rect strip_{}, ruler_{};
  bool eventHit_ = false;
  ui::widgets::CurveState cst_;
  vorn::core::curve::Curve cbase_{}, ccur_{};
  curveKey cof_;
  std::shared_ptr<core::history::Transaction> ctx_;
  bool curveFrame_ = false;
  Rect graph_{};
};

}  // namespace vorn::editor::panels::animation

// The Animator panel: the state machine of the controller that the selected node's
// Animator plays, as a graph canvas (states, Entry and Any State, transitions with their
// condition texts, the live state while the game plays) beside a side panel with the
// selected state's or transition's properties and the parameters. The panel never edits
// the controller in memory: every change is a list of controller operations in one file
// edit of the active scene document's history, after which the file is read again.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vorn/anim/graph.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/animedit/service.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"

namespace vorn::scene::mutate {
class CtrlDocument;
struct Op;
}  // namespace vorn::scene::mutate
namespace vorn::format::vntext {
struct Node;
}
namespace vorn::scene {
class Scene;
}

namespace vorn::editor::panels::animator {

namespace services = vorn::editor::core::services;
namespace animedit = vorn::editor::core::animedit;
namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;
using vorn::core::ids::AssetID;
using vorn::core::ids::NodeID;
using vorn::core::mathx::Rect;
using vorn::core::mathx::Vec2;

struct Clip {
  AssetID ID{};
  std::string Name;
};

// The running game's animator values of a node.
class Live {
 public:
  virtual ~Live() = default;
  virtual std::pair<double, bool> Param(NodeID node, std::string_view name) = 0;
  virtual void SetParam(NodeID node, std::string_view name, double v) = 0;
  // The current state's name, its progress 0..1, and whether the node has a running animator.
  virtual std::tuple<std::string, float, bool> State(NodeID node) = 0;
};

struct Deps {
  services::DocumentAccess* Docs = nullptr;
  services::Selection* Selection = nullptr;
  services::Notices* Notices = nullptr;
  animedit::Files* Files = nullptr;
  std::function<std::pair<std::string, bool>(AssetID)> PathOf{};
  std::function<std::vector<Clip>()> Clips{};
  std::function<animator::Live*()> Live{};
  std::function<uint64_t()> Revision{};
};

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d);
  ~Panel() override;

  std::string ID() const override { return "animator"; }
  std::string Title() const override;
  std::string Icon() const override { return "anim.graph"; }
  void Draw(services::Frame& frame, Rect r) override;

  bool ShowsAsset(std::string_view path);
  const anim::Graph* Graph() const { return g_ ? &*g_ : nullptr; }
  std::pair<std::string, int64_t> Selected() const;
  void SelectState(int64_t i) { sel_ = {selState, i}; }
  void SelectTransition(int64_t i) { sel_ = {selTransition, i}; }
  const std::string& Failed() const { return failed_; }
  const std::vector<std::string>& Conditions() const { return conds_; }
  const std::vector<std::string>& ParamTexts() const { return params_; }
  // The names the loaded controller leaves unresolved (no entry state, a condition on a
  // parameter that is gone), which this panel's edits may leave behind: warnings, each a
  // message headed by its code, and a counter that moves whenever they change.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  uint64_t WarningsRevision() const { return warnRev_; }
  const std::string& Path() const { return rel_; }

  // Edits: each is one history step of the active scene document, or nothing.
  errs::Status Edit(std::string label, std::vector<mutate::Op> ops);
  errs::Status MoveState(int64_t node, float x, float y);
  errs::Status AddTransition(int64_t from, int64_t to);
  errs::Status AddState(float x, float y);
  errs::Status RemoveState(int64_t i);
  errs::Status AutoLayout();
  errs::Status SetEntry(int64_t i);
  errs::Status MoveTransition(int64_t i, int delta);
  errs::Status RemoveTransition(int64_t i);
  errs::Status AddParam(anim::ParamKind kind);
  errs::Status SetCond(int64_t t, int64_t n, int64_t param, anim::Op op, double value);
  errs::Status RemoveCond(int64_t t, int64_t n);

  // The canvas as last drawn.
  std::pair<Rect, bool> NodeRect(int64_t node) const;
  std::pair<Vec2, bool> EdgePoint(int64_t i) const;
  bool MenuOpen() const;
  float Zoom() const { return zoom_; }
  // The side panel as last drawn.
  Rect ClipPickerRect() const { return clipRect_; }
  bool ClipPickerOpen() const;

 private:
  enum selKind : uint8_t { selNone = 0, selState = 1, selTransition = 2, selEntry = 3, selAny = 4 };
  struct selection {
    selKind kind = selNone;
    int64_t index = 0;
  };
  struct edge {
    std::string label;
    Vec2 a{}, c{}, b{};
  };
  enum dragKind : uint8_t { dragNone = 0, dragMove = 1, dragLink = 2, dragPan = 3 };
  struct dragState {
    dragKind kind = dragNone;
    int64_t node = 0;
    Vec2 start{}, off{};
    bool moved = false;
  };
  struct hitResult {
    selection sel;
    int64_t node = -3;  // -3 none
    bool dot = false;
  };

  void notify(const errs::Status& st);
  std::pair<std::string, bool> controller(scene::Scene& s, NodeID id);
  void load(core::document::SceneDocument& doc, const std::string& rel);
  void labels();
  void setWarnings(std::vector<std::string> w);
  std::optional<format::vntext::Node> transitionBlock(int64_t t) const;
  std::string stateName(int64_t i) const { return g_->States[size_t(i)].Name; }
  bool isState(int64_t i) const { return g_ && i >= 0 && size_t(i) < g_->States.size(); }

  // canvas.cpp
  void canvas(ui::core::Context& c, Rect r);
  Rect box(int64_t node) const;
  bool nodeExists(int64_t node) const;
  void fit();
  void grid(ui::core::Context& c);
  void drawEdges(ui::core::Context& c, int64_t live);
  void edgeLabels(ui::core::Context& c);
  hitResult hit(Vec2 p) const;
  void input(ui::core::Context& c);
  void dragging(ui::core::Context& c);
  void menus(ui::core::Context& c);

  // sidebar.cpp
  void sidebar(ui::core::Context& c, Rect r);
  void paramsSection(ui::core::Context& c);
  void stateSection(ui::core::Context& c, int64_t i);
  void transitionSection(ui::core::Context& c, int64_t a);
  bool condRow(ui::core::Context& c, int64_t t, int64_t n, const anim::Cond& cond);
  errs::Status setTransitionAttr(int64_t a, std::string_view key, std::optional<format::vntext::Value> v);

  Deps d_;
  services::Frame* f_ = nullptr;
  ui::core::Context* ui_ = nullptr;
  NodeID node_{};
  std::string rel_, data_;
  uint64_t rev_ = 0, ver_ = 0;
  bool stale_ = false;
  bool loaded_ = false;
  std::unique_ptr<mutate::CtrlDocument> doc_;
  std::optional<anim::Graph> g_;
  std::string failed_;
  std::vector<std::string> conds_, params_, names_, heads_, stateHeads_;
  std::vector<std::string> warnings_;
  uint64_t warnRev_ = 0;
  std::vector<Clip> clips_;
  std::vector<std::string> clipNames_;
  selection sel_;
  Vec2 cam_{};
  float zoom_ = 1;
  std::string viewOf_;
  dragState drag_;
  Vec2 menuAt_{};
  selection menu_;
  float scroll_ = 0, content_ = 0;
  std::array<uint64_t, 2> ctrlStamp_{};
  NodeID ctrlNode_{};
  const scene::Scene* ctrlScene_ = nullptr;
  std::string ctrlRel_;
  bool ctrlOK_ = false;
  bool ctrlSet_ = false;
  std::vector<edge> edges_;
  std::vector<Rect> chips_;
  Rect area_{};
  uint64_t menuID_ = 0, clipID_ = 0;
  Rect clipRect_{};
};

}  // namespace vorn::editor::panels::animator

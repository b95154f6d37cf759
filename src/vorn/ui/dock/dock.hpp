// The dock: the arrangement of the editor's panels in one dock area. A tree whose splits
// each divide their rectangle in two and whose leaves are tab nodes holding panels, the
// floating windows drawn above it, and at most one maximised panel covering the whole
// area. Panels are known only by their string ids; what a panel shows is drawn by the
// caller's callback. Drawn and driven each frame on the immediate-mode UI context.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::ui::dock {

using core::Vec2;
using Rect = vorn::core::mathx::Rect;
using NodeID = uint32_t;

enum Kind : uint8_t { KindTabs = 0, KindSplit = 1 };
enum Axis : uint8_t { AxisX = 0, AxisY = 1 };
enum Side : uint8_t { SideCenter = 0, SideLeft = 1, SideRight = 2, SideTop = 3, SideBottom = 4 };

struct initialSplitSize {
  float size = 0;
  float maxShare = 0;
  bool first = false;
};

struct Node {
  NodeID ID = 0;
  dock::Kind Kind = KindTabs;
  dock::Axis Axis = AxisX;
  float Ratio = 0.5f;
  NodeID First = 0;
  NodeID Second = 0;
  std::vector<std::string> Tabs;
  int Active = 0;
  NodeID Parent = 0;
  dock::Rect Rect{};
  std::unique_ptr<initialSplitSize> initial;

  std::pair<std::string_view, bool> ActivePanel() const;
};

struct Float {
  std::string Panel;
  dock::Rect Rect{};
};

// Draws one panel's content: the panel id and its content rectangle.
using DrawFn = std::function<void(std::string_view panel, Rect content)>;

struct ColumnsSpec {
  std::vector<std::string> LeftTop, LeftBottom, CenterTop, CenterBottom, Right;
  float LeftRatio = 0.22f;
  float CenterRatio = 0.78f;
};

class Tree {
 public:
  static std::unique_ptr<Tree> New(std::span<const std::string> panels);
  static std::unique_ptr<Tree> ColumnsWithRatios(const ColumnsSpec& spec);
  static vorn::core::errs::Result<std::unique_ptr<Tree>> Load(std::string_view bytes);

  std::function<std::string(std::string_view)> Title;
  std::function<std::string(std::string_view)> Icon;
  std::function<bool(std::string_view)> Dirty;
  std::function<bool(std::string_view)> OnClose;
  float MinSize = 80;

  NodeID Root() const { return root_; }
  const dock::Node* Node(NodeID id) const;
  bool SetInitialSplitSize(NodeID split, NodeID child, float size, float maxShare);
  // Sets a split's ratio (strictly between 0 and 1); false for a node that is no split.
  bool SetRatio(NodeID split, float ratio);
  bool Changed() {
    const bool c = changed_;
    changed_ = false;
    return c;
  }
  bool Dragging() const { return drag_.active; }
  NodeID FindPanel(std::string_view panel) const;
  NodeID Largest() const;
  bool Has(std::string_view panel) const;
  std::vector<std::string> Panels() const;
  bool Activate(std::string_view panel);
  void DockPanel(std::string_view panel, NodeID target, Side side);
  void EnsurePanel(std::string_view panel);
  bool Undock(std::string_view panel);
  void Retain(const std::function<bool(std::string_view)>& keep);
  void Layout(Rect r);
  std::pair<Rect, bool> PanelRect(std::string_view panel);
  std::pair<std::string, bool> PanelAt(Vec2 p);

  void Draw(core::Context& c, Rect r, const DrawFn& draw);

  void Float(std::string_view panel, Vec2 at);
  const std::vector<dock::Float>& Floats() const { return floats_; }
  std::string_view Maximized();
  bool Maximize(std::string_view panel);
  void Restore() { max_.clear(); }
  bool ToggleMaximize(std::string_view panel);

  std::string Save() const;

  // Checks the tree's invariants (tests and VORN_VALIDATE).
  vorn::core::errs::Status Validate() const;

 private:
  struct dragState {
    std::string panel;
    NodeID from = 0;
    Vec2 start{};
    core::ID id = 0;
    bool pending = false;
    bool active = false;
  };
  struct menuState {
    std::string panel;
    bool floating = false;
  };

  Tree() = default;
  dock::Node* node(NodeID id);
  dock::Node& alloc();
  NodeID newTabs(std::vector<std::string> tabs);
  NodeID newSplit(Axis a, float ratio, NodeID first, NodeID second);
  void replace(NodeID old, NodeID with);
  NodeID firstTabs() const;
  int floatIndex(std::string_view panel) const;
  void removeNode(NodeID id);
  void normalize();
  template <class F>
  void walk(NodeID id, F&& f) const;
  NodeID leafAt(NodeID id, Vec2 p) const;
  void layout(NodeID id, Rect r);
  std::pair<Rect, Rect> childRects(const dock::Node& s) const;
  Rect handleRect(const dock::Node& s) const;
  Rect content(Rect r) const { return {r.X, r.Y + tabH_, r.W, std::max(r.H - tabH_, 0.0f)}; }
  void checkMax();
  Rect clampFloat(Rect r) const;
  void dockBack(std::string_view panel);
  void close(std::string_view panel);

  // drawing
  std::string title(std::string_view p) const;
  std::string icon(std::string_view p) const;
  bool dirty(std::string_view p) const;
  void drawNode(core::Context& c, NodeID id, const DrawFn& draw);
  void drawSplitter(core::Context& c, dock::Node& s);
  void drawTabs(core::Context& c, dock::Node& n, const DrawFn& draw);
  float tabWidth(core::Context& c, std::string_view p) const;
  void fitTabs(core::Context& c, const std::vector<std::string>& tabs, float room);
  void tabLabel(core::Context& c, std::string_view p, float x, float y, float w, float h, core::Color col);
  void drawMenu(core::Context& c);
  void openMenu(core::Context& c, std::string_view panel, bool floating);
  void updateDrag(core::Context& c);
  void move(std::string_view panel, NodeID from, NodeID to, Side side);
  std::pair<std::pair<NodeID, Side>, bool> dropTarget(Vec2 p) const;
  Rect zoneRect(const dock::Node& n, Side s) const;
  void drawFloats(core::Context& c, const DrawFn& draw);
  void drawMax(core::Context& c, const DrawFn& draw, Rect r);

  std::vector<float> tabW_;
  std::map<NodeID, dock::Node> nodes_;
  std::vector<dock::Float> floats_;
  NodeID root_ = 0;
  NodeID next_ = 0;
  float gap_ = 4;
  float tabH_ = 24;
  Rect bounds_{};
  dragState drag_;
  menuState menu_;
  bool changed_ = false;
  std::string max_;
  Rect maxRect_{};

  friend struct dockLoader;
};

// Ids of widgets outside panels: FNV-1a of a dotted prefix and a name.
core::ID tabID(std::string_view panel);

}  // namespace vorn::ui::dock

// The Hierarchy panel: the node tree of the active scene or prefab document as an
// indented, collapsible list with a name filter, mouse selection (plain, Shift range,
// Ctrl toggle), prefab status marks and the marks of a coding agent working in the scene.
// Rows are drag sources and drop targets (node moves as one undo step, asset drops that
// instantiate or attach a script); the header line names the document and opens the scene
// menu; a context menu offers creation, the prefab actions and the edit commands; a node
// is renamed in place. Expansion lives in the document's view state, so every open scene
// keeps its own. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::ui::dnd {
struct Payload;
}
namespace vorn::editor::core::templates {
class Registry;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::context {
struct SceneSettings;
}
namespace vorn::editor::core::services {
class Prefabs;
}
namespace vorn::editor::core::selection {
class Service;
}
namespace vorn::editor::core::document {
class SceneDocument;
}

namespace vorn::editor::panels::hierarchy {

namespace errs = vorn::core::errs;
namespace services = vorn::editor::core::services;
using vorn::core::ids::AssetID;
using vorn::core::ids::NodeID;
using vorn::core::mathx::Rect;
using Document = vorn::editor::core::document::SceneDocument;

// Where a coding agent is and what it just added, as the panel reads it. The editor's
// presence model stands behind it once there is one; absent, no marks are drawn.
struct PresenceSpot {
  std::string Doc;  // document path
  NodeID Node{};
  std::string Type;
  std::string Field;
};
class Presence {
 public:
  virtual ~Presence() = default;
  struct Flash {
    PresenceSpot Spot;
    uint8_t Kind = 0;  // 0 changed, 1 added, 2 a removed node's ghost
    double At = 0;
  };
  struct Agent {
    std::string Name;
    PresenceSpot Spot;
    double At = 0;  // time of its last report
  };
  virtual std::span<const Flash> Flashes() const = 0;
  virtual std::span<const Agent> Present() const = 0;
};

struct Deps {
  core::templates::Registry* Templates = nullptr;  // drops of assets
  services::DocumentAccess* Docs = nullptr;        // required
  services::Selection* Selection = nullptr;        // required
  core::command::Registry* Commands = nullptr;     // required
  services::SceneOps* Scenes = nullptr;            // required
  services::Notices* Notices = nullptr;            // required
  services::Prefabs* Prefabs = nullptr;
  core::context::SceneSettings* Tools = nullptr;   // required
  std::function<void(std::string_view text)> Ask{};  // present when a coding agent can be asked
  const hierarchy::Presence* Presence = nullptr;
  core::selection::Service* AgentSel = nullptr;
};

// One visible line of the tree.
struct Row {
  scene::NodeHandle h{};
  NodeID id{};
  int64_t depth = 0;
  bool has = false;
  bool last = false;
  uint64_t lines = 0;
};

// The drop zone of a row from the pointer's height in it: 0 above, 1 into, 2 below.
int DropZone(float mouseY, float rowY, float rowH);
// A row's widget identity from its node, so hover, press and drag follow the node.
uint64_t RowID(NodeID id);

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d);
  ~Panel() override;

  std::string ID() const override { return "hierarchy"; }
  std::string Title() const override;
  std::string Scope() const override { return "hierarchy"; }
  std::string Icon() const override { return "panel.hierarchy"; }
  void Draw(services::Frame& frame, Rect r) override;

  // Expands the node's ancestors in the document and scrolls the node into view.
  void Reveal(Document* doc, NodeID node);
  // Edits the node's name in place; the filter is cleared so its row shows.
  void StartRename(NodeID node);

  // ---- what tests and the shell read ----
  const std::vector<Row>& Rows() const { return rows; }
  std::string_view Filter() const { return filter; }
  void SetFilter(std::string f) { filter = std::move(f); }
  float ScrollOffset() const { return scroll; }
  float ListTop() const { return listTop; }
  NodeID Renaming() const { return renaming; }

  // ---- the pieces of a draw and of a drop ----
  void track(Document* doc);
  void expandTo(Document* doc, NodeID node);
  void build(Document* doc);
  void report(const errs::Error& err);
  // The node payload of the current selection: kind, label and data.
  ui::dnd::Payload payload(Document* doc);
  bool accepts(Document* doc, const ui::dnd::Payload& p, NodeID target);
  void drop(Document* doc, const ui::dnd::Payload& p, int zone, NodeID target);
  // Moves the nodes to the target as one history step; every move or none.
  void move(Document* doc, std::span<const NodeID> ids, NodeID target, int zone);
  void create(Document* doc, NodeID parent, vorn::core::mathx::Vec2 screen);
  std::string askPrompt(Document* doc);

 private:
  void drawRow(services::Frame& f, Document* doc, int64_t i, Rect r);
  void press(services::Frame& f, Document* doc, int64_t i);
  void focus(NodeID node);
  void decorate(services::Frame& f, Document* doc, const Row& row, Rect r);
  void dropRow(services::Frame& f, Document* doc, Rect r, const Row& row);
  void emptyArea(services::Frame& f, Document* doc, Rect r);
  void drawHeader(services::Frame& f, Document* doc, Rect r);
  void sceneMenu(services::Frame& f, Document* doc);
  void nodeMenu(services::Frame& f, Document* doc);
  void prefabItems(services::Frame& f, Document* doc);
  void drawRename(services::Frame& f, Document* doc, const Row& row, Rect r, bool selected);
  void selectOnly(NodeID node);
  void remember();
  void walk(scene::Scene& s, Document* doc, scene::NodeHandle parent, int64_t depth, uint64_t lines);

  std::unordered_set<std::string> ambig;
  Deps d;
  std::vector<Row> rows;
  float scroll = 0;
  float listTop = 0;
  std::string filter;
  NodeID anchor{};
  NodeID pendingSingle{};
  NodeID renaming{};
  bool renameStart = false;
  std::string renameText;
  NodeID reveal{};
  uint64_t lastRev = 0;
  NodeID menuNode{};
  uint64_t menuID = 0, sceneMenuID = 0;
  uint32_t doc = 0;
  vorn::core::mathx::Vec2 menuAt{};
  std::string folded;  // the filter in lower case, kept between frames
};

}  // namespace vorn::editor::panels::hierarchy

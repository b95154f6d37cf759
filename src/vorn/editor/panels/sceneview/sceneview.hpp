// The scene view: the editor panel in which the open scene document is seen and edited
// with the mouse. One long-lived Panel keeps a view world (engine world and frame runner)
// per open scene document, sizes a pooled render target to its rectangle, shows it as an
// image, routes the mouse to 2D or 3D handling, and registers a render hook that fills the
// target later in the same frame. The 3D camera, its input and its render pass sit behind
// the View3D interface, so the panel works (in 2D only) without one.
//
// Rules:
// 1. Main thread only; the render hook runs later on the same thread.
// 2. Every gesture that changes a document (a gizmo drag) runs in one transaction of the
//    document's history; a cancel or an error aborts it and leaves no step.
// 3. A view world lives from the first Draw that shows its document until the first Draw
//    after the document was closed, or until Close; dropping it releases its runner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/gizmo/gizmo.hpp"
#include "vorn/editor/core/gizmo/transform.hpp"
#include "vorn/editor/core/services/panelstates.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/render/view/view.hpp"

namespace vorn::engine {
class World;
}
namespace vorn::gpu {
class Device;
}
namespace vorn::render {
class Renderer;
class ViewFrame;
}  // namespace vorn::render
namespace vorn::render::rt {
class Pool;
struct Target;
}  // namespace vorn::render::rt
namespace vorn::asset {
class Resolver;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::scene::frame {
class Runner;
}
namespace vorn::ui::core {
class Context;
}
namespace vorn::editor::core::context {
struct SceneSettings;
class Overlays;
}  // namespace vorn::editor::core::context
namespace vorn::editor::core::command {
class Registry;
struct Desc;
}
namespace vorn::editor::core::shape {
class Registry;
struct Set;
}  // namespace vorn::editor::core::shape
namespace vorn::editor::core::history {
class Transaction;
}
namespace vorn::render::debug {
class Draw;
}
namespace vorn::editor::core::templates {
class Registry;
}
namespace vorn::project {
struct Project;
}
namespace vorn::editor::core::assetfiles {
class Files;
}
namespace vorn::asset::pipeline {
class Pipeline;
}

namespace vorn::editor::panels::sceneview {

namespace ids = vorn::core::ids;
namespace services = vorn::editor::core::services;
namespace docns = vorn::editor::core::document;
namespace gizmo = vorn::editor::core::gizmo;
using vorn::core::mathx::Rect;
using vorn::core::mathx::Vec2;
using vorn::core::mathx::Vec3;

class Panel;

// The visible set of isolated nodes: the nodes and all their descendants.
void Visible(scene::Scene& s, const std::unordered_map<ids::NodeID, bool>& isolated,
             std::unordered_set<ids::NodeID>& out);
// The point snapped to a step (halves away from zero); unchanged for a step of 0 or less.
Vec2 SnapVec(Vec2 p, float step);
// A 2D zoom kept within 1 … 4096 logical pixels per world unit (NaN gives 1).
float ClampZoom(float z);

// What the panel draws and renders with: the editor's UI context, GPU device and
// renderer, the bounds shapes of component types, the overlay switches, the frame's
// render hooks and the running of a world's render phases.
class Viewport {
 public:
  virtual ~Viewport() = default;
  virtual ui::core::Context* UI() = 0;
  virtual gpu::Device* Device() = 0;
  virtual render::Renderer* Renderer() = 0;
  virtual core::shape::Registry* Shapes() = 0;
  virtual core::context::Overlays& Overlay() = 0;
  // Runs fn once in this frame's render stage, after every panel has drawn.
  virtual void OnRender(std::function<void()> fn) = 0;
  // Runs the render phases of a world, whose "scene.runner" draws its views.
  virtual void RenderWorld(engine::World& w) = 0;
  // The scene camera previews show, and the node and effect post-processing previews
  // show, as the render editors answer them; nothing when no editor answers.
  virtual scene::Scene* CameraPreview() { return nullptr; }
  virtual std::pair<vorn::core::ids::NodeID, std::string> EffectPreview() { return {}; }

  // Displays drawn over the game view after the game image, called with the UI context
  // and the image's rectangle (the watch panel adds one); none at first.
  using HUDDrawer = std::function<void(ui::core::Context&, Rect)>;
  std::vector<HUDDrawer> GameHUD;
  // The view draws without its panel chrome (the game view's toolbar and timeline).
  bool Bare = false;
};

// The scene view's 3D side: the orbit camera and its controller, 3D input and drops, 3D
// framing and the 3D render pass. The panel calls it only in the 3D view.
class View3D {
 public:
  virtual ~View3D() = default;
  // Loads a document's stored orbit into the camera: a distance of 0 or less gives the
  // default camera with the stored orthographic flag; a field of view of 1 or less is 60.
  virtual void LoadOrbit(const docns::ViewState& v) = 0;
  // Writes the camera into the document's stored orbit.
  virtual void StoreOrbit(docns::ViewState& v) const = 0;
  virtual bool Ortho() const = 0;
  virtual void ToggleOrtho() = 0;
  // The camera's target point (where the toolbar's create button places a node).
  virtual Vec3 Target() const = 0;
  // Frames the selection of the document (the scene's 3D boxes; −1..1 when nothing is
  // selected), or every node.
  virtual void FrameSelection(Panel& p, docns::SceneDocument& doc) = 0;
  virtual void FrameAll(Panel& p, docns::SceneDocument& doc) = 0;
  // One frame of 3D input and asset drops over the panel rectangle.
  virtual void Input(Panel& p, docns::SceneDocument& doc) = 0;
  // The 3D render pass into the panel's target.
  virtual void Render(Panel& p) = 0;
  // The 3D grid, drawn in the backdrop view frame when the grid is on.
  virtual void Grid(Panel& p, render::ViewFrame& vf) = 0;
  // Places a pasted image's new asset (at project path rel) into the 3D scene under the
  // mouse, or the view's centre; without a 3D template a warning naming rel, no error.
  virtual vorn::core::errs::Status Paste(Panel& p, docns::SceneDocument& doc, ids::AssetID asset,
                                         std::string_view kind, std::string_view name, std::string_view rel) = 0;
};

// Where the coding agent is working, as the view reads it; the editor's presence model
// stands behind it once there is one. Times are UI seconds.
struct PresenceSpot {
  std::string Doc;  // document path
  ids::NodeID Node{};
};
class Presence {
 public:
  virtual ~Presence() = default;
  struct Agent {
    std::string Name;
    PresenceSpot Spot;
    double At = 0;  // time of its last report
  };
  struct Flash {
    PresenceSpot Spot;
    uint8_t Kind = 0;  // 0 changed, 1 added, 2 a removed node's ghost
    double At = 0;
    Rect Ghost{};  // world units, for kind 2
  };
  virtual std::span<const Agent> Present() const = 0;
  virtual std::span<const Flash> Flashes() const = 0;
};
// The agent's own selection: nodes by document.
class AgentSelection {
 public:
  virtual ~AgentSelection() = default;
  struct Item {
    docns::DocID Doc = 0;
    ids::NodeID Node{};
  };
  virtual std::span<const Item> Items() const = 0;
};

struct Deps {
  // Installed as every view world runner's before-submit hook.
  std::function<void(scene::frame::Runner&)> Preview;
  // Receives a captured render: texture handle, width, height, name; may be absent.
  std::function<void(uint64_t texture, int64_t w, int64_t h, std::string_view name)> Capture;
  Viewport* View = nullptr;
  asset::Resolver* Resolver = nullptr;
  services::DocumentAccess* Docs = nullptr;
  services::Selection* Selection = nullptr;
  core::context::SceneSettings* Tools = nullptr;
  core::command::Registry* Commands = nullptr;
  services::Notices* Notices = nullptr;
  services::SceneOps* Scenes = nullptr;
  project::Project* Project = nullptr;
  core::templates::Registry* Templates = nullptr;
  // Imports files dropped from the desktop and writes pasted images; the pipeline lists
  // the assets they became.
  core::assetfiles::Files* Files = nullptr;
  asset::pipeline::Pipeline* Pipeline = nullptr;
  // Where the coding agent works and what it selected; each may be absent.
  sceneview::Presence* Presence = nullptr;
  AgentSelection* AgentSel = nullptr;
  // Told true when a drag of the transform gizmo begins and false when it ends.
  std::function<void(bool)> Dragging;
};

// One view world per open scene document: an engine world named "edit" and its frame
// runner, bound to the document's scene.
struct ViewWorld {
  std::unique_ptr<engine::World> W;
  std::shared_ptr<scene::frame::Runner> Runner;
  scene::Scene* Scene = nullptr;
  ~ViewWorld();
};

// Mouse interaction state of the 2D view.
enum Mode2D : uint8_t { ModeIdle = 0, ModePan = 1, ModeGizmo = 2, ModeBox = 3 };
// The view mode: 0 the 2D view, 1 the 3D view.
enum ViewModeKind : uint8_t { Mode2DView = 0, Mode3DView = 1 };

class Panel final : public core::workspace::Panel, public services::LightingViewBridge, public services::SceneIsolation {
 public:
  Panel(Deps d, std::shared_ptr<gizmo::Registry> gizmos, std::unique_ptr<View3D> v3);
  ~Panel() override;
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // ---- workspace panel ----
  std::string ID() const override { return "scene"; }
  std::string Title() const override;
  std::string Icon() const override;
  bool Dirty() const override { return titleKey_.dirty; }
  std::string Scope() const override { return "scene"; }
  void Draw(services::Frame& frame, Rect rect) override;
  // Releases the render target and forgets every view world; the panel stays usable.
  void Close();

  // ---- coordinates of the 2D view ----
  Vec2 ScreenAt(float x, float y) const;
  Vec2 WorldAt(float x, float y) const;
  void RefreshView(docns::SceneDocument& doc);
  ViewWorld& WorldFor(docns::SceneDocument& doc);

  // ---- view mode, projection, zoom ----
  uint8_t Mode() const { return viewMode_; }
  void SetMode(uint8_t m) { viewMode_ = m; }
  bool Ortho() const { return v3_ && v3_->Ortho(); }
  void ToggleOrtho() {
    if (v3_) v3_->ToggleOrtho();
  }
  std::string ZoomLabel();
  void SetZoom(float zoom);

  // ---- framing and capture ----
  // Frames the selection (the whole scene when nothing is selected).
  void Frame();
  void FrameAll();
  // Glides the 2D camera onto the nodes; never zooms in past the current zoom (or 16).
  void FrameNodes(std::span<const ids::NodeID> nodes);
  struct NodeRect {
    Rect R{};
    bool Found = false;
  };
  NodeRect NodeBounds(ids::NodeID node);
  vorn::core::errs::Status RequestCapture();

  // ---- lighting view bridge ----
  ids::NodeID LightingEnvironmentPreview() override;
  services::ViewID LightingOutput() override;
  std::pair<bool, uint8_t> LightingView() override;
  services::WorldRef LightingWorld() override;
  void SetLightingEnvironmentPreview(ids::NodeID node) override;
  void SetLightingView(bool on, uint8_t mode) override;

  // ---- drops and image paste ----
  // Whether an asset of the kind can become a node in the 2D view: a prefab needs the
  // template registry's prefab source, any other kind a 2D drop registration.
  bool Placeable(std::string_view kind) const;
  // Whether "scene.paste_image" can run: the view was drawn with a document, the
  // authoring services are there and the clipboard offers an image.
  bool CanPasteImage();
  // Saves the clipboard's image as the next "assets/pasted/pasted-N.png" and places a
  // node for it as a drop would; no image or no index entry yet does nothing.
  vorn::core::errs::Status PasteImage();

  // ---- isolation ----
  bool Isolated() const override;
  vorn::core::errs::Status ToggleIsolation() override;

  // ---- what the 3D side reads ----
  const services::Frame* CurrentFrame() const { return f_; }
  ui::core::Context* UI() const;
  const Deps& Dependencies() const { return d_; }
  ViewWorld* Current() const { return cur_; }
  render::rt::Target* RenderTarget() const { return target_; }
  Rect PanelRect() const { return rect_; }
  float UIScale() const { return scale_; }
  Rect BarRect() const { return barRect_; }
  // Whether the view hides a node (isolation); the predicate for bounds queries.
  bool Hidden(scene::Scene& s, scene::NodeHandle n) const;
  // Opens the context menu at the mouse for a 3D world point.
  void OpenMenu3(Vec3 at);
  // Records the capture source of a render and runs a pending capture.
  // True when a requested capture was handed over with this target.
  bool Captured(scene::Scene* s, render::rt::Target* t);

  // The undo label of a transform-gizmo drag in a mode.
  static std::string GizmoLabel(uint8_t mode);

  // ---- for tests ----
  uint8_t InputMode() const { return mode_; }
  size_t Worlds() const { return worlds_.size(); }
  const gizmo::Transform& TransformGizmo() const { return gizmo_; }

 private:
  struct TitleKey {
    std::string path;
    bool dirty = false;
    bool play = false;
  };
  struct Glide {
    bool on = false;
    docns::DocID doc = 0;
    Vec2 pos{};
    float zoom = 0;
    double last = 0;
  };
  struct Isolation {
    docns::DocID doc = 0;
    std::unordered_set<ids::NodeID> visible;  // shown while isolated
    uint64_t rev = 0, ver = 0;
    scene::Scene* scene = nullptr;
    bool on = false;
  };

  // sceneview.cpp
  void prune();
  void updateTitle(docns::SceneDocument& doc);
  void syncMode(docns::SceneDocument& doc);
  void toggleMode(docns::SceneDocument& doc);
  docns::SceneDocument* doc() const;
  // input2d.cpp
  void input(docns::SceneDocument& doc);
  void press(docns::SceneDocument& doc, uint64_t id);
  void updatePivot(docns::SceneDocument& doc);
  struct GizmoHit {
    gizmo::Gizmo* g = nullptr;
    gizmo::Hit hit{};
  };
  GizmoHit hitGizmo(docns::SceneDocument& doc);
  void beginGizmo(docns::SceneDocument& doc, uint64_t id, gizmo::Gizmo* g, gizmo::Hit hit, Vec2 at);
  void dragGizmo(docns::SceneDocument& doc);
  void dragBox(docns::SceneDocument& doc);
  void cancelGizmo();
  void endGizmo();
  bool snapping() const;
  core::shape::Set shapes() const;
  // render2d.cpp
  void render();
  void drawFixedBackdrop(render::ViewFrame& vf);
  void drawOverlays(scene::Scene& s, render::debug::Draw& dbg);
  void drawGizmos(scene::Scene& s, render::debug::Draw& dbg);
  void drawSelection(scene::Scene& s, render::debug::Draw& dbg);
  void drawBox(render::debug::Draw& dbg);
  // agent.cpp
  void agentMarker(docns::SceneDocument& doc);
  void drawAgent(scene::Scene& s, render::debug::Draw& dbg);
  gizmo::Colors colors() const;
  // toolbar.cpp
  void toolbar(docns::SceneDocument& doc);
  // frame2d.cpp
  struct Framing {
    Vec2 centre{};
    float zoom = 0;
    bool found = false;
  };
  Framing frameOf(docns::SceneDocument& doc, std::span<const ids::NodeID> nodes);
  void frame(docns::SceneDocument& doc, std::span<const ids::NodeID> nodes);
  void frameAll2D(docns::SceneDocument& doc);
  void step(docns::SceneDocument& doc);
  // prefabbar.cpp
  // False once the bar has left the document (closed it or switched away): the caller's
  // reference may be gone, so the frame ends there.
  bool prefabBar(docns::SceneDocument& doc);
  void exitPrefab(docns::SceneDocument& doc);
  // iso.cpp
  void updateIsolation(docns::SceneDocument& doc);
  void isolationBar();
  // context menu
  void contextMenu();
  void openMenu(docns::SceneDocument& doc);
  void createAt(Vec2 anchor, Vec2 at);
  // drop2d.cpp
  void drop(docns::SceneDocument& doc);
  void spawn(ids::AssetID asset, std::string_view kind, std::string_view name, Vec2 at);
  Vec2 dropPoint(Vec2 ui) const;
  Vec2 pasteAt(docns::SceneDocument& doc) const;

  Deps d_;
  std::shared_ptr<gizmo::Registry> gizmos_;
  std::unique_ptr<View3D> v3_;
  docns::DocID c3Doc_ = 0;

  services::Frame* f_ = nullptr;
  std::function<void()> hook_;
  std::unique_ptr<render::rt::Pool> pool_;
  render::rt::Target* target_ = nullptr;
  std::unordered_map<docns::DocID, std::unique_ptr<ViewWorld>> worlds_;
  ViewWorld* cur_ = nullptr;
  docns::DocID curDoc_ = 0;
  Rect rect_{};
  float scale_ = 1;
  render::view::View view_{};
  gizmo::Space space_{};
  uint8_t mode_ = ModeIdle;
  uint8_t viewMode_ = Mode2DView;

  gizmo::Transform gizmo_{};
  gizmo::Gizmo* active_ = nullptr;
  std::unique_ptr<gizmo::EditCtx> edit_;
  std::shared_ptr<core::history::Transaction> tx_;  // the drag's transaction
  docns::DocID txDoc_ = 0;
  gizmo::Part hot_ = 0;
  gizmo::Gizmo* hotGizmo_ = nullptr;
  Vec2 pressAt_{};
  bool moved_ = false;
  Vec2 boxStart_{}, boxEnd_{};
  bool boxAdd_ = false;
  Vec2 pivot_{};
  float rotation_ = 0;
  ids::NodeID activeNode_{};
  bool hasPivot_ = false;

  Isolation iso_;
  uint64_t isoVer_ = 0;
  Glide glide_;
  bool captureReq_ = false;
  scene::Scene* capturedScene_ = nullptr;
  render::rt::Target* capturedTarget_ = nullptr;

  std::string title_;
  TitleKey titleKey_;
  std::string icon_;
  Rect barRect_{};
  uint64_t menuID_ = 0;
  Vec2 menuAt_{};
  Vec3 menuAt3_{};
  bool panRight_ = false, panMoved_ = false;
  Vec2 panStart_{};
  std::vector<std::string> barText_;
  std::string barLang_;  // the language barText_ was translated into
  std::vector<core::command::Desc> cmds_;
  // Scratch reused by every frame's drawing and queries.
  std::vector<ids::NodeID> scratch_;
  std::vector<ids::NodeID> agentNodes_;
};

}  // namespace vorn::editor::panels::sceneview

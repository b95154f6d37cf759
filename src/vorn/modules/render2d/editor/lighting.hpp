// The 2D lighting editor: the Scene View's lighting display commands, the light budget
// warning, the light and occluder overlay and bounds, and the gizmos that shape a light's
// range, direction and cone and an occluder's polygon. Lighting components are read
// here and changed only through the gizmo protocol's property setter, so every gesture is
// one undo step of the scene document. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string_view>
#include <string>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/core/gizmo/gizmo.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/gpu/gpu.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::gpu {
class Device;
}
namespace vorn::schema {
struct TypeDescriptor;
}
namespace vorn::editor::ext::inspect {
class Custom;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::modules::render2d {
struct Light2D;
struct LightOccluder2D;
}  // namespace vorn::modules::render2d

namespace vorn::modules::render2d::editor {

namespace gz = vorn::editor::core::gizmo;
using vorn::core::mathx::Vec2;

inline constexpr gz::Part partRange = 40, partDirection = 41, partInner = 42, partOuter = 43, partVertex = 44,
                          partInsert = 45;

// One layer of the Scene View output's shadow-mask array copied into a small texture of
// its own after the frame's views rendered.
// What a light choice's label was made of: the light, its node's name (empty when the
// node is not in the scene) and the array layer.
struct shadowChoice {
  vorn::core::ids::NodeID id{};
  std::string name{};
  int64_t layer = 0;
  friend bool operator==(const shadowChoice&, const shadowChoice&) = default;
};

struct shadowResourcePreview {
  // The renderer's limit of shadowed lights per view.
  static constexpr size_t kMaxLayers = 16;
  gpu::Device* device = nullptr;
  gpu::Texture target{};
  render::view::ID output{};
  int index = 0;
  vorn::core::ids::NodeID light{};
  std::vector<render::ShadowInfo> layers;
  bool ready = false;
  bool seen = false;
  std::string reason;
  std::array<std::string, kMaxLayers> labels{};
  std::array<shadowChoice, kMaxLayers> choices{};
  std::string language;
  bool large = false;

  void draw(vorn::editor::core::context::Editor& ed);
  // The chosen layer and the labels of the light choices: a label is made again only
  // when its layer's light, name or array layer or the message language changed; two
  // lights whose nodes share a name are told apart by their array layers.
  void syncChoices(scene::Scene* s);
  void close();
};

struct lightingEditor {
  shadowResourcePreview preview;
  vorn::editor::core::context::Editor* ed = nullptr;
  void* diagnosticWorld = nullptr;
  uint64_t worldRevision = 0;
  uint64_t diagnosticRevision = 0;
  std::vector<engine::problems::Diagnostic> diagnostics;
  std::vector<vorn::core::ids::NodeID> dropped;
  // The output pass view: whether passes are inspected and the output chosen in its list.
  bool inspectPasses = false;
  std::optional<render::view::ID> selectedOutput;

  // Mirrors the Scene View's lighting problems and adds the light budget warning.
  void tick();
  // The "Lighting" page of the profiler: the renderer's lighting counters and CPU timings
  // of the last frame, then the output passes.
  void profile(vorn::editor::core::context::Editor& ed);
  // The output passes of the last inspected frame with their sizes, targets and GPU times.
  void drawOutputPasses(vorn::editor::core::context::Editor& ed);
};

// One line of the output pass view: label (or instance, or "World"), size, target, GPU time.
std::string outputPassLine(const render::PassSample& s);

// The node's world position and the unit direction of its local +X axis.
std::pair<Vec2, Vec2> lightPose(scene::Scene& s, scene::NodeHandle n);

struct lightHandle {
  gz::Part part = 0;
  Vec2 at{};
};
// The handles of a light at a pose; wpp is world units per logical pixel.
int lightHandles(const Light2D& l, Vec2 p, Vec2 d, float wpp, lightHandle out[4]);

class lightGizmo final : public gz::Gizmo {
 public:
  explicit lightGizmo(const schema::TypeDescriptor* td) : td_(td) {}
  void Begin(gz::EditCtx* e, gz::Hit h) override;
  void Draw(gz::DrawCtx* c) override;
  void End(gz::EditCtx* e) override;
  std::pair<gz::Hit, bool> HitTest(gz::HitCtx* c) override;
  void Update(gz::EditCtx* e) override;

 private:
  void setFloat(gz::EditCtx* e, const char* field, float v);
  const schema::TypeDescriptor* td_;
  gz::Part active_ = 0;
  scene::Transform2D start_{};
  bool rotated_ = false;
};

class occluderGizmo final : public gz::Gizmo {
 public:
  occluderGizmo(const schema::TypeDescriptor* td, lightingEditor* p) : td_(td), p_(p) {}
  void Begin(gz::EditCtx* e, gz::Hit h) override;
  void Draw(gz::DrawCtx* c) override;
  void End(gz::EditCtx* e) override;
  std::pair<gz::Hit, bool> HitTest(gz::HitCtx* c) override;
  void Update(gz::EditCtx* e) override;

 private:
  void set(gz::EditCtx* e, const std::vector<Vec2>& pts);
  bool altHeld() const;
  const schema::TypeDescriptor* td_;
  lightingEditor* p_;
  int hoverIndex_ = -1, activeIndex_ = -1;
  bool hoverInsert_ = false, done_ = true;
  std::vector<Vec2> points_, work_;
};

std::pair<vorn::editor::core::shape::Shape, bool> lightShape(scene::Scene& s, const asset::Resolver* res,
                                                               scene::NodeHandle n);
std::pair<vorn::editor::core::shape::Shape, bool> occluderShape(scene::Scene& s, const asset::Resolver* res,
                                                                  scene::NodeHandle n);
void lightingOverlay(lightingEditor& le, const vorn::editor::core::shape::OverlayCtx& c);
// The custom inspector of the three lighting components (typeName their full type name):
// which generic fields show, the occluder's "Vertex coordinates" fold, help texts,
// warnings, the environment's preview buttons and output mode, then the "Shadow mask
// diagnostics" fold with the shadow mask preview.
std::shared_ptr<const vorn::editor::ext::inspect::Custom> lightingInspector(std::shared_ptr<lightingEditor> le,
                                                                           std::string typeName);

// Whether the generic field list shows a field of the lighting component typeName for the
// selected nodes of a scene (folds: the editor's collapsed-state map): shown unless some
// selected node has the component and every such node hides it.
bool lightingFieldVisible(scene::Scene* s, const std::map<std::string, bool, std::less<>>& folds,
                          std::string_view typeName, std::span<const vorn::core::ids::NodeID> nodes,
                          std::string_view field);
// Draws the lighting inspector over a scene (null: none active); fields draws the generic
// field list and is called exactly once.
void lightingInspectorDraw(lightingEditor& le, vorn::editor::core::context::Editor* ed, scene::Scene* s,
                           std::string_view typeName, std::span<const vorn::core::ids::NodeID> nodes,
                           const std::function<void()>& fields);
// A fold header over the collapsed-state map (open: key stored as true, closed: no key);
// whether it is open.
bool lightingFold(vorn::editor::core::context::Editor& ed, const std::string& key, std::string_view title);

}  // namespace vorn::modules::render2d::editor

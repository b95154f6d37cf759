// The particle editor's own pieces: the preview transport of an emitter, the plug-in state
// that keeps the selected emitter playing in the Scene view, the colour-over-life gradient
// editor and the emitter's custom inspector. Only the package's own sources (and its tests)
// include this header. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/modules/particles/particles.hpp"

namespace vorn::ui::core {
class Context;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::editor::ext {
class Registry;
}
namespace vorn::editor::core::document {
class SceneDocument;
}

namespace vorn::modules::particles::editor {

using EditorCtx = vorn::editor::core::context::Editor;
using NodeID = vorn::core::ids::NodeID;

// The play, pause, restart, burst and clear controls of one particle preview, with its
// seed and speed. The zero value has no preview yet.
struct transport {
  std::unique_ptr<Preview> sim;
  // The configuration last applied without error; MaxParticles 0 until the first one.
  ParticleSystem2D cfg{};
  float speed = 1;
  uint64_t seed = 42;
  bool locked = true;
  bool paused = false;
  bool showSettings = false;
  std::string bad;

  void make(EditorCtx* ed);
  void configure(EditorCtx* ed, bool force, const ParticleSystem2D& c);
  void restart();
  void close();
  void buttons(EditorCtx* ed);
  // The button columns for a cursor width W and the widest button's width w.
  static int columns(float W, float w);
};

// Draws the preview transport of a node above the inspector's sections.
class previewControls {
 public:
  virtual ~previewControls() = default;
  virtual void controls(EditorCtx* ed, NodeID node) = 0;
};

// The plug-in's state: the live preview of the selected emitter in the Scene view.
struct adapter final : previewControls {
  EditorCtx* ed = nullptr;
  vorn::editor::ext::Registry* reg = nullptr;
  scene::Scene* source = nullptr;
  NodeID id{};
  uint64_t rev = 0;
  uint32_t gen = 0;
  double last = 0;
  transport sel;

  void tick();
  void controls(EditorCtx* ed, NodeID node) override;
  // The Scene-view step: the play world's particles in play, else the previewed emitter.
  void scenePreview(scene::frame::Runner& r);
  void profile(EditorCtx& e);
};

// The colour-over-life key editor.
struct GradientEditor {
  static constexpr size_t kMaxKeys = 256;
  int64_t sel = 0;
  bool editing = false;
  std::vector<ColorKey> draft, base;
  // The pointer's distance from the selected key when the strip was pressed.
  float grab = 0;

  using Commit = std::function<void(std::vector<ColorKey>)>;
  void Draw(ui::core::Context& c, const std::vector<ColorKey>& keys, const Commit& fn);
  void commit(const std::vector<ColorKey>& keys, const Commit& fn);
  void move(float x);
  void begin(const std::vector<ColorKey>& keys);
};
// A new list with one key more (at the widest gap, coloured as the gradient is there) and
// the new key's index; a full list comes back unchanged.
std::pair<std::vector<ColorKey>, int64_t> addColor(const std::vector<ColorKey>& keys);
// Same length and every time and colour component equal (NaN never equal).
bool sameKeys(const std::vector<ColorKey>& a, const std::vector<ColorKey>& b);

// Writes the keys as the nodes' colour-over-life list: one undo step, or part of the open one.
core::errs::Status setGradient(vorn::editor::core::document::SceneDocument* doc, const schema::TypeDescriptor* td,
                               std::span<const NodeID> nodes, const std::vector<ColorKey>& keys);

inline constexpr int kSections = 8;

// The emitter's custom inspector: eight collapsible sections, fields shown by the shape
// and switches, invalid fields marked, the transport above, the gradient editor in Over Life.
class particleInspector final : public vorn::editor::ext::inspect::Custom {
 public:
  particleInspector(previewControls* p, const schema::TypeDescriptor* t) : parent(p), td(t) {}
  void Draw(EditorCtx* ed, vorn::editor::ext::inspect::Nodes nodes,
            const vorn::editor::ext::inspect::Done& done) const override;
  bool FieldVisible(EditorCtx* ed, vorn::editor::ext::inspect::Nodes nodes,
                    const schema::FieldDescriptor& f) const override;
  std::string FieldError(EditorCtx* ed, vorn::editor::ext::inspect::Nodes nodes,
                         const schema::FieldDescriptor& f) const override;
  bool NormalizedCurve(EditorCtx* ed, vorn::editor::ext::inspect::Nodes nodes,
                       const schema::FieldDescriptor& f) const override;

  previewControls* parent = nullptr;
  const schema::TypeDescriptor* td = nullptr;
  // The inspector's drawing state; Draw is const by the Inspector's contract.
  mutable int section = -1;
  mutable std::array<bool, kSections> closed = {true, false, false, true, true, true, true, true};
  mutable GradientEditor grad;
  mutable uint32_t doc_ = 0;
  mutable NodeID node{};
  mutable std::vector<std::string> invalid;

  bool isInvalid(std::string_view name) const;
};

// The fields one section shows, in order.
std::span<const char* const> sectionFields(int section);
// Whether the field shows for this one emitter (the shape, clipping and reduced-motion rules).
bool fieldApplies(const ParticleSystem2D& p, std::string_view name);

core::errs::Status registerInspector(vorn::editor::ext::Registry& r, previewControls* controls);

}  // namespace vorn::modules::particles::editor

// The particle editor's own pieces: the preview transport of an emitter, the plug-in state
// that keeps the selected emitter playing in the Scene view, the colour-over-life gradient
// editor and the emitter's custom inspector. Only the package's own sources (and its tests)
// include this header. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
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
class AssetDocument;
}  // namespace vorn::editor::core::document
namespace vorn::editor::core::offscreen {
class Target;
}
namespace vorn::editor::core::preview {
struct Card;
struct Built;
struct Surface;
}  // namespace vorn::editor::core::preview
namespace vorn::editor::core::services {
struct Frame;
}
namespace vorn::format::vntext {
struct Node;
class Value;
}  // namespace vorn::format::vntext
namespace vorn::asset {
struct Entry;
}
namespace vorn::asset::pipeline {
struct SourceEdit;
}
namespace vorn::editor::core::artedit {
class Document;
}
namespace vorn::render {
class Renderer;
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
  // Steps a freshly configured preview to a moment worth picturing (1/60 s frames).
  void sampleThumbnail();
  // The frames sampleThumbnail steps before it looks for live particles.
  static int thumbnailFrames(const ParticleSystem2D& c);
  // The time from the start of a cycle (shifted by the prewarm) to the next birth;
  // infinity when nothing is ever born.
  static double nextBirth(const ParticleSystem2D& c);
  // The button columns for a cursor width W and the widest button's width w.
  static int columns(float W, float w);
};

// Where an offscreen particle picture looks: its centre and the world extent its width shows.
struct framing {
  mathx::Vec2 centre;
  float extent;
};
framing frameParticles(const Bounds& b, bool thumbnail);

// A square offscreen target with its own frame runner, into which a transport's preview
// is rendered with an automatic framing.
struct surface {
  std::shared_ptr<vorn::editor::core::offscreen::Target> out;
  std::shared_ptr<scene::frame::Runner> runner;
  render::Renderer* rend = nullptr;
  uint64_t generation = 0;

  core::errs::Status prepare(EditorCtx* ed, int size);
  void render(std::unique_ptr<Preview>& sim, bool thumbnail);
  void close();
  bool ready() const;
  // The target's serial: changes whenever the target is made again or dropped.
  uint64_t serial() const;
};

// The imported frames of an open drawing, with what they were taken from: tested again
// (current) right before anything is written.
struct drawingFrames {
  EditorCtx* ed = nullptr;
  vorn::editor::core::document::AssetDocument* doc = nullptr;
  std::shared_ptr<vorn::editor::core::artedit::Document> model;
  std::string path;
  std::vector<core::ids::AssetID> ids;
  uint64_t revision = 0, pipeline = 0;
  uint32_t generation = 0;
  bool dirty = false;

  bool current() const;
};
core::errs::Result<drawingFrames> prepareDrawingFrames(EditorCtx* ed, vorn::editor::core::document::AssetDocument* d);

// Chooses an open drawing and starts the assignment of its frames.
struct drawingPicker {
  core::ids::AssetID selected{};
  using Assign = std::function<core::errs::Status(vorn::editor::core::document::AssetDocument*)>;
  void draw(EditorCtx* ed, const Assign& assign);
};

// Draws the preview transport of a node above the inspector's sections.
class previewControls {
 public:
  virtual ~previewControls() = default;
  virtual void controls(EditorCtx* ed, NodeID node) = 0;
};

// The plug-in's state: the live preview of the selected emitter in the Scene view.
struct presetPanel;

struct adapter final : previewControls, std::enable_shared_from_this<adapter> {
  std::map<uint32_t, std::shared_ptr<presetPanel>> panels;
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

  // Presets: their text (open and unsaved included), the thumbnail and the card.
  core::errs::Result<std::string> presetSource(const asset::Entry& e) const;
  core::errs::Result<vorn::editor::core::preview::Surface> thumbnail(const asset::Entry& e, int size) const;
  // The thumbnail of a preset text.
  core::errs::Result<vorn::editor::core::preview::Surface> thumbnailOf(std::string_view text, std::string_view name,
                                                                       int size) const;
  std::shared_ptr<presetPanel> openPanel(vorn::editor::core::document::AssetDocument& d);
  void documentClosed(uint32_t doc);
  void disposePanels();
  // Registers the preset document handler, its create action and thumbnails.
  core::errs::Status registerPresets(vorn::editor::ext::Registry& r);
  // "New Effect…": the command and the create action; the question that runs it.
  core::errs::Status registerEffectCreate(vorn::editor::ext::Registry& r);
  core::errs::Status askNewEffect(std::string_view folder);
};

// One text line of a preset's card.
struct cardLine {
  int y;
  std::string text;
  bool accent;
};
std::vector<cardLine> presetCardLines(const format::vntext::Node& component);
// The card of a preset: false (not handled) when it holds no particle component.
vorn::editor::core::preview::Built presetCard(vorn::editor::core::preview::Card& card);

// The preset's parsed text and, inside it, the particle component block; the preview
// service's "no specialized visualizer" error when there is none.
struct particleDoc {
  std::unique_ptr<format::vntext::Node> top;
  format::vntext::Node* component = nullptr;
};
core::errs::Result<particleDoc> particleNode(std::string_view text, std::string_view name);
// The editor's scene types and loader as ReadPreset takes them.
ReadResult readPresetText(EditorCtx* ed, std::string_view text);

// The four new files of an effect: the drawing from the template, its .meta, the preset
// drawing its frames as a flipbook, and the preset's .meta.
core::errs::Result<std::vector<asset::pipeline::SourceEdit>> effectSourceEdits(EditorCtx* ed, std::string_view path,
                                                                              std::string_view id);

// Asks for a new preset file in the folder, made from a built-in template.
core::errs::Status askCreatePreset(EditorCtx* ed, std::string_view folder);
// The question's submission: the path and the template's name.
void createPresetAnswer(EditorCtx* ed, const std::vector<std::string>& vals);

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
  mutable drawingPicker drawing;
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

// Takes an open drawing's imported frames as the node's flipbook (and 12 FPS for several
// frames where the emitter had 0): one undo step.
core::errs::Status assignSceneDrawing(EditorCtx* ed, vorn::editor::core::document::SceneDocument* doc, NodeID node,
                                      const schema::TypeDescriptor* td,
                                      vorn::editor::core::document::AssetDocument* drawing);

}  // namespace vorn::modules::particles::editor

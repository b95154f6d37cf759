// The material and shader editors: the shared record of the material tools (opened text
// documents, one undo step per edit gesture, saving, the compiles of the current shader
// sources with their "SHD001" problems), the material preview that keeps its last good
// generation, the material and shader views and the creation of new sources from
// templates. Material and shader sources are edited only as text documents of the
// document manager; nothing reaches the running scene until the text is saved and
// imported again. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/offscreen/offscreen.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/render/lighting/lighting.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/mesh/mesh.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::ext {
class Registry;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class ScriptDocument;
}
namespace vorn::schema {
struct Value;
struct TypeDescriptor;
struct FieldDescriptor;
}
namespace vorn::editor::core::history {
class Transaction;
}
namespace vorn::editor::core::document {
class SceneDocument;
}
namespace vorn::modules::render2d {
struct MaterialOverride;
}
namespace vorn::ui::core {
class Context;
}
namespace vorn::scene::mutate {
struct Op;
}
namespace vorn::editor::core::preview {
struct Surface;
}
namespace vorn::asset {
struct Entry;
}

namespace vorn::modules::render2d::editor {

namespace errs = vorn::core::errs;
using vorn::core::ids::AssetID;
using EditorCtx = vorn::editor::core::context::Editor;

// The material thumbnails' version: a new one renders every material and shader again.
inline constexpr std::string_view kMaterialThumbVersion = "render2d.material-surface.v3";
// A texture handle as the thumbnail surface carries it.
uint64_t thumbTextureBits(uint32_t index, uint32_t gen);

// The texts new sources are written from.
extern const std::string_view kShaderIncludeTemplate;
extern const std::string_view kShaderTemplate;
// A material of the shader with no parameters set.
std::string materialTemplate(AssetID shader);

// Whether an identifier names one of the engine's built-in assets.
bool builtinAsset(AssetID id);
// "sprite", "mesh2d", "postfx" or "unknown".
std::string_view domainName(int domain);
// The type name of a shader parameter kind ("float" for unknown kinds).
std::string_view paramTypeName(int kind);

// The control of one typed parameter value by its shader kind (bool, int, float, vectors,
// a colour for a vec4 held as one); the three flags of an edit gesture.
ui::widgets::Edit valueControl(ui::core::Context& c, std::string_view name, render::shader::Kind kind, bool bounded,
                               float min, float max, schema::Value& v);
// A combo of "None", the project's assets of one kind by path and the engine's built-ins
// by name, with an unresolved reference kept as its own choice; the combo's field also
// takes an asset of that kind dragged from the asset browser. True when the asset changed.
bool assetPicker(EditorCtx& ed, ui::core::ID id, std::string_view label, std::string_view kind, AssetID& asset);

// The offscreen picture of one material on its preview shape. The first material handed
// in is adopted; later ones are queued in the material cache as candidate definitions of
// it, so a definition that fails to compile leaves the previous generation on screen.
class materialPreview {
 public:
  materialPreview() = default;
  materialPreview(const materialPreview&) = delete;
  materialPreview& operator=(const materialPreview&) = delete;

  void update(EditorCtx& ed, const render::material::MaterialRef& m, uint64_t stamp, uint64_t revision);
  // Draws the status line and the picture at the layout cursor and queues its render.
  void draw(EditorCtx& ed);
  // The current definition is invalid: the last good state, or that there is none.
  void drawLast(EditorCtx& ed);
  void close(EditorCtx& ed);
  errs::Status prepare(EditorCtx& ed, int size);
  void renderSurface(EditorCtx& ed, int size);
  render::lighting::Input* lightingInput();

  const render::material::MaterialRef& material() const { return mat_; }
  render::rt::Target* target() const { return out_.Get(); }
  const std::string& reason() const { return reason_; }
  const std::string& renderError() const { return renderError_; }
  // The status line drawn last (tests).
  const std::string& status() const { return status_; }

 private:
  render::material::MaterialRef mat_;
  uint64_t stamp_ = 0, revision_ = 0;
  vorn::editor::core::offscreen::Target out_;
  std::string reason_, renderError_, status_;
  render::lighting::Input lighting_{};
  // The quad of 2D-mesh materials, uploaded once; zero otherwise.
  render::mesh::Mesh quad_{};
  // The one-pass plan of post-processing materials over the custom effect of its registry.
  std::unique_ptr<render::postfx::Registry> postReg_;
  render::postfx::Plan customPlan_{};
};

// The state of one material or shader asset shown since the editor started.
struct materialView {
  vorn::editor::core::document::ScriptDocument* doc = nullptr;
  std::string gesture;
  uint64_t revision = 0;
  materialPreview preview;
  bool seen = false;
  ui::widgets::Scrolled scroll{};
};

// The last compile of a shader's current source.
struct shaderDraft {
  uint64_t revision = 0;
  render::material::ShaderRef shader;
  errs::Error err{};
  bool usable() const { return shader != nullptr && !err; }
};

class materialsEditor {
 public:
  EditorCtx* ctx = nullptr;
  std::map<AssetID, std::unique_ptr<materialView>> views;
  std::map<AssetID, shaderDraft> shaders;
  AssetID currentShader{};
  uint64_t diagnosticRevision = 0;
  std::vector<engine::problems::Diagnostic> diagnostics;

  // The asset's source text document and its view.
  errs::Result<materialView*> open(AssetID id);
  // Applies the operations to the view's text as one undo step; the frames of one
  // gesture (same name, no restart, no other change of the text between) merge.
  void mutate(materialView& v, std::string_view gesture, bool changed, bool restart, bool end,
              std::span<const scene::mutate::Op> ops);
  void save(materialView& v);
  // The runtime shader compiled from the shader's current, possibly unsaved, source (at
  // most once per stamp), and whether it is usable.
  std::pair<render::material::ShaderRef, bool> schema(AssetID shader);
  // Replaces the shader's problem with one made from the error (none: removed).
  void updateDiagnostics(AssetID shader, std::string_view path, const errs::Error& err);
  // The change stamp over the asset revision and every unsaved shader text, include
  // and shader metadata.
  uint64_t stamp() const;
  void report(const errs::Error& err) const;
  // Views not drawn since the last tick lose their preview.
  void tick();

  void drawMaterial(EditorCtx& ed, AssetID id);
  void drawShader(EditorCtx& ed, AssetID id);
  void drawBuiltin(EditorCtx& ed, AssetID id);
  void drawRuntimeState(EditorCtx& ed, AssetID id);

  void createShaderInclude(std::string_view folder);
  void createShaderIn(std::string_view folder);
  void createMaterialIn(bool existingShader, std::string_view folder);
  errs::Result<AssetID> createSource(std::string_view path, std::string_view bytes);

  // The material and shader thumbnails: the preview's picture at the asked size.
  errs::Status registerThumbnails(vorn::editor::ext::Registry& r);
  errs::Result<vorn::editor::core::preview::Surface> thumbnail(const asset::Entry& e, int size);

 private:
  errs::Result<render::material::ShaderRef> thumbnailShader(AssetID id);
};

// The custom inspector of "engine.MaterialOverride": one undo step per edit gesture.
class overrideInspector final : public vorn::editor::ext::inspect::Custom {
 public:
  mutable std::shared_ptr<vorn::editor::core::history::Transaction> tx;
  mutable vorn::editor::core::document::SceneDocument* doc = nullptr;
  mutable vorn::core::ids::NodeID node{};
  mutable std::string field;
  mutable bool seen = false;

  void Draw(EditorCtx* ed, vorn::editor::ext::inspect::Nodes nodes,
            const vorn::editor::ext::inspect::Done& fields) const override;
  // One edit of one parameter: a value to set, or with reset the inherited one again.
  void change(EditorCtx& ed, const MaterialOverride& live, const render::material::Material* m,
              const schema::TypeDescriptor* td, const schema::FieldDescriptor* values, std::string_view name,
              const schema::Value* v, bool reset, bool changed, bool restart, bool end) const;
  void finish() const;
  void tick() const;
};

// Registers the material, shader and include document handlers.
errs::Status materialDocumentHandlers(vorn::editor::ext::Registry& r);

}  // namespace vorn::modules::render2d::editor

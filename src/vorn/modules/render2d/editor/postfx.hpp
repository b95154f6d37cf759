// The post-processing stack inspector of a camera's "render2d.PostProcess" component: the
// stack grouped by colour phase, effects added in phase order, enabled, edited (one undo
// step per parameter gesture), reset, duplicated, moved within their phase and removed,
// the factory presets applied as one undo step, and one effect bypassed in the game
// view's preview. The live component is never changed in place: every edit writes a copy
// through the scene document's property access. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/view/view.hpp"

namespace vorn::editor::ext {
class Registry;
}
namespace vorn::editor::core::history {
class Transaction;
}
namespace vorn::editor::core::document {
class SceneDocument;
}
namespace vorn::schema {
struct TypeDescriptor;
struct FieldDescriptor;
}  // namespace vorn::schema
namespace vorn::modules::render2d {
struct PostProcess;
}
namespace vorn::format::vntext {
struct Node;
}
namespace vorn::editor::core::preview {
struct Surface;
struct Card;
struct Built;
}  // namespace vorn::editor::core::preview
namespace vorn::render {
class Renderer;
class ViewFrame;
}  // namespace vorn::render
namespace vorn::render::rt {
struct Target;
}
namespace vorn::render::texture {
struct Region;
}

namespace vorn::modules::render2d::editor {

namespace errs = vorn::core::errs;
namespace pfx = vorn::render::postfx;
using EditorCtx = vorn::editor::core::context::Editor;
using vorn::core::ids::AssetID;

// The phases below are those of the effect types, except that a material-using effect
// takes the phase its material's post-processing shader declares when src gives it.

// Inserts an instance at the end of its phase group: before the first known instance of
// a later phase.
void insertEffect(const pfx::Registry& reg, std::vector<pfx::Instance>& list, pfx::Phase phase, pfx::Instance in,
                  pfx::MaterialSource* src = nullptr);
// A stable partition by phase over the positions the known instances hold; unknown types
// stay where they are.
void restorePhaseOrder(const pfx::Registry& reg, std::vector<pfx::Instance>& list, pfx::MaterialSource* src = nullptr);
// Whether the known instances' phases never decrease.
bool inPhaseOrder(const pfx::Registry& reg, const std::vector<pfx::Instance>& list, pfx::MaterialSource* src = nullptr);
errs::Status addEffect(const pfx::Registry& reg, std::vector<pfx::Instance>& list, std::string_view typeID,
                       std::string_view instanceID, pfx::MaterialSource* src = nullptr);
// Sets an effect's material and moves it to the end of its new phase group when the
// material changes its phase.
void setEffectMaterial(const pfx::Registry& reg, std::vector<pfx::Instance>& list, size_t index, AssetID material,
                       pfx::MaterialSource* src);

// The status line of one effect for what the game view's last frame did with it (null:
// not observed).
std::string postStatusText(const pfx::Status* observed);
// The status line of one effect of a camera in the game view's latest frame of the document.
std::string gamePostStatus(EditorCtx& ed, vorn::editor::core::document::SceneDocument* doc,
                           vorn::core::ids::NodeID camera, std::string_view instanceID);

class postInspector final : public vorn::editor::ext::inspect::Custom {
 public:
  std::shared_ptr<pfx::Registry> reg;
  const schema::TypeDescriptor* td = nullptr;
  const schema::FieldDescriptor* field = nullptr;
  mutable int choice = 0;
  mutable std::string search;
  mutable std::map<std::string, bool, std::less<>> closed;
  mutable std::shared_ptr<vorn::editor::core::history::Transaction> tx;
  mutable vorn::editor::core::document::SceneDocument* doc = nullptr;
  mutable vorn::core::ids::NodeID node{};
  mutable std::string gesture;
  mutable std::string bypass;
  mutable bool seen = false;
  mutable EditorCtx* ed = nullptr;

  void Draw(EditorCtx* ed, vorn::editor::ext::inspect::Nodes nodes,
            const vorn::editor::ext::inspect::Done& done) const override;
  bool FieldVisible(EditorCtx*, vorn::editor::ext::inspect::Nodes, const schema::FieldDescriptor& f) const override;

  // Ends the parameter gesture in progress, committing its transaction.
  void finish() const;
  // Stores the copy's effect list into the node's component, inside tx or as its own step.
  errs::Status write(const PostProcess& copy, vorn::editor::core::history::Transaction* t) const;
  // A structural edit of a copy as one undo step; its error becomes a notice.
  void action(const PostProcess& live, const std::function<errs::Status(PostProcess&)>& change) const;
  // Applies factory preset index (0 "Original" … 4 "Custom") as one step labelled label.
  errs::Status applyFactoryPreset(const PostProcess& live, int index, std::string_view label) const;
  // Validates a camera-effects preset's text and builds its plan; LUT textures must be
  // loaded when ready is set.
  errs::Status readPresetPlan(EditorCtx& e, std::string_view bytes, std::string_view path, pfx::Plan& plan,
                              bool ready) const;
  // One parameter control's frame: the gesture rules over one field of one instance.
  void editParameter(const PostProcess& live, size_t index, const pfx::Field& f, const schema::Value& v, bool changed,
                     bool began, bool ended) const;

 private:
  bool drawEffect(const PostProcess& live, size_t i, pfx::MaterialSource* src) const;
};

// The component block of a camera-effects preset (a copy); the preview service's "no
// specialized visualizer" error for a preset of another component.
errs::Result<vorn::format::vntext::Node> postPresetNode(std::string_view bytes, std::string_view path);
// The preview card of a camera-effects preset: its title and the types of its first four
// effects; not handled for a preset of another component.
vorn::editor::core::preview::Built postPresetCard(vorn::editor::core::preview::Card& card);
// The preset document handler and the preset thumbnails, on behalf of the inspector.
errs::Status registerPresetPreview(vorn::editor::ext::Registry& r, EditorCtx* e,
                                   std::weak_ptr<const postInspector> self);
// Renders a plan over the sample scene into a square texture of its own.
errs::Result<vorn::editor::core::preview::Surface> renderPostPreset(EditorCtx& e, const pfx::Plan& plan, int size);
// The sixteen tinted tiles of the post-processing sample scene.
void drawPostSample(render::ViewFrame& vf, const render::texture::Region& region);
// Renders the sample scene through the plan into the target and checks that the plan ran.
errs::Status drawPostScene(render::Renderer& r, render::view::ID id, const render::rt::Target& t, int size,
                           const pfx::Plan* plan, std::string_view label);

// Registers the inspector of "render2d.PostProcess", its tick and the camera preview hooks.
errs::Status registerPostInspector(vorn::editor::ext::Registry& r, std::shared_ptr<postInspector>* out);

}  // namespace vorn::modules::render2d::editor

// The lighting inspector of lights, occluders and lighting environments: which of the
// component's generic fields show for the selection, the occluder's raw vertex fold, help
// texts and warnings, the environment's Scene View preview buttons and output mode, and
// the shadow mask diagnostics fold. It keeps no state: folds live in the editor's
// collapsed-state map, per node.
#include <fmt/format.h>

#include "vorn/contracts/shapes2d/shapes2d.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/offscreen/offscreen.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/lighting.hpp"
#include "vorn/modules/render2d/lighting_components.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;
namespace shapes2d = vorn::contracts::shapes2d;
namespace lt = vorn::render::lighting;
using vorn::core::ids::NodeID;

namespace {

// These strings are compared exactly with the type name given to `lightingInspector`. A lighting
// inspector made for another string still draws its generic fields, but gets no help text and no
// diagnostics fold.
constexpr std::string_view kLightType = "engine.Light2D", kOccluderType = "engine.LightOccluder2D",
                           kEnvironmentType = "engine.LightingEnvironment2D";

// The drawing code writes this key and the polygon field's visibility test reads it, so both must
// build it here. The node ID in it gives each occluder its own fold.
std::string lightingCoordsKey(NodeID id) { return "lighting.coords/" + id.String(); }

// Whether one node's component shows the field: -1 when the node has no such component.
int lightingNodeShows(scene::Scene& s, const std::map<std::string, bool, std::less<>>& folds,
                      std::string_view typeName, NodeID id, size_t selected, std::string_view f) {
  // The result has three states: -1 leaves the node out of the vote, 0 hides the field and 1 shows
  // it. The bool returns below become 0 or 1, so they never read as -1.
  const scene::NodeHandle h = s.Handle(id);
  if (!s.IsAlive(h)) return -1;
  if (typeName == kLightType) {
    const Light2D* l = scene::Get<Light2D>(s, h);
    if (l == nullptr) return -1;
    const bool directional = l->Type == lt::TypeDirectional;
    if (f == "range" || f == "height" || f == "falloff") return !directional;
    if (f == "cookie") return l->Type == lt::TypeSprite;
    if (f == "elevation") return directional;
    if (f == "innerAngle" || f == "outerAngle") return l->Type == lt::TypeSpot;
    // A directional light shows this field only while shadows are already on, which leaves a way
    // to switch them off. Once off, the field disappears for that light.
    if (f == "shadows") return !directional || l->Shadows;
    // Both settings need a non-directional light with shadows on. A point light with shadows off
    // shows "shadows" but neither of these.
    if (f == "shadowSoftness" || f == "shadowCasterMask") return !directional && l->Shadows;
    return 1;
  }
  if (typeName == kOccluderType) {
    const LightOccluder2D* o = scene::Get<LightOccluder2D>(s, h);
    if (o == nullptr) return -1;
    if (f == "shape" || f == "shapeNode") return o->Source == SourceShapeProvider;
    if (f == "closed") return o->Source == SourcePolygon;
    // With one node selected, the raw vertices show only while its fold is open. A selection of
    // several gets no fold from `lightingInspectorDraw`, so the field must show without one or it
    // could not be reached.
    if (f == "polygon") return o->Source == SourcePolygon && (selected > 1 || folds.contains(lightingCoordsKey(id)));
    return 1;
  }
  return 1;  // an environment shows every field
}

// The active document wins and the play document is only a fallback. Null means there is no
// editor, manager or document, and both callers pass that null on.
scene::Scene* lightingActiveScene(ctxns::Editor* ed) {
  if (ed == nullptr || ed->Docs == nullptr) return nullptr;
  auto* d = ed->Docs->Active();
  if (d == nullptr) d = ed->Docs->PlayDoc();
  return d != nullptr ? d->Scene() : nullptr;
}

// Adapts the free functions below to the inspector's interface. It holds only the shared gizmo
// editor and the component type; the scene is looked up on each call, so a change of document
// needs no update here.
class lightingCustom final : public vorn::editor::ext::inspect::Custom {
 public:
  lightingCustom(std::shared_ptr<lightingEditor> le, std::string kind) : p(std::move(le)), kind(std::move(kind)) {}
  void Draw(ctxns::Editor* ed, vorn::editor::ext::inspect::Nodes nodes,
            const vorn::editor::ext::inspect::Done& done) const override {
    lightingInspectorDraw(*p, ed, lightingActiveScene(ed), kind, nodes, done);
  }
  bool FieldVisible(ctxns::Editor* ed, vorn::editor::ext::inspect::Nodes nodes,
                    const schema::FieldDescriptor& f) const override {
    // The folds live in the editor, so without one there is nothing to test against and the field
    // is shown.
    if (ed == nullptr) return true;
    return lightingFieldVisible(lightingActiveScene(ed), ed->Collapsed, kind, nodes, f.Name);
  }

 private:
  std::shared_ptr<lightingEditor> p;
  std::string kind;
};

}  // namespace

// A field shows if at least one selected node wants it. For "range", a point light and a
// directional light vote 1 and 0, so it shows; two directional lights vote 0 and 0, so it is
// hidden. An empty selection, a null scene or a selection where no node has the component shows it
// too.
bool lightingFieldVisible(scene::Scene* s, const std::map<std::string, bool, std::less<>>& folds,
                          std::string_view typeName, std::span<const NodeID> nodes, std::string_view field) {
  if (s == nullptr || nodes.empty()) return true;
  bool any = false;
  for (NodeID id : nodes) {
    const int shows = lightingNodeShows(*s, folds, typeName, id, nodes.size(), field);
    if (shows < 0) continue;
    if (shows > 0) return true;
    // Reached only by a node that has the component and hides the field, so `any` means there was
    // at least one vote against.
    any = true;
  }
  return !any;
}

// Draws a fold header and returns whether it is open. The caller must have checked `ed.UI`, which
// is dereferenced at once.
bool lightingFold(ctxns::Editor& ed, const std::string& key, std::string_view title) {
  ui::core::Context& c = *ed.UI;
  // Being in the map is what counts as open, whatever bool is stored. That is why closing has to
  // erase the entry: storing false would still read as open here.
  bool open = ed.Collapsed.contains(key);
  wd::TreeNode(c, c.ID(key), title, open, false);
  if (open)
    ed.Collapsed.insert_or_assign(key, true);
  else if (auto it = ed.Collapsed.find(key); it != ed.Collapsed.end())
    ed.Collapsed.erase(it);
  return open;
}

// The order matters: the vertex fold comes first, then the generic fields, then help and warnings.
// The fold updates the map that `lightingFieldVisible` reads, so a toggle is already recorded when
// `fields` runs.
void lightingInspectorDraw(lightingEditor& le, ctxns::Editor* ed, scene::Scene* s, std::string_view typeName,
                           std::span<const NodeID> nodes, const std::function<void()>& fields) {
  const bool one = nodes.size() == 1;
  scene::NodeHandle h{};
  if (s != nullptr && one) {
    h = s->Handle(nodes[0]);
    if (!s->IsAlive(h)) h = {};
  }
  // False for a multiple selection as well as a dead node, so everything after the `alive` check
  // below may use `h` and `nodes[0]` freely.
  const bool alive = s != nullptr && one && s->IsAlive(h);
  if (ed != nullptr && ed->UI != nullptr && alive && typeName == kOccluderType)
    if (const LightOccluder2D* o = scene::Get<LightOccluder2D>(*s, h); o != nullptr && o->Source == SourcePolygon)
      (void)lightingFold(*ed, lightingCoordsKey(nodes[0]),
                         i18n::Tr("editor.lighting.vertex_values", "Vertex coordinates ({n})",
                                  {i18n::Int("n", int64_t(o->Polygon.size()))}));
  // Runs before the early returns, so the generic fields are drawn even with no scene, no UI or
  // several nodes selected.
  if (fields) fields();
  if (ed == nullptr || ed->UI == nullptr || s == nullptr) return;
  ui::core::Context& c = *ed->UI;
  if (!vorn::editor::core::offscreen::Drawing(ed->Renderer))
    wd::LabelWrapped(c,
                     i18n::Tr("editor.lighting.no_gpu", "Lighting preview unavailable: this session has no graphics "
                                                        "device."),
                     false);
  if (!alive) return;
  if (typeName == kOccluderType) {
    const LightOccluder2D* o = scene::Get<LightOccluder2D>(*s, h);
    if (o == nullptr) return;
    if (o->Source == SourceSpriteAlpha) {
      wd::LabelWrapped(c, i18n::Tr("editor.lighting.sprite_frame_shadow", "Uses the current sprite frame\u2019s alpha."),
                       false);
    } else if (o->Source == SourcePolygon) {
      wd::LabelWrapped(c,
                       i18n::Tr("editor.lighting.polygon_handles",
                                "Drag vertices to reshape the occluder, drag an edge midpoint to insert a vertex, or "
                                "Alt-click a vertex to remove it. One gesture is one Undo."),
                       false);
      // The contour is checked on every draw, with the closed flag as part of the check, so the
      // warning goes away as soon as an edit makes the outline valid.
      if (auto st = shapes2d::ValidateContour(o->Polygon, o->Closed); !st) wd::LabelWrapped(c, st.error().Text(), true);
    } else if (o->Source == SourceShapeProvider && ed->SceneLighting != nullptr) {
      // The cast is unchecked, so `LightingWorld` has to return either null or a pointer to an
      // `engine::World`.
      auto* w = static_cast<engine::World*>(ed->SceneLighting->LightingWorld());
      static const engine::ServiceKey key = engine::KeyOf(shapes2d::ServiceID);
      // A view with no world gets the same warning as a world without the service; the null test
      // must come first because the lookup goes through `w`.
      if (w == nullptr || w->Get<shapes2d::Provider>(key) == nullptr)
        wd::LabelWrapped(c,
                         i18n::Tr("editor.lighting.missing_provider",
                                  "No shape provider is available in this view. Use Polygon or load a module that "
                                  "provides local geometry."),
                         true);
    }
  } else if (typeName == kEnvironmentType) {
    wd::LabelWrapped(c,
                     i18n::Tr("editor.lighting.environment_help",
                              "These settings belong to this camera output. UI stays outside scene tone mapping. "
                              "Emission does not illuminate neighbouring objects."),
                     false);
    if (ed->SceneLighting != nullptr) {
      // Read once, before the buttons. If nothing is previewed and Preview is pressed, this copy
      // is still zero, so the reset button first appears on the next draw.
      const NodeID previewed = ed->SceneLighting->LightingEnvironmentPreview();
      if (previewed == nodes[0])
        wd::LabelWrapped(c,
                         i18n::Tr("editor.lighting.environment_active",
                                  "This environment is previewed in Scene View. Inspector changes apply there "
                                  "immediately; Game View and Play keep their own environment selection."),
                         false);
      else if (wd::Button(c, i18n::Tr("editor.lighting.environment_preview", "Preview in Scene View")))
        ed->SceneLighting->SetLightingEnvironmentPreview(nodes[0]);
      // Tests for any previewed environment, not just this one. While another node is previewed,
      // both buttons show: one switches to this node, the other clears the preview with an empty
      // ID.
      if (!previewed.IsZero() &&
          wd::Button(c, i18n::Tr("editor.lighting.environment_reset", "Use scene environment defaults")))
        ed->SceneLighting->SetLightingEnvironmentPreview({});
    }
    if (ed->Renderer != nullptr) {
      if (auto err = ed->Renderer->LightingError()) wd::LabelWrapped(c, err.Text(), true);
      if (ed->SceneLighting != nullptr) {
        // The output is looked up by the Scene View's own lighting ID, so the mode and size
        // describe that view. Without a valid result the line is left out.
        const auto out = ed->Renderer->LightingOutput(render::view::ID{ed->SceneLighting->LightingOutput(), {}});
        if (out.Ok) {
          wd::LabelWrapped(c,
                           i18n::Tr("editor.lighting.output_mode",
                                    "Current Scene View output: {mode}, {width} \u00d7 {height}, {bytes} "
                                    "pixel-storage bytes",
                                    {i18n::Str("mode", out.Info.Active == lt::ColorHDR ? "HDR" : "LDR"),
                                     i18n::Int("width", out.Info.Width), i18n::Int("height", out.Info.Height),
                                     i18n::Int("bytes", int64_t(out.Info.Bytes))}),
                           false);
          if (!out.Info.Reason.empty()) wd::LabelWrapped(c, out.Info.Reason, true);
        }
      }
    }
  } else if (typeName == kLightType) {
    Light2D* l = scene::Get<Light2D>(*s, h);
    if (l == nullptr) return;
    if (l->Type == lt::TypeDirectional)
      wd::LabelWrapped(c,
                       i18n::Tr("editor.lighting.directional_help",
                                "Direction follows local +X; elevation points light toward the surface. Directional "
                                "shadows are unsupported."),
                       false);
    else
      wd::LabelWrapped(c,
                       i18n::Tr("editor.lighting.height_help",
                                "Height affects normal-mapped shading. Shadows remain planar; range is measured in "
                                "world units."),
                       false);
    if (l->Type == lt::TypeSpot)
      wd::LabelWrapped(c,
                       i18n::Tr("editor.lighting.spot_handles",
                                "Drag the range, direction and cone handles in Scene View. Cone values are full angles "
                                "in radians."),
                       false);
    // `r` only receives the lookup's result and is not used further. A zero ID means no cookie was
    // chosen and gives no warning; a set ID that does not resolve does.
    if (render::texture::Region r; !l->Cookie.ID.IsZero() && !l->Cookie.Region(s->Resolver(), r))
      wd::LabelWrapped(c,
                       i18n::Tr("editor.lighting.missing_cookie",
                                "Cookie texture is unresolved. Its AssetID is preserved; restore it or choose another "
                                "texture."),
                       true);
  } else {
    return;
  }
  // Lights, occluders and environments share this fold, keyed per node. The preview is drawn only
  // while it is open.
  if (lightingFold(*ed, "lighting.debug/" + nodes[0].String(),
                   i18n::Tr("editor.lighting.shadow_details", "Shadow mask diagnostics")))
    le.preview.draw(*ed);
}

// The inspector shares ownership of the lighting editor and keeps it alive. `le` must not be null,
// since `Draw` dereferences it without a test.
std::shared_ptr<const vorn::editor::ext::inspect::Custom> lightingInspector(std::shared_ptr<lightingEditor> le,
                                                                           std::string typeName) {
  return std::make_shared<lightingCustom>(std::move(le), std::move(typeName));
}

}  // namespace vorn::modules::render2d::editor

// The material override inspector: a node's own values for the parameters its material's
// shader lets instances override, each shown with its effective value, set or returned to
// the inherited one; every edit gesture is one undo step of the scene document.
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/material.hpp"
#include "vorn/modules/render2d/material.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
namespace props = vorn::editor::core::props;
namespace rs = vorn::render::shader;
using vorn::core::ids::NodeID;

// Commits the open transaction, if there is one, and forgets the parameter name, so that the next
// changed value counts as a new gesture. Without an open transaction it only clears the name, so
// callers need not check first.
void overrideInspector::finish() const {
  if (tx) {
    tx->Commit();
    tx.reset();
  }
  field.clear();
}

// Draw sets the flag that is tested and cleared here. A tick with no Draw since the previous one
// closes the gesture, so an edit whose control vanished without reporting its end does not keep a
// transaction open.
void overrideInspector::tick() const {
  if (!seen) finish();
  seen = false;
}

// Applies one control event in a fixed order: open a transaction, write the value, commit. With
// restart, changed and end all true, one call is a complete undo step.
void overrideInspector::change(EditorCtx& ed, const MaterialOverride& live, const render::material::Material* m,
                               const schema::TypeDescriptor* td, const schema::FieldDescriptor* values,
                               std::string_view name, const schema::Value* v, bool reset, bool changed, bool restart,
                               bool end) const {
  if (doc == nullptr || td == nullptr || values == nullptr) return;
  // A change under another name opens a new step even when no restart was reported. In a running
  // drag the name equals the stored one, so the open transaction is reused.
  if (restart || (changed && name != field)) {
    finish();
    tx = doc->History.Begin(
        i18n::Tr("editor.material.edit_override", "Material override {parameter}", {i18n::Str("parameter", name)}));
    // Set after finish(), which clears it, and copied because name is only a view.
    field = std::string(name);
  }
  if (changed) {
    // The edit is made on a copy, so a refused value leaves the live component untouched.
    MaterialOverride copy = live;
    if (reset) {
      copy.ResetFor(m, name);
    } else if (v != nullptr) {
      // A refusal ends the gesture by committing it, so values accepted earlier in the same drag
      // stay in the document.
      if (auto st = copy.Set(m, name, *v); !st) {
        ed.Notify(vorn::editor::core::context::LevelError, st.error().Text());
        finish();
        return;
      }
    }
    // The whole value list is read from the copy and written back as one field. The live component
    // passed in must therefore be current, or other parameters' newer values would be overwritten.
    schema::Value out;
    values->Get(&copy, out);
    props::Access access(doc->Scene(), &doc->History);
    const NodeID one[] = {node};
    if (auto st = access.Set(tx.get(), one, td->ID, values->ID, out); !st) {
      ed.Notify(vorn::editor::core::context::LevelError, st.error().Text());
      finish();
      return;
    }
  }
  // Comes after the write, so the last value of a drag lands in the same step. An end without a
  // change just commits.
  if (end) finish();
}

void overrideInspector::Draw(EditorCtx* ed, vorn::editor::ext::inspect::Nodes nodes,
                             const vorn::editor::ext::inspect::Done& fields) const {
  // Set ahead of the early returns: a Draw that shows nothing still counts for tick.
  seen = true;
  if (ed == nullptr || ed->UI == nullptr) return;
  ui::core::Context& c = *ed->UI;
  auto* active = ed->Docs != nullptr ? ed->Docs->Active() : nullptr;
  if (nodes.size() != 1 || active == nullptr) {
    finish();
    wd::LabelWrapped(c, i18n::Tr("editor.material.select_one", "Select one node to edit material parameters."), false);
    if (fields) fields();
    return;
  }
  // The open transaction belongs to the previous document's history, so it is committed before the
  // target is replaced.
  if (active != doc || nodes[0] != node) {
    finish();
    doc = active;
    node = nodes[0];
  }
  scene::Scene* s = doc->Scene();
  const scene::NodeHandle h = s != nullptr ? s->Handle(node) : scene::NodeHandle{};
  auto* live = s != nullptr && s->IsAlive(h) ? scene::Get<MaterialOverride>(*s, h) : nullptr;
  if (live == nullptr) return;
  auto m = NodeMaterial(*s, h);
  // There are two ways to have no material: an error, which brings its own text, and a null
  // result, which gets the fixed sentence.
  if (!m || !*m) {
    wd::LabelWrapped(c, m ? std::string("node has no compatible material renderer") : m.error().Text(), true);
    if (fields) fields();
    return;
  }
  const render::material::Material* mat = m->get();
  // Either descriptor may end up null. The rows are still drawn then, but change() returns before
  // opening a transaction.
  const schema::TypeDescriptor* td = s->Registry()->ByName("engine.MaterialOverride");
  const schema::FieldDescriptor* values = td != nullptr ? td->Field("values") : nullptr;
  wd::LabelWrapped(c,
                   i18n::Tr("editor.material.node_inheritance",
                            "Inherited: shader default \u2192 material value. Changes below belong to this node."),
                   false);
  const auto& sh = mat->Shader();
  if (sh && sh->Schema)
    for (const auto& p : sh->Schema->Params) {
      if (!p.Instance || p.Kind == rs::Kind::Sampler2D || p.Hidden) continue;
      // The inherit button has the same label in each row, so the parameter name keeps the rows'
      // controls apart.
      c.PushID("override:" + p.Name);
      auto eff = live->Effective(mat, p.Name);
      if (!eff) {
        wd::LabelWrapped(c, eff.error().Text(), true);
      } else {
        schema::Value v = *eff;
        const wd::Edit e = valueControl(c, p.Display.empty() ? p.Name : p.Display, p.Kind, p.HasRange, p.Min, p.Max, v);
        // A bare begin or end is forwarded too, since those open and commit the undo step around
        // the changes.
        if (e.Changed || e.Began || e.Ended)
          change(*ed, *live, mat, td, values, p.Name, &v, false, e.Changed, e.Began, e.Ended);
      }
      if (live->ExplicitFor(mat, p.Name)) {
        if (wd::Button(c, i18n::Tr("editor.material.inherit_material", "Inherit material value")))
          change(*ed, *live, mat, td, values, p.Name, nullptr, true, true, true, true);
      } else {
        wd::LabelDim(c, i18n::Tr("editor.material.inherited", "Inherited"));
      }
      c.PopID();
    }
  // Stored values whose name the schema lacks are listed without a control. With no shader or
  // schema, that is the entire list.
  for (const auto& v : live->Values)
    if (!sh || !sh->Schema || sh->Schema->Param(v.Name) == nullptr)
      wd::LabelWrapped(c, i18n::Tr("editor.material.unknown", "Unknown parameter preserved: {parameter}",
                                   {i18n::Str("parameter", v.Name)}),
                       false);
}

}  // namespace vorn::modules::render2d::editor

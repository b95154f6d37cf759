// The control of one typed parameter value, shared by the post-processing stack and the
// material override inspectors, and the asset picker of the material view and the stack.
#include <algorithm>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/material.hpp"
#include "vorn/schema/value.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/dnd/dnd.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
namespace pickctx = vorn::editor::core::context;

// Edits v in place and returns the flags of the edit gesture. The shader kind decides which member
// is used (I, F, V, V3, V4 or C), so v must already hold a value of the matching kind. The bounds
// reach the number fields but not the toggle or the colour field.
wd::Edit valueControl(ui::core::Context& c, std::string_view name, render::shader::Kind kind, bool bounded, float min,
                      float max, schema::Value& v) {
  auto [label, rect] = wd::FieldRects(c, name);
  (void)label;
  const ui::core::ID id = c.ID(name);
  wd::NumberOpts o;
  o.Speed = 0.01;
  o.Decimals = 4;
  o.HasMin = o.HasMax = bounded;
  o.Min = min;
  o.Max = max;
  switch (kind) {
    case render::shader::Kind::Bool: {
      bool on = v.I != 0;
      if (wd::ToggleButton(c, id, i18n::Tr("editor.material.enabled", "Enabled"), &on, rect)) {
        v.I = on ? 1 : 0;
        // One click is a whole gesture, so changed, began and ended are all set together.
        return {true, true, true};
      }
      return {};
    }
    case render::shader::Kind::Int: {
      // Replaces the fractional settings above with whole steps and no decimals.
      o.Integer = true;
      o.Speed = 1;
      o.Decimals = 0;
      auto e = wd::DragInt64(c, id, v.I, rect.X, rect.Y, rect.W, rect.H, o);
      return e;
    }
    case render::shader::Kind::Float: {
      // The widget works on a float while the value stores a double, so the number is narrowed
      // before the call and widened after it.
      float x = float(v.F);
      auto e = wd::DragFloat32(c, id, x, rect.X, rect.Y, rect.W, rect.H, o);
      v.F = double(x);
      return e;
    }
    case render::shader::Kind::Vec2: {
      // The pointers lead into v, so vecField changes the value directly. No lane is marked as
      // mixed, because one single value is edited.
      float* ls[2] = {&v.V.X, &v.V.Y};
      const bool mixed[2] = {false, false};
      return wd::vecField(c, id, ls, mixed, rect.X, rect.Y, rect.W, rect.H, o);
    }
    case render::shader::Kind::Vec3: {
      float* ls[3] = {&v.V3.X, &v.V3.Y, &v.V3.Z};
      const bool mixed[3] = {false, false, false};
      return wd::vecField(c, id, ls, mixed, rect.X, rect.Y, rect.W, rect.H, o);
    }
    case render::shader::Kind::Vec4: {
      // Colours and plain vectors share the shader kind Vec4; the kind of the stored value tells
      // which of the two members to edit.
      if (v.Kind == schema::Kind::Color) return wd::ColorField(c, id, rect, v.C, false);
      float* ls[4] = {&v.V4.X, &v.V4.Y, &v.V4.Z, &v.V4.W};
      const bool mixed[4] = {false, false, false, false};
      return wd::vecField(c, id, ls, mixed, rect.X, rect.Y, rect.W, rect.H, o);
    }
    // Kinds without a case, such as Sampler2D, get no control here and report no edit; textures
    // are chosen with assetPicker.
    default: return {};
  }
}

// Whether a dragged payload may land on a picker of this kind: an asset of a matching kind,
// and for textures a standalone texture (sprite regions are listed but not dropped).
bool assetPickerAccepts(const ui::dnd::Payload& p, std::string_view kind) {
  // The payload's kind is tested before its data is read as an AssetPayload, and the result is
  // tested for null before use.
  if (p.Kind != "asset") return false;
  const auto* a = p.Data.As<pickctx::AssetPayload>();
  if (a == nullptr || !pickctx::AssetMatches(kind, a->Kind)) return false;
  return kind != "texture" || a->Kind == "texture";
}

// Returns true when the combo picked another asset or a fitting drop landed, and asset then holds
// the new identifier. A drop of the same asset also returns true.
bool assetPicker(EditorCtx& ed, ui::core::ID id, std::string_view label, std::string_view kind, AssetID& asset) {
  if (ed.UI == nullptr) return false;
  ui::core::Context& c = *ed.UI;
  // ids and names run in parallel, and entry 0 is "None" with the zero identifier, so an unset
  // asset selects it.
  std::vector<AssetID> ids{AssetID{}};
  std::vector<std::string> names{i18n::Tr("editor.material.none", "None")};
  if (ed.Sources != nullptr)
    for (const auto& a : ed.Sources->Assets())
      if (pickctx::AssetMatches(kind, a.Kind)) {
        ids.push_back(a.ID);
        names.push_back(a.Path);
      }
  for (const auto& b : asset::Builtins())
    if (pickctx::AssetMatches(kind, b.Kind)) {
      ids.push_back(b.ID);
      names.push_back(b.Name);
    }
  // An asset that is not listed gives an index equal to the size. With four entries that is 4, and
  // the entry added below becomes number 4, so the combo shows the unresolved asset instead of
  // another one.
  int sel = int(std::find(ids.begin(), ids.end(), asset) - ids.begin());
  if (sel == int(ids.size())) {
    ids.push_back(asset);
    names.push_back(i18n::Tr("editor.material.unresolved_choice", "Unresolved {asset}", {i18n::Str("asset", asset.Short())}));
  }
  // The views point into names, so names must not change from here on.
  std::vector<std::string_view> views(names.begin(), names.end());
  auto [l, field] = wd::FieldRects(c, label);
  (void)l;
  if (wd::Combo(c, id, &sel, views, false, field) && sel >= 0 && size_t(sel) < ids.size()) {
    // Picking the current entry again is no change, which spares the caller an empty edit.
    if (ids[size_t(sel)] == asset) return false;
    asset = ids[size_t(sel)];
    return true;
  }
  if (ed.DnD == nullptr || !ed.DnD->Hovering(c, field)) return false;
  const auto [p, active] = ed.DnD->Payload();
  // The payload is dereferenced only while a drag is active, which the left operand tests first.
  const bool fits = active && assetPickerAccepts(*p, kind);
  const std::string_view accept[] = {fits ? std::string_view("asset") : std::string_view("reject")};
  auto [got, dropped] = ed.DnD->Target(c, accept, field);
  if (!dropped || !fits) return false;
  // fits has already shown that the dragged data is an AssetPayload of a matching kind, so the
  // pointer is not tested again.
  asset = got.Data.As<pickctx::AssetPayload>()->ID;
  return true;
}

}  // namespace vorn::modules::render2d::editor

// The control of one typed parameter value, shared by the post-processing stack and the
// material override inspectors.
#include "vorn/modules/render2d/editor/material.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/schema/value.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;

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
        return {true, true, true};
      }
      return {};
    }
    case render::shader::Kind::Int: {
      o.Integer = true;
      o.Speed = 1;
      o.Decimals = 0;
      auto e = wd::DragInt64(c, id, v.I, rect.X, rect.Y, rect.W, rect.H, o);
      return e;
    }
    case render::shader::Kind::Float: {
      float x = float(v.F);
      auto e = wd::DragFloat32(c, id, x, rect.X, rect.Y, rect.W, rect.H, o);
      v.F = double(x);
      return e;
    }
    case render::shader::Kind::Vec2: {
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
      if (v.Kind == schema::Kind::Color) return wd::ColorField(c, id, rect, v.C, false);
      float* ls[4] = {&v.V4.X, &v.V4.Y, &v.V4.Z, &v.V4.W};
      const bool mixed[4] = {false, false, false, false};
      return wd::vecField(c, id, ls, mixed, rect.X, rect.Y, rect.W, rect.H, o);
    }
    default: return {};
  }
}

}  // namespace vorn::modules::render2d::editor

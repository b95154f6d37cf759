// The transform card: 2D and 3D rows over the inspected nodes' transforms.
#include <algorithm>
#include <array>
#include <cmath>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/editor/panels/inspector/transformcard.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::panels::inspector {

namespace wd = ui::widgets;

// Shows the inspected nodes' transforms as rows of numbers and writes edits back to them. Draw
// chooses the 2D or 3D card from the space the nodes share, or shows a message when they differ;
// it needs at least one node. The rows compare the numbers a widget returns with those shown and
// hand the write to the panel's apply, while Reset goes through its confirm. In 2D, liveT_ carries
// the values of an edit in progress from one draw to the next; in 3D, the Euler cache supplies the
// rotation angles.
TransformCard::TransformCard(Panel& host) : p_(host), euler_(std::make_unique<editor::core::props::EulerCache>()) {}
TransformCard::~TransformCard() = default;

void TransformCard::Draw(SceneDocument* sd) {
  scene::Scene* s = sd->Scene();
  auto spaceOf = [&](NodeID n) {
    auto h = s->Handle(n);
    // A node that is no longer alive counts as 2D, so its space is never asked for.
    return s->IsAlive(h) ? s->Space(h) : scene::Space::TwoD;
  };
  scene::Space first = spaceOf(p_.nodes[0]);
  for (size_t i = 1; i < p_.nodes.size(); ++i) {
    // One node that differs from the first is enough: the message card replaces the rows, without
    // a Reset button, and Draw returns.
    if (spaceOf(p_.nodes[i]) == first) continue;
    auto& c = *p_.f.UI;
    c.PushID("transform");
    card k = p_.beginCard("transform", i18n::Tr("editor.inspector.transform", "Transform"), "", "cat.transform", "", false);
    if (k.open)
      wd::LabelDim(c, i18n::Tr("editor.inspector.selected_nodes_live_in_different",
                               "Selected nodes live in different spaces"));
    p_.endCard(c, k);
    c.PopID();
    return;
  }
  if (first == scene::Space::ThreeD)
    draw3D(sd);
  else
    draw2D(sd);
}

// Reset runs through the same confirmation as every other edit of many nodes.
void TransformCard::Reset(SceneDocument* sd) {
  p_.confirm(sd, i18n::Tr("editor.history.transform", "Transform"), [this, sd] {
    // Passes no transaction, whereas the rows pass on the one they get from apply. Only these
    // three members are assigned; anything else in the transform is left as it was.
    return sd->Props->EditTransform(nullptr, p_.nodes, [](scene::Transform2D& t) {
      t.Position = {0, 0};
      t.Rotation = 0;
      t.Scale = {1, 1};
    });
  });
}

namespace {
constexpr float kTransformPi = 3.1415927f;
}

void TransformCard::draw2D(SceneDocument* sd) {
  auto& c = *p_.f.UI;
  c.PushID("transform");
  std::string resetText = i18n::Tr("editor.inspector.reset", "Reset");
  card k = p_.beginCard("transform", i18n::Tr("editor.inspector.transform", "Transform"), "", "cat.transform", resetText,
                        false, "ui.reset");
  if (k.button) Reset(sd);
  if (k.open) {
    // Made before the rows are drawn, because the check for an edit in progress needs all three
    // IDs first.
    UIID pos = c.ID("pos"), rot = c.ID("rot"), scl = c.ID("scale");
    // What the scene view draws: while an animation is previewed or recorded, the pose.
    auto common = sd->Props->ShownTransform(p_.nodes);
    scene::Scene* sc = sd->Scene();
    // One posed node is enough to treat the whole selection as posed. Zero and dead handles are
    // ruled out before the presentation is read.
    const bool posed = std::any_of(p_.nodes.begin(), p_.nodes.end(), [sc](NodeID n) {
      const scene::NodeHandle h = sc->Handle(n);
      return !h.IsZero() && sc->IsAlive(h) && sc->PresentationLocal(h).Has;
    });
    scene::Transform2D shown = common.T;
    auto mixed = common.Mixed;
    // While one of the rows is being edited, the card shows the edit's own values instead of those
    // read back, and no axis shows as mixed. When none is, the stored copy is dropped, even if no
    // Ended was seen.
    if (liveT_ && (p_.editing(c, pos) || p_.editing(c, rot) || p_.editing(c, scl))) {
      shown = *liveT_;
      mixed = {};
    } else {
      liveT_.reset();
    }
    auto keepLive = [&](const Edit& e, const scene::Transform2D& t) {
      if (e.Began || e.Changed) liveT_ = t;
      // Tested last, so a step that both changes and ends leaves nothing stored.
      if (e.Ended) liveT_.reset();
    };
    auto* a = sd->Props.get();
    // Position and scale: a pair of X and Y written per axis, only the axes this step
    // changed, so one axis of a mixed selection keeps every node's other axis.
    auto pairRow = [&](std::string_view label, std::string_view history, UIID id, double speed, int m0,
                       vorn::core::mathx::Vec2 scene::Transform2D::*member) {
      auto [lr, vr] = wd::FieldRects(c, label);
      const vorn::core::mathx::Vec2 was = shown.*member;
      float x = was.X, y = was.Y;
      float* lanes[] = {&x, &y};
      // The mixed flags are laid out as position 0 and 1, rotation 2, scale 3 and 4; m0 is the
      // row's first index.
      const bool mx[] = {mixed[m0], mixed[m0 + 1]};
      wd::NumberOpts o;
      o.Speed = speed;
      o.Decimals = 3;
      o.LaneLabels[0] = "X";
      o.LaneLabels[1] = "Y";
      Edit e = wd::vecField(c, id, lanes, mx, vr.X, vr.Y, vr.W, vr.H, o);
      if (!(e.Changed || e.Began || e.Ended)) return;
      // Starts from the whole transform shown, so the stored copy also keeps the rows that are not
      // being edited.
      scene::Transform2D nt = shown;
      nt.*member = {x, y};
      keepLive(e, nt);
      // A posed node's edit keys the pose: the axis not edited keeps the value shown, not
      // the node's own one underneath.
      const bool dx = x != was.X || (posed && !mx[0]), dy = y != was.Y || (posed && !mx[1]);
      // With (2, 5) shown and X dragged to 3 on nodes without a pose, only X is written and each
      // node keeps its own Y. With a pose, Y is written as 5 too, unless Y is mixed.
      p_.apply(e.Changed, e.Began, e.Ended, history, [this, a, x, y, dx, dy, member](Transaction* t) {
        return a->EditTransform(t, p_.nodes, [&](scene::Transform2D& n) {
          if (dx) (n.*member).X = x;
          if (dy) (n.*member).Y = y;
        });
      });
    };
    pairRow(i18n::Tr("editor.inspector.position", "Position"), i18n::Tr("editor.history.move", "Move"), pos, 0.05, 0,
            &scene::Transform2D::Position);
    {
      auto [lr, vr] = wd::FieldRects(c, i18n::Tr("editor.inspector.rotation", "Rotation"));
      // The transform stores radians and the row shows degrees: 1.5707964 becomes 90. The product
      // is taken in float before widening.
      double deg = double(float(shown.Rotation * 180.f / kTransformPi));
      wd::NumberOpts o;
      o.Speed = 0.5;
      o.Decimals = 2;
      o.Unit = "\u00b0";
      o.Mixed = mixed[2];
      Edit e = wd::DragNumber(c, rot, deg, vr.X, vr.Y, vr.W, vr.H, o);
      if (e.Changed || e.Began || e.Ended) {
        float rad = float(deg) * kTransformPi / 180.f;
        scene::Transform2D nt = shown;
        nt.Rotation = rad;
        keepLive(e, nt);
        p_.apply(e.Changed, e.Began, e.Ended, i18n::Tr("editor.history.rotate", "Rotate"), [this, a, rad](Transaction* t) {
          // Rotation is a single number, so there is no per-axis choice: all inspected nodes get
          // the same angle.
          return a->EditTransform(t, p_.nodes, [&](scene::Transform2D& n) { n.Rotation = rad; });
        });
      }
    }
    pairRow(i18n::Tr("editor.inspector.scale", "Scale"), i18n::Tr("editor.history.scale", "Scale"), scl, 0.01, 3,
            &scene::Transform2D::Scale);
  }
  p_.endCard(c, k);
  c.PopID();
}

void TransformCard::draw3D(SceneDocument* sd) {
  auto& c = *p_.f.UI;
  c.PushID("transform3d");
  card k = p_.beginCard("transform", i18n::Tr("editor.inspector.transform", "Transform"), "", "cat.transform",
                        i18n::Tr("editor.inspector.reset", "Reset"), false, "ui.reset");
  auto* a = sd->Props.get();
  if (k.button)
    p_.confirm(sd, i18n::Tr("editor.history.transform", "Transform"), [this, a] {
      return a->EditTransform3D(nullptr, p_.nodes, [](scene::Transform3D& t) {
        t.Position = {0, 0, 0};
        // The identity quaternion, with W last: no rotation.
        t.Rotation = {0, 0, 0, 1};
        t.Scale = {1, 1, 1};
      });
    });
  if (k.open) {
    auto common = a->CommonTransform3D(p_.nodes);
    // The angles shown are those of the first node's cache entry, even when several nodes are
    // inspected.
    auto angles = euler_->Get(p_.nodes[0], common.T.Rotation);
    struct rowDef {
      const char* key;
      const char* en;
      int base;
      double speed;
      int decimals;
      std::string_view unit;
      vorn::core::mathx::Vec3 shown;
    };
    // The base is the row's first component number: 0 to 2 position, 3 to 5 rotation, 6 to 8
    // scale. It indexes the mixed flags and also selects what SetTransform3DComponent writes, so
    // the two must keep the same order.
    const rowDef rows3[] = {
        {"editor.inspector.position", "Position", 0, 0.05, 3, "", common.T.Position},
        {"editor.inspector.rotation", "Rotation", 3, 0.5, 2, "\u00b0", angles},
        {"editor.inspector.scale", "Scale", 6, 0.01, 3, "", common.T.Scale},
    };
    for (const auto& row : rows3) {
      std::string label = i18n::Tr(row.key, row.en);
      auto [lr, vr] = wd::FieldRects(c, label);
      float v[3] = {row.shown.X, row.shown.Y, row.shown.Z};
      float* lanes[] = {&v[0], &v[1], &v[2]};
      const bool mx[] = {common.Mixed[row.base], common.Mixed[row.base + 1], common.Mixed[row.base + 2]};
      wd::NumberOpts o;
      o.Speed = row.speed;
      o.Decimals = row.decimals;
      o.Unit = row.unit;
      // The ID comes from the English name, not the translated label, so it does not depend on the
      // language.
      Edit e = wd::vecField(c, c.ID(row.en), lanes, mx, vr.X, vr.Y, vr.W, vr.H, o);
      if (!(e.Changed || e.Began || e.Ended)) continue;
      // Only the axes this step changed are written: a mixed axis keeps each node's own
      // value, so dragging Y of nodes with different X leaves every X where it was.
      std::array<bool, 3> write{};
      const float before[3] = {row.shown.X, row.shown.Y, row.shown.Z};
      // With (1, 2, 3) shown and Y dragged to 5, write becomes false, true, false; in the rotation
      // row that is a single write to component 4. A NaN counts as changed.
      for (int i = 0; i < 3; ++i) write[i] = std::isnan(v[i]) || v[i] != before[i];
      std::array<float, 3> nv{v[0], v[1], v[2]};
      int base = row.base;
      p_.apply(e.Changed, e.Began, e.Ended, label, [this, a, write, nv, base](Transaction* t) -> errs::Status {
        // Stops at the first failed axis and returns its status to apply. A step that only begins
        // or ends, with no axis changed, writes nothing and returns an empty status.
        for (int i = 0; i < 3; ++i)
          if (write[i])
            if (auto st = a->SetTransform3DComponent(t, p_.nodes, euler_.get(), base + i, nv[i]); !st) return st;
        return {};
      });
    }
  }
  p_.endCard(c, k);
  c.PopID();
}

}  // namespace vorn::editor::panels::inspector

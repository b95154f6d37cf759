// The Animator's side panel: the selected state's clip, speed and entry buttons, the
// selected transition's order, timing, interruption and conditions, and the controller's
// parameters (or their live values while the game plays).
#include <algorithm>
#include <cmath>

#include "vorn/editor/panels/animator/animator.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::animator {

namespace widgets = vorn::ui::widgets;
namespace vt = vorn::format::vntext;

namespace {

// Draws the scrolling column beside the canvas and turns its widgets into edits. sidebar() applies
// the scroll, draws a section for the selection or a hint, then the parameters, and measures the
// height for the next frame's scroll limit. Sections draw from the graph in g_ and do not write to
// it: a changed widget leads to an Edit() or one of the panel's edit methods, and the result goes
// to notify(). After most edits a section returns at once, since indices and values read earlier
// may no longer match. While the game plays, parameter rows read and write the Live object
// instead.
constexpr std::string_view kSideOpLabels[] = {"set", "==", "!=", ">", ">=", "<", "<="};

// The operator a condition gets when it is created or switched to another parameter: equality for
// a bool, set for a trigger, greater-than for the numeric kinds.
anim::Op sideDefaultOp(anim::ParamKind k) {
  return k == anim::ParamBool ? anim::OpEq : k == anim::ParamTrigger ? anim::OpSet : anim::OpGt;
}

}  // namespace

// clipID_ is first set when stateSection() draws the clip field, so before that the answer is
// false.
bool Panel::ClipPickerOpen() const { return ui_ != nullptr && clipID_ != 0 && ui_->PopupOpen(clipID_); }

// Builds a single edit for one attribute of the transition at index a. Passing no value sends the
// op with HasValue left unset, which the exit time checkbox uses when it is unticked.
errs::Status Panel::setTransitionAttr(int64_t a, std::string_view key, std::optional<vt::Value> v) {
  mutate::Op o{};
  o.Kind = "ctrl-attr";
  o.Comp = "transition";
  o.Index = a;
  o.HasIndex = true;
  o.Path = key;
  if (v) {
    o.Value = std::move(*v);
    o.HasValue = true;
  }
  std::vector<mutate::Op> ops;
  ops.push_back(std::move(o));
  return Edit(i18n::Tr("editor.history.edit_transition", "Edit Transition"), std::move(ops));
}

void Panel::sidebar(ui::core::Context& c, Rect r) {
  const auto& th = c.Theme;
  c.Rect(r, th.Panel);
  const Vec2 m = c.Mouse();
  if (m.X >= r.X && m.X < r.X + r.W && m.Y >= r.Y && m.Y < r.Y + r.H && c.Input() != nullptr) {
    const auto* in = c.Input();
    // A plain notch scrolls three rows and the precise part 10 pixels per unit. A positive wheel
    // value moves toward the top.
    scroll_ -= 3 * th.RowHeight * (in->Wheel().Y - in->WheelPrecise().Y) + 10 * in->WheelPrecise().Y;
  }
  // Clamped on each frame, not just on a wheel turn, so the view comes back when the content gets
  // shorter. The height is last frame's: 500 of content in a 300 panel allows a scroll of 200, and
  // content that fits allows none.
  scroll_ = std::clamp(scroll_, 0.0f, std::max(content_ - r.H, 0.0f));
  const float top = r.Y + th.Padding - scroll_;
  c.PushCursor(ui::core::Cursor{.X = r.X + th.Padding,
                                .Y = top,
                                .W = r.W - 2 * th.Padding,
                                .RowH = th.RowHeight,
                                .Pad = 0,
                                .Space = 3});
  c.PushClip(r);
  // The selection can outlive what it points at, so its index is checked before a section uses it.
  // A stale one falls through to the hint.
  if (sel_.kind == selState && isState(sel_.index)) {
    stateSection(c, sel_.index);
  } else if (sel_.kind == selTransition && sel_.index >= 0 && size_t(sel_.index) < g_->Transitions.size()) {
    transitionSection(c, sel_.index);
  } else {
    widgets::LabelDim(c, i18n::Tr("editor.animator.select_a_state_or_a", "Select a state or a transition"));
    widgets::LabelWrapped(c,
                          i18n::Tr("editor.animator.drag_from_a_state_s",
                                   "Drag from a state's dot to another state to add a transition"),
                          true);
  }
  // Tested again here because the section above may have just made an edit.
  if (g_) {
    c.Cursor().Y += 3 + 6;
    paramsSection(c);
  }
  // Both the cursor and top include the scroll offset, so it cancels out and the height is the
  // same at any scroll position.
  content_ = c.Cursor().Y - top + th.Padding;
  c.PopClip();
  c.PopCursor();
}

void Panel::paramsSection(ui::core::Context& c) {
  const auto& th = c.Theme;
  Rect row = c.Cursor().Next(0);
  c.Text(i18n::Tr("editor.animator.parameters", "Parameters"), row.X, c.TextY(row), th.TextDim);
  const uint64_t addID = c.ID("addparam");
  // A square at the right end of the heading row, as wide as the row is high. The popup opens from
  // its lower left corner.
  const Rect plus{row.X + row.W - row.H, row.Y, row.H, row.H};
  if (widgets::IconButton(c, addID, "ui.plus", i18n::Tr("editor.animator.add_a_parameter", "Add a parameter"), plus)) {
    c.CloseAllPopups();
    c.OpenPopup(addID, {plus.X, plus.Y + plus.H});
  }
  if (c.BeginPopup(addID, 140)) {
    // The position in this list is cast to ParamKind below, so the order must follow that enum.
    const std::string labels[] = {"Bool", "Int", "Float", i18n::Tr("editor.animator.kind.trigger", "Trigger")};
    for (int k = 0; k < 4; ++k)
      if (widgets::Entry(c, labels[k], "", "", "", true, false, false)) notify(AddParam(anim::ParamKind(k)));
    c.EndPopup();
  }
  // Null when there is no provider or nothing is live. It decides what each row offers: a control
  // for the running value, or a button that removes the parameter.
  Live* live = d_.Live ? d_.Live() : nullptr;
  const uint64_t paramBase = c.ID("param");
  for (size_t i = 0; i < g_->Params.size() && g_; ++i) {
    const anim::Param& p = g_->Params[i];
    row = c.Cursor().Next(0);
    // The name gets 55 percent of the row, less a gap of 4, and is clipped there. In a row of 200
    // it ends at 106 and the value starts at 110.
    const float split = row.W * 0.55f;
    c.PushClip({row.X, row.Y, std::max(0.0f, split - 4), row.H});
    c.Text(params_[i], row.X, c.TextY(row), th.Text);
    c.PopClip();
    // Each row needs its own id, since they all share the base "param" and a drag or click would
    // otherwise apply to several.
    const uint64_t id = ui::core::IDSeq(paramBase, int64_t(i));
    const Rect rest{row.X + split, row.Y, row.W - split, row.H};
    if (live != nullptr) {
      const double v = live->Param(node_, p.Name).first;
      if (p.Kind == anim::ParamTrigger) {
        if (widgets::ButtonRect(c, id, i18n::Tr("editor.animator.fire", "Fire"), rest)) live->SetParam(node_, p.Name, 1);
      } else if (p.Kind == anim::ParamBool) {
        const Rect b{rest.X, row.Y + 3, row.H - 6, row.H - 6};
        // Zero is false and any other value true, so a click on 5 writes 0 and a click on 0 writes
        // 1.
        if (c.Clicked(id, b)) live->SetParam(node_, p.Name, v != 0 ? 0 : 1);
        if (v != 0) {
          c.RoundRect(b, th.Radius.Field, th.Accent);
          widgets::CheckMark(c, b, th.Background);
        } else {
          c.Box(b, th.Radius.Field, th.Widget, th.Border);
        }
      } else {
        float fv = float(v);
        widgets::NumberOpts o;
        o.Speed = 0.05;
        // Written back only when the user changes it. Doing so every frame would overwrite what
        // the game sets, and round it to a float.
        if (widgets::DragFloat32(c, id, fv, rest.X, rest.Y, rest.W, rest.H, o).Changed)
          live->SetParam(node_, p.Name, double(fv));
      }
    } else if (widgets::IconButton(c, id, "ui.minus",
                                   i18n::Tr("editor.animator.remove_the_parameter", "Remove the parameter"),
                                   {row.X + row.W - row.H, row.Y, row.H, row.H})) {
      mutate::Op o{};
      o.Kind = "ctrl-remove";
      o.Comp = "param";
      // The parameter is named rather than numbered in this op.
      o.Node = p.Name;
      std::vector<mutate::Op> ops;
      ops.push_back(std::move(o));
      notify(Edit(i18n::Tr("editor.history.remove_parameter", "Remove Parameter"), std::move(ops)));
      // Stops the loop, because p and i refer to a list that the edit may have changed.
      return;
    }
  }
  if (g_->Params.empty()) widgets::LabelDim(c, i18n::Tr("editor.animator.no_parameters", "No parameters"));
}

void Panel::stateSection(ui::core::Context& c, int64_t i) {
  const auto& th = c.Theme;
  Rect row = c.Cursor().Next(0);
  c.Text(stateHeads_[size_t(i)], row.X, c.TextY(row), th.TextDim);
  // A copy, so the name and values used to build an edit do not depend on g_ staying the same.
  const anim::State st = g_->States[size_t(i)];
  if (d_.Clips) {
    // The clip list is fetched once and kept, with clipNames_ in the same order so that a picked
    // row is also an index into clips_. A list that comes back empty is asked for again on the
    // next frame.
    if (clips_.empty()) {
      clips_ = d_.Clips();
      clipNames_.clear();
      for (const auto& cl : clips_) clipNames_.push_back(cl.Name);
    }
    // Stays -1 when the state's clip is not in the list, and the combo is told so through its cur
    // < 0 argument.
    int cur = -1;
    for (size_t k = 0; k < clips_.size(); ++k)
      if (clips_[k].ID == st.Clip) cur = int(k);
    clipRect_ = widgets::Field(c, i18n::Tr("editor.animator.clip", "Clip"));
    clipID_ = c.ID("clip");
    std::vector<std::string_view> opts(clipNames_.begin(), clipNames_.end());
    int pick = cur;
    // The pick can still be -1, so it is checked before it indexes clips_.
    if (widgets::Combo(c, clipID_, &pick, opts, cur < 0, clipRect_) && pick >= 0 && size_t(pick) < clips_.size()) {
      std::vector<mutate::Op> ops;
      mutate::Op o{};
      o.Kind = "ctrl-attr";
      o.Comp = "state";
      o.Node = st.Name;
      o.Path = "clip";
      o.Value = vt::AssetRef(clips_[size_t(pick)].ID);
      o.HasValue = true;
      ops.push_back(std::move(o));
      notify(Edit(i18n::Tr("editor.history.set_clip", "Set Clip"), std::move(ops)));
      return;
    }
  }
  const Rect sp = widgets::Field(c, i18n::Tr("editor.animator.speed", "Speed"));
  float speed = st.Speed;
  widgets::NumberOpts o;
  o.Speed = 0.01;
  // Comparing with the stored speed avoids an edit that changes nothing.
  if (widgets::DragFloat32(c, c.ID("speed"), speed, sp.X, sp.Y, sp.W, sp.H, o).Changed && speed != st.Speed) {
    mutate::Op op{};
    op.Kind = "ctrl-attr";
    op.Comp = "state";
    op.Node = st.Name;
    op.Path = "speed";
    op.Value = vt::Float32(speed);
    op.HasValue = true;
    std::vector<mutate::Op> ops;
    ops.push_back(std::move(op));
    notify(Edit(i18n::Tr("editor.history.set_speed", "Set Speed"), std::move(ops)));
    return;
  }
  // Left out for the state that is already the entry.
  if (g_->Entry != int32_t(i) && widgets::Button(c, i18n::Tr("editor.animator.set_as_entry", "Set as Entry"))) {
    notify(SetEntry(i));
    return;
  }
  if (widgets::Button(c, i18n::Tr("editor.animator.delete_state", "Delete State"))) notify(RemoveState(i));
}

void Panel::transitionSection(ui::core::Context& c, int64_t a) {
  const auto& th = c.Theme;
  // A copy, because condRow() below is handed references into its conditions while it makes edits.
  const anim::Transition t = g_->Transitions[size_t(a)];
  const int64_t n = int64_t(g_->Transitions.size());
  Rect row = c.Cursor().Next(0);
  c.Text(heads_[size_t(a)], row.X, c.TextY(row), th.TextDim);
  // Order matters here: up means tried earlier. The first transition has no up button and the last
  // no down button. Up keeps its place left of down even when down is missing, so the buttons do
  // not jump.
  if (a > 0 && widgets::IconButton(c, c.ID("up"), "ui.move_up", i18n::Tr("editor.animator.try_earlier", "Try earlier"),
                                   {row.X + row.W - 2 * row.H - 2, row.Y, row.H, row.H})) {
    notify(MoveTransition(a, -1));
    return;
  }
  if (a + 1 < n && widgets::IconButton(c, c.ID("down"), "ui.move_down", i18n::Tr("editor.animator.try_later", "Try later"),
                                       {row.X + row.W - row.H, row.Y, row.H, row.H})) {
    notify(MoveTransition(a, 1));
    return;
  }
  widgets::NumberOpts o;
  o.Speed = 0.01;
  // These options serve both the duration and the exit time, so neither can be dragged below zero.
  o.Min = 0;
  o.HasMin = true;
  const Rect dr = widgets::Field(c, i18n::Tr("editor.animator.duration", "Duration"));
  float dur = t.Duration;
  if (widgets::DragFloat32(c, c.ID("dur"), dur, dr.X, dr.Y, dr.W, dr.H, o).Changed && dur != t.Duration) {
    notify(setTransitionAttr(a, "duration", vt::Float32(dur)));
    return;
  }
  bool exit = t.HasExit;
  if (widgets::Checkbox(c, i18n::Tr("editor.animator.exit_time", "Exit Time"), exit) && exit != t.HasExit) {
    // Ticking the box starts the exit time at 1; unticking sends no value, so the attribute is not
    // merely set to zero.
    notify(setTransitionAttr(a, "exitTime", exit ? std::optional<vt::Value>(vt::Float32(1)) : std::nullopt));
    return;
  }
  // Follows the stored transition and not the box just clicked, so the field appears once the edit
  // has reached the graph.
  if (t.HasExit) {
    const Rect er = widgets::Field(c, i18n::Tr("editor.animator.at", "At"));
    float at = t.ExitTime;
    if (widgets::DragFloat32(c, c.ID("exit"), at, er.X, er.Y, er.W, er.H, o).Changed && at != t.ExitTime) {
      notify(setTransitionAttr(a, "exitTime", vt::Float32(at)));
      return;
    }
  }
  bool intr = t.Interrupt;
  if (widgets::Checkbox(c, i18n::Tr("editor.animator.interrupts", "Interrupts"), intr) && intr != t.Interrupt) {
    notify(setTransitionAttr(a, "interrupt", vt::Bool(intr)));
    return;
  }
  row = c.Cursor().Next(0);
  c.Text(i18n::Tr("editor.animator.conditions", "Conditions"), row.X, c.TextY(row), th.TextDim);
  // Stops at the first row that made an edit: after a removal, the index k of the later rows would
  // point at the wrong conditions.
  for (size_t k = 0; k < t.Conds.size(); ++k)
    if (condRow(c, a, int64_t(k), t.Conds[k])) return;
  if (!g_->Params.empty() && widgets::Button(c, i18n::Tr("editor.animator.add_condition", "Add Condition"))) {
    // An index equal to the count means a new condition: with two present, at 0 and 1, this writes
    // number 2. It starts on the first parameter, which is why the button needs at least one to
    // exist.
    notify(SetCond(a, int64_t(t.Conds.size()), 0, sideDefaultOp(g_->Params[0].Kind), 0));
    return;
  }
  if (widgets::Button(c, i18n::Tr("editor.animator.delete_transition", "Delete Transition"))) notify(RemoveTransition(a));
}

// One condition's row; true when it made an edit (the rest of the section waits a frame).
bool Panel::condRow(ui::core::Context& c, int64_t t, int64_t n, const anim::Cond& cond) {
  // The ids below, such as "param" and "op", are the same in each row, so the row number is mixed
  // in to tell them apart.
  c.PushIDInt(n);
  // Undoes the id push on every way out, including the early returns after an edit. A missed pop
  // would change the ids of all widgets drawn later.
  struct popper {
    ui::core::Context& c;
    ~popper() { c.PopID(); }
  } pop{c};
  const Rect row = c.Cursor().Next(0);
  // A third of what is left after the remove button and two gaps of 4. With a row of 238 by 20, u
  // is 70: the parameter spans 0 to 70, the operator 74 to 116, the value 120 to 218, and the
  // button the last 20.
  const float u = (row.W - row.H - 8) / 3;
  // A condition may point at no existing parameter. Then the picker shows nothing chosen and the
  // trigger kind is assumed, which leaves just the picker and the remove button.
  const bool known = cond.Param >= 0 && size_t(cond.Param) < g_->Params.size();
  std::vector<std::string_view> names(names_.begin(), names_.end());
  int pick = known ? cond.Param : -1;
  if (widgets::Combo(c, c.ID("param"), &pick, names, !known, {row.X, row.Y, u, row.H}) && pick >= 0 &&
      size_t(pick) < g_->Params.size()) {
    // A new parameter can be of another kind, so the operator goes back to that kind's default,
    // while the value is kept.
    notify(SetCond(t, n, pick, sideDefaultOp(g_->Params[size_t(pick)].Kind), cond.Value));
    return true;
  }
  const anim::ParamKind kind = known ? g_->Params[size_t(cond.Param)].Kind : anim::ParamTrigger;
  if (kind == anim::ParamBool) {
    // One button covers operator and value: a click writes equality with the opposite value, 0 or
    // 1.
    if (widgets::ButtonRect(c, c.ID("b"), cond.Value == 0 ? "is false" : "is true", {row.X + u + 4, row.Y, 2 * u, row.H})) {
      notify(SetCond(t, n, cond.Param, anim::OpEq, cond.Value == 0 ? 1 : 0));
      return true;
    }
  } else if (kind == anim::ParamInt || kind == anim::ParamFloat) {
    // The operator's number doubles as the index into kSideOpLabels, so that list must stay in the
    // order of anim::Op. Entry 0, "set", is refused below because it suits triggers and not
    // numbers.
    int op = int(cond.Op);
    if (widgets::Combo(c, c.ID("op"), &op, kSideOpLabels, false, {row.X + u + 4, row.Y, 0.6f * u, row.H}) && op > 0 &&
        op != int(cond.Op)) {
      notify(SetCond(t, n, cond.Param, anim::Op(op), cond.Value));
      return true;
    }
    float v = float(cond.Value);
    widgets::NumberOpts o;
    o.Speed = 0.05;
    // Needs both a change by the user and a different number, so that merely drawing the row does
    // not produce an edit.
    if (widgets::DragFloat32(c, c.ID("v"), v, row.X + 1.6f * u + 8, row.Y, 1.4f * u, row.H, o).Changed &&
        double(v) != cond.Value) {
      notify(SetCond(t, n, cond.Param, cond.Op, double(v)));
      return true;
    }
  }
  if (widgets::IconButton(c, c.ID("rm"), "ui.minus",
                          i18n::Tr("editor.animator.remove_the_condition", "Remove the condition"),
                          {row.X + row.W - row.H, row.Y, row.H, row.H})) {
    notify(RemoveCond(t, n));
    return true;
  }
  // No edit, so transitionSection() goes on to the next row.
  return false;
}

}  // namespace vorn::editor::panels::animator

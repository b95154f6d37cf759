/*
 * Shows the animation controller of a selected node as a state graph and turns edits into
 * operations on the controller's file. Draw finds the file through the node's component, load
 * decodes it into doc_ and g_, and labels prepares the texts for display. The edit methods don't
 * change g_: they build operations, Edit runs them as one history step, and load then reads the
 * result back. State and transition numbers are positions in the current g_, so they may be out of
 * date after an edit.
 */
#include "vorn/editor/panels/animator/animator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/mutate/blocks.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::animator {

namespace widgets = vorn::ui::widgets;
namespace vt = vorn::format::vntext;
namespace ctxns = vorn::editor::core::context;

namespace {

// The order must follow the numeric values of the condition operators, because labels uses them as
// the index.
constexpr std::string_view kAnimatorOpSymbols[] = {"", "==", "!=", ">", ">=", "<", "<="};
// Indexed by parameter kind. AddParam writes these words into the controller file and uses them
// for new names, so they are more than display text.
constexpr std::string_view kAnimatorKindWords[] = {"bool", "int", "float", "trigger"};

// A number in general style with at most the given significant digits.
std::string animatorNum(double v, int digits) {
  // With 4 digits 0.123456 becomes "0.1235", and 2 stays "2" without a decimal point.
  char b[48];
  std::snprintf(b, sizeof b, "%.*g", digits, v);
  return b;
}

// A position as the controller file holds it: whole numbers toward zero, as 32-bit numbers.
vt::Value animatorPos(float x, float y) {
  // 3.7 is stored as 3 and -3.7 as -3.
  vt::ValueList l;
  l.push_back(vt::Float32(std::trunc(x)));
  l.push_back(vt::Float32(std::trunc(y)));
  return vt::List(std::move(l));
}

mutate::Op animatorOp(std::string_view kind) {
  mutate::Op o{};
  o.Kind = kind;
  return o;
}

// Sets one attribute of the controller itself, such as the entry state or the position of a
// marker.
mutate::Op animatorRoot(std::string_view path, vt::Value v) {
  mutate::Op o = animatorOp("ctrl-root");
  o.Path = path;
  o.Value = std::move(v);
  o.HasValue = true;
  return o;
}

// Addresses the state by name, so the operation does not depend on the order of the states.
mutate::Op animatorStateAttr(std::string name, std::string_view path, vt::Value v) {
  mutate::Op o = animatorOp("ctrl-attr");
  o.Comp = "state";
  o.Node = std::move(name);
  o.Path = path;
  o.Value = std::move(v);
  o.HasValue = true;
  return o;
}

// A kind outside the table reads as "bool" instead of indexing past its end.
std::string_view animatorKindWord(anim::ParamKind k) { return kAnimatorKindWords[size_t(k) < 4 ? size_t(k) : 0]; }

}  // namespace

Panel::Panel(Deps d) : d_(std::move(d)) {}
Panel::~Panel() = default;

std::string Panel::Title() const { return i18n::Tr("editor.animator.title", "Animator"); }

void Panel::notify(const errs::Status& st) {
  if (!st && d_.Notices != nullptr) d_.Notices->Notify(ctxns::LevelError, st.error().Text());
}

std::pair<std::string, int64_t> Panel::Selected() const {
  if (sel_.kind == selState) return {"state", sel_.index};
  if (sel_.kind == selTransition) return {"transition", sel_.index};
  return {"", 0};
}

// Finds the component and its field by name through the schema, so the panel needs no C++ type for
// it. A dead node, a missing component, an empty reference or an absent PathOf gives false; the
// path lookup decides the rest.
std::pair<std::string, bool> Panel::controller(scene::Scene& s, NodeID id) {
  const scene::NodeHandle h = s.Handle(id);
  const schema::Registry* reg = s.Types() != nullptr ? s.Types()->Schema() : nullptr;
  const schema::TypeDescriptor* t = reg != nullptr ? reg->ByName("animation.Animator") : nullptr;
  if (!s.IsAlive(h) || t == nullptr || s.GetByType(h, t->ID) == nullptr) return {"", false};
  const schema::FieldDescriptor* f = t->Field("controller");
  if (f == nullptr) return {"", false};
  auto v = s.GetProperty(h, t->ID, f->ID);
  if (!v || v->Asset.IsZero() || !d_.PathOf) return {"", false};
  return d_.PathOf(v->Asset);
}

// Looks at the whole selection, whereas Draw shows just the first selected node.
bool Panel::ShowsAsset(std::string_view path) {
  core::document::SceneDocument* doc = d_.Docs != nullptr ? d_.Docs->Doc() : nullptr;
  if (doc == nullptr || doc->Scene() == nullptr || d_.Selection == nullptr) return false;
  for (const NodeID& id : d_.Selection->Selected()) {
    auto [p, ok] = controller(*doc->Scene(), id);
    if (ok && p == path) return true;
  }
  return false;
}

// Draw calls this on each frame and Edit after each edit. There are two shortcuts: unchanged
// version counters skip the read, and unchanged bytes skip the decoding.
void Panel::load(core::document::SceneDocument& doc, const std::string& rel) {
  const uint64_t ver = doc.History.Version();
  const uint64_t rev = d_.Revision ? d_.Revision() : 0;
  if (loaded_ && rel == rel_ && ver == ver_ && rev == rev_ && !stale_) return;
  loaded_ = true;
  ver_ = ver;
  rev_ = rev;
  stale_ = false;
  auto bytes = d_.Files != nullptr ? d_.Files->Read(rel)
                                   : errs::Result<std::string>(std::unexpected(errs::Plain("no animation files")));
  if (!bytes) {
    failed_ = bytes.error().Text();
    loaded_ = false;  // read again next frame
    // After a failed read of the same file the last graph stays on show. For another file it has
    // to go, or Draw would show the old graph under the new selection.
    if (rel != rel_) g_.reset();
    return;
  }
  // The history version also moves with edits that leave this file alone. Equal bytes keep the
  // graph, selection and view as they are.
  if (rel == rel_ && *bytes == data_ && g_) return;
  if (rel != rel_) {
    sel_ = {};
    cam_ = {0, 0};
    zoom_ = 1;
  }
  // Stored before decoding, so a file that fails to decode counts as loaded and is not read again
  // until a counter changes or an edit marks it stale.
  rel_ = rel;
  data_ = std::move(*bytes);
  auto d = mutate::CtrlDocument::Load(data_, rel_);
  if (!d) {
    // A file that can't be loaded leaves no graph, so Draw shows this text instead. Its old
    // warnings are withdrawn as well.
    failed_ = d.error().Text();
    g_.reset();
    doc_.reset();
    setWarnings({});
    return;
  }
  auto dec = anim::DecodeGraph(&(*d)->Root());
  if (!dec) {
    failed_ = dec.error().Text();
    g_.reset();
    doc_.reset();
    setWarnings({});
    return;
  }
  dec->G.Layout();
  // What the decoder only warns about stays on the graph (a "?" condition, no entry) and
  // goes to the Problems panel as warnings.
  (*d)->WarnUnresolved(true);
  std::vector<std::string> warned;
  for (const auto& p : (*d)->Problems())
    if (!p.Error) warned.push_back(p.Message);
  setWarnings(std::move(warned));
  // transitionBlock uses transition numbers from g_ to find blocks in doc_, so both are replaced
  // together from the same bytes.
  doc_ = std::move(*d);
  g_ = std::move(dec->G);
  failed_.clear();
  labels();
  // The selection is a position, and after a removal or an Undo it may lie past the end.
  if ((sel_.kind == selState && size_t(sel_.index) >= g_->States.size()) ||
      (sel_.kind == selTransition && size_t(sel_.index) >= g_->Transitions.size()))
    sel_ = {};
  // Resets the zoom once when another file is shown; later loads of the same file leave it alone.
  if (viewOf_ != rel_) {
    viewOf_ = rel_;
    zoom_ = 0;
  }
}

void Panel::setWarnings(std::vector<std::string> w) {
  // The revision moves on a real change alone, so comparing warnRev_ is enough to notice new
  // warnings.
  if (w == warnings_) return;
  warnings_ = std::move(w);
  ++warnRev_;
}

// Builds the display texts once per decoded graph instead of on each draw. The lists run parallel
// to the graph: conds_[i] and heads_[i] belong to transition i, params_[i] and names_[i] to
// parameter i.
void Panel::labels() {
  const anim::Graph& g = *g_;
  conds_.clear();
  for (const auto& t : g.Transitions) {
    std::string s;
    auto add = [&](const std::string& part) {
      if (!s.empty()) s += ", ";
      s += part;
    };
    for (const auto& c : t.Conds) {
      // A condition whose parameter can't be resolved is shown as "?" and formatted by the kind of
      // the first parameter, or as a trigger if there are none.
      const bool known = c.Param >= 0 && size_t(c.Param) < g.Params.size();
      const std::string name = known ? g.Params[size_t(c.Param)].Name : "?";
      const anim::ParamKind kind =
          known ? g.Params[size_t(c.Param)].Kind : (g.Params.empty() ? anim::ParamTrigger : g.Params[0].Kind);
      // A set condition shows the bare name and a bool shows the name or "!name"; other kinds show
      // a comparison. A transition may thus read "speed > 0.5, !grounded, exit 0.9".
      if (c.Op == anim::OpSet)
        add(name);
      else if (kind == anim::ParamBool)
        add(c.Value != 0 ? name : "!" + name);
      else
        add(name + " " + std::string(kAnimatorOpSymbols[std::min<size_t>(c.Op, 6)]) + " " + animatorNum(c.Value, 4));
    }
    if (t.HasExit) add("exit " + animatorNum(double(t.ExitTime), 3));
    conds_.push_back(std::move(s));
  }
  params_.clear();
  names_.clear();
  for (const auto& p : g.Params) {
    params_.push_back(p.Name + "  " + std::string(animatorKindWord(p.Kind)));
    names_.push_back(p.Name);
  }
  heads_.clear();
  for (const auto& t : g.Transitions) {
    // A source that is not a state stands for Any State; an unresolved target is shown as "?".
    const std::string from = isState(t.From) ? stateName(t.From) : i18n::Tr("editor.animator.any_state", "Any State");
    const std::string to = isState(t.To) ? stateName(t.To) : "?";
    heads_.push_back(from + " \u2192 " + to);
  }
  stateHeads_.clear();
  for (const auto& st : g.States)
    stateHeads_.push_back(i18n::Tr("editor.animator.state_head", "State {name}", {i18n::Str("name", st.Name)}));
}

void Panel::Draw(services::Frame& f, Rect r) {
  auto& c = *f.UI;
  f_ = &f;
  ui_ = &c;
  const ui::core::RegionScope region(c, r);
  core::document::SceneDocument* doc = d_.Docs != nullptr ? d_.Docs->Doc() : nullptr;
  if (doc == nullptr || doc->Scene() == nullptr) {
    widgets::LabelDim(c, i18n::Tr("editor.animator.open_a_scene_and_select",
                                  "Open a scene and select a node with an Animator"));
    return;
  }
  // An empty selection leaves node_ alone, so the panel goes on showing the last node.
  if (d_.Selection != nullptr && !d_.Selection->Selected().empty()) node_ = d_.Selection->Selected().front();
  scene::Scene& s = *doc->Scene();
  const std::array<uint64_t, 2> stamp{s.Revision(), s.StructureRevision()};
  // The component lookup is repeated when the scene, one of its revisions or the node changes;
  // otherwise the stored path is used.
  if (!ctrlSet_ || stamp != ctrlStamp_ || node_ != ctrlNode_ || &s != ctrlScene_) {
    ctrlSet_ = true;
    ctrlStamp_ = stamp;
    ctrlNode_ = node_;
    ctrlScene_ = &s;
    std::tie(ctrlRel_, ctrlOK_) = controller(s, node_);
  }
  if (!ctrlOK_) {
    widgets::LabelDim(c, i18n::Tr("editor.animator.select_a_node_with_an",
                                  "Select a node with an Animator that has a controller, or Create → Animation → "
                                  "Controller"));
    return;
  }
  load(*doc, ctrlRel_);
  if (!g_) {
    widgets::LabelWrapped(c, failed_, true);
    return;
  }
  // The sidebar takes 40% of the panel up to 250 pixels: 200 at a width of 500, and the full 250
  // from 625 on.
  const float side = std::min(250.0f, 0.4f * r.W);
  c.Rect({r.X + side, r.Y, 1, r.H}, c.Theme.Separator);
  canvas(c, {r.X + side + 1, r.Y, std::max(r.W - side - 1, 0.0f), r.H});
  sidebar(c, {r.X, r.Y, side, r.H});
}

// ---- edits ----

errs::Status Panel::Edit(std::string label, std::vector<mutate::Op> ops) {
  core::document::SceneDocument* doc = d_.Docs != nullptr ? d_.Docs->Doc() : nullptr;
  if (doc == nullptr || rel_.empty() || ops.empty()) return {};
  auto e = std::make_unique<animedit::FileEdit>();
  // Copied here because the label is moved into the transaction further down.
  e->Name = label;
  e->Rel = rel_;
  e->Ctrl = true;
  // A deleted entry state or a removed parameter that conditions use is the user's to
  // mend here: such edits apply (warned about), and Undo takes them back.
  e->WarnUnresolved = true;
  e->Tx = mutate::Tx{std::move(label), std::move(ops)};
  e->Files = d_.Files;
  auto st = doc->History.Exec(std::move(e));
  // The model follows the file at once, so a second edit in the same frame sees the first.
  stale_ = true;
  // load compares its argument with rel_ and may assign to rel_, so it gets a copy instead of a
  // reference to the member.
  const std::string rel = rel_;
  load(*doc, rel);
  return st;
}

// Takes -1 for the entry marker and -2 for the Any State marker; other numbers must name a state,
// or nothing happens.
errs::Status Panel::MoveState(int64_t node, float x, float y) {
  std::vector<mutate::Op> ops;
  if (node == -1) {
    ops.push_back(animatorRoot("entryPos", animatorPos(x, y)));
    return Edit(i18n::Tr("editor.history.move_entry", "Move Entry"), std::move(ops));
  }
  if (node == -2) {
    ops.push_back(animatorRoot("anyPos", animatorPos(x, y)));
    return Edit(i18n::Tr("editor.history.move_any", "Move Any"), std::move(ops));
  }
  if (!isState(node)) return {};
  ops.push_back(animatorStateAttr(stateName(node), "pos", animatorPos(x, y)));
  return Edit(i18n::Tr("editor.history.move_state", "Move State"), std::move(ops));
}

// A negative source means Any State and is written as "any". The target must be an existing state.
errs::Status Panel::AddTransition(int64_t from, int64_t to) {
  if (!isState(to) || !(from < 0 || isState(from))) return {};
  vt::Node b;
  b.Attrs.push_back(vt::Field{.Name = "to", .Value = vt::String(stateName(to))});
  std::vector<mutate::Op> ops;
  ops.push_back(mutate::CtrlPut("transition", from < 0 ? "any" : stateName(from), b));
  return Edit(i18n::Tr("editor.history.add_transition", "Add Transition"), std::move(ops));
}

errs::Status Panel::AddState(float x, float y) {
  if (!g_) return {};
  auto taken = [&](const std::string& n) {
    return std::any_of(g_->States.begin(), g_->States.end(), [&](const anim::State& s) { return s.Name == n; });
  };
  std::string name = "State";
  // Takes the first free name: "State", then "State 2", "State 3" and so on.
  for (int k = 2; taken(name); ++k) name = "State " + std::to_string(k);
  vt::Node b;
  b.Attrs.push_back(vt::Field{.Name = "pos", .Value = animatorPos(x, y)});
  std::vector<mutate::Op> ops;
  ops.push_back(mutate::CtrlPut("state", name, b));
  // The first state also becomes the entry state. Both operations are in one step, so a single
  // Undo takes them back.
  if (g_->States.empty()) ops.push_back(animatorRoot("entry", vt::String(name)));
  return Edit(i18n::Tr("editor.history.add_state", "Add State"), std::move(ops));
}

errs::Status Panel::RemoveState(int64_t i) {
  if (!isState(i)) return {};
  std::vector<mutate::Op> ops;
  // Removes the transitions from the highest number down, because a removal shifts those behind
  // it. For transitions 1 and 3 the operations name 3, then 1; the other way round, 3 would
  // already have become 2.
  for (int64_t t = int64_t(g_->Transitions.size()) - 1; t >= 0; --t) {
    const auto& tr = g_->Transitions[size_t(t)];
    if (tr.From == i || tr.To == i) {
      mutate::Op o = animatorOp("ctrl-remove");
      o.Comp = "transition";
      o.Index = t;
      o.HasIndex = true;
      ops.push_back(std::move(o));
    }
  }
  mutate::Op o = animatorOp("ctrl-remove");
  o.Comp = "state";
  o.Node = stateName(i);
  ops.push_back(std::move(o));
  // The selection is a position and could point at another element after the removal.
  sel_ = {};
  return Edit(i18n::Tr("editor.history.delete_state", "Delete State"), std::move(ops));
}

errs::Status Panel::AutoLayout() {
  if (!g_) return {};
  // Works on a copy: with the position flags cleared, Layout places everything anew. The results
  // are then written for all states and both markers in one step, and g_ picks them up through the
  // reload.
  anim::Graph g = *g_;
  for (auto& s : g.States) s.HasPos = false;
  g.HasEntryPos = false;
  g.HasAnyPos = false;
  g.Layout();
  std::vector<mutate::Op> ops;
  for (const auto& s : g.States) ops.push_back(animatorStateAttr(s.Name, "pos", animatorPos(s.Pos[0], s.Pos[1])));
  ops.push_back(animatorRoot("entryPos", animatorPos(g.EntryPos[0], g.EntryPos[1])));
  ops.push_back(animatorRoot("anyPos", animatorPos(g.AnyPos[0], g.AnyPos[1])));
  auto st = Edit(i18n::Tr("editor.history.auto_layout", "Auto Layout"), std::move(ops));
  viewOf_.clear();
  return st;
}

errs::Status Panel::SetEntry(int64_t i) {
  if (!isState(i)) return {};
  std::vector<mutate::Op> ops;
  ops.push_back(animatorRoot("entry", vt::String(stateName(i))));
  return Edit(i18n::Tr("editor.history.set_entry_state", "Set Entry State"), std::move(ops));
}

// The delta is relative to the current position, so -1 moves the transition one place forward in
// the order.
errs::Status Panel::MoveTransition(int64_t i, int delta) {
  mutate::Op o = animatorOp("ctrl-move");
  o.Comp = "transition";
  o.Index = i;
  o.HasIndex = true;
  o.Value = vt::Int(delta);
  o.HasValue = true;
  std::vector<mutate::Op> ops;
  ops.push_back(std::move(o));
  auto st = Edit(i18n::Tr("editor.history.move_transition", "Move Transition"), std::move(ops));
  // The selection follows the moved transition, but not if the edit failed and the order is
  // unchanged.
  if (st && sel_.kind == selTransition && sel_.index == i) sel_.index = i + delta;
  return st;
}

errs::Status Panel::RemoveTransition(int64_t i) {
  sel_ = {};
  mutate::Op o = animatorOp("ctrl-remove");
  o.Comp = "transition";
  o.Index = i;
  o.HasIndex = true;
  std::vector<mutate::Op> ops;
  ops.push_back(std::move(o));
  return Edit(i18n::Tr("editor.history.delete_transition", "Delete Transition"), std::move(ops));
}

errs::Status Panel::AddParam(anim::ParamKind kind) {
  if (!g_) return {};
  const std::string word(animatorKindWord(kind));
  auto taken = [&](const std::string& n) {
    return std::any_of(g_->Params.begin(), g_->Params.end(), [&](const anim::Param& p) { return p.Name == n; });
  };
  std::string name = word;
  // Names are built from the kind, without a space: "float", then "float2", "float3".
  for (int k = 2; taken(name); ++k) name = word + std::to_string(k);
  vt::Node b;
  b.Attrs.push_back(vt::Field{.Name = "kind", .Value = vt::Ident(word)});
  std::vector<mutate::Op> ops;
  ops.push_back(mutate::CtrlPut("param", name, b));
  return Edit(i18n::Tr("editor.history.add_parameter", "Add Parameter"), std::move(ops));
}

// Returns a copy, so callers can change it freely and write it back as a whole.
std::optional<vt::Node> Panel::transitionBlock(int64_t t) const {
  if (!doc_ || t < 0) return std::nullopt;
  int64_t k = 0;
  for (const auto& b : doc_->Root().Blocks)
    if (b.Head == "transition" && k++ == t) return b;
  return std::nullopt;
}

// Replaces condition n of transition t, or appends a new one if there is no such condition. The
// whole block is written back, so its attributes and other conditions are kept.
errs::Status Panel::SetCond(int64_t t, int64_t n, int64_t param, anim::Op op, double value) {
  auto block = transitionBlock(t);
  if (!block || param < 0 || size_t(param) >= g_->Params.size()) return {};
  const anim::Param& p = g_->Params[size_t(param)];
  vt::Node cond;
  cond.Head = "cond";
  cond.Label = p.Name;
  // A trigger condition consists of the parameter's name alone, without operator or value.
  if (p.Kind != anim::ParamTrigger) {
    anim::Op o = op;
    // Set carries no comparison, so a bool parameter gets equality and a number gets greater-than.
    if (o == anim::OpSet) o = p.Kind == anim::ParamBool ? anim::OpEq : anim::OpGt;
    cond.Attrs.push_back(vt::Field{.Name = "op", .Value = vt::Ident(anim::String(o))});
    // The value is written in the parameter's own kind: 2.7 becomes 2 for an int, stays 2.7 for a
    // float and becomes true for a bool.
    vt::Value v = p.Kind == anim::ParamInt     ? vt::Int(int64_t(std::trunc(value)))
                  : p.Kind == anim::ParamFloat ? vt::Float64(value)
                                               : vt::Bool(value != 0);
    cond.Attrs.push_back(vt::Field{.Name = "value", .Value = std::move(v)});
  }
  bool replaced = false;
  int64_t k = 0;
  for (auto& b : block->Blocks)
    if (b.Head == "cond" && k++ == n) {
      b = std::move(cond);
      replaced = true;
      break;
    }
  if (!replaced) block->Blocks.push_back(std::move(cond));
  // The label is empty because the index picks the transition to replace.
  mutate::Op put = mutate::CtrlPut("transition", "", *block);
  put.Index = t;
  put.HasIndex = true;
  std::vector<mutate::Op> ops;
  ops.push_back(std::move(put));
  return Edit(replaced ? i18n::Tr("editor.history.edit_condition", "Edit Condition")
                       : i18n::Tr("editor.history.add_condition", "Add Condition"),
              std::move(ops));
}

errs::Status Panel::RemoveCond(int64_t t, int64_t n) {
  auto block = transitionBlock(t);
  if (!block) return {};
  int64_t k = 0;
  // find_if tests the blocks in order, and k is captured by reference, so it counts the conditions
  // passed so far and matches at number n.
  auto it = std::find_if(block->Blocks.begin(), block->Blocks.end(),
                         [&](const vt::Node& b) { return b.Head == "cond" && k++ == n; });
  // An unknown condition number ends here without a history step.
  if (it == block->Blocks.end()) return {};
  block->Blocks.erase(it);
  mutate::Op put = mutate::CtrlPut("transition", "", *block);
  put.Index = t;
  put.HasIndex = true;
  std::vector<mutate::Op> ops;
  ops.push_back(std::move(put));
  return Edit(i18n::Tr("editor.history.remove_condition", "Remove Condition"), std::move(ops));
}

}  // namespace vorn::editor::panels::animator

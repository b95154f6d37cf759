// The post-processing stack inspector: registration with the camera preview hooks, the
// phase rules, the inspector's drawing and edits, and the factory presets.
#include "vorn/modules/render2d/editor/postfx.hpp"

#include <algorithm>
#include <cctype>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/material.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"
#include "vorn/modules/render2d/postprocess.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
namespace props = vorn::editor::core::props;
namespace history = vorn::editor::core::history;
using vorn::core::ids::NodeID;

namespace {

// The phase of a known instance; false for an unknown type.
std::pair<pfx::Phase, bool> postPhase(const pfx::Registry& reg, const pfx::Instance& in, pfx::MaterialSource* src) {
  const pfx::Descriptor* d = reg.Lookup(in.TypeID);
  // The phase beside a false flag is a placeholder. addEffect and setEffectMaterial read the phase
  // alone, so an unknown type counts as scene linear there; the other callers test the flag and
  // skip such entries.
  if (d == nullptr) return {pfx::PhaseSceneLinear, false};
  // The phase belongs to the instance rather than the type: the descriptor may consult the
  // instance's material through src, which is why setEffectMaterial compares the phase before and
  // after a change.
  return {d->PhaseFor(in, src), true};
}

// The materials of the edited scene's asset resolver, when it gives any.
EffectMaterials postSceneMaterials(scene::Scene* s) {
  EffectMaterials m;
  // The cast gives null when the resolver does not also serve materials; Draw then passes a null
  // source to the phase rules instead of the empty wrapper.
  m.Src = s != nullptr ? dynamic_cast<asset::MaterialSource*>(s->Resolver()) : nullptr;
  return m;
}

std::string newPostID() { return vorn::core::ids::NewAssetID().String(); }

}  // namespace

// ---- the phase rules ------------------------------------------------------------------------

void insertEffect(const pfx::Registry& reg, std::vector<pfx::Instance>& list, pfx::Phase phase, pfx::Instance in,
                  pfx::MaterialSource* src) {
  // The new effect goes in front of the first known effect of a later phase, or at the end when
  // there is none. Adding a scene linear effect to [linear, linear, display] gives index 2.
  // Unknown types are stepped over and do not decide the position.
  size_t at = list.size();
  for (size_t i = 0; i < list.size(); ++i) {
    auto [p, known] = postPhase(reg, list[i], src);
    // The strict comparison places the newcomer after existing effects of its own phase, so their
    // relative order holds.
    if (known && p > phase) {
      at = i;
      break;
    }
  }
  list.insert(list.begin() + ptrdiff_t(at), std::move(in));
}

// Sorts the known effects into scene linear first, then the rest, using just the slots that known
// effects already hold. An unknown effect keeps its index: [display A, unknown X, linear B]
// records slots 0 and 2 and becomes [B, X, A]. Order inside a phase is kept.
void restorePhaseOrder(const pfx::Registry& reg, std::vector<pfx::Instance>& list, pfx::MaterialSource* src) {
  std::vector<size_t> at;
  std::vector<pfx::Instance> buckets[2];
  for (size_t i = 0; i < list.size(); ++i) {
    auto [p, known] = postPhase(reg, list[i], src);
    if (!known) continue;
    at.push_back(i);
    buckets[p == pfx::PhaseSceneLinear ? 0 : 1].push_back(list[i]);
  }
  // Both buckets together hold as many effects as there are recorded slots, so k runs through the
  // slots exactly once, scene linear bucket first.
  size_t k = 0;
  for (auto& b : buckets)
    for (auto& in : b) list[at[k++]] = std::move(in);
}

// Tests that phases do not decrease along the list, ignoring unknown types just as
// restorePhaseOrder does. Were unknown types counted here, the restore button could stay on screen
// after a restore that cannot move them.
bool inPhaseOrder(const pfx::Registry& reg, const std::vector<pfx::Instance>& list, pfx::MaterialSource* src) {
  int last = -1;
  for (const auto& in : list) {
    auto [p, known] = postPhase(reg, in, src);
    if (!known) continue;
    if (int(p) < last) return false;
    last = int(p);
  }
  return true;
}

// Creates the effect and checks its ID before touching the list, so an error leaves the list as it
// was.
errs::Status addEffect(const pfx::Registry& reg, std::vector<pfx::Instance>& list, std::string_view typeID,
                       std::string_view instanceID, pfx::MaterialSource* src) {
  auto in = reg.NewInstance(typeID, instanceID);
  if (!in) return std::unexpected(in.error());
  // Instance IDs must be unique within a stack: the inspector keys its fold state, its bypass and
  // its open parameter gesture by them.
  if (std::any_of(list.begin(), list.end(), [&](const pfx::Instance& x) { return x.InstanceID == instanceID; }))
    return std::unexpected(errs::Plain("duplicate effect ID \"" + std::string(instanceID) + "\""));
  // The phase is read before the instance is moved into the call below; argument evaluation order
  // is not fixed, so reading it inside that call could see a moved-from object.
  const pfx::Phase phase = postPhase(reg, *in, src).first;
  insertEffect(reg, list, phase, std::move(*in), src);
  return {};
}

// A new material can shift an effect into the other phase, and then the effect must move too. An
// index past the end is ignored. An unknown type gets the same placeholder phase both times and
// stays in place.
void setEffectMaterial(const pfx::Registry& reg, std::vector<pfx::Instance>& list, size_t index, AssetID material,
                       pfx::MaterialSource* src) {
  if (index >= list.size()) return;
  const pfx::Phase before = postPhase(reg, list[index], src).first;
  list[index].Material.SetAssetRefID(material);
  const pfx::Phase after = postPhase(reg, list[index], src).first;
  if (before == after) return;
  // The effect leaves the list before the new position is sought, so the index is worked out on
  // the shortened list. If A in [linear A, linear B, display C] turns display, the list shrinks to
  // [B, C] and A is appended, giving [B, C, A].
  pfx::Instance moved = std::move(list[index]);
  list.erase(list.begin() + ptrdiff_t(index));
  insertEffect(reg, list, after, std::move(moved), src);
}

// ---- the status line ------------------------------------------------------------------------

std::string postStatusText(const pfx::Status* st) {
  // Null means that no plan was observed, which differs from an observed effect that is off.
  if (st == nullptr)
    return i18n::Tr("editor.postfx.status_unobserved", "No recent Game View frame for this camera");
  if (st->State == pfx::StateActive) return i18n::Tr("editor.postfx.status_active", "Game View plan: active");
  if (st->State == pfx::StateNeutral) return i18n::Tr("editor.postfx.status_neutral", "Game View: neutral parameters");
  if (st->State == pfx::StateUnavailable)
    return i18n::Tr("editor.postfx.status_unknown", "Game View: unavailable effect type (disabled)");
  // Reasons are matched by their exact text. A reason worded differently from this table falls
  // through to the general message below, which shows it untranslated.
  static const struct {
    std::string_view reason, key, en;
  } kReasons[] = {
      {"disabled", "editor.postfx.status_effect_off", "Game View: effect disabled"},
      {"preview bypass", "editor.postfx.status_preview_off", "Game View: bypassed for preview"},
      {"reduced motion", "editor.postfx.status_motion", "Game View: disabled by Reduced Motion"},
      {"component disabled", "editor.postfx.status_component_off", "Game View: component disabled"},
      {"conflicting output owners", "editor.postfx.status_conflict", "Game View: multiple camera stacks own this output"},
      {"effect requires an opaque output", "editor.postfx.status_alpha",
       "Game View: this effect requires an opaque output"},
      {"post-processing setting disabled", "editor.postfx.status_setting",
       "Game View: post-processing disabled in player settings"},
      {"display effect requires a display output", "editor.postfx.status_linear",
       "Game View: display effect bypassed on a linear output"},
  };
  for (const auto& r : kReasons)
    if (st->Reason == r.reason) return i18n::Tr(r.key, r.en);
  return i18n::Tr("editor.postfx.status_invalid", "Game View: stack bypassed \u00b7 {reason}",
                  {i18n::Str("reason", st->Reason)});
}

std::string gamePostStatus(EditorCtx& ed, vorn::editor::core::document::SceneDocument* doc, NodeID camera,
                           std::string_view instanceID) {
  if (!ed.GamePostOutput) return postStatusText(nullptr);
  const vorn::editor::core::services::PostOutput out = ed.GamePostOutput(doc);
  // These static casts check nothing at run time, so whatever supplies GamePostOutput must store
  // pointers to exactly these types.
  const auto* preview = static_cast<const scene::frame::PostPreview*>(out.Preview);
  // Stands in when the output carries no preview. It is a named object because the call below
  // binds a reference to it.
  const scene::frame::PostPreview none{};
  const auto seen = ObservedPostEffect(static_cast<const engine::World*>(out.World), render::view::ID{out.View, {}},
                                       camera, instanceID, preview != nullptr ? *preview : none);
  return postStatusText(seen ? &*seen : nullptr);
}

// ---- registration ---------------------------------------------------------------------------

errs::Status postHooks(vorn::editor::ext::Registry& r) { return registerPostInspector(r, nullptr); }

namespace {
// The previews of the selected camera and of the effect the inspector holds bypassed.
class postPreviews final : public vorn::editor::core::services::PostPreview {
 public:
  // The editor context owns this object, and it holds the inspector weakly, so the preview service
  // does not prolong the inspector's life.
  postPreviews(EditorCtx* ed, std::weak_ptr<postInspector> insp, schema::TypeID post, schema::TypeID cam)
      : ed_(ed), insp_(std::move(insp)), post_(post), cam_(cam) {}
  // Gives the active scene when exactly one live node is selected and it carries both the
  // post-process and the camera component; otherwise null. A zero cam_ means the camera type was
  // not found at registration.
  scene::Scene* CameraPreview() override {
    if (ed_->Docs == nullptr) return nullptr;
    scene::Scene* s = ed_->Docs->ActiveScene();
    auto sel = ed_->Selected();
    if (s == nullptr || sel.size() != 1 || cam_ == 0) return nullptr;
    const scene::NodeHandle h = s->Handle(sel[0]);
    if (!s->IsAlive(h) || s->GetByType(h, post_) == nullptr || s->GetByType(h, cam_) == nullptr) return nullptr;
    return s;
  }
  std::pair<NodeID, std::string> EffectPreview() override {
    auto q = insp_.lock();
    // The inspector keeps its bypass after the selection or document changes, until its next Draw
    // for another node. Comparing document and node here keeps a stale bypass from applying
    // elsewhere.
    if (!q || q->bypass.empty() || ed_->Docs == nullptr || ed_->Docs->Active() != q->doc) return {};
    auto sel = ed_->Selected();
    if (sel.size() != 1 || sel[0] != q->node) return {};
    return {q->node, q->bypass};
  }

 private:
  EditorCtx* ed_;
  std::weak_ptr<postInspector> insp_;
  schema::TypeID post_, cam_;
};
}  // namespace

errs::Status registerPostInspector(vorn::editor::ext::Registry& r, std::shared_ptr<postInspector>* out) {
  EditorCtx* ed = r.Editor();
  const schema::Registry* types = r.Schema();
  // Without an editor, a schema or the component type there is nothing to inspect; this counts as
  // success, and out is left untouched.
  if (ed == nullptr || types == nullptr) return {};
  const schema::TypeDescriptor* td = types->ByName("render2d.PostProcess");
  if (td == nullptr) return {};
  const schema::TypeDescriptor* cam = types->ByName("engine.Camera2D");
  auto p = std::make_shared<postInspector>();
  p->td = td;
  p->field = td->Field("effects");
  p->ed = ed;
  const schema::TypeID postType = td->ID, camType = cam != nullptr ? cam->ID : 0;
  ed->PostPreviews = std::make_shared<postPreviews>(ed, p, postType, camType);
  // A disabled part leaves no service behind that would call into it.
  r.OnDisable([ed] { ed->PostPreviews = nullptr; });
  // The engine's own effect registry is preferred, so that the inspector offers the same types the
  // engine knows; a fresh registry serves when the engine provides no such service.
  if (auto shared = engine::Service<pfx::Registry>(ed->Engine, "render2d.postfx"))
    p->reg = shared;
  else
    p->reg = std::shared_ptr<pfx::Registry>(pfx::NewRegistry());
  // Closes a parameter gesture whose inspector is no longer drawn. Draw sets seen and each tick
  // clears it, so if drawing stops mid-drag, the first tick clears the flag and the second commits
  // the open transaction.
  r.Tick([p] {
    if (!p->seen) p->finish();
    p->seen = false;
  });
  if (auto st = registerPresetPreview(r, ed, p); !st) return st;
  if (out != nullptr) *out = p;
  return r.Inspector("render2d.PostProcess", p);
}

bool postInspector::FieldVisible(EditorCtx*, vorn::editor::ext::inspect::Nodes,
                                 const schema::FieldDescriptor& f) const {
  // Draw presents the effect list itself, so the field is hidden from the generic ones.
  return f.Name != "effects";
}

// ---- edits ----------------------------------------------------------------------------------

void postInspector::finish() const {
  // Committing also clears the gesture key, so the next change opens a new transaction. With
  // nothing open this has no effect, which lets callers run it unconditionally.
  if (tx) {
    tx->Commit();
    tx.reset();
  }
  gesture.clear();
}

// Writes the effects field alone: other differences in the copy, such as Enabled, are not stored,
// and applyFactoryPreset therefore sets that field separately. The value is read out of the copy
// and set through props access on the inspected node.
errs::Status postInspector::write(const PostProcess& copy, history::Transaction* t) const {
  if (doc == nullptr || field == nullptr || td == nullptr) return std::unexpected(errs::Plain("no camera stack"));
  schema::Value v;
  field->Get(&copy, v);
  props::Access access(doc->Scene(), &doc->History);
  const NodeID one[] = {node};
  return access.Set(t, one, td->ID, field->ID, v);
}

// Runs a one-shot edit. An open parameter gesture is committed first so that the two stay separate
// in the history. The change works on a clone, so a failing change leaves the live component alone
// and is reported to the user.
void postInspector::action(const PostProcess& live, const std::function<errs::Status(PostProcess&)>& change) const {
  finish();
  PostProcess copy = live.Clone();
  auto st = change(copy);
  if (st) st = write(copy, nullptr);
  if (!st && ed != nullptr) ed->Notify(vorn::editor::core::context::LevelError, st.error().Text());
}

void postInspector::editParameter(const PostProcess& live, size_t index, const pfx::Field& f, const schema::Value& v,
                                  bool changed, bool began, bool ended) const {
  if (index >= live.Effects.size() || doc == nullptr) return;
  // The key names one parameter of one instance, such as "a1:Size". It contains a colon, so it
  // cannot equal the empty key that finish leaves behind.
  const std::string key = live.Effects[index].InstanceID + ":" + f.Name;
  // A change under the current key reuses the open transaction, so a whole drag becomes one step.
  // A change that arrives under another key, even without a began signal, closes the old
  // transaction and opens its own.
  if (began || (changed && key != gesture)) {
    finish();
    tx = doc->History.Begin(i18n::Tr("editor.postfx.edit", "Edit post effect"));
    gesture = key;
  }
  if (changed) {
    PostProcess copy = live.Clone();
    auto st = SetEffectValue(copy.Effects[index], f, v);
    if (st) st = write(copy, tx.get());
    if (!st) {
      if (ed != nullptr) ed->Notify(vorn::editor::core::context::LevelError, st.error().Text());
      // Commits what earlier changes of this gesture wrote and drops the key; a later change then
      // starts a new transaction.
      finish();
      return;
    }
  }
  if (ended) finish();
}

// Index 0 disables the component and keeps its effects; 1 to 4 enable it and replace the list. The
// whole stack is built and checked before the document is touched.
errs::Status postInspector::applyFactoryPreset(const PostProcess& live, int index, std::string_view label) const {
  finish();
  if (index < 0 || index > 4) return std::unexpected(errs::Plain("unknown camera effects preset"));
  struct presetEffect {
    const char* type;
    const char* field;
    schema::Value value;
  };
  std::vector<presetEffect> effects;
  switch (index) {
    case 1: effects = {{"postfx.bloom", "Threshold", {.Kind = schema::Kind::Float32, .F = double(0.75f)}}}; break;
    case 2:
      // Widening from float keeps the value a 32-bit field can hold: 0.8f becomes about
      // 0.800000012 here, not the nearest double to 0.8.
      effects = {{"postfx.color-grading", "Saturation", {.Kind = schema::Kind::Float32, .F = double(0.8f)}}};
      break;
    case 3:
      // A null field name means that the effect keeps the parameters NewInstance gave it.
      effects = {{"postfx.pixelate", "Size", {.Kind = schema::Kind::Int32, .I = 3}}, {"postfx.crt", nullptr, {}}};
      break;
    case 4: effects = {{"postfx.custom", nullptr, {}}}; break;
    default: break;
  }
  PostProcess next = live.Clone();
  next.Enabled = index != 0;
  if (index != 0) {
    next.Effects.clear();
    for (const auto& pe : effects) {
      // The first existing effect of the same type lends its ID, so its fold state and bypass
      // carry over to the replacement. This relies on no preset naming a type twice, or two
      // entries would share an ID.
      std::string id;
      for (const auto& cur : live.Effects)
        if (cur.TypeID == pe.type) {
          id = cur.InstanceID;
          break;
        }
      if (id.empty()) id = newPostID();
      auto in = reg->NewInstance(pe.type, id);
      if (!in) return std::unexpected(in.error());
      in->Enabled = true;
      if (std::string_view(pe.type) == "postfx.custom") {
        in->Material.SetAssetRefID(AssetID{asset::BuiltinHigh, 0xc08});
      } else if (pe.field != nullptr) {
        const pfx::Descriptor* d = reg->Lookup(pe.type);
        for (const auto& f : d != nullptr ? d->Fields : std::vector<pfx::Field>{})
          if (f.Name == pe.field)
            if (auto st = SetEffectValue(*in, f, pe.value); !st) return st;
      }
      next.Effects.push_back(std::move(*in));
    }
    // A trial build whose plan is thrown away: an effect list the registry rejects is reported
    // here, before a transaction begins.
    pfx::Plan plan;
    if (auto err = reg->BuildWithMaterials(plan, true, next.Effects, pfx::Profile{}, nullptr))
      return std::unexpected(err);
  }
  if (doc == nullptr || td == nullptr) return std::unexpected(errs::Plain("no camera stack"));
  // One transaction spans both the enabled flag and the effects, so the preset undoes as one step,
  // and a failure in either write aborts both.
  auto t = doc->History.Begin(std::string(label));
  props::Access access(doc->Scene(), &doc->History);
  const NodeID one[] = {node};
  const schema::FieldDescriptor* enabled = td->Field("enabled");
  if (enabled != nullptr)
    if (auto st = access.Set(t.get(), one, td->ID, enabled->ID, {.Kind = schema::Kind::Bool, .I = next.Enabled ? 1 : 0});
        !st) {
      t->Abort();
      return st;
    }
  if (auto st = write(next, t.get()); !st) {
    t->Abort();
    return st;
  }
  t->Commit();
  return {};
}

// ---- drawing --------------------------------------------------------------------------------

void postInspector::Draw(EditorCtx* e, vorn::editor::ext::inspect::Nodes nodes,
                         const vorn::editor::ext::inspect::Done& done) const {
  if (done) done();
  // Set before the early returns, so the tick does not take a drawn but empty inspector for a
  // closed one; those paths call finish themselves where needed.
  seen = true;
  ed = e;
  if (e == nullptr || e->UI == nullptr || e->Docs == nullptr) return;
  auto* active = e->Docs->Active();
  if (nodes.size() != 1 || active == nullptr) {
    finish();
    return;
  }
  if (active != doc || nodes[0] != node) {
    // The open transaction belongs to the previous document and node, so it is committed before
    // doc and node change. Fold state and bypass refer to that stack's instances and are dropped.
    finish();
    doc = active;
    node = nodes[0];
    closed.clear();
    bypass.clear();
  }
  scene::Scene* s = doc->Scene();
  if (s == nullptr) return;
  const scene::NodeHandle h = s->Handle(node);
  auto* live = s->IsAlive(h) ? scene::Get<PostProcess>(*s, h) : nullptr;
  if (live == nullptr) return;
  ui::core::Context& c = *e->UI;
  EffectMaterials mats = postSceneMaterials(s);
  // src points at a local, so it is valid for this Draw alone. The edit lambdas may capture it
  // because action runs them before returning.
  pfx::MaterialSource* src = mats.Src != nullptr ? &mats : nullptr;
  {
    const std::string items[6] = {i18n::Tr("editor.postfx.choose_preset", "Apply preset\u2026"),
                                  i18n::Tr("editor.postfx.original", "Original"),
                                  i18n::Tr("editor.postfx.subtle_bloom", "Subtle Bloom"),
                                  i18n::Tr("editor.postfx.color_grade", "Color Grade"),
                                  i18n::Tr("editor.postfx.pixel_crt", "Pixel/CRT"),
                                  i18n::Tr("editor.postfx.custom_preset", "Custom")};
    const std::string_view views[6] = {items[0], items[1], items[2], items[3], items[4], items[5]};
    // Reset on each draw, so the combo works as a menu: entry 0 is the prompt, and entries 1 to 5
    // map to preset indices 0 to 4, so "Subtle Bloom" at 2 applies preset 1.
    int pick = 0;
    auto [l, rect] = wd::FieldRects(c, i18n::Tr("editor.postfx.presets", "Stack preset"));
    (void)l;
    if (wd::Combo(c, c.ID("postfx.preset"), &pick, views, false, rect) && pick >= 1 && pick <= 5) {
      if (auto st = applyFactoryPreset(*live, pick - 1, items[pick]); !st)
        e->Notify(vorn::editor::core::context::LevelError, st.error().Text());
      // The stack may have just been rewritten, so the rest of this pass is skipped and the next
      // draw starts from the new state.
      return;
    }
  }
  {
    auto [l, rect] = wd::FieldRects(c, i18n::Tr("editor.postfx.search", "Find effect"));
    (void)l;
    wd::SearchField(c, c.ID("postfx.search"), &search, rect);
  }
  std::vector<pfx::Descriptor> all = reg->Descriptors();
  // Holds pointers into all, which must therefore stay unchanged while shown is in use.
  std::vector<const pfx::Descriptor*> shown;
  const std::string needle = vorn::core::strs::LowerASCII(search);
  std::string lowered;  // every label lowered into one buffer
  for (const auto& d : all) {
    if (!needle.empty()) {
      lowered.clear();
      vorn::core::strs::AppendLowerASCII(lowered, d.Label);
      if (lowered.find(needle) == std::string::npos) continue;
    }
    shown.push_back(&d);
  }
  if (!shown.empty()) {
    // choice is an index into the filtered list and outlives a change of search text. With choice
    // at 5 and two matches left, it is clamped to 1.
    choice = std::clamp(choice, 0, int(shown.size()) - 1);
    std::vector<std::string_view> labels;
    for (const auto* d : shown) labels.push_back(d->Label);
    auto [l, rect] = wd::FieldRects(c, i18n::Tr("editor.postfx.type", "Effect"));
    (void)l;
    wd::Combo(c, c.ID("postfx.type"), &choice, labels, false, rect);
    if (wd::Button(c, i18n::Tr("editor.postfx.add", "Add effect"))) {
      const std::string type = shown[size_t(choice)]->ID;
      action(*live, [&](PostProcess& copy) { return addEffect(*reg, copy.Effects, type, newPostID(), src); });
      return;
    }
  }
  if (!inPhaseOrder(*reg, live->Effects, src) &&
      wd::Button(c, i18n::Tr("editor.postfx.restore_phase_order", "Restore phase order"))) {
    action(*live, [&](PostProcess& copy) -> errs::Status {
      restorePhaseOrder(*reg, copy.Effects, src);
      return {};
    });
    return;
  }
  std::string lastHeading;
  for (size_t i = 0; i < live->Effects.size(); ++i) {
    auto [phase, known] = postPhase(*reg, live->Effects[i], src);
    std::string heading = !known                 ? i18n::Tr("editor.postfx.unavailable_group", "Unavailable effects")
                          : phase != pfx::PhaseSceneLinear
                              ? i18n::Tr("editor.postfx.display_group", "Display linear \u00b7 after tone mapping")
                              : i18n::Tr("editor.postfx.scene_group", "Scene linear \u00b7 before exposure");
    // A heading appears whenever the group differs from the previous effect's, so a list out of
    // phase order can show the same heading twice.
    if (heading != lastHeading) {
      wd::Label(c, heading);
      lastHeading = heading;
    }
    // Widget IDs such as "header" and "lut" repeat for each effect; the instance ID scope keeps
    // them apart, and still does after a reorder.
    c.PushID(live->Effects[i].InstanceID);
    const bool acted = drawEffect(*live, i, src);
    c.PopID();
    // The edit may have changed the list being walked, so drawing stops, after PopID has restored
    // the ID scope.
    if (acted) return;
  }
}

// Returns true when a button, checkbox or picker acted, which tells Draw to stop. Parameter edits
// return false, so the remaining controls are still drawn during a drag.
bool postInspector::drawEffect(const PostProcess& live, size_t i, pfx::MaterialSource* src) const {
  ui::core::Context& c = *ed->UI;
  const pfx::Instance& in = live.Effects[i];
  const pfx::Descriptor* d = reg->Lookup(in.TypeID);
  // A missing map entry reads as false, so effects start unfolded.
  bool open = !closed[in.InstanceID];
  wd::TreeNode(c, c.ID("header"), d != nullptr ? std::string_view(d->Label) : std::string_view(in.TypeID), open, false);
  closed[in.InstanceID] = !open;
  if (!open) return false;
  bool enabled = in.Enabled;
  if (wd::Checkbox(c, i18n::Tr("editor.material.enabled", "Enabled"), enabled)) {
    action(live, [&](PostProcess& copy) -> errs::Status {
      copy.Effects[i].Enabled = enabled;
      return {};
    });
    return true;
  }
  bool bypassed = bypass == in.InstanceID;
  if (wd::Checkbox(c, i18n::Tr("editor.postfx.bypass_instance", "Preview without this effect"), bypassed)) {
    // Bypass lives in the inspector and is not written to the document or its history. It holds
    // one ID, so choosing a second effect releases the first.
    bypass = bypassed ? in.InstanceID : std::string();
    return true;
  }
  wd::LabelWrapped(c, gamePostStatus(*ed, doc, node, in.InstanceID), false);
  wd::LabelDim(c, in.InstanceID);
  if (d == nullptr) {
    wd::LabelWrapped(c, i18n::Tr("editor.postfx.missing", "Effect type unavailable; stored values are preserved."),
                     false);
  } else {
    if (d->LUT) {
      AssetID lut = in.LUT.AssetRefID();
      if (assetPicker(*ed, c.ID("lut"), "LUT", "texture", lut)) {
        action(live, [&](PostProcess& copy) -> errs::Status {
          copy.Effects[i].LUT.SetAssetRefID(lut);
          return {};
        });
        return true;
      }
    }
    if (d->UsesMaterial) {
      AssetID m = in.Material.AssetRefID();
      if (assetPicker(*ed, c.ID("material"), i18n::Tr("editor.postfx.material", "PostFX material"), "material", m)) {
        action(live, [&](PostProcess& copy) -> errs::Status {
          // Goes through setEffectMaterial rather than a plain assignment because the new material
          // may require another place in the list.
          setEffectMaterial(*reg, copy.Effects, i, m, src);
          return {};
        });
        return true;
      }
    }
    for (const auto& f : d->Fields) {
      schema::Value v = EffectValue(in, f);
      const wd::Edit edit = valueControl(c, f.Name, f.Kind, f.Bounded, f.Min, f.Max, v);
      // Began and ended are passed on even without a change, since editParameter opens and commits
      // its transaction on them.
      if (edit.Changed || edit.Began || edit.Ended) editParameter(live, i, f, v, edit.Changed, edit.Began, edit.Ended);
    }
    if (wd::Button(c, i18n::Tr("editor.postfx.reset", "Reset parameters"))) {
      action(live, [&](PostProcess& copy) -> errs::Status {
        // Rebuilding the instance under its old ID resets the material and LUT along with the
        // fields; the enabled flag is carried over by hand.
        auto fresh = reg->NewInstance(in.TypeID, in.InstanceID);
        if (!fresh) return std::unexpected(fresh.error());
        fresh->Enabled = copy.Effects[i].Enabled;
        copy.Effects[i] = std::move(*fresh);
        return {};
      });
      return true;
    }
  }
  if (wd::Button(c, i18n::Tr("editor.postfx.duplicate", "Duplicate effect"))) {
    action(live, [&](PostProcess& copy) -> errs::Status {
      pfx::Instance dup = copy.Effects[i];
      dup.InstanceID = newPostID();
      // A copy has its original's type and material, hence its phase, so the slot right after the
      // original keeps the phase order. The fresh ID keeps instance IDs distinct.
      copy.Effects.insert(copy.Effects.begin() + ptrdiff_t(i) + 1, std::move(dup));
      return {};
    });
    return true;
  }
  for (int dir : {-1, 1}) {
    // Signed arithmetic lets the first effect yield -1, which the range check below rejects.
    const ptrdiff_t j = ptrdiff_t(i) + dir;
    if (j < 0 || size_t(j) >= live.Effects.size()) continue;
    auto [pa, ka] = postPhase(*reg, in, src);
    auto [pb, kb] = postPhase(*reg, live.Effects[size_t(j)], src);
    // No swap is offered with an unknown effect, as its phase cannot be compared. Between known
    // effects of different phases a note replaces the button, so moving cannot break the phase
    // order.
    if (!ka || !kb) continue;
    if (pa != pb) {
      wd::LabelDim(c, i18n::Tr("editor.postfx.phase_boundary", "Effects can move within their colour phase."));
      continue;
    }
    if (wd::Button(c, dir < 0 ? i18n::Tr("editor.postfx.up", "Move up") : i18n::Tr("editor.postfx.down", "Move down"))) {
      action(live, [&](PostProcess& copy) -> errs::Status {
        std::swap(copy.Effects[i], copy.Effects[size_t(j)]);
        return {};
      });
      return true;
    }
  }
  if (wd::Button(c, i18n::Tr("editor.postfx.remove", "Remove effect"))) {
    action(live, [&](PostProcess& copy) -> errs::Status {
      copy.Effects.erase(copy.Effects.begin() + ptrdiff_t(i));
      return {};
    });
    return true;
  }
  return false;
}

}  // namespace vorn::modules::render2d::editor

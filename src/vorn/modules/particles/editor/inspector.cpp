// The emitter's custom inspector and the colour-over-life gradient editor.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/particles/editor/gizmos.hpp"
#include "vorn/modules/particles/editor/parts.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::particles::editor {

namespace wd = vorn::ui::widgets;
using ui::widgets::Rect;

namespace {
// Draws the particle emitter's inspector as collapsible sections, with a gradient strip for the
// colour keys and a way to fill the frames from an open drawing. Draw first collects the invalid
// field names, then walks the sections, setting the shared section index before it calls done, so
// that the field list's questions to FieldVisible are answered for that section alone.
// GradientEditor keeps an unfinished edit in a draft and hands a key list to its callback only
// when the edit ends. Writes go through the document's Props, so they can be undone, and the
// drawing assignment checks its target again just before it writes.
struct sectionRow {
  const char* key;
  const char* en;
  std::span<const char* const> fields;
};
// The names in these lists must equal the schema's field names. A field missing from the lists is
// hidden in every section and appears only where the inspector is asked with no section set.
constexpr const char* kPlaybackFields[] = {"playOnStart", "duration", "loop", "prewarm", "timeDomain", "seed",
                                           "maxParticles"};
constexpr const char* kEmissionFields[] = {"rate", "bursts"};
constexpr const char* kShapeFields[] = {"shape", "offset", "radius", "rectSize", "edgeA", "edgeB", "mask",
                                        "maskThreshold"};
constexpr const char* kInitialFields[] = {"lifetime", "speed", "size", "rotation", "direction", "spread", "color",
                                          "space"};
constexpr const char* kLifeFields[] = {"sizeOverLife", "velocityOverLife", "alphaOverLife", "colorOverLife",
                                       "rotationSpeed"};
constexpr const char* kForceFields[] = {"gravity",   "drag",         "noiseStrength", "noiseFrequency", "killYEnabled",
                                        "killY",     "planeEnabled", "planeNormal",   "planeDistance"};
constexpr const char* kRenderFields[] = {"sprite", "frames", "frameFPS", "frameLoop", "material", "layer", "order",
                                         "sortMode"};
constexpr const char* kAccessFields[] = {"reducedMotion", "reducedRate"};
constexpr sectionRow kParticleSections[kSections] = {
    {"editor.particles.playback", "Playback", kPlaybackFields}, {"editor.particles.emission", "Emission", kEmissionFields},
    {"editor.particles.shape", "Shape", kShapeFields},          {"editor.particles.initial", "Initial", kInitialFields},
    {"editor.particles.life", "Over Life", kLifeFields},        {"editor.particles.forces", "Forces", kForceFields},
    {"editor.particles.render", "Render", kRenderFields},       {"editor.particles.access", "Accessibility", kAccessFields},
};
// These two are positions in kParticleSections and must move with its rows: Draw uses them to
// place the gradient and the drawing picker.
constexpr int kLifeSection = 4;
constexpr int kRenderSection = 6;

// Only chooses the error text. The colour list counts here because its keys follow the same time
// rules, though NormalizedCurve leaves it out.
bool lifeCurve(std::string_view n) {
  return n == "sizeOverLife" || n == "velocityOverLife" || n == "alphaOverLife" || n == "colorOverLife";
}

// Looks in the active document's scene, so a node ID has meaning only while its own document is
// active. Callers take null as "no emitter here". The pointer leads into the scene's own component
// and should be fetched again after anything that may edit the scene.
const ParticleSystem2D* emitterIn(EditorCtx* ed, NodeID n) {
  if (ed == nullptr || ed->Docs == nullptr) return nullptr;
  scene::Scene* sc = ed->Docs->ActiveScene();
  if (sc == nullptr) return nullptr;
  const scene::NodeHandle h = sc->Handle(n);
  return sc->IsAlive(h) ? scene::Get<ParticleSystem2D>(*sc, h) : nullptr;
}

// Exact comparison, with NaN equal to nothing, itself included. A key list holding a NaN therefore
// never matches its own snapshot in sameKeys, and an edit begun on it is dropped on the next
// frame.
bool sameFloat(float a, float b) { return !std::isnan(a) && !std::isnan(b) && a == b; }
}  // namespace

// An index outside the table, such as the -1 that means "no section", gives an empty span rather
// than an error.
std::span<const char* const> sectionFields(int section) {
  if (section < 0 || section >= kSections) return {};
  return kParticleSections[section].fields;
}

// Hides fields that have no effect with the emitter's present shape and switches; a name not
// listed here applies. colorOverLife is refused outright because the gradient strip stands in for
// it when one emitter is selected.
bool fieldApplies(const ParticleSystem2D& p, std::string_view n) {
  if (n == "radius") return p.Shape == Shape::Circle;
  if (n == "rectSize") return p.Shape == Shape::Rect;
  if (n == "edgeA" || n == "edgeB") return p.Shape == Shape::Edge;
  if (n == "mask" || n == "maskThreshold") return p.Shape == Shape::SpriteMask;
  if (n == "killY") return p.KillYEnabled;
  if (n == "planeNormal" || n == "planeDistance") return p.PlaneEnabled;
  if (n == "reducedRate") return p.ReducedMotion == ReducedMotionMode::Reduce;
  if (n == "colorOverLife") return false;
  return true;
}

// ---- inspector -----------------------------------------------------------------------------------

bool particleInspector::isInvalid(std::string_view name) const {
  // The list is refilled by Draw, so the answer is about the selection drawn last, not about the
  // component as it is now.
  return std::find(invalid.begin(), invalid.end(), name) != invalid.end();
}

// The tests run in order of strength: the section's list comes first, then the override for
// invalid fields, then the emitter's own state. With section at -1 nothing is filtered.
bool particleInspector::FieldVisible(EditorCtx* ed, vorn::editor::ext::inspect::Nodes nodes,
                                     const schema::FieldDescriptor& f) const {
  if (section < 0) return true;
  const auto fields = sectionFields(section);
  if (std::find_if(fields.begin(), fields.end(), [&](const char* n) { return f.Name == n; }) == fields.end())
    return false;
  // A bad value stays reachable even when its field does not apply: a rectangle emitter with
  // radius -1 still shows the radius, so that it can be corrected. The colour list is left out
  // because its error is outlined on the gradient.
  if (isInvalid(f.Name) && f.Name != "colorOverLife") return true;
  // Several nodes may differ in shape and switches, so no single component decides and the
  // section's whole list shows, the plain colour list included.
  if (ed == nullptr || ed->Docs == nullptr || ed->Docs->Active() == nullptr || nodes.size() != 1) return true;
  const ParticleSystem2D* p = emitterIn(ed, nodes[0]);
  return p != nullptr && fieldApplies(*p, f.Name);
}

std::string particleInspector::FieldError(EditorCtx*, vorn::editor::ext::inspect::Nodes,
                                          const schema::FieldDescriptor& f) const {
  if (!isInvalid(f.Name)) return {};
  if (lifeCurve(f.Name))
    return i18n::Tr("editor.particles.invalid_life_curve", "Keys must be finite, ordered and within the 0–1 lifetime.");
  return i18n::Tr("editor.particles.invalid_field", "Invalid value; check the allowed range and related fields.");
}

bool particleInspector::NormalizedCurve(EditorCtx*, vorn::editor::ext::inspect::Nodes,
                                        const schema::FieldDescriptor& f) const {
  return f.Name == "velocityOverLife" || f.Name == "sizeOverLife" || f.Name == "alphaOverLife";
}

void particleInspector::Draw(EditorCtx* ed, vorn::editor::ext::inspect::Nodes nodes,
                             const vorn::editor::ext::inspect::Done& done) const {
  // Puts section back to -1 on every way out. A stale index would make later calls to FieldVisible
  // filter by the section drawn last.
  struct sectionReset {
    int& s;
    ~sectionReset() { s = -1; }
  } reset{section};
  auto* doc = ed != nullptr && ed->Docs != nullptr ? ed->Docs->Active() : nullptr;
  if (ed == nullptr || ed->UI == nullptr || doc == nullptr || doc->Scene() == nullptr || nodes.empty()) {
    // done runs here before the guard's destructor does, so the index is cleared by hand to let
    // the plain field list show everything.
    section = -1;
    if (done) done();
    return;
  }
  ui::core::Context& c = *ed->UI;
  // Gathers the union over all selected emitters, without duplicates, so one bad node among
  // several is enough to mark a field.
  invalid.clear();
  for (const NodeID n : nodes)
    if (const ParticleSystem2D* p = emitterIn(ed, n))
      for (auto& name : InvalidFields(*p))
        if (!isInvalid(name)) invalid.push_back(std::move(name));
  const ParticleSystem2D* one = nodes.size() == 1 ? emitterIn(ed, nodes[0]) : nullptr;
  if (nodes.size() == 1) {
    // The selected key and any running draft belong to one node of one document. Starting afresh
    // on a change keeps a half-finished drag from landing on another emitter. Selecting several
    // nodes leaves the state alone, so returning to the same single node keeps the selected key.
    if (doc->ID != doc_ || nodes[0] != node) {
      grad = GradientEditor{};
      doc_ = doc->ID;
      node = nodes[0];
    }
    if (one != nullptr && parent != nullptr) parent->controls(ed, nodes[0]);
  }
  for (int i = 0; i < kSections; ++i) {
    section = i;
    // Widgets in different sections reuse the same ID names, such as "section"; the pushed index
    // keeps them apart and must be popped at the end of the loop body.
    c.PushIDInt(i);
    ui::core::Cursor& k = c.Cursor();
    // Copied before the header is drawn, because that moves the cursor and the error bar belongs
    // beside the header's own row.
    const float x = k.X, y = k.Y, rowH = k.RowH;
    bool open = !closed[size_t(i)];
    wd::TreeNode(c, c.ID("section"), i18n::Tr(kParticleSections[i].key, kParticleSections[i].en), open, false);
    closed[size_t(i)] = !open;
    const auto fields = sectionFields(i);
    // Checked whether the section is open or not, so a closed one still shows that something
    // inside needs attention.
    if (std::any_of(fields.begin(), fields.end(), [&](const char* n) { return isInvalid(n); }))
      c.Rect({x, y + 2, 2, std::max(rowH - 4, 1.0f)}, c.Theme.Error);
    if (open) {
      if (done) done();
      // The field list may have changed the component: look it up again.
      one = nodes.size() == 1 ? emitterIn(ed, nodes[0]) : nullptr;
      if (i == kLifeSection && one != nullptr) {
        const float gx = k.X, gy = k.Y, gw = k.W;
        // The callback captures copies of the node list and the descriptor pointer, so it depends
        // on neither the nodes argument nor the inspector object.
        const std::vector<NodeID> sel(nodes.begin(), nodes.end());
        const schema::TypeDescriptor* type = td;
        grad.Draw(c, one->ColorOverLife, [ed, doc, type, sel](std::vector<ColorKey> keys) {
          if (auto st = setGradient(doc, type, sel, keys); !st)
            ed->Notify(vorn::editor::core::context::LevelError, st.error().Text());
        });
        if (isInvalid("colorOverLife")) c.Outline({gx, gy, gw, c.Cursor().Y - gy}, c.Theme.Error);
      }
      // Offered only for one emitter outside play mode. assignSceneDrawing tests the same
      // conditions again, since the choice and the write are separate steps.
      if (i == kRenderSection && one != nullptr && !doc->IsPlay()) {
        const NodeID target = nodes[0];
        const schema::TypeDescriptor* type = td;
        drawing.draw(ed, [ed, doc, target, type](vorn::editor::core::document::AssetDocument* d) {
          return assignSceneDrawing(ed, doc, target, type, d);
        });
      }
    }
    c.PopID();
  }
}

// Gives every listed node the same keys in a single Set without a transaction of its own, which
// the history records as one undo step. An unusable descriptor is refused before the document is
// looked at.
core::errs::Status setGradient(vorn::editor::core::document::SceneDocument* doc, const schema::TypeDescriptor* td,
                               std::span<const NodeID> nodes, const std::vector<ColorKey>& keys) {
  const schema::FieldDescriptor* f = td != nullptr ? td->Field("colorOverLife") : nullptr;
  if (f == nullptr || f->getter == nullptr)
    return std::unexpected(core::errs::New("particles.field_missing", "colorOverLife is unavailable"));
  if (doc == nullptr || doc->Props == nullptr)
    return std::unexpected(core::errs::New("particles.no_document", "colorOverLife is unavailable"));
  // The list value is read from a record holding the keys, so it carries the element type
  // exactly as the field's own reader builds it.
  ParticleSystem2D holder = DefaultParticleSystem2D();
  holder.ColorOverLife = keys;
  schema::Value v;
  f->getter(*f, &holder, v);
  return doc->Props->Set(nullptr, nodes, td->ID, f->ID, v);
}

// Replaces the emitter's frames with those of a drawing, or changes nothing. The order matters:
// check the target, note the revisions, prepare the frames, build and validate a copy, check the
// target again, then write. Everything that can be refused early is refused before the history is
// touched.
core::errs::Status assignSceneDrawing(EditorCtx* ed, vorn::editor::core::document::SceneDocument* doc, NodeID node,
                                      const schema::TypeDescriptor* td,
                                      vorn::editor::core::document::AssetDocument* drawingDoc) {
  const auto changed = [] {
    return std::unexpected(core::errs::Plain(
        i18n::Tr("editor.particles.scene_changed", "The selected particle system is no longer editable.")));
  };
  // The target must be the only selected node, alive, and in this document while it is active and
  // not playing. It is asked once at the start and once just before the write.
  const auto editable = [&]() -> const ParticleSystem2D* {
    if (ed == nullptr || ed->Docs == nullptr || ed->Selection == nullptr || doc == nullptr || td == nullptr)
      return nullptr;
    if (ed->Docs->Active() != doc || doc->IsPlay() || doc->Scene() == nullptr || doc->Props == nullptr) return nullptr;
    const auto sel = ed->Selected();
    if (sel.size() != 1 || sel[0] != node) return nullptr;
    scene::Scene& sc = *doc->Scene();
    const scene::NodeHandle n = sc.Handle(node);
    return sc.IsAlive(n) ? scene::Get<ParticleSystem2D>(sc, n) : nullptr;
  };
  const ParticleSystem2D* p = editable();
  if (p == nullptr) return changed();
  scene::Scene* sc = doc->Scene();
  // Comparing revisions later catches changes that editable() alone would miss, such as a
  // selection that moved away and came back to the same node.
  const uint64_t sceneRev = sc->Revision(), selRev = ed->Selection->Revision();
  auto frames = prepareDrawingFrames(ed, drawingDoc);
  if (!frames) return std::unexpected(frames.error());
  // Work goes on in a copy, so a failed validation or a missing resource leaves the scene's
  // component as it was.
  ParticleSystem2D copy{};
  cloneParticleSystem(copy, *p);
  copy.Frames.clear();
  for (const core::ids::AssetID& id : frames->ids) {
    asset::TextureRef ref{};
    ref.ID = id;
    copy.Frames.push_back(ref);
  }
  // A sequence needs a rate, so 0 becomes 12 when there are two or more frames. Three frames at 24
  // keep 24, and a single frame at 0 keeps 0.
  if (frames->ids.size() > 1 && copy.FrameFPS == 0) copy.FrameFPS = 12;
  if (auto st = Validate(copy); !st) return st;
  if (auto r = resources(copy, ed->Runtime); !r.err) return r.err;
  // Both descriptors are resolved before the transaction opens, so setField can use the getters
  // without checking them.
  const schema::FieldDescriptor* ff = td->Field("frames");
  if (ff == nullptr || ff->getter == nullptr)
    return std::unexpected(core::errs::Plain("particle frames field is unavailable"));
  const schema::FieldDescriptor* fps = td->Field("frameFPS");
  if (fps == nullptr || fps->getter == nullptr)
    return std::unexpected(core::errs::Plain("particle frame FPS field is unavailable"));
  // p is read again below; the unchanged scene revision is what allows the pointer taken at the
  // start to be used after the preparation.
  if (editable() == nullptr || doc->Scene() != sc || sc->Revision() != sceneRev ||
      ed->Selection->Revision() != selRev || !frames->current())
    return changed();
  const bool fpsChanged = !(copy.FrameFPS == p->FrameFPS);
  const NodeID one[] = {node};
  // Rate and frames share one transaction, so a single undo takes back both, and a failure on the
  // second field also abandons the first.
  auto tx = doc->History.Begin(i18n::Tr("editor.particles.drawing_assign", "Use drawing frames"));
  const auto setField = [&](const schema::FieldDescriptor* f) {
    schema::Value v;
    f->getter(*f, &copy, v);
    return doc->Props->Set(tx.get(), one, td->ID, f->ID, v);
  };
  if (fpsChanged)
    if (auto st = setField(fps); !st) {
      tx->Abort();
      return st;
    }
  if (auto st = setField(ff); !st) {
    tx->Abort();
    return st;
  }
  tx->Commit();
  return {};
}

// The component type must already be in the schema, as the inspector and the gizmo both keep its
// descriptor. controls is borrowed and may be null, in which case Draw shows no transport. If the
// inspector is refused, the gizmo is not registered either.
core::errs::Status registerInspector(vorn::editor::ext::Registry& r, previewControls* controls) {
  const char* name = "particles.ParticleSystem2D";
  const schema::TypeDescriptor* td = r.Schema() != nullptr ? r.Schema()->ByName(name) : nullptr;
  if (td == nullptr)
    return std::unexpected(core::errs::New("schema.unknown_type", std::string(name) + " is not registered",
                                           core::errs::F("type", std::string(name))));
  if (auto st = r.Inspector(name, std::make_shared<particleInspector>(controls, td)); !st) return st;
  return r.Gizmo(name, std::make_shared<shapeGizmo>(td));
}

// ---- gradient editor ------------------------------------------------------------------------------

bool sameKeys(const std::vector<ColorKey>& a, const std::vector<ColorKey>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    if (!sameFloat(x.Time, y.Time) || !sameFloat(x.Color.R, y.Color.R) || !sameFloat(x.Color.G, y.Color.G) ||
        !sameFloat(x.Color.B, y.Color.B) || !sameFloat(x.Color.A, y.Color.A))
      return false;
  }
  return true;
}

// Returns the new list and the index of the added key, or the list unchanged and -1 when it is
// full. A missing key at 0 is filled first, then one at 1, and after that the widest gap is
// halved.
std::pair<std::vector<ColorKey>, int64_t> addColor(const std::vector<ColorKey>& keys) {
  if (keys.size() >= GradientEditor::kMaxKeys) return {keys, -1};
  float t = 0;
  if (keys.empty() || keys.front().Time != 0) {
    t = 0;
  } else if (keys.back().Time < 1) {
    t = 1;
  } else {
    // At least two keys exist here, the first at 0 and the last at 1 or later. Starting from -1
    // lets even a gap of 0 count, and the strict comparison keeps the earliest of equal gaps:
    // times 0, 0.5 and 1 give 0.25.
    float widest = -1;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
      const float gap = keys[i + 1].Time - keys[i].Time;
      if (gap > widest) widest = gap, t = keys[i].Time + gap / 2;
    }
  }
  // The colour is sampled from the gradient at that time, so adding a key does not change the
  // look. An empty list starts with opaque white.
  const ColorKey k{t, keys.empty() ? mathx::Color{1, 1, 1, 1} : GradientAt(keys, t)};
  std::vector<ColorKey> out = keys;
  // Inserting before the first key that is not earlier keeps the times ordered. The index is taken
  // before the insertion, which invalidates the iterator.
  const auto at = std::find_if(out.begin(), out.end(), [t](const ColorKey& e) { return !(e.Time < t); });
  const int64_t idx = at - out.begin();
  out.insert(at, k);
  return {std::move(out), idx};
}

// Does nothing during an edit, so base stays the list as it was when the edit began and the draft
// is not overwritten on later frames.
void GradientEditor::begin(const std::vector<ColorKey>& keys) {
  if (editing) return;
  base = keys;
  draft = keys;
  editing = true;
}

// Writes only if the list is still the one the edit started from and the draft really differs. A
// plain click or an outside change therefore ends the edit without a call.
void GradientEditor::commit(const std::vector<ColorKey>& keys, const Commit& fn) {
  if (editing && sameKeys(keys, base) && !sameKeys(draft, base) && fn) fn(draft);
  editing = false;
}

// Keeps times strictly ordered by limiting the key to one float step inside its neighbours; the
// first key may reach 0 and the last 1. Between neighbours at the same time the limits cross, and
// the early return also keeps std::clamp from being called with lo above hi.
void GradientEditor::move(float x) {
  if (sel < 0 || size_t(sel) >= draft.size()) return;
  const size_t i = size_t(sel);
  const float lo = i == 0 ? 0.0f : std::nextafter(draft[i - 1].Time, 2.0f);
  const float hi = i + 1 == draft.size() ? 1.0f : std::nextafter(draft[i + 1].Time, -1.0f);
  if (lo > hi) return;
  draft[i].Time = std::clamp(x, lo, hi);
}

void GradientEditor::Draw(ui::core::Context& c, const std::vector<ColorKey>& keys, const Commit& fn) {
  // Another writer, such as an undo, changed the list during the edit. The draft no longer belongs
  // to it and is dropped.
  if (editing && !sameKeys(keys, base)) editing = false;
  const std::vector<ColorKey>& shown = editing ? draft : keys;
  // The list may have shrunk since the last frame. An empty list gives 0, so code that indexes
  // with sel still has to check for emptiness.
  sel = std::clamp<int64_t>(sel, 0, std::max<int64_t>(int64_t(shown.size()) - 1, 0));
  wd::Label(c, i18n::Tr("editor.particles.gradient", "Color over life"));
  ui::core::Cursor& k = c.Cursor();
  const float x0 = k.X, top = k.Y, W = k.W, H = 28;
  k.Y += H + k.Space;
  // Samples the gradient at the middle of 48 slices; the extra half pixel makes neighbours overlap
  // so that no seams show.
  for (int i = 0; i < 48; ++i)
    c.Rect({x0 + float(i) * W / 48, top, W / 48 + 0.5f, H * 0.65f}, GradientAt(shown, (float(i) + 0.5f) / 48));
  for (size_t i = 0; i < shown.size(); ++i)
    c.Rect({x0 + shown[i].Time * W - 2, top + H * 0.58f, 4, H * 0.42f},
           int64_t(i) == sel ? c.Theme.Text : c.Theme.TextDim);
  const ui::core::ID strip = c.ID("gradient-strip");
  if (c.Pressed(strip, {x0, top, W, H}) && !shown.empty()) {
    const float t = std::clamp((c.Mouse().X - x0) / std::max(W, 1.0f), 0.0f, 1.0f);
    int64_t best = 0;
    for (size_t i = 1; i < shown.size(); ++i)
      if (std::fabs(shown[i].Time - t) < std::fabs(shown[size_t(best)].Time - t)) best = int64_t(i);
    sel = best;
    begin(keys);
    // The key keeps its distance to the pointer: a press beside a key selects it without
    // moving it, and only the pointer's movement drags it.
    grab = t - shown[size_t(best)].Time;
    c.CaptureMouse(strip);
  }
  // This also runs in the frame of the press, where subtracting grab gives back the key's own
  // time.
  if (c.Captured() == strip && editing) {
    if (c.MouseDown(0)) move((c.Mouse().X - x0) / std::max(W, 1.0f) - grab);
    // fn may have replaced the list that keys refers to, so the rest of this frame is skipped
    // rather than drawn from it.
    if (c.MouseReleased(0)) {
      commit(keys, fn);
      c.ReleaseMouse();
      return;
    }
  }
  // Chosen again because the press above may have begun an edit after shown was bound.
  const std::vector<ColorKey>& now = editing ? draft : keys;
  if (!now.empty()) {
    mathx::Color col = now[size_t(sel)].Color;
    const Rect row = k.Next(k.RowH);
    const wd::Edit e = wd::ColorField(c, c.ID("gradient-key"), row, col, false);
    // Changes collect in the draft while the field is in use, and the commit comes at its end, so
    // a long colour adjustment is one write.
    if (e.Changed || e.Began) {
      begin(keys);
      if (size_t(sel) < draft.size()) draft[size_t(sel)].Color = col;
    }
    if (e.Ended) commit(keys, fn);
  }
  const Rect row = k.Next(k.RowH);
  if (wd::ButtonRect(c, c.ID("add-key"), i18n::Tr("editor.particles.add_key", "Add key"),
                     {row.X, row.Y, W / 2 - 2, row.H}) &&
      keys.size() < kMaxKeys) {
    // Starts from the stored keys and drops any running draft. The size check in the condition
    // means the returned index is never -1 here.
    auto [next, idx] = addColor(keys);
    sel = idx;
    editing = false;
    if (fn) fn(std::move(next));
  }
  if (wd::ButtonRect(c, c.ID("del-key"), i18n::Tr("editor.particles.delete_key", "Delete key"),
                     {row.X + W / 2, row.Y, W / 2, row.H}) &&
      !keys.empty()) {
    editing = false;
    std::vector<ColorKey> next = keys;
    // sel is kept, so the following key becomes the selected one; after removing the last key, the
    // clamp at the top of Draw brings it back into range.
    if (size_t(sel) < next.size()) next.erase(next.begin() + sel);
    if (fn) fn(std::move(next));
  }
}

}  // namespace vorn::modules::particles::editor

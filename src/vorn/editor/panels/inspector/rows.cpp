// The row machinery of a component card: the plan of rows (visibility and pairing), the
// category labels, one row per field with its common value, live value, tooltip and
// markers, and the write that turns an editor's edit step into an undoable change.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/panels/inspector/rows.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/widgets/curve.hpp"
#include "vorn/ui/widgets/presence/presence.hpp"

namespace vorn::editor::panels::inspector {

namespace {

namespace rowui = ui::widgets;
using schema::Kind;
using schema::Value;

// Fields of class zero are never held back for a partner, so each gets a row of its own.
constexpr int kPairNone = 0;

// Integers and floats of either width share class 2, so an Int32 may sit beside a Float64, while a
// Bool pairs only with another Bool. A field with flag names in its hints stays alone whatever its
// kind.
int rowPairClass(const schema::FieldDescriptor& f) {
  if (!f.Hints.Flags.empty()) return kPairNone;
  switch (f.Kind) {
    case Kind::Bool:
      return 1;
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Float32:
    case Kind::Float64:
      return 2;
    default:
      return kPairNone;
  }
}

// Without a font every text measures 0, so pairRects then sees only its fixed padding.
float rowMeasure(ui::core::Context& c, std::string_view s) { return c.Font() != nullptr ? c.TextSize(s).X : 0; }

// The right and bottom edges are excluded, so a point on the border between two touching
// rectangles belongs to just one of them.
bool rowInRect(RowRect r, vorn::core::mathx::Vec2 p) { return p.X >= r.X && p.Y >= r.Y && p.X < r.X + r.W && p.Y < r.Y + r.H; }

}  // namespace

RowState::RowState() = default;
RowState::~RowState() = default;

// Works in one greedy pass that holds back at most one pairable field, in waiting, until the next
// shown field decides its fate. For shown fields Bool, Bool, Bool, Float32 in one category the
// plan is {0,1}, {2,-1}, {3,-1}. Declaration order is kept.
std::vector<planRow> RowState::planFiltered(const schema::TypeDescriptor& t, bool playing,
                                            const std::function<bool(const schema::FieldDescriptor&)>& visible) const {
  std::vector<planRow> out;
  int waiting = -1;
  for (int i = 0; i < int(t.Fields.size()); ++i) {
    const schema::FieldDescriptor& f = t.Fields[size_t(i)];
    // A skipped field leaves waiting untouched, so two fields with a hidden one between them can
    // still share a row.
    if (!f.Flags.Has(schema::FlagEditor) || f.Hints.Hidden || (f.Hints.Runtime && !playing)) continue;
    if (visible && !visible(f)) continue;
    const int cls = rowPairClass(f);
    if (waiting >= 0) {
      const schema::FieldDescriptor& wf = t.Fields[size_t(waiting)];
      if (cls != kPairNone && cls == rowPairClass(wf) && wf.Hints.Category == f.Hints.Category) {
        out.push_back({waiting, i});
        waiting = -1;
        continue;
      }
      // The held field must go out before the current one is looked at, or the rows would leave
      // declaration order. The current field may then wait in its turn.
      out.push_back({waiting, -1});
      waiting = -1;
    }
    if (cls != kPairNone)
      waiting = i;
    else
      out.push_back({i, -1});
  }
  if (waiting >= 0) out.push_back({waiting, -1});
  return out;
}

// With w 400 the label column is 152 and each half is (400 - 152 - 8) / 2 = 120. A second label 40
// wide gives m = 50, so its value starts at x + 330, is 70 wide and ends exactly at x + 400. A
// number in first place lets m take at most half of that half, here 60; a Bool allows all but one
// row height.
pairLayout pairRects(ui::core::Context& c, std::string_view label1, std::string_view label2, bool firstIsBool,
                     float x, float y, float w, float rowH) {
  pairLayout p;
  const float col = std::clamp(0.38f * w, 60.0f, 160.0f);
  const float half = (w - col - 8) * 0.5f;
  p.label1 = {x, y, col - 4, rowH};
  p.value1 = {x + col, y, half, rowH};
  const float m = rowMeasure(c, label2) + 10;
  const float budget = firstIsBool ? half - rowH : half * 0.5f;
  // The first two rectangles are already filled on this return, so callers must test ok before
  // using any of them.
  if (m > budget || rowMeasure(c, label1) > col - 4) return p;
  p.label2 = {x + col + half + 8, y, m - 4, rowH};
  p.value2 = {x + col + half + 8 + m, y, half - m, rowH};
  p.ok = true;
  return p;
}

const schema::Registry* RowState::registryFor(RowDoc* doc) const {
  if (doc != nullptr && doc->Scene() != nullptr) return doc->Scene()->Registry();
  return d.Schema;
}

// The cache serves only calls without a type and is keyed by the field name alone.
std::string RowState::labelOf(const schema::TypeDescriptor* t, const schema::FieldDescriptor& f) {
  if (d.LabelOf) return d.LabelOf(t, f);
  if (t != nullptr) return schema::FieldLabel(schema::EngineCatalog(), *t, f);
  auto& cached = labels[f.Name];
  if (cached.empty()) cached = f.Hints.DisplayName.empty() ? schema::Humanize(f.Name) : f.Hints.DisplayName;
  return cached;
}

// One driven node among the inspected ones is enough to make the row count as driven for all of
// them.
bool RowState::driven(RowDoc* doc, const schema::TypeDescriptor& t, const schema::FieldDescriptor& f) const {
  if (!d.Driven) return false;
  for (const RowNodeID n : d.Nodes)
    if (d.Driven(doc, n, t.ID, f.ID)) return true;
  return false;
}

void RowState::fields(RowDoc* doc, const schema::TypeDescriptor& t) {
  ui::core::Context& c = *d.UI;
  const bool wide = c.Cursor().W >= 300;
  std::function<bool(const schema::FieldDescriptor&)> visible;
  if (d.Reg != nullptr)
    visible = [this, &t](const schema::FieldDescriptor& f) { return d.Reg->FieldVisible(t.ID, d.Nodes, f); };
  std::string lastCat;
  for (const planRow& row : planFiltered(t, d.Playing, visible)) {
    const schema::FieldDescriptor& a = t.Fields[size_t(row.a)];
    // A field without a category leaves lastCat as it is, so the sequence A, none, A prints the
    // label A once. Testing the first field of a pair is enough, because planFiltered pairs only
    // within one category.
    if (!a.Hints.Category.empty() && a.Hints.Category != lastCat) {
      lastCat = a.Hints.Category;
      rowui::LabelDim(c, schema::CategoryLabel(schema::EngineCatalog(), lastCat));
    }
    if (row.b < 0) {
      fieldIn(doc, t, a, nullptr);
      continue;
    }
    const schema::FieldDescriptor& b = t.Fields[size_t(row.b)];
    ui::core::Cursor& k = c.Cursor();
    const pairLayout p = wide ? pairRects(c, labelOf(&t, a), labelOf(&t, b), a.Kind == Kind::Bool, k.X, k.Y, k.W, k.RowH)
                              : pairLayout{};
    if (!p.ok) {
      fieldIn(doc, t, a, nullptr);
      fieldIn(doc, t, b, nullptr);
      continue;
    }
    // The cursor moves past the shared row here, once for both fields, since their rectangles were
    // already computed from the old position.
    k.Y += k.RowH + k.Space;
    const std::pair<RowRect, RowRect> ra{p.label1, p.value1}, rb{p.label2, p.value2};
    fieldIn(doc, t, a, &ra);
    fieldIn(doc, t, b, &rb);
  }
}

// Reads the common value, lets a live edit override it, draws the editor and markers, then turns
// the edit flags into a write. With rects the field is one half of a shared row; with null it
// takes its space from the cursor.
void RowState::fieldIn(RowDoc* doc, const schema::TypeDescriptor& t, const schema::FieldDescriptor& f,
                       const std::pair<RowRect, RowRect>* rects) {
  if (doc == nullptr || !doc->Props) return;
  ui::core::Context& c = *d.UI;
  c.PushRawID(f.ID);
  // Pops the field's ID on every way out, including the early returns below.
  struct popper {
    ui::core::Context& c;
    ~popper() { c.PopID(); }
  } pop{c};
  // Must be taken under the pushed field ID: value and scalarIn derive the same ID for the editor,
  // and live, curves and the editing test all rely on the match.
  const RowID valueID = c.ID("value");

  auto common = doc->Props->Common(d.Nodes, t.ID, f.ID);
  if (!common) return;
  Value v = std::move(common->first);
  bool mixed = common->second;

  // During an edit the value kept in live replaces the document's, and the row no longer counts as
  // mixed. The entry is dropped on the first frame the editor is found idle.
  if (auto it = live.find(valueID); it != live.end()) {
    const bool editing = d.Editing ? d.Editing(c, valueID) : (c.Active() == valueID || c.Focus() == valueID);
    if (editing) {
      v = it->second;
      mixed = false;
    } else {
      live.erase(it);
    }
  }

  std::string tip = f.Hints.Tooltip == f.Doc ? schema::FieldHelp(schema::EngineCatalog(), t, f) : f.Hints.Tooltip;
  const std::string err = d.Reg != nullptr ? d.Reg->FieldError(t.ID, d.Nodes, f) : std::string();
  if (!err.empty()) tip += "\n" + err;
  if (f.Kind == Kind::Curve) {
    auto& st = curves[valueID];
    if (!st) st = std::make_shared<rowui::CurveState>();
    st->SetNormalizedTime(d.Reg != nullptr && d.Reg->NormalizedCurve(t.ID, d.Nodes, f));
  }
  if (mixed && d.MixedTip) tip = d.MixedTip(doc, t.ID, f.ID, tip);

  ui::core::Cursor& k = c.Cursor();
  // For an unpaired field this is a guess of one row height, good enough for the pointer test
  // before drawing; the real height is known only afterwards.
  RowRect row = rects != nullptr ? RowRect{rects->first.X, rects->first.Y,
                                           rects->second.X + rects->second.W - rects->first.X, rects->first.H}
                                 : RowRect{k.X, k.Y, k.W, c.Theme.RowHeight};
  const float top = k.Y;
  const bool overPointer = rowInRect(row, c.Mouse()) && !c.MouseInOverlay();
  // Decided before the editor runs, so the choice does not depend on what the editor does with the
  // same press.
  const bool navigate = t.Kind == schema::TypeKind::Script && (c.Mods() & 2) != 0 && c.MousePressed(0) && overPointer;

  const bool isDriven = driven(doc, t, f);
  const bool readOnly = isDriven || f.Flags.Has(schema::FlagReadOnly);
  // Replaces the whole tooltip, including any validation error added above; the error outline is
  // still drawn.
  if (isDriven) tip = i18n::Tr("editor.inspector.driven_by_clip", "driven by clip");

  const std::string label = labelOf(&t, f);
  const RowEdit e = rects != nullptr
                        ? scalarIn(doc, f, v, mixed, label, tip, rects->first, rects->second, readOnly)
                        : value(doc, f, v, mixed, label, tip, readOnly);
  // The distance the cursor moved gives the true height, so markers and hit test cover a tall list
  // or structure too.
  if (rects == nullptr) row = {k.X, top, k.W, std::max(0.0f, k.Y - top)};

  bool agentEdits = false;
  if (d.Nodes.size() == 1) {
    if (d.AgentGlow) {
      const float glow = d.AgentGlow(doc->Path, d.Nodes.front(), t.FullName, f.Name, d.Now);
      if (glow > 0) rowui::presence::Light(c, row.X, row.Y, row.W, row.H, glow);
    }
    if (d.AgentEdits) agentEdits = d.AgentEdits(doc->Path, d.Nodes.front(), t.FullName, f.Name);
  }
  if (!err.empty()) c.Outline(row, c.Theme.Error);
  const RowRect bar{row.X - 5, row.Y + 1, 2, std::max(row.H - 2, 2.0f)};
  // One bar is shared by three states, in the order agent, clip, override; the first that holds
  // hides the others.
  if (agentEdits)
    c.Rect(bar, c.Theme.Agent.Presence);
  else if (isDriven)
    c.Rect(bar, c.Theme.Warn);
  else if (d.Nodes.size() == 1 && d.Overridden && d.Overridden(t, f))
    c.Rect(bar, c.Theme.Accent);

  // Undoes whatever the editor began with this press, then returns before the write, so jumping to
  // the script changes no value.
  if (navigate) {
    c.ReleaseMouse();
    c.CancelFocus();
    c.EndEdit();
    c.SetComposition("", 0);
    c.CloseAllPopups();
    live.erase(valueID);
    if (d.GotoScript) d.GotoScript(t.FullName, f.Name);
    return;
  }
  if (c.Hit(row) && !c.MouseInOverlay()) {
    hover = {t.ID, f.ID, true};
    if (c.MousePressed(1)) {
      menu = hover;
      rightUsed = true;
      if (d.FieldMenuID != 0) {
        c.CloseAllPopups();
        c.OpenPopup(d.FieldMenuID, c.Mouse());
      }
    }
  }
  // A one-shot edit sets all three flags, so its value is stored here and erased on the next line
  // within the same frame.
  if (e.Began || e.Changed) live[valueID] = v;
  if (e.Ended) live.erase(valueID);
  if (!e.Changed && !e.Began && !e.Ended) return;

  const std::string name = f.Hints.DisplayName.empty() ? f.Name : f.Hints.DisplayName;
  const std::string historyLabel = i18n::Tr("editor.history.set", "Set {name}", {i18n::Str("name", name)});
  const std::vector<RowNodeID> nodes(d.Nodes.begin(), d.Nodes.end());
  editor::core::props::Access* props = doc->Props.get();
  const uint64_t type = t.ID, field = f.ID;
  // Nodes and value are captured by copy because d.Nodes is only a view and the panel decides when
  // to run the write. The property access is a plain pointer, so this function must not outlive
  // the document.
  RowEditFn write = [props, nodes, type, field, v](editor::core::history::Transaction* tx) {
    return props->Set(tx, nodes, type, field, v);
  };
  // Apply also receives steps that only begin or end, which it needs to open and commit its
  // transaction. Without it, only a changed value is written, with no transaction.
  if (d.Apply) {
    d.Apply(e.Changed, e.Began, e.Ended, historyLabel, write);
  } else if (e.Changed) {
    if (auto st = write(nullptr); !st && d.Report) d.Report(st.error());
  }
  if (agentEdits && e.Ended && d.Defer && d.DocOf) {
    // The follow service may run the write after the document closed: it looks the
    // document up again instead of keeping its history and property access.
    const uint32_t docID = doc->ID;
    d.Defer(doc->Path, d.Nodes.front(), t.FullName, f.Name,
            [docOf = d.DocOf, doc, docID, nodes, type, field, v, historyLabel] {
      // The captured pointer is only compared until the lookup by id returns that same document;
      // it is dereferenced after that. The write then gets a transaction of its own, committed
      // only if Set succeeds.
      if (docOf(docID) != doc || !doc->Props) return;
      auto tx = doc->History.Begin(historyLabel);
      if (doc->Props->Set(tx.get(), nodes, type, field, v))
        tx->Commit();
      else
        tx->Abort();
    });
  }
}

// Lists and structures lay out their own label and rows and take no tooltip. A read-only field
// draws its summary and returns an empty edit, which makes fieldIn stop before the write.
RowEdit RowState::value(RowDoc* doc, const schema::FieldDescriptor& f, Value& v, bool mixed, std::string_view label,
                        std::string_view tooltip, bool readOnly) {
  if (f.Kind == Kind::List) return listValue(doc, f, v, mixed, label, readOnly);
  if (f.Kind == Kind::Struct) return structValue(doc, f, v, mixed, label, readOnly);
  ui::core::Context& c = *d.UI;
  const auto [lr, vr] = rowui::FieldRects(c, label);
  const RowID labelID = c.ID("label");
  c.MouseOver(labelID, lr);
  if (!tooltip.empty()) rowui::TooltipAfter(c, labelID, tooltip, 0.5);
  if (readOnly) {
    c.TextIn(summary(doc, f, mixed, v), ui::core::AlignLeft, vr, c.Theme.TextDim);
    return {};
  }
  return scalar(doc, c.ID("value"), f, v, mixed, vr);
}

// The counterpart of value for half a row: it draws into the given rectangles and leaves the
// cursor alone. It needs no list or structure branch, as fields passes rectangles only for paired
// Bool and number fields.
RowEdit RowState::scalarIn(RowDoc* doc, const schema::FieldDescriptor& f, Value& v, bool mixed,
                           std::string_view label, std::string_view tooltip, RowRect labelRect, RowRect valueRect,
                           bool readOnly) {
  ui::core::Context& c = *d.UI;
  c.TextIn(label, ui::core::AlignLeft, labelRect, c.Theme.TextDim);
  const RowID labelID = c.ID("label");
  c.MouseOver(labelID, labelRect);
  if (!tooltip.empty()) rowui::TooltipAfter(c, labelID, tooltip, 0.5);
  if (readOnly) {
    c.TextIn(summary(doc, f, mixed, v), ui::core::AlignLeft, valueRect, c.Theme.TextDim);
    return {};
  }
  return scalar(doc, c.ID("value"), f, v, mixed, valueRect);
}

}  // namespace vorn::editor::panels::inspector

// The description pane beside the components list: what the selected entry is, why it is
// disabled, which targets it skips, which requirements it adds, the "one of" choices the
// user steers (click or Tab) and the suggested companions ticked to be added along.

#include <utility>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/shell/addpalette/addpalette.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell::addpalette {

namespace {

constexpr int kDescTab = 43;  // the Tab key's scancode
constexpr uint16_t kDescShift = 1;

std::string joinDesc(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

// Tab steps the focused choice to its next alternative and Shift+Tab to the one before, wrapping
// at both ends. Adding n - 1 keeps the sum from going below zero: with p = 0 and n = 2 it gives 1,
// where p - 1 would give -1. Setting sel to -2 tells describe to rebuild the list of additions.
void desc::keys(ui::core::Context& c) {
  if (choices.empty() || !c.KeyPressed(kDescTab) || size_t(focus) >= choices.size()) return;
  const int n = int(choices[size_t(focus)].Alts.size());
  if (n == 0) return;
  int& p = picks[size_t(focus)];
  p = (c.Mods() & kDescShift) != 0 ? (p + n - 1) % n : (p + 1) % n;
  sel = -2;
}

std::vector<const schema::TypeDescriptor*> desc::extras() const {
  std::vector<const schema::TypeDescriptor*> out;
  for (const auto& s : sugg)
    if (s.on) out.push_back(s.td);
  return out;
}

// Rebuilds the pane for row a from nothing, so ticks and choices made for the former row are lost.
// The index is stored before the range check; for -1 describe then finds item equal to the
// selection and does not rebuild on each call.
void Service::prepare(int64_t a) {
  desc_ = desc{};
  desc_.item = desc_.sel = a;
  if (a < 0 || size_t(a) >= items_.size()) return;
  const auto& it = items_[size_t(a)];
  const entry& e = entries_[size_t(a)];
  desc_.title = it.Label;
  desc_.cat = it.Category;
  desc_.icon = it.Icon;
  desc_.why = it.Disabled;
  if (e.td != nullptr) desc_.doc = schema::TypeDoc(schema::EngineCatalog(), *e.td);
  if (e.kind == entryScript && desc_.doc.empty() && e.td != nullptr)
    desc_.doc = i18n::Tr("editor.addpalette.script", "Script {name}", {i18n::Str("name", e.td->FullName)});
  // Skipped nodes are told only while another target fits; when none does, the row is disabled and
  // why already gives the reason.
  if (!e.nodes.empty() && !e.skip.empty())
    desc_.skip = i18n::Tr("editor.addpalette.not_added_to", "Not added to {nodes}",
                          {i18n::Str("nodes", joinDesc(e.skip, ", "))});
  if (e.kind != entryComponent || e.nodes.empty() || doc_ == nullptr || doc_->Scene() == nullptr) return;
  scene::Scene& s = *doc_->Scene();
  // The first fitting target stands for the rest: the choices, the additions and whether a
  // suggested type is accepted are worked out on it alone.
  const scene::NodeHandle h = s.Handle(e.nodes.front());
  if (h.IsZero()) return;
  desc_.choices = scene::mutate::Choices(s, *e.td, h);
  // choices, picks and names share an index, and alsoAdds reads picks, so they are set before it
  // is called.
  desc_.picks.assign(desc_.choices.size(), 0);
  for (const auto& ch : desc_.choices) {
    std::vector<std::string> names;
    for (const auto* alt : ch.Alts) names.push_back(d_.Meta->Meta(*alt).DisplayName);
    desc_.names.push_back(std::move(names));
  }
  alsoAdds();
  const schema::Registry& reg = *s.Registry();
  for (const std::string& name : e.td->Suggests) {
    const schema::TypeDescriptor* t = reg.ByName(name);
    if (t == nullptr || !s.Accepts(h, t->ID)) continue;
    // One target without the type is enough to offer it; it is left out when no fitting node lacks
    // it.
    bool lacking = false;
    for (const NodeID id : e.nodes) {
      const scene::NodeHandle n = s.Handle(id);
      if (!n.IsZero() && s.GetByType(n, t->ID) == nullptr) lacking = true;
    }
    if (!lacking) continue;
    desc_.sugg.push_back(
        {t, i18n::Tr("editor.addpalette.also_add", "Also add {name}", {i18n::Str("name", d_.Meta->Meta(*t).DisplayName)}),
         false});
  }
}

// Names what the pick would bring along under the current alternatives. The text is cleared first,
// so an error or an empty list leaves nothing shown rather than the names of an earlier choice.
void Service::alsoAdds() {
  desc_.also.clear();
  if (desc_.item < 0 || size_t(desc_.item) >= entries_.size() || doc_ == nullptr || doc_->Scene() == nullptr) return;
  const entry& e = entries_[size_t(desc_.item)];
  if (e.kind != entryComponent || e.nodes.empty()) return;
  scene::Scene& s = *doc_->Scene();
  const scene::NodeHandle h = s.Handle(e.nodes.front());
  if (h.IsZero()) return;
  auto list = scene::mutate::RequiredPick(s, *e.td, h, desc_.picks);
  if (!list || list->empty()) return;
  std::vector<std::string> names;
  for (const auto* t : *list) names.push_back(d_.Meta->Meta(*t).DisplayName);
  desc_.also = i18n::Tr("editor.addpalette.also_adds", "Also adds: {names}", {i18n::Str("names", joinDesc(names, ", "))});
}

void Service::describe(ui::core::Context& c, Rect r, int64_t i) {
  namespace w = ui::widgets;
  if (i != desc_.item) {
    prepare(i);
  } else if (desc_.sel == -2) {
    // A changed choice refreshes only the additions; prepare would reset the pick the user just
    // made.
    desc_.sel = i;
    alsoAdds();
  }
  const auto& th = c.Theme;
  if (i < 0) {
    c.TextIn(i18n::Tr("editor.addpalette.nothing_selected", "Nothing selected"), ui::core::AlignLeft,
             {r.X, r.Y, r.W, th.RowHeight}, th.TextDisabled);
    return;
  }
  // Must be matched by the PopCursor at the end; the early return above comes before it.
  c.PushCursor({r.X + 4, r.Y, r.W - 8, th.RowHeight, th.Padding, 2});
  ui::core::Cursor& cur = c.Cursor();
  const Rect head = cur.Next(th.RowHeight);
  w::IconIn(c, desc_.icon, {head.X, head.Y + (head.H - 16) / 2, 16, 16}, th.Text);
  c.TextIn(desc_.title, ui::core::AlignLeft, {head.X + 22, head.Y, head.W - 22, head.H}, th.Text);
  c.TextIn(CategoryTitle(desc_.cat), ui::core::AlignRight, head, th.TextDisabled);
  auto gap = [&] { cur.Y += cur.Space + 4; };
  if (!desc_.why.empty()) w::LabelWrapped(c, desc_.why, false);
  if (!desc_.doc.empty()) w::LabelWrapped(c, desc_.doc, true);
  if (!desc_.also.empty()) {
    gap();
    w::LabelWrapped(c, desc_.also, false);
  }
  const ui::core::ID altBase = ui::core::IDOf("addpalette.alt");
  for (size_t ci = 0; ci < desc_.choices.size(); ++ci) {
    gap();
    w::LabelDim(c, i18n::Tr("editor.addpalette.needs_one_of_tab_switches", "Needs one of (Tab switches):"));
    for (size_t j = 0; j < desc_.names[ci].size(); ++j) {
      // Ids are spaced 64 apart per choice, so row 0 of the second choice is 64; they stay
      // distinct while no choice has more than 64 alternatives.
      const ui::core::ID id = ui::core::IDSeq(altBase, int64_t(ci) * 64 + int64_t(j));
      if (w::CheckRow(c, id, desc_.names[ci][j], int(j) == desc_.picks[ci])) {
        desc_.picks[ci] = int(j);
        // Tab then steers the choice that was clicked last.
        desc_.focus = int(ci);
        desc_.sel = -2;
      }
    }
  }
  if (!desc_.sugg.empty()) {
    gap();
    const ui::core::ID suggBase = ui::core::IDOf("addpalette.sugg");
    // A tick leaves sel alone, since the additions text lists requirements and not suggestions.
    for (size_t k = 0; k < desc_.sugg.size(); ++k)
      if (w::CheckRow(c, ui::core::IDSeq(suggBase, int64_t(k)), desc_.sugg[k].label, desc_.sugg[k].on))
        desc_.sugg[k].on = !desc_.sugg[k].on;
  }
  if (!desc_.skip.empty()) {
    gap();
    w::LabelWrapped(c, desc_.skip, true);
  }
  c.PopCursor();
}

}  // namespace vorn::editor::shell::addpalette

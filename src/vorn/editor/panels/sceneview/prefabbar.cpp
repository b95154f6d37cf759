// The prefab editing bar: while a prefab opened from a scene is shown, a double accent
// frame, a breadcrumb of the documents from the outermost scene down to the prefab, a
// back button and Escape to return; on an ordinary scene, the prefabs opened from it that
// still have unsaved changes, so the user can return to them.
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::sceneview {

namespace {

constexpr int kPrefabEscapeKey = 41;
// Crumb ids are the index plus this base, so the third crumb gets 902. They follow the place in
// the trail, not the document.
constexpr int64_t kCrumbIDBase = 900;

}  // namespace

// Returns false once the user has asked to leave or switch documents. The document may be closed
// by then, so the caller must not go on using doc after false. True means the same document is
// still shown, with or without a bar.
bool Panel::prefabBar(docns::SceneDocument& doc) {
  docns::Manager* m = d_.Docs != nullptr ? d_.Docs->Documents() : nullptr;
  if (m == nullptr || m->InPlay()) return true;
  ui::core::Context& c = *UI();
  const auto& th = c.Theme;
  const bool prefab = doc.IsPrefab();
  std::vector<docns::SceneDocument*> crumbs;
  if (prefab) {
    crumbs = m->Chain(doc.ID);
  } else {
    crumbs = m->Pending(doc.ID);
    if (crumbs.empty()) return true;
    // The scene goes first, so it becomes the current, unclickable crumb in front of its unsaved
    // prefabs.
    crumbs.insert(crumbs.begin(), &doc);
  }
  const Rect r = rect_;
  if (prefab) {
    c.Outline(r, th.Accent);
    c.Outline({r.X + 1, r.Y + 1, r.W - 2, r.H - 2}, th.Accent);
    const bool focused = f_ != nullptr && f_->Focused;
    const bool nothingSelected = d_.Selection == nullptr || d_.Selection->Selected().empty();
    // Escape leaves the prefab only while this panel has the focus and nothing is selected, so
    // pressing it with a selection never closes the document.
    if (focused && nothingSelected && c.KeyPressed(kPrefabEscapeKey)) {
      exitPrefab(doc);
      return false;
    }
  }
  const bool back = prefab && m->BackTarget(doc.ID).second;
  auto textW = [&](std::string_view s) { return c.Font() != nullptr ? c.TextSize(s).X : 0.0f; };
  const std::string backText = i18n::Tr("editor.sceneview.back", "\u2039 Back");
  const std::string_view sep = " \u203a ";
  const float backW = 16 + textW(backText);
  // The 12 is a margin of 6 at each end, and the 8 is the gap after the button. A back text 40
  // wide makes the button 56 and the starting width 76.
  float content = back ? backW + 8 + 12 : 12;
  for (size_t i = 0; i < crumbs.size(); ++i) content += textW(crumbs[i]->Caption()) + (i > 0 ? textW(sep) : 0);
  const float H = th.BarHeight > 0 ? th.BarHeight : 28;
  const Rect bar{r.X + 6, barRect_.Y + barRect_.H + 4, std::min(content, r.W - 12), H};
  c.Rect(bar, th.Header);
  c.Outline(bar, th.Accent);
  // A long trail is cut at the bar, whose width is limited to the panel. Each return below must
  // pop this clip first, or it would stay on for whatever is drawn next.
  c.PushClip(bar);
  float x = bar.X + 6;
  if (back) {
    const uint64_t id = c.ID("prefab.back");
    const Rect b{bar.X + 6, bar.Y + 3, backW, H - 6};
    const bool clicked = c.Clicked(id, b);
    c.RoundRect(b, th.Radius.Button, c.Hot() == id ? th.ButtonHover : th.Widget);
    c.TextIn(backText, ui::core::AlignCenter, b, th.Text);
    if (clicked) {
      c.PopClip();
      exitPrefab(doc);
      return false;
    }
    x += backW + 8;
  }
  for (size_t i = 0; i < crumbs.size(); ++i) {
    if (i > 0) {
      c.Text(sep, x, c.TextY(bar), th.TextDim);
      x += textW(sep);
    }
    docns::SceneDocument* d = crumbs[i];
    const std::string caption = d->Caption();
    const float w = textW(caption);
    const Rect cr{x, bar.Y, w, H};
    // The current document is plain text; only the others take a press.
    if (d == &doc) {
      c.Text(caption, x, c.TextY(bar), th.Text);
    } else {
      const uint64_t id = c.IDInt(int64_t(i) + kCrumbIDBase);
      const bool pressed = c.Pressed(id, cr);
      c.Text(caption, x, c.TextY(bar), c.Hot() == id ? th.Accent : th.TextDim);
      ui::widgets::TooltipAfter(c, id, d->Path, 0.5);
      if (pressed) {
        m->SetActive(d->ID);
        c.PopClip();
        // Leaves at once, because doc is no longer the document to show and the remaining crumbs
        // belong to the old trail.
        return false;
      }
    }
    x += w;
  }
  c.PopClip();
  return true;
}

// A prefab with unsaved changes is left open and only loses its place as the active document, so
// no edit is lost. An unchanged one is closed, and if Close refuses, the view still goes back to
// the target. The target is looked up first, while the document is still open.
void Panel::exitPrefab(docns::SceneDocument& doc) {
  docns::Manager* m = d_.Docs != nullptr ? d_.Docs->Documents() : nullptr;
  if (m == nullptr) return;
  auto [target, ok] = m->BackTarget(doc.ID);
  if (!ok) return;
  if (doc.Dirty()) {
    m->SetActive(target);
    return;
  }
  if (!m->Close(doc.ID, false)) m->SetActive(target);
}

}  // namespace vorn::editor::panels::sceneview

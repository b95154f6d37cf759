// The card frame every section is drawn in.
#include <algorithm>
#include <cmath>

#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/refactor/prefabs.hpp"
#include "vorn/scene/prefab/select.hpp"
#include "vorn/scene/prefab/tree.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::panels::inspector {

namespace wd = ui::widgets;
namespace draw = ui::draw;
using editor::core::context::LevelInfo;

// ---- card frame ----

card Panel::beginCard(std::string_view key, std::string_view title, std::string_view badge, std::string_view icon,
                      std::string_view button, bool withMore, std::string_view buttonIcon) {
  auto& c = ui();
  const auto& t = c.Theme;
  card k;
  // The card's height is unknown until its content is drawn, yet its background has to lie
  // beneath. A box is reserved here and filled in by endCard, so each beginCard needs its endCard.
  k.slot = c.List().ReserveBox();
  k.top = c.Cursor().Y;
  k.id = c.ID("card");
  float h = t.RowHeight + 4;
  if (h <= 0) h = c.Cursor().RowH;
  auto& cur = c.Cursor();
  k.header = {cur.X, cur.Y, cur.W, h};
  cur.Y += h + cur.Space;
  bool folded = false;
  if (d.Collapsed != nullptr)
    if (auto it = d.Collapsed->find(key); it != d.Collapsed->end()) folded = it->second;
  // r is the right end of the free space. The menu button, the text button and the badge take
  // their share from it in turn, and the title gets what is left.
  float r = k.header.X + k.header.W - 4;
  float side = std::max(0.f, h - 6);
  Rect moreR{}, btnR{};
  if (withMore) {
    moreR = {r - side, k.header.Y + 3, side, side};
    r -= side + 4;
  }
  const float tx0 = k.header.X + 2 + t.Indent + 2 + 22;
  const float tw = c.TextSize(title).X;
  bool iconButton = false;
  if (!button.empty()) {
    float bw = c.TextSize(button).X + 14;
    // The title keeps its room: the button gives up its text for its icon first.
    if (!buttonIcon.empty() && tx0 + tw > r - bw - 6) {
      // Example: r is 174, the title runs from 38 to 128 and the button with text needs 54. As 174
      // - 54 - 6 = 114 is less than 128, the button shrinks to its icon of 18 and r becomes 150.
      iconButton = true;
      bw = side;
    }
    btnR = {r - bw, k.header.Y + 3, bw, side};
    r -= bw + 6;
  }
  // Ends before the buttons, so pressing one of them does not fold the card as well.
  Rect press{k.header.X, k.header.Y, std::max(0.f, r - k.header.X), h};
  // The fold state is stored under the card's key, so it holds for other nodes that show a card
  // with the same key. Without the table cards can't be folded and stay open.
  if (c.Pressed(k.id, press) && c.MousePressed(0) && d.Collapsed != nullptr) {
    folded = !folded;
    (*d.Collapsed)[std::string(key)] = folded;
  }
  k.open = !folded || d.Collapsed == nullptr;
  draw::Corners corners = k.open ? draw::CornerTopLeft | draw::CornerTopRight : draw::CornersAll;
  c.List().RoundRect(k.header, t.Radius.Card, t.CardHeader, corners);
  if (withMore) k.more = wd::IconButtonRect(c, c.ID("more"), "ui.more", moreR);
  if (iconButton) {
    k.button = wd::IconButtonRect(c, c.ID("button"), buttonIcon, btnR);
    wd::TooltipAfter(c, c.ID("button"), button, 0.5);
  } else if (!button.empty()) {
    k.button = wd::ButtonRect(c, c.ID("button"), button, btnR);
  }
  if (c.Hot() == k.id) {
    Color hot = t.WidgetHot;
    hot.A = 0.5f;
    c.List().RoundRect(press, t.Radius.Card, hot, corners);
  }
  wd::Chevron(c, k.open, {k.header.X + 2, k.header.Y, t.Indent, h}, t.TextDim);
  const float ix = k.header.X + 2 + t.Indent + 2;
  wd::IconIn(c, icon, {ix, k.header.Y + (h - 16) * 0.5f, 16, 16}, t.TextDim);
  if (!badge.empty()) {
    float bw = c.TextSize(badge).X + 10;
    // The badge is the first to go: it is left out unless the full title fits beside it.
    if (r >= tx0 + tw + bw + 8) {
      float bh = c.LineHeight() + 2;
      Rect br{r - bw, k.header.Y + (h - bh) * 0.5f, bw, bh};
      c.Rect(br, t.Badge);
      c.TextIn(badge, ui::core::AlignCenter, br, t.Unit);
      r -= bw + 6;
    }
  }
  c.Text(wd::fitLabel(c, title, std::max(0.f, r - tx0)), tx0, c.TextY(k.header), t.Text);
  if (tx0 + tw > r) wd::TooltipAfter(c, k.id, title, 0.5);  // shortened: the whole title on hover
  if (k.open) {
    // Insets the content. endCard takes back exactly these amounts for an open card, so both
    // places must change together.
    cur.X += 6;
    cur.W -= 12;
    cur.Y += 2;
  }
  return k;
}

// Both a right click on the header and the menu button open the same popup. The caller must call
// EndPopup when this returns true, and only then. The popup's id comes from the caller's id scope,
// so two cards need different scopes.
bool Panel::cardMenu(const card& k) {
  auto& c = ui();
  UIID menu = c.ID("menu");
  if (c.RightClicked(k.id, k.header)) {
    rightUsed = true;
    c.OpenPopup(menu, c.Mouse());
  } else if (k.more) {
    c.OpenPopup(menu, c.Mouse());
  }
  return c.BeginPopup(menu, 220);
}

void Panel::endCard(ui::core::Context& c, card& k) {
  auto& cur = c.Cursor();
  if (k.open) {
    cur.X -= 6;
    cur.W += 12;
    cur.Y += 2;
  }
  Rect bg{cur.X, k.top, cur.W, std::max(0.f, cur.Y - k.top)};
  c.List().PatchBox(k.slot, bg, c.Theme.Radius.Card, c.Theme.CardBg, Color{});
  // Remembers the component under the mouse for the commands that act on what is hovered. The
  // caller sets k.type before this; a card with type 0 is not noted, nor is one covered by an
  // overlay.
  if (k.type != 0 && bg.Contains(c.Mouse()) && !c.MouseInOverlay()) hoverType = k.type;
  cur.Y += 4;
}

}  // namespace vorn::editor::panels::inspector

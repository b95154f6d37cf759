// The data-asset view: one card of a data asset's fields, edited through the data-edit
// service; while Play runs, live-tunable fields are written into the running game.
#include <algorithm>
#include <cstdio>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/panels/inspector/dataview.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::panels::inspector {

namespace wd = ui::widgets;

// The new panel shares the registry and copies the services; its scroll, selection and open edits
// start empty, so two views do not disturb each other.
std::unique_ptr<Panel> Panel::NewAssetView() const {
  auto p = std::make_unique<Panel>();
  p->reg = reg;
  p->d = d;
  return p;
}

// Draws one data asset in place of scene nodes. The frame is stored first because ui() reads it,
// and doc is cleared so that no scene document from an earlier Draw is left. An AssetView that
// returns true ends the call before the data card.
void Panel::DrawAsset(services::Frame& frame, ids::AssetID asset, Rect r) {
  f = frame;
  doc = nullptr;
  assetBoxes.clear();
  if (d.AssetView && d.AssetView(asset)) return;
  if (d.Data == nullptr) return;
  auto& c = ui();
  c.PushCursor({r.X, r.Y, r.W, c.Theme.RowHeight, c.Theme.Padding, c.Theme.Spacing});
  data_->Draw(asset, r);
  c.PopCursor();
}

bool Panel::dataFits(std::string_view kind, ids::AssetID asset) { return data_->Fits(kind, asset); }

// Tells whether an asset's data type satisfies a field's "data:" or "table:" kind. Other kinds, a
// missing service and an unreadable type all count as fitting, so only a known mismatch is
// refused.
bool DataView::Fits(std::string_view kind, ids::AssetID asset) const {
  const Deps& d = p_.d;
  std::string_view want;
  if (kind.starts_with("data:"))
    want = kind.substr(5);
  else if (kind.starts_with("table:"))
    want = kind.substr(6);
  else
    return true;
  if (d.Data == nullptr) return true;
  auto [type, ok] = d.Data->TypeOf(asset);
  if (!ok || type == want) return true;
  // The wanted name may be just the end of the full one, cut at a dot: "Weapon" fits
  // "game.items.Weapon" but not "game.items.BigWeapon". The strict size test keeps the index in
  // range.
  return type.size() > want.size() && type.ends_with(want) && type[type.size() - want.size() - 1] == '.';
}

namespace {
bool playingNow(const Deps& d) {
  auto* m = d.Docs != nullptr ? d.Docs->Documents() : nullptr;
  return m != nullptr && m->InPlay();
}
}  // namespace

void DataView::Draw(ids::AssetID asset, Rect r) {
  auto& c = *p_.f.UI;
  const Deps& d = p_.d;
  float& scroll = p_.scroll;
  float& content = p_.content;
  // Taken before the asset's ID is pushed and kept in a member, because drawField opens this popup
  // from inside nested ID scopes while it is drawn after they are popped.
  menuID_ = c.ID("datamenu");
  auto got = d.Data->Doc(asset);
  if (!got) {
    wd::LabelWrapped(c, got.error().Text(), true);
    return;
  }
  DataDoc* dd = *got;
  const bool playing = playingNow(d);
  std::function<schema::Value(const schema::FieldDescriptor&)> liveRec;
  // During Play the values come from the running game, through one record fetched per frame; if
  // that fails, its error replaces the whole card.
  if (playing) {
    auto lr = d.Data->LiveRecord(asset);
    if (!lr) {
      wd::LabelWrapped(c, lr.error().Text(), true);
      return;
    }
    liveRec = std::move(*lr);
  }
  // The limit uses the content height measured at the end of the previous frame. With content 900,
  // padding 8 and a view 600 high, scroll stops at 316; shorter content pins it to 0.
  if (c.MouseOver(c.ID("datascroll"), r)) scroll -= c.ScrollY(3 * c.Theme.RowHeight);
  if (scroll < 0)
    scroll = 0;
  else
    scroll = std::min(scroll, std::max(0.f, content + 2 * c.Theme.Padding - r.H));
  float viewTop = c.Cursor().Y;
  c.Cursor().Y -= scroll;
  char hex[40];
  std::snprintf(hex, sizeof hex, "%s", asset.String().c_str());
  c.PushID(std::string("data/") + hex);
  const schema::TypeDescriptor* t = dd->Type();
  std::string button = dd->Unsaved() && !playing ? i18n::Tr("editor.common.save", "Save") : std::string();
  std::string title = t != nullptr && p_.reg != nullptr ? p_.reg->Meta(*t).DisplayName : std::string();
  card k = p_.beginCard("data:" + (t != nullptr ? t->FullName : std::string()), title,
                     i18n::Tr("editor.inspector.data", "Data"), "cat.node", button, false);
  if (k.button) p_.report(d.Data->SaveDoc(dd));
  if (k.open) {
    drawHeader(dd, playing);
    drawBase(dd, playing);
    for (const auto& issue : dd->Issues()) drawIssue(issue);
    std::string lastCat;
    // Both cases give a temporary vector that lives until the loop ends, so no reference to fd may
    // be kept beyond it.
    for (const auto& fd : t != nullptr ? t->Fields : std::vector<schema::FieldDescriptor>{}) {
      if (!fd.Flags.Has(schema::FlagEditor) || fd.Hints.Hidden || (fd.Hints.Runtime && !playing)) continue;
      // A title appears when the category changes. Fields without one leave lastCat alone, so A,
      // none, A gives one title, while A, B, A gives three.
      if (!fd.Hints.Category.empty() && fd.Hints.Category != lastCat) {
        lastCat = fd.Hints.Category;
        wd::LabelDim(c, schema::CategoryLabel(schema::EngineCatalog(), lastCat));
      }
      drawField(dd, fd, playing, playing ? &liveRec : nullptr);
    }
  }
  p_.endCard(c, k);
  c.PopID();
  // Adding scroll back makes the height independent of the position: scroll 100, top 50 and an end
  // at 650 give 700.
  content = scroll + c.Cursor().Y - viewTop;
  if (c.BeginPopup(menuID_, 220)) {
    if (wd::Entry(c, i18n::Tr("editor.inspector.reset_to_base_value", "Reset to Base Value"), "", "ui.reset", "",
                  !menu_.empty(), false, false))
      p_.report(dd->Revert(menu_));
    c.EndPopup();
  }
}

void DataView::drawHeader(DataDoc* dd, bool playing) {
  auto& c = *p_.f.UI;
  wd::LabelDim(c, dd->Path());
  if (playing) {
    wd::LabelDim(c, i18n::Tr("editor.inspector.play_live_fields_apply_now",
                             "Play: live fields apply now, Stop asks whether to keep them"));
    return;
  }
  Rect row = c.Cursor().Next(c.Cursor().RowH);
  // Three buttons with two gaps of 4: a row 308 wide gives 100 each, at offsets 0, 104 and 208.
  float bw = (row.W - 8) / 3;
  if (wd::ButtonRect(c, c.ID("undo"), i18n::Tr("editor.inspector.undo", "Undo"), {row.X, row.Y, bw, row.H}))
    p_.report(dd->Undo());
  if (wd::ButtonRect(c, c.ID("redo"), i18n::Tr("editor.inspector.redo", "Redo"), {row.X + bw + 4, row.Y, bw, row.H}))
    p_.report(dd->Redo());
  if (wd::ButtonRect(c, c.ID("revert"), i18n::Tr("editor.inspector.revert", "Revert"),
                     {row.X + 2 * (bw + 4), row.Y, bw, row.H}))
    p_.d.Data->Forget(dd->ID());
}

void DataView::drawBase(DataDoc* dd, bool playing) {
  auto& c = *p_.f.UI;
  const schema::TypeDescriptor* t = dd->Type();
  // A descriptor built on the spot lets the base asset use the ordinary asset reference row.
  schema::FieldDescriptor base;
  base.Name = "base";
  base.Kind = schema::Kind::AssetRef;
  std::string full = t != nullptr ? t->FullName : std::string();
  auto dot = full.rfind('.');
  // Only the last part of the type name goes into the kind, so "game.items.Weapon" becomes
  // "data:Weapon", a form that Fits matches by its ending.
  base.AssetKind = "data:" + (dot == std::string::npos ? full : full.substr(dot + 1));
  base.Flags = schema::FlagEditor;
  schema::Value v = schema::Asset(dd->Base());
  c.PushID("base");
  Edit e = p_.value(nullptr, base, v, false, i18n::Tr("editor.inspector.base", "Base"),
                 i18n::Tr("editor.inspector.base.tip", "Fields this asset does not set come from its base"), playing);
  c.PopID();
  if (e.Changed && !playing) p_.report(dd->SetBase(v.Asset));
}

void DataView::drawIssue(std::string_view text) {
  auto& c = *p_.f.UI;
  Rect row = c.Cursor().Next(c.Cursor().RowH);
  wd::IconIn(c, "status.warning", {row.X, row.Y + (row.H - 16) * 0.5f, 16, 16}, c.Theme.Warn);
  c.Text(wd::fitLabel(c, text, std::max(0.f, row.W - 20)), row.X + 20, c.TextY(row), c.Theme.TextDim);
}

void DataView::drawField(DataDoc* dd, const schema::FieldDescriptor& field, bool playing,
                         const std::function<schema::Value(const schema::FieldDescriptor&)>* liveRec) {
  auto& c = *p_.f.UI;
  c.PushRawID(field.ID);
  // v is a fresh copy each frame; an edit lasts only if it is written back below.
  schema::Value v = liveRec != nullptr ? (*liveRec)(field) : dd->Get(field);
  const bool liveTune = field.Flags.Has(schema::FlagLiveTune);
  std::string tip = field.Hints.Tooltip;
  if (liveTune) tip += "\n" + i18n::Tr("editor.inspector.live_tune", "Live: can be tuned during Play");
  // Trimming removes the line break left when the field has no tooltip of its own. For blank text
  // the first erase empties it, and the second then starts at 0 and does nothing.
  tip.erase(0, tip.find_first_not_of(" \t\n"));
  tip.erase(tip.find_last_not_of(" \t\n") + 1);
  const bool readOnly = field.Flags.Has(schema::FlagReadOnly) || (playing && !liveTune);
  float y0 = c.Cursor().Y;
  Edit e = p_.value(nullptr, field, v, false, p_.labelOf(nullptr, field), tip, readOnly);
  float rowH = std::max(0.f, c.Cursor().Y - y0);
  // The accent bar and the reset menu are for fields the file itself sets. The height is measured
  // after drawing, so both cover a row of any height.
  if (!playing && dd->Own(field.Name)) {
    c.Rect({c.Cursor().X - 5, y0 + 1, 2, std::max(2.f, rowH - 2)}, c.Theme.Accent);
    Rect row{c.Cursor().X, y0, c.Cursor().W, rowH};
    if (c.MousePressed(1) && row.Contains(c.Mouse()) && !c.MouseInOverlay()) {
      menu_ = field.Name;
      c.OpenPopup(menuID_, c.Mouse());
    }
  }
  // step_ marks the first change of an edit: a press sets it, the first change passes true to Set,
  // and later changes of the same drag pass false. An edit that ends unchanged clears it, so it
  // cannot leak into another field's edit.
  if (e.Began) step_ = true;
  if (!e.Changed) {
    if (e.Ended) step_ = false;
  } else {
    errs::Status st = playing ? p_.d.Data->LiveSet(dd->ID(), field, v) : dd->Set(field, v, step_);
    step_ = false;
    p_.report(st);
  }
  c.PopID();
}

}  // namespace vorn::editor::panels::inspector

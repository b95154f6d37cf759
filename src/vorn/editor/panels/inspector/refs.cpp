// Asset and node reference fields: the framed box that shows what a reference points at,
// its clear and "more" buttons, the picker popups, the drop rules, and copying and pasting
// files and images into asset fields.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "vorn/asset/builtin.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/gpu/gpu.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/panels/inspector/rows.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/dnd/dnd.hpp"

namespace vorn::editor::panels::inspector {

namespace {

namespace rowui = ui::widgets;
namespace rowctx = editor::core::context;
using schema::Kind;
using schema::Value;

// Upper limit of rows in each picker. In the asset picker it covers the project's assets, while
// None and the builtins come on top of it.
constexpr size_t kPickerRows = 200;
// What a field returns when a clear, a drop or a pick replaces its value in one step. A default
// RowEdit is returned when nothing changed.
constexpr RowEdit kRefOneShot{true, true, true};

// The last element of a path-like name: "." for an empty name, "/" for slashes only.
std::string rowLastElement(std::string_view name, bool builtin) {
  if (name.empty()) return builtin ? "/" : ".";
  // Trailing slashes are dropped first, so "models/box/" gives "box" rather than an empty name.
  std::string_view s = name;
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty()) return "/";
  const size_t slash = s.rfind('/');
  return std::string(slash == std::string_view::npos ? s : s.substr(slash + 1));
}


// A thumbnail's texture as the draw list takes it: the handle's slot in the low word and
// its generation in the high word of the thumbnail source's number.
void rowThumb(ui::core::Context& c, uint64_t texture, float u0, float v0, float u1, float v1, RowRect r) {
  render::texture::Region reg;
  reg.Texture = gpu::Texture{uint32_t(texture), uint32_t(texture >> 32)};
  reg.UVMin = {u0, v0};
  reg.UVMax = {u1, v1};
  c.List().Texture(reg, r, {1, 1, 1, 1});
}

// The large preview beside the pointer, on the top layer, kept inside the window.
void rowPreview(ui::core::Context& c, const refLook& look) {
  constexpr float kFrame = 136, kInner = 128;
  const auto m = c.Mouse();
  const auto size = c.Size();
  // Places the frame 16 past the pointer, or before it when it would leave the window. In a window
  // 800 wide, a pointer at 100 gives 116; at 700 the frame would end at 852, so it starts at 556
  // and ends 8 short of the pointer. The result is never below 0.
  auto place = [&](float p, float extent) {
    float at = p + 16;
    if (at + kFrame > extent) at = std::max(0.0f, p - 144);
    return at;
  };
  const RowRect f{place(m.X, size.X), place(m.Y, size.Y), kFrame, kFrame};
  // The pushed layer must be popped before returning, or later drawing would land on it too.
  c.List().PushLayer(3);
  c.Rect(f, c.Theme.PanelAlt);
  c.Outline(f, c.Theme.Border);
  float w = kInner, h = kInner;
  if (look.w > 0 && look.h > 0) {
    // One scale for both sides keeps the proportions. An image of 256 by 64 gets min(0.5, 2) = 0.5
    // and is drawn at 128 by 32. Without a known size the picture fills the square.
    const float k = std::min(kInner / look.w, kInner / look.h);
    w = look.w * k;
    h = look.h * k;
  }
  rowThumb(c, look.texture, look.u0, look.v0, look.u1, look.v1,
            {f.X + 4 + (kInner - w) / 2, f.Y + 4 + (kInner - h) / 2, w, h});
  c.List().PopLayer();
}

// Callers fill the id that belongs to the kind and pass an empty one for the other.
Value rowRefValue(Kind k, RowAssetID asset, RowNodeID node) {
  Value v{.Kind = k};
  v.Asset = asset;
  v.Node = node;
  return v;
}

}  // namespace

// Turns any text into a usable part of a file name: outer spaces are trimmed, control and reserved
// characters become '-', and leading dots are removed. " ..a/b " becomes "a-b". The result is
// never empty, since "node" stands in when nothing is left.
std::string fileSafe(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  std::string out;
  for (char ch : text.substr(b, e - b)) {
    // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would pass the test
    // for control characters. The cast keeps them unchanged in the name.
    const auto u = static_cast<unsigned char>(ch);
    const bool bad = u < 32 || std::string_view("/\\:*?\"<>|").find(ch) != std::string_view::npos;
    out += bad ? '-' : ch;
  }
  const size_t dots = out.find_first_not_of('.');
  // Text made only of dots is erased completely and falls through to "node".
  out.erase(0, dots == std::string::npos ? out.size() : dots);
  return out.empty() ? std::string("node") : out;
}

bool imageField(const schema::FieldDescriptor& f) {
  return f.Kind == Kind::AssetRef && rowctx::AssetMatches(f.AssetKind, "texture");
}

// Sorts a reference by kind, which refBox uses for colour and clicks: 0 is empty, 1 a project
// asset, 2 a builtin, 3 missing. Builtins are looked up before the pipeline, so they resolve even
// without one.
refState RowState::assetState(RowAssetID asset) const {
  if (asset.Hi == 0 && asset.Lo == 0) return {0, i18n::Tr("editor.inspector.none", "None"), "", ""};
  if (auto b = asset::LookupBuiltin(asset))
    return {2, rowLastElement(b->Name, true),
            i18n::Tr("editor.inspector.engine_builtin", "Engine builtin {name}", {i18n::Str("name", b->Name)}), ""};
  if (d.Pipeline != nullptr) {
    if (auto [e, ok] = d.Pipeline->Entry(asset); ok) return {1, rowLastElement(e.Name, false), e.Name, ""};
  }
  // Also the answer when there is no pipeline to ask.
  return {3, i18n::Tr("editor.inspector.missing_asset", "Missing asset"),
          i18n::Tr("editor.inspector.asset_not_imported", "Asset {id} is not imported",
                   {i18n::Str("id", asset.String())}),
          ""};
}

// A type name the registry does not know counts as a component the node lacks.
bool hasComponent(scene::Scene& s, scene::NodeHandle node, std::string_view fullName) {
  const schema::TypeDescriptor* t = s.Registry()->ByName(fullName);
  return t != nullptr && s.GetByType(node, t->ID) != nullptr;
}

// Uses the same kinds as assetState, and adds 4 for a live node that lacks the component the field
// asks for. Such a node is still a reachable target, so it keeps its name and icon.
refState nodeState(scene::Scene& s, RowNodeID node, std::string_view component) {
  if (node.Hi == 0 && node.Lo == 0) return {0, i18n::Tr("editor.inspector.none", "None"), "", ""};
  const scene::NodeHandle h = s.Handle(node);
  // The zero handle is tested first, so IsAlive is asked only about a handle that was found.
  if (h.IsZero() || !s.IsAlive(h))
    return {3, i18n::Tr("editor.inspector.missing", "Missing"),
            i18n::Tr("editor.inspector.node_not_in_scene", "Node {id} is not in this scene",
                     {i18n::Str("id", node.String())}),
            ""};
  const auto label = editor::core::props::NodeLabel(s, h, false);
  // An empty component name means the field accepts any node.
  if (component.empty() || hasComponent(s, h, component)) return {1, label.Name, label.Path, label.Icon};
  // The box has little room, so "game.ai.Brain" is shortened to "Brain" there; the tooltip carries
  // the full name.
  const size_t dot = component.rfind('.');
  const std::string_view shortName = dot == std::string_view::npos ? component : component.substr(dot + 1);
  return {4, i18n::Tr("editor.inspector.node_lacks_short", "{name} · no {component}",
                   {i18n::Str("name", label.Name), i18n::Str("component", shortName)}),
          i18n::Tr("editor.inspector.node_lacks", "{path} has no {component}",
                   {i18n::Str("path", label.Path), i18n::Str("component", component)}),
          label.Icon};
}

// Draws the box and its buttons and reports what happened, but changes no value itself: the
// calling field acts on clicked and cleared, and fills the popup named in the result. Sub-ids 1, 2
// and 3 of the given id belong to the clear button, the more button and the box.
refBoxResult RowState::refBox(RowID id, const refState& st, const refLook& look, RowRect r) {
  ui::core::Context& c = *d.UI;
  const auto& th = c.Theme;
  refBoxResult out;
  // Each button is a square of the row height with a gap of 2 before it. For a row 200 by 20 with
  // both buttons, e is 22 and the box is 156 wide; the buttons start at 158 and 180, and the
  // second ends exactly at 200.
  const float e = r.H + 2;
  // Mixed values get a clear button as well, even if the value at hand is empty.
  const bool withClear = look.mixed || st.kind != 0;
  const float mw = std::max(0.0f, r.W - (withClear ? 2 * e : e));
  const RowRect box{r.X, r.Y, mw, r.H};
  out.box = box;
  const RowID boxID = ui::core::IDSeq(id, 3);
  // Only a project asset or a live node can be followed by a click. The other states still
  // register the pointer, as the tooltip depends on hovering.
  if (!look.mixed && (st.kind == 1 || st.kind == 4))
    out.clicked = c.Clicked(boxID, box);
  else
    c.MouseOver(boxID, box);
  c.Rect(box, th.Widget);
  c.Outline(box, !look.mixed && st.kind == 3 ? th.Error : th.Border);
  float tx = r.X + th.Padding;
  if (look.hasThumb && !look.mixed) {
    const float side = r.H - 4;
    c.Rect({r.X + 2, r.Y + 2, side, side}, th.Background);
    float tw = side, thh = side;
    // The thumbnail is scaled to fit the square and centred in it, over the background that fills
    // the rest.
    if (look.w > 0 && look.h > 0) {
      const float k = std::min(side / look.w, side / look.h);
      tw = look.w * k;
      thh = look.h * k;
    }
    rowThumb(c, look.texture, look.u0, look.v0, look.u1, look.v1,
              {r.X + 2 + (side - tw) / 2, r.Y + 2 + (side - thh) / 2, tw, thh});
    tx = r.X + r.H + 4;
    // With a thumbnail the large preview takes the place of the text tooltip, which belongs to the
    // branch below.
    if (c.Hovered(boxID) && c.HoverDuration(boxID) > 0.35) rowPreview(c, look);
  } else if (!look.mixed) {
    if (!st.tip.empty()) rowui::TooltipAfter(c, boxID, st.tip, 0.5);
    if (!st.icon.empty()) {
      rowui::IconIn(c, st.icon, {tx, r.Y + (r.H - 16) / 2, 16, 16}, th.TextDim);
      tx += 20;
    }
  }
  vorn::core::mathx::Color col = th.Text;
  if (!look.mixed) {
    if (st.kind == 0) col = th.TextDisabled;
    if (st.kind == 3) col = th.Error;
    if (st.kind == 4) col = th.Warn;
  }
  // The text gets what lies between tx, already moved past a thumbnail or icon, and 2 short of the
  // box's edge. A very narrow box gives width 0 instead of a negative one.
  c.TextIn(look.mixed ? std::string_view(th.Mixed) : std::string_view(st.label), ui::core::AlignLeft,
           {tx, r.Y, std::max(0.0f, r.X + mw - 2 - tx), r.H}, col);
  float sx = r.X + mw + 2;
  if (withClear) {
    out.cleared = rowui::IconButtonRect(c, ui::core::IDSeq(id, 1), "ui.close", {sx, r.Y, r.H, r.H});
    sx += e;
  }
  const RowID more = ui::core::IDSeq(id, 2);
  // The popup shares the id of its button; the caller needs it to fill the popup in the same
  // frame.
  out.popup = more;
  const RowRect mr{sx, r.Y, r.H, r.H};
  if (c.Pressed(more, mr)) {
    // A second press on the button closes its popup. Before opening, the others are closed so that
    // one picker does not stay open behind another.
    if (c.PopupOpen(more)) {
      c.ClosePopup(more);
    } else {
      c.CloseAllPopups();
      c.OpenPopup(more, {r.X, r.Y + r.H});
    }
  }
  c.Rect(mr, c.Active() == more ? th.WidgetDown : (c.Hot() == more ? th.WidgetHot : th.Widget));
  rowui::IconIn(c, "ui.more", {mr.X + (mr.W - 16) / 2, mr.Y + (mr.H - 16) / 2, 16, 16}, th.Text);
  return out;
}

// One row of the asset picker: thumbnail, name and, for assets that can be played, a button at the
// right end. Returns whether the row itself was clicked; the button does not pick the asset. An
// empty asset, as in the None row, gets neither picture nor button.
bool RowState::thumbRow(RowID id, std::string_view label, RowAssetID asset, bool selected) {
  ui::core::Context& c = *d.UI;
  const auto& th = c.Theme;
  float a = th.RowHeight + 8;
  if (a <= 0) a = c.Cursor().RowH;
  const RowRect row = c.Cursor().Next(a);
  const bool some = asset.Hi != 0 || asset.Lo != 0;
  bool playable = false, playing = false;
  // Called with false on each draw to learn whether the asset can be played and is playing; the
  // call with true is made only when the button is clicked.
  if (d.Audition && some) std::tie(playable, playing) = d.Audition(asset, false);
  c.FitPopup(c.TextSize(label).X + a + 20 + (playable ? a : 0));
  // The clickable area stops before the play button, so listening to a sound does not also choose
  // it.
  const RowRect hit{row.X, row.Y, playable ? row.W - a : row.W, row.H};
  const bool clicked = c.Clicked(id, hit);
  if (selected)
    c.Rect(row, th.WidgetDown);
  else if (c.Hovered(id))
    c.Rect(row, th.WidgetHot);
  c.Rect({row.X + 4, row.Y + 4, th.RowHeight, th.RowHeight}, th.Background);
  if (d.Thumbs != nullptr && some) {
    if (auto [reg, ok] = d.Thumbs->ByID(asset); ok)
      rowThumb(c, reg.Texture, reg.U0, reg.V0, reg.U1, reg.V1, {row.X + 4, row.Y + 4, th.RowHeight, th.RowHeight});
  }
  c.TextIn(label, ui::core::AlignLeft, {row.X + 4 + th.RowHeight + 8, row.Y, row.W, row.H}, th.Text);
  if (playable) {
    const bool stop = playing;
    if (rowui::IconButton(c, ui::core::IDSeq(id, 1), stop ? "play.stop" : "play.start",
                      stop ? i18n::Tr("editor.common.stop", "Stop") : i18n::Tr("editor.common.play", "Play"),
                      {row.X + row.W - a, row.Y, a, a}))
      d.Audition(asset, true);
  }
  return clicked;
}

// Draws the field, then handles click, clear, drop and picker in that order, so a later one
// overrides v if two fall in one frame. The new value is only written to v; the returned RowEdit
// tells the caller that it must be stored.
RowEdit RowState::assetField(RowID id, const schema::FieldDescriptor& f, Value& v, bool mixed, RowRect r) {
  ui::core::Context& c = *d.UI;
  const refState st = assetState(v.Asset);
  refLook look;
  look.mixed = mixed;
  // Empty and missing references have no picture to ask for.
  if (d.Thumbs != nullptr && (st.kind == 1 || st.kind == 2)) {
    if (auto [reg, ok] = d.Thumbs->ByID(v.Asset); ok) {
      look.hasThumb = true;
      look.texture = reg.Texture;
      look.u0 = reg.U0;
      look.v0 = reg.V0;
      look.u1 = reg.U1;
      look.v1 = reg.V1;
    }
  }
  const refBoxResult b = refBox(id, st, look, r);
  // Remembered under the field's name for AssetFieldRect.
  boxes.push_back({f.Name, b.box});
  RowEdit out;
  // PathOf decides whether there is a file to reveal; without a path the click does nothing.
  if (b.clicked && d.Pipeline != nullptr && d.Nav != nullptr) {
    if (auto [path, ok] = d.Pipeline->PathOf(v.Asset); ok) {
      rowctx::Location loc;
      loc.Path = path;
      loc.Target = rowctx::TargetReveal;
      d.Nav->Open(loc);
    }
  }
  if (b.cleared) {
    v = rowRefValue(Kind::AssetRef, {}, {});
    out = kRefOneShot;
  }
  if (d.DnD != nullptr && d.DnD->Hovering(c, b.box)) {
    const auto [p, active] = d.DnD->Payload();
    const auto* ap = p->Kind == "asset" ? p->Data.As<rowctx::AssetPayload>() : nullptr;
    // The kind must match, and DataFits, when set, must also accept the id.
    const bool fits = ap != nullptr && rowctx::AssetMatches(f.AssetKind, ap->Kind) &&
                      (!d.DataFits || d.DataFits(f.AssetKind, ap->ID));
    // An unfit payload is still offered to Target, under the kind "reject". The fits test after it
    // keeps such a drop from being read as an asset.
    const std::string_view accept[] = {fits ? std::string_view("asset") : std::string_view("reject")};
    if (auto [drop, ok] = d.DnD->Target(c, accept, b.box); ok && fits) {
      v = rowRefValue(Kind::AssetRef, drop.Data.As<rowctx::AssetPayload>()->ID, {});
      out = kRefOneShot;
    }
  }
  // With the popup closed the work ends here, still returning a clear or drop made above. Past
  // this point each path must reach EndPopup.
  if (!c.BeginPopup(b.popup, std::max(r.W, 280.0f))) return out;
  const RowRect sr = c.Cursor().Next(c.Cursor().RowH);
  rowui::SearchField(c, ui::core::IDSeq(b.popup, 1), &pick, sr);
  const std::string q = vorn::core::strs::LowerASCII(pick);
  // The flag is separate because the empty id is a valid choice: it is what the None row picks.
  std::pair<RowAssetID, bool> picked{{}, false};
  const bool zero = v.Asset.Hi == 0 && v.Asset.Lo == 0;
  if (thumbRow(ui::core::IDSeq(b.popup, 2), i18n::Tr("editor.inspector.none", "None"), {}, zero)) picked = {{}, true};
  const auto& table = asset::Builtins();
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& bi = table[i];
    if (!rowctx::AssetMatches(f.AssetKind, bi.Kind)) continue;
    if (!q.empty() && vorn::core::strs::LowerASCII(bi.Name).find(q) == std::string::npos) continue;
    // Builtin rows take ids from 5000 on. Project rows use 11 to 210 because of the row limit, so
    // the two ranges do not meet.
    if (thumbRow(ui::core::IDSeq(b.popup, int64_t(5000 + i)), bi.Name, bi.ID, bi.ID == v.Asset))
      picked = {bi.ID, true};
  }
  if (d.AssetList) {
    size_t shown = 0;
    for (const assetListing& a : d.AssetList()) {
      // Only rows that passed the filters are counted, so a search can reach assets that lie far
      // down the full list.
      if (shown >= kPickerRows) break;
      if (!rowctx::AssetMatches(f.AssetKind, a.Kind)) continue;
      if (d.DataFits && !d.DataFits(f.AssetKind, a.ID)) continue;
      if (!q.empty() && vorn::core::strs::LowerASCII(a.Name).find(q) == std::string::npos) continue;
      if (thumbRow(ui::core::IDSeq(b.popup, int64_t(11 + shown)), a.Name, a.ID, a.ID == v.Asset)) picked = {a.ID, true};
      ++shown;
    }
  }
  // Applied after the lists are drawn, so a pick does not cut the popup short in the middle of a
  // frame.
  if (picked.second) {
    v = rowRefValue(Kind::AssetRef, picked.first, {});
    out = kRefOneShot;
    c.ClosePopup(b.popup);
  }
  c.EndPopup();
  return out;
}

// The counterpart of assetField for nodes, with the same order of steps. It needs a document with
// a scene, because a node id means something only there; without one it shows a note and reports
// no edit.
RowEdit RowState::nodeField(RowDoc* doc, RowID id, Value& v, bool mixed, std::string_view component, RowRect r) {
  ui::core::Context& c = *d.UI;
  if (doc == nullptr || doc->Scene() == nullptr) {
    c.TextIn(i18n::Tr("editor.inspector.node_refs_not_in_data", "node references are not stored in data"),
             ui::core::AlignLeft, r, c.Theme.TextDisabled);
    return {};
  }
  scene::Scene& s = *doc->Scene();
  const refState st = nodeState(s, v.Node, component);
  refLook look;
  look.mixed = mixed;
  const refBoxResult b = refBox(id, st, look, r);
  RowEdit out;
  // A click selects the node the field points at.
  if (b.clicked && d.Selection != nullptr) {
    const RowNodeID one[] = {v.Node};
    d.Selection->Select(one);
  }
  if (b.cleared) {
    v = rowRefValue(Kind::NodeRef, {}, {});
    out = kRefOneShot;
  }
  if (d.DnD != nullptr && d.DnD->Hovering(c, b.box)) {
    const auto [p, active] = d.DnD->Payload();
    const auto* np = p->Kind == "nodes" ? p->Data.As<rowctx::NodesPayload>() : nullptr;
    // The field holds one node of its own scene, so a payload from another document or with
    // several nodes is refused.
    const bool fits = np != nullptr && np->Doc == doc->ID && np->Nodes.size() == 1;
    const std::string_view accept[] = {fits ? std::string_view("nodes") : std::string_view("reject")};
    if (auto [drop, ok] = d.DnD->Target(c, accept, b.box); ok && fits) {
      v = rowRefValue(Kind::NodeRef, {}, drop.Data.As<rowctx::NodesPayload>()->Nodes.front());
      out = kRefOneShot;
    }
  }
  if (!c.BeginPopup(b.popup, std::max(r.W, 280.0f))) return out;
  const RowRect sr = c.Cursor().Next(c.Cursor().RowH);
  rowui::SearchField(c, ui::core::IDSeq(b.popup, 1), &pick, sr);
  const std::string q = vorn::core::strs::LowerASCII(pick);
  std::pair<RowNodeID, bool> picked{{}, false};
  const bool zero = v.Node.Hi == 0 && v.Node.Lo == 0;
  if (rowui::Selectable(c, ui::core::IDSeq(b.popup, 2), i18n::Tr("editor.inspector.none", "None"), zero))
    picked = {{}, true};
  // Candidates are gathered before any is drawn, since Ambiguous has to see the whole list to tell
  // which names occur more than once in it.
  std::vector<scene::NodeHandle> cands;
  for (scene::NodeHandle h : s.PreOrder()) {
    if (cands.size() >= kPickerRows) break;
    // The scene's root is not offered as a target.
    if (h == s.Root() || !s.IsAlive(h)) continue;
    if (!q.empty() && vorn::core::strs::LowerASCII(s.Name(h)).find(q) == std::string::npos) continue;
    // Nodes without the wanted component are left out here, while a drop is not checked for it and
    // shows up as kind 4.
    if (!component.empty() && !hasComponent(s, h, component)) continue;
    cands.push_back(h);
  }
  const auto ambiguous = editor::core::props::Ambiguous(s, cands);
  for (size_t n = 0; n < cands.size(); ++n) {
    const scene::NodeHandle h = cands[n];
    // The flag is set for a name that the list cannot tell apart, so that NodeLabel can label
    // those rows differently.
    const auto label = editor::core::props::NodeLabel(s, h, ambiguous.contains(std::string(s.Name(h))));
    const RowID rid = ui::core::IDSeq(b.popup, int64_t(11 + n));
    if (rowui::SelectableIcon(c, rid, label.Icon, label.Name, s.ID(h) == v.Node)) picked = {s.ID(h), true};
    rowui::TooltipAfter(c, rid, label.Path, 0.5);
  }
  if (picked.second) {
    v = rowRefValue(Kind::NodeRef, {}, picked.first);
    out = kRefOneShot;
    c.ClosePopup(b.popup);
  }
  c.EndPopup();
  return out;
}

// Gives the box of the first field recorded under this name; the flag is false when there is none,
// and the rectangle is then empty.
std::pair<bool, RowRect> RowState::AssetFieldRect(std::string_view field) const {
  for (const fieldBox& b : boxes)
    if (b.field == field) return {true, b.box};
  return {false, {}};
}

// ---- copying and pasting --------------------------------------------------------------

bool RowState::copyTexture(RowDoc* doc, const schema::TypeDescriptor& t, const schema::FieldDescriptor& f) {
  // Every false return leaves without a notice, so a caller can tell that nothing was copied.
  if (!imageField(f) || d.Pipeline == nullptr || doc == nullptr || !doc->Props || d.Assets == nullptr) return false;
  auto common = doc->Props->Common(d.Nodes, t.ID, f.ID);
  if (!common || common->second) return false;
  const RowAssetID a = common->first.Asset;
  // An empty reference and a builtin have no project file that could be copied.
  if ((a.Hi == 0 && a.Lo == 0) || asset::LookupBuiltin(a)) return false;
  const RowAssetID one[] = {a};
  if (!d.Assets->CopyAssets(one)) return false;
  const i18n::Arg args[] = {i18n::Str("name", assetState(a).label)};
  if (d.Notices != nullptr) d.Notices->Notify(rowctx::LevelInfo, i18n::Note("editor.inspector.copied_name", "Copied {name}", args));
  return true;
}

// Looks through the files on the clipboard for one that is already an asset of this project and
// fits the field. The first match wins; the others are ignored.
std::pair<RowAssetID, bool> RowState::refFromFiles(const schema::FieldDescriptor& f) {
  if (d.Clip == nullptr || d.Pipeline == nullptr || d.ProjectRoot.empty()) return {{}, false};
  const auto files = platform::clip::Files(d.Clip);
  if (!files) return {{}, false};
  const std::filesystem::path root = std::filesystem::path(d.ProjectRoot).lexically_normal();
  for (const std::string& p : *files) {
    // Both paths are normalized by text alone, without touching the disk. With the root
    // "/work/game", "/work/game/assets/a.png" becomes "assets/a.png", while "/work/other/b.png"
    // becomes "../other/b.png" and is skipped as lying outside.
    const std::filesystem::path rel = std::filesystem::path(p).lexically_normal().lexically_relative(root);
    // The generic form uses forward slashes on every platform, which keeps the lookup key the
    // same.
    const std::string r = rel.generic_string();
    if (rel.empty() || r == "." || r.starts_with("..") || rel.is_absolute()) continue;
    const auto [id, found] = d.Pipeline->Lookup(r);
    if (!found) continue;
    const auto [e, ok] = d.Pipeline->Entry(id);
    if (ok && rowctx::AssetMatches(f.AssetKind, e.Kind)) return {id, true};
  }
  return {{}, false};
}

// The flag says whether the paste was taken on here, the status how it went. False means the
// clipboard held nothing for this field, or the field cannot be pasted into.
std::pair<bool, rowerrs::Status> RowState::pasteAsset(RowDoc* doc, const schema::TypeDescriptor& t,
                                                      const schema::FieldDescriptor& f) {
  if (f.Kind != Kind::AssetRef || f.Flags.Has(schema::FlagReadOnly) || d.Clip == nullptr || d.Pipeline == nullptr ||
      doc == nullptr || !doc->Props)
    return {false, {}};
  // Files come before image data: a copied file that is already an asset is referenced as it is,
  // not imported a second time.
  if (auto [id, found] = refFromFiles(f); found)
    return {true, doc->Props->Set(nullptr, d.Nodes, t.ID, f.ID, rowRefValue(Kind::AssetRef, id, {}))};
  if (imageField(f)) {
    // Several of these types may be present at once; the first hit returns, so the image is
    // imported once.
    for (std::string_view mime : {"image/png", "image/bmp", "image/x-bmp"})
      if (platform::clip::Has(d.Clip, mime)) return {true, pasteImage(doc, t, f)};
  }
  return {false, {}};
}

// Imports the clipboard image as a new asset, then points the field of all inspected nodes at it.
// The import has to come first, as it yields the id to store.
rowerrs::Status RowState::pasteImage(RowDoc* doc, const schema::TypeDescriptor& t, const schema::FieldDescriptor& f) {
  if (d.Pipeline == nullptr || d.Nodes.empty() || doc == nullptr || doc->Scene() == nullptr || !doc->Props) return {};
  if (d.Assets == nullptr) return {};
  const auto img = platform::clip::ReadImage(d.Clip);
  // A clipboard without a readable image is told to the user as a notice and not returned as an
  // error.
  if (!img) {
    notice(i18n::Note("editor.inspector.the_clipboard_has_no_image", "The clipboard has no image"));
    return {};
  }
  scene::Scene& s = *doc->Scene();
  const scene::NodeHandle h = s.Handle(d.Nodes.front());
  // The name joins node and field: "Door" and "Icon" give "Door-Icon". A node that is not found
  // passes an empty name, which fileSafe turns into "node".
  const std::string base = fileSafe(h.IsZero() ? std::string_view() : s.Name(h)) + "-" + fileSafe(f.Name);
  auto made = d.Assets->ImportImage("assets", base, *img);
  if (made.Err) return std::unexpected(made.Err);
  // The success notice is sent only after the reference is stored; a failed Set returns its own
  // status instead.
  if (auto st = doc->Props->Set(nullptr, d.Nodes, t.ID, f.ID, rowRefValue(Kind::AssetRef, made.ID, {})); !st) return st;
  const i18n::Arg args[] = {i18n::Str("path", made.Path)};
  notice(i18n::Note("editor.inspector.pasted", "Pasted {path}", args));
  return {};
}

// Without a notice service the text is dropped, so callers need no check of their own.
void RowState::notice(std::string text) {
  if (d.Notices != nullptr) d.Notices->Notify(rowctx::LevelInfo, std::move(text));
}

}  // namespace vorn::editor::panels::inspector

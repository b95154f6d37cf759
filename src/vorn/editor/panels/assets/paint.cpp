// The Assets panel's painters: the checkerboard behind transparent previews, the card of
// an asset without a ready preview (kind strip, icon, record type, extension badge, a
// script's lines as bars), and the folder tile's picture with up to three of its assets
// peeking out; the kinds' icons and badges.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/editor/panels/assets/internal.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::assets {

namespace widgets = vorn::ui::widgets;
using vorn::core::mathx::Color;

namespace {

// Replaces the alpha rather than scaling it, so a colour's own transparency is lost.
Color paintAlpha(Color c, float a) {
  c.A = a;
  return c;
}

}  // namespace

std::string_view KindIcon(std::string_view kind) {
  static constexpr std::pair<std::string_view, std::string_view> icons[] = {
      {"data", "file.data"},       {"mesh", "file.mesh"},       {"audio", "cat.audio"},        {"scene", "file.scene"},
      {"table", "file.table"},     {"prefab", "file.prefab"},   {"script", "file.script"},     {"texture", "file.texture"},
      {"atlaspage", "file.texture"}, {"spriteregion", "file.texture"}};
  for (auto [k, icon] : icons)
    if (k == kind) return icon;
  return "file.unknown";
}

std::string_view AssetIcon(const AssetInfo& a) {
  if (a.Kind == "texture") {
    // Asked for every tile every frame: compared without case and without a copy.
    const std::string_view ext = paths::Extension(a.Path);
    constexpr std::string_view art = ".vnart";
    if (strs::EqualFoldASCII(ext, art))
      return "file.art";
  }
  return KindIcon(a.Kind);
}

// ".png" gives "PNG" and ".vnmesh" gives "MESH". The "vn" prefix goes only when more than four
// characters follow the dot, so a short extension keeps its letters.
std::string BadgeLabel(std::string_view path) {
  std::string_view ext = paths::Extension(path);
  if (!ext.empty()) ext.remove_prefix(1);
  if (ext.size() > 4 && ext.starts_with("vn")) ext.remove_prefix(2);
  std::string out(ext);
  // The parameter is an unsigned char because std::toupper is undefined for negative values, which
  // a plain char can hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return out;
}

// Kinds without a colour of their own, textures among them, get the dim text colour.
Color Painter::KindColor(std::string_view kind) const {
  const auto& th = p_.f.UI->Theme;
  if (kind == "data" || kind == "table") return th.Warn;
  if (kind == "mesh") return th.AxisX;
  if (kind == "audio") return th.Ok;
  if (kind == "scene") return th.Accent;
  if (kind == "prefab") return th.AxisY;
  if (kind == "script") return th.AxisZ;
  return th.TextDim;
}

void Painter::Region(const services::TextureRegion& t, Rect r) {
  p_.f.UI->List().Texture(services::RegionOf(t), r, {1, 1, 1, 1});
}

void Painter::Checker(Rect r) {
  auto& c = *p_.f.UI;
  // This base colour fills the squares that the pattern above it leaves open.
  c.Rect(r, c.Theme.PanelAlt);
  // The atlas's checkerboard: one quad a 64-pixel block, cut at the right and bottom. Every
  // checker of a frame has the tile's size: its blocks are cut once per size and atlas.
  if (const ui::draw::Shapes* sh = c.List().Shapes(); sh != nullptr && sh->Checker.W > 0) {
    // The cached blocks are relative to the square's corner, so tiles of one size share them
    // wherever they lie. A different size or shapes pointer cuts them anew.
    if (checkerOf_.shapes != sh || checkerOf_.w != r.W || checkerOf_.h != r.H) {
      checkerOf_ = {sh, r.W, r.H};
      checkerBlocks_.clear();
      const float side = float(ui::draw::kCheckerSize);
      for (float y = 0; y < r.H; y += side)
        for (float x = 0; x < r.W; x += side) {
          // With 64-pixel blocks, a square 100 wide gets blocks of 64 and 36. The second shows
          // 36/64 = 0.5625 of the pattern's width, so the pattern is cut and not squeezed.
          const float w = std::min(side, r.W - x), h = std::min(side, r.H - y);
          render::texture::Region q = sh->Checker;
          q.UVMax.X = q.UVMin.X + (q.UVMax.X - q.UVMin.X) * (w / side);
          q.UVMax.Y = q.UVMin.Y + (q.UVMax.Y - q.UVMin.Y) * (h / side);
          checkerBlocks_.push_back({q, {x, y, w, h}});
        }
    }
    for (const auto& b : checkerBlocks_)
      c.List().Texture(b.region, {r.X + b.at.X, r.Y + b.at.Y, b.at.W, b.at.H}, c.Theme.Widget);
    return;
  }
  // The squares of the standard sizes (multiples of 8) end at the edges: no clip needed.
  const bool cut = std::fmod(r.W, 8.0f) != 0 || std::fmod(r.H, 8.0f) != 0;
  // Squares of 8 would stick out of a size such as 100, hence the clip for such sizes only.
  if (cut) c.PushClip(r);
  // Starting at row % 2 and stepping by two shifts every other row by one square, which makes the
  // chequered pattern.
  for (int row = 0; r.Y + 8 * float(row) < r.Y + r.H; ++row)
    for (int col = row % 2; r.X + 8 * float(col) < r.X + r.W; col += 2)
      c.Rect({r.X + 8 * float(col), r.Y + 8 * float(row), 8, 8}, c.Theme.Widget);
  if (cut) c.PopClip();
}

void Painter::Card(const AssetInfo& e, Rect r) {
  auto& c = *p_.f.UI;
  const Deps& d = p_.d;
  const auto& th = c.Theme;
  const float rad = th.Radius.Button;
  const Color accent = KindColor(e.Kind);
  // The inner card is drawn over a full one in the border colour, so the pixel left free on each
  // side becomes the outline.
  const Rect in{r.X + 1, r.Y + 1, r.W - 2, r.H - 2};
  c.RoundRect(r, rad, th.Border);
  c.RoundRect(in, rad, th.CardBg);
  c.List().RoundRect({in.X, in.Y, in.W, 3}, rad, accent, ui::draw::CornerTopLeft | ui::draw::CornerTopRight);
  // A script whose lines are at hand shows them in place of icon and badge. With no lines it gets
  // the ordinary card.
  if (e.Kind == "script" && d.Thumbs != nullptr)
    if (const auto lines = d.Thumbs->Lines(e); !lines.empty()) {
      codeBars(lines, {in.X + 4, in.Y + 6, in.W - 8, in.H - 9});
      return;
    }
  std::string typeLabel;
  if ((e.Kind == "data" || e.Kind == "table") && d.DataType) {
    if (auto [name, ok] = d.DataType(e.ID); ok) {
      // Only the part after the last dot is shown: "game.items.Sword" becomes "Sword".
      const size_t dot = name.rfind('.');
      typeLabel = dot == std::string::npos ? name : name.substr(dot + 1);
    }
  }
  const bool showType = !typeLabel.empty() && in.H >= 44;
  // The icon grows with the card up to 32: an inner width of 50 gives 19, and from about 84 on it
  // stays at 32.
  const float s = std::min(0.38f * in.W, 32.0f);
  // Centres the icon in the space under the 3-pixel strip. With a type label it later moves up by
  // half a line, so that both stay roughly centred together.
  float t = in.Y + 3 + 0.5f * (in.H - 3 - s);
  float lh = 0;
  if (showType) {
    c.PushFont(c.FontAt(11));
    lh = c.LineHeight();
    c.PopFont();
    t -= 0.5f * lh;
  }
  widgets::IconAt(c, AssetIcon(e), {in.X + 0.5f * (in.W - s), t, s, s}, accent);
  // The badge appears only when no type label is shown.
  if (!showType) {
    badge(e, in, accent);
    return;
  }
  c.PushFont(c.FontAt(11));
  c.TextIn(widgets::Elide(c, typeLabel, in.W - 6), ui::core::AlignCenter, {in.X + 3, t + s + 2, in.W - 6, lh}, th.TextDim);
  c.PopFont();
}

// Looks at the first line only. "func (s *Set) Add(x int)" skips the bracketed receiver, becomes a
// method and yields "Add"; "type (" has no name after the word and yields nothing.
std::pair<DeclName, bool> FirstDecl(std::span<const std::string> lines) {
  namespace hl = code::highlight;
  namespace strs = vorn::core::strs;
  if (lines.empty()) return {};
  std::string_view line = strs::TrimSpace(lines[0]);
  const size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  DeclName out;
  if (word == "type")
    out.Kind = hl::KindType;
  else if (word == "func")
    out.Kind = hl::KindFunction;
  else if (word == "var")
    out.Kind = hl::KindLocal;
  else if (word == "const")
    out.Kind = hl::KindConst;
  else
    return {};
  if (out.Kind == hl::KindFunction && rest.starts_with('(')) {
    if (const size_t close = rest.find(')'); close != std::string_view::npos) {
      rest = strs::TrimSpace(rest.substr(close + 1));
      out.Kind = hl::KindMethod;
    }
  }
  size_t n = 0;
  while (n < rest.size()) {
    // Whole runes are decoded, so names with letters beyond ASCII are read in full. A size of zero
    // or less must end the loop, as n would not advance.
    const strs::Rune r = strs::DecodeRune(rest.substr(n));
    if (r.size <= 0 || !(r.r == '_' || strs::IsLetter(r.r) || strs::IsDigit(r.r))) break;
    n += size_t(r.size);
  }
  if (n == 0) return {};
  out.Name = rest.substr(0, n);
  return {out, true};
}

void Painter::codeBars(std::span<const std::string> lines, Rect r) {
  namespace hl = code::highlight;
  auto& c = *p_.f.UI;
  const auto pal = hl::PaletteOf(c.Theme.Code);
  c.PushClip(r);
  hl::State st{};
  size_t first = 0;
  float yb = r.Y;
  // On a card at least 80 wide, the declared name stands as text in place of the first line's
  // bars.
  if (auto [decl, found] = FirstDecl(lines); found && r.W >= 80) {
    c.PushFont(c.MonoFontAt(11));
    c.Text(widgets::Elide(c, decl.Name, r.W), r.X, r.Y, pal[size_t(decl.Kind)]);
    const float lh = c.LineHeight();
    c.PopFont();
    // The first line still goes through the highlighter, because its state carries over to the
    // next line, as with a comment left open.
    st = hl::Line(lines[0], st, spans_);
    first = 1;
    yb = r.Y + 3 + lh;
  }
  // At a width of 96 the lines are 4 apart, bars 2.2 high and a character 2 wide. At 48 the
  // minimums apply: 2.5 apart and 1.5 high, with 1.25 a character.
  const float p = std::max(r.W / 24, 2.5f), b = std::max(0.55f * p, 1.5f), cw = 0.5f * p;
  // Stops at the first bar that would cross the bottom edge, which also saves highlighting the
  // remaining lines.
  for (size_t i = first; i < lines.size() && yb + b <= r.Y + r.H; ++i, yb += p) {
    const std::string& line = lines[i];
    st = hl::Line(line, st, spans_);
    for (const hl::Span& sp : spans_) {
      const Color col = paintAlpha(pal[size_t(sp.Kind)], 0.8f);
      // Every run of non-blank bytes of the span is one bar.
      for (int32_t k = sp.Start; k < sp.End;) {
        if (line[size_t(k)] == ' ') {
          ++k;
          continue;
        }
        int32_t e = k;
        while (e < sp.End && line[size_t(e)] != ' ') ++e;
        const float bx = r.X + float(k) * cw;
        // A bar starting past the right edge is skipped, and one crossing it is shortened.
        if (bx < r.X + r.W) c.Rect({bx, yb, std::min(float(e - k) * cw, r.X + r.W - bx), b}, col);
        k = e;
      }
    }
  }
  c.PopClip();
}

void Painter::badge(const AssetInfo& e, Rect r, Color col) {
  if (r.W < 60) return;
  const std::string label = BadgeLabel(e.Path);
  if (label.empty()) return;
  auto& c = *p_.f.UI;
  // The font is set before measuring, since the text's size decides where the badge goes.
  c.PushFont(c.MonoFontAt(10));
  const auto sz = c.TextSize(label);
  // The plate is 6 wider and 2 higher than the text, so these offsets leave 3 pixels to the card's
  // right and bottom edges.
  const float bx = r.X + r.W - sz.X - 9, by = r.Y + r.H - sz.Y - 5;
  c.RoundRect({bx, by, sz.X + 6, sz.Y + 2}, 3, paintAlpha(col, 0.85f));
  c.Text(label, bx + 3, by + 1, c.Theme.CardBg);
  c.PopFont();
}

void Painter::FolderStack(const std::string& dir, Rect r) {
  auto& c = *p_.f.UI;
  const Listing& list = p_.list;
  const auto& th = c.Theme;
  // The picks are indices into the listing's items. After a new epoch they could point at other
  // assets or past the end, so all folders are dropped together.
  if (stacksOf_ != list.Epoch()) {
    stacks_.clear();
    stacksOf_ = list.Epoch();
  }
  auto it = stacks_.find(dir);
  if (it == stacks_.end()) {
    std::vector<int64_t> picks;
    // Takes the first three assets directly in the folder, in listing order. Sheet cells are
    // skipped, so one texture cannot fill the stack.
    for (size_t i = 0; i < list.Items().size() && picks.size() < 3; ++i)
      if (!list.IsCell(list.Items()[i].ID) && ParentOf(list.Items()[i].Path) == dir) picks.push_back(int64_t(i));
    // An empty result is stored too, so a folder without assets is not searched again each frame.
    it = stacks_.emplace(dir, std::move(picks)).first;
  }
  const Color front = th.Accent;
  const Color dark{th.Accent.R * 0.7f, th.Accent.G * 0.7f, th.Accent.B * 0.7f, th.Accent.A};
  const auto [fill, edge] = th.Dark ? std::pair{th.CardBg, th.Border} : std::pair{th.WidgetDown, paintAlpha(th.TextDim, 0.55f)};
  const float S = r.W;
  // The folder's back and tab, the cards peeking out, then the front.
  c.RoundRect({r.X, r.Y + S * 0.12f, S * 0.42f, S * 0.14f}, 3, dark);
  c.RoundRect({r.X, r.Y + S * 0.2f, S, S * 0.7f}, 4, dark);
  const auto& picks = it->second;
  for (size_t k = 0; k < picks.size(); ++k) {
    const AssetInfo& a = list.Items()[size_t(picks[k])];
    // On a tile 100 wide the cards start at 14, 26 and 38 across and 8, 12 and 16 down, each 50 by
    // 55, so every later card overlaps the one before.
    const Rect card{r.X + S * (0.14f + 0.12f * float(k)), r.Y + S * (0.08f + 0.04f * float(k)), S * 0.5f, S * 0.55f};
    c.Box(card, 3, fill, edge);
    // Audio gets its icon without asking for a preview; other kinds fall back to the icon while no
    // preview is ready.
    if (p_.d.Thumbs != nullptr && a.Kind != "audio") {
      if (auto [reg, ok] = p_.d.Thumbs->Get(a); ok) {
        Region(reg, {card.X + 2, card.Y + 2, card.W - 4, card.H - 4});
        continue;
      }
    }
    widgets::IconAt(c, AssetIcon(a), {card.X + card.W * 0.25f, card.Y + card.H * 0.2f, card.W * 0.5f, card.W * 0.5f},
                    KindColor(a.Kind));
  }
  // Drawn last so that it covers the lower part of the cards: at a width of 100 the front spans 42
  // to 90, while the first card reaches from 8 to 63.
  c.RoundRect({r.X, r.Y + S * 0.42f, S, S * 0.48f}, 4, front);
  c.Rect({r.X + 2, r.Y + S * 0.42f, S - 4, 2}, dark);
}

}  // namespace vorn::editor::panels::assets

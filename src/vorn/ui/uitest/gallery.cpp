/*
 * Draws one frame of a fixed layout: a menu bar and a toolbar on top, then three columns of
 * widgets below y = 50. Widgets either take the next row of the column's cursor or get an explicit
 * rectangle. What the widgets edit is kept in the caller's GalleryState, so a caller that passes
 * the same state each frame sees drags, scrolling and typing carry on. Every Region and PushClip
 * is undone before the next column or pane starts.
 */
#include "vorn/ui/uitest/gallery.hpp"

#include <cstdio>

#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::uitest {

namespace w = widgets;

// The allocation test and the rich text pixel test both draw this page, so a change here also
// changes the latter's reference picture. That test's highlighter looks for "local" at the start
// of a line and for "print", both of which occur in the fenced block.
const char* const kRichSample =
    "# Rich text\n"
    "A paragraph with **strong**, *emphasis*, `code` and a [link](docs/page.md) that wraps "
    "over more than one line of the page.\n\n"
    "## Lists\n"
    "- first item\n"
    "- second item\n"
    "  - nested item\n"
    "1. numbered\n\n"
    "> A quote of two\n> lines.\n\n"
    "---\n"
    "| Name | Value |\n"
    "|------|-------|\n"
    "| speed | 12 |\n"
    "| `mode` | fast |\n\n"
    "```lua run\n"
    "local x = 1\n"
    "print(x)\n"
    "```\n";

void DrawGallery(core::Context& c, GalleryState& s) {
  // The two left columns have fixed widths and the right one takes what remains from x = 440: 200
  // units at a width of 640. A context narrower than 440 would give it a negative width.
  const float W = c.Size().X, H = c.Size().Y;
  c.Rect({0, 0, W, H}, c.Theme.Background);
  w::MenuBar bar = w::BeginMenuBar(c, 0, 0, W, 22);
  // EndPopup belongs to an open menu only, so it runs just when MenuEnabled returns true.
  if (bar.MenuEnabled("File", true, 200)) c.EndPopup();
  if (bar.MenuEnabled("Edit", true, 200)) c.EndPopup();
  if (bar.MenuEnabled("View", false, 200)) c.EndPopup();
  w::Toolbar tb = w::BeginToolbar(c, 0, 22, W, 28);
  tb.TintButton(c.ID("play"), "play.play", "Play", true, true, c.Theme.Text);
  tb.TintButton(c.ID("pause"), "play.pause", "Pause", false, true, c.Theme.Text);
  tb.Separator();
  tb.TextButton(c.ID("build"), "Build", "");
  // NextX is read after the last toolbar item, so the dot follows the buttons; a new item has to
  // be added above this line.
  w::StatusDot(c, c.ID("dot"), w::DotOK, "Ready", {tb.NextX + 4, 25, 70, 22});

  // Left column: labels, buttons and fields.
  c.Rect({0, 50, 236, H - 50}, c.Theme.Panel);
  // Starts a cursor over the column. The widgets below that get no rectangle place themselves by
  // it, until PopCursor ends it.
  c.Region({0, 50, 236, H - 50});
  w::Label(c, "Labels and buttons");
  w::LabelDim(c, "A dimmed label");
  w::Separator(c);
  w::Button(c, "Button");
  w::Checkbox(c, "Check box", s.Check);
  const auto [lr, vr] = w::FieldRects(c, "Speed");
  w::NumberOpts pct;
  // Min keeps its default; only the upper bound is set, to 1.
  pct.HasMin = pct.HasMax = pct.Percent = true;
  pct.Max = 1;
  w::DragNumber(c, c.ID("speed"), s.Number, vr.X, vr.Y, vr.W, vr.H, pct);
  const core::mathx::Rect cr = w::Field(c, "Count");
  w::NumberOpts px;
  px.Unit = "px";
  w::DragInt64(c, c.ID("count"), s.Count, cr.X, cr.Y, cr.W, cr.H, px);
  // Each Next call hands out a new row, so the rectangle is fetched once and its parts reused.
  const core::mathx::Rect vec = c.Cursor().Next(0);
  float* lanes[3] = {&s.Vec[0], &s.Vec[1], &s.Vec[2]};
  // Only the middle lane is flagged as mixed, so one field shows both looks.
  const bool mixed[3] = {false, true, false};
  w::vecField(c, c.ID("vec"), lanes, mixed, vec.X, vec.Y, vec.W, vec.H, {});
  w::TextField(c, c.ID("name"), s.Name);
  const std::string_view opts[] = {"Linear", "Nearest", "Cubic"};
  w::Combo(c, c.ID("filter"), &s.Choice, opts, false, c.Cursor().Next(0));
  const std::string_view layers[] = {"Ground", "Walls", "Sky"};
  // The mask starts as 5, binary 101, which puts set and clear bits side by side in the three
  // layers.
  w::MaskField(c, c.ID("mask"), &s.Mask, layers, false, c.Cursor().Next(0));
  // One row is shared: the switch takes the left half, the toggle button the right.
  const core::mathx::Rect row = c.Cursor().Next(0);
  w::Switch(c, c.ID("switch"), &s.SwitchOn, "Switch", {row.X, row.Y, row.W / 2, row.H});
  w::ToggleButton(c, c.ID("toggle"), "Toggle", &s.Toggle, {row.X + row.W / 2, row.Y, row.W / 2, row.H});
  w::SearchField(c, c.ID("search"), &s.Search, c.Cursor().Next(0));
  c.PopCursor();

  // Middle column: colours, curves, multi-line text, icon choices, selectable rows.
  c.Rect({240, 50, 196, H - 50}, c.Theme.PanelAlt);
  c.Region({240, 50, 196, H - 50});
  w::HeaderIcon(c, "ui.palette", "Colours and curves", false);
  w::ColorField(c, c.ID("tint"), c.Cursor().Next(0), s.Tint, false);
  w::CurveField(c, c.ID("curve"), s.Curve, false, s.CurveEdit, c.Cursor().Next(28));
  const core::mathx::Rect nr = c.Cursor().Next(44);
  // The editor object lives in the state next to the text it edits, so what it remembers lasts
  // from frame to frame.
  s.NoteField.Draw(c, c.ID("note"), s.Note, {}, nr.X, nr.Y, nr.W, nr.H);
  const w::IconOption icons[] = {{"ui.folder", "Folder"}, {"ui.file", "File"}};
  w::IconCombo(c, c.ID("icons"), &s.IconChoice, icons, c.Cursor().Next(0));
  w::Selectable(c, c.ID("plain"), "Plain row", false);
  w::SelectableIcon(c, c.ID("iconrow"), "ui.file", "Row with icon", true);
  w::CheckRow(c, c.ID("checkrow"), "Check row", true);
  w::IconButtonRect(c, c.ID("iconbtn"), "ui.plus", c.Cursor().Next(0));
  c.PopCursor();

  // Right column: a splitter between a tree and a long virtual list.
  const core::mathx::Rect right{440, 50, W - 440, H - 50};
  auto [top, bottom] = w::Splitter(c, c.ID("split"), true, &s.Split, right);
  c.Rect(top, c.Theme.Panel);
  // The clip keeps the tree inside its pane when the splitter makes the pane shorter than the
  // rows. Cursor and clip are popped in reverse order below.
  c.PushClip(top);
  c.Region(top);
  w::HeaderIcon(c, "ui.folder", "Scene", false);
  const char* names[] = {"World", "Player", "Camera", "Lights", "Sun"};
  // The rows are a tree in preorder: World holds Player, Camera and Lights, and Lights holds Sun.
  // HasChildren and Last below are set by index and must be kept in step with this table.
  const int depth[] = {0, 1, 1, 1, 2};
  for (int i = 0; i < 5; ++i) {
    w::TreeRow tr;
    tr.Depth = depth[i];
    tr.Label = names[i];
    tr.HasChildren = i == 0 || i == 3;
    // The loop draws all five rows whatever Open says; the flag is only passed on to each row.
    tr.Open = s.Open;
    tr.Selected = i == 1;
    tr.Focused = true;
    tr.Guides = true;
    tr.Dot = true;
    tr.Last = i == 3 || i == 4;
    tr.Lines = i == 4 ? 0 : 1;
    w::TreeRowRect(c, c.IDInt(i), c.Cursor().Next(18), tr);
  }
  w::Selectable(c, c.ID("sel"), "Selectable row", true);
  c.PopCursor();
  c.PopClip();
  c.Rect(bottom, c.Theme.PanelAlt);
  const float barW = c.Theme.ScrollbarW;
  // The list is narrower than its pane by the scrollbar's width plus a gap of 2.
  w::VirtualList(c, c.ID("list"), {bottom.X, bottom.Y, bottom.W - barW - 2, bottom.H}, s.ListRows, 18, s.ListScroll,
                 [&](int64_t i, core::mathx::Rect r) {
                   // Formatting on the stack keeps the row free of heap allocation, which the
                   // allocation test counts. The longest int64_t has 20 characters, so "Row ", the
                   // number and the terminator need 25 of the 32 bytes and n is never a truncated
                   // length.
                   char buf[32];
                   const int n = std::snprintf(buf, sizeof buf, "Row %lld", static_cast<long long>(i));
                   if (i % 2 == 0) c.Rect(r, c.Theme.Header);
                   c.List().Text(std::string_view(buf, size_t(n)), r.X + 6, c.TextY(r), c.Theme.Text);
                 });
  // The grab offset is copied in and back out, so that a drag of the bar lasts over several
  // frames. The bar moves BarScroll, not ListScroll: the list and the bar scroll independently.
  w::ScrollState st{s.BarGrab};
  w::ScrollBar(c, c.ID("bar"), s.BarScroll, st, {bottom.X + bottom.W - barW, bottom.Y, barW, bottom.H}, 400,
               bottom.H);
  s.BarGrab = st.grab;
}

}  // namespace vorn::ui::uitest

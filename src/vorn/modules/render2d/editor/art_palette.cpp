// The Palette menu and its actions: adding the foreground colour, setting and moving a
// swatch with the pixels keeping their colours, remapping an index, extracting a palette
// from the frame, importing a palette file from outside the project, ramp shading and the
// colour mode conversions. Each ends in one operation of the art editing document.
#include <algorithm>
#include <numeric>

#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::render2d::editor {

namespace {

// Common last step of the palette forms. The locked pointer keeps the model alive while the
// operation runs, and a model that is already gone gives ErrClosed. Only success or the error is
// passed on; the operation's result value is dropped.
errs::Status artRun(const std::weak_ptr<ArtModel>& weak, const art::Operation& op) {
  auto m = weak.lock();
  if (!m) return std::unexpected(art::ErrClosed());
  auto r = m->Execute(art::Background(), op);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

// Returns the lower-case extension without its dot. The dot is searched only after the last slash,
// so "art/ramp.GPL" gives "gpl" while "v1.2/colours" gives an empty string instead of picking up
// the folder's dot.
std::string artPaletteFormat(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  return vorn::core::strs::LowerASCII(base.substr(dot + 1));
}

void artPanel::addForegroundSwatch() {
  // Read before the operation runs, because the old size is the index of the appended swatch: with
  // 5 colours the new one is selected at index 5.
  const int64_t n = int64_t(docInfo().Palette.size());
  art::Operation op;
  op.Kind = "palette-add";
  op.Swatch = art::Swatch{artColorBytes(view->color), ""};
  auto r = model->Execute(art::Background(), op);
  // report is called for both outcomes, with a default Error standing for success. Selection and
  // remembered colour change only after the operation succeeded.
  report(r ? errs::Error{} : r.error());
  if (!r) return;
  view->palette = int(std::min<int64_t>(n, 1 << 30));
  view->refresh = true;
  rememberColor(*view, op.Swatch->Color);
}

// Swaps the selected swatch with the one step places away by sending a full index order. Positions
// outside the palette return silently. Only the range is tested here; keeping index 0 in place is
// left to the menu's enable conditions.
void artPanel::moveSwatch(int step) {
  const art::Info& info = docInfo();
  const int n = int(std::min<size_t>(info.Palette.size(), 1u << 20));
  const int p = view->palette, t = p + step;
  if (p < 0 || p >= n || t < 0 || t >= n) return;
  art::Operation op;
  op.Kind = "palette-reorder";
  // The order starts as the identity and has two entries swapped, so it stays a permutation and no
  // colour is lost. Four swatches with 1 moved right give 0, 2, 1, 3.
  op.PaletteOrder.resize(size_t(n));
  std::iota(op.PaletteOrder.begin(), op.PaletteOrder.end(), int64_t(0));
  std::swap(op.PaletteOrder[size_t(p)], op.PaletteOrder[size_t(t)]);
  auto r = model->Execute(art::Background(), op);
  report(r ? errs::Error{} : r.error());
  if (!r) return;
  view->palette = t;
  view->refresh = true;
  // The background index must follow its colour too. After swapping 1 and 2, a background of 1
  // becomes 2 and a background of 2 becomes 1; other values stay.
  if (view->backgroundPalette == p) view->backgroundPalette = t;
  else if (view->backgroundPalette == t) view->backgroundPalette = p;
}

// Asks for two indexes, both prefilled with the selected swatch, and sends an index map in which
// only the source entry differs from the identity.
void artPanel::askPaletteRemap() {
  std::weak_ptr<ArtModel> weak = model;
  const std::string start = std::to_string(view->palette);
  askArtValues(i18n::Tr("editor.art.palette_remap", "Remap palette index…"),
               {i18n::Tr("editor.art.palette_from", "Source index"), i18n::Tr("editor.art.palette_to", "Destination index")},
               {start, start}, [weak](const std::vector<std::string>& v) -> errs::Status {
                 auto from = artParseInteger(v[0]);
                 if (!from) return std::unexpected(from.error());
                 auto to = artParseInteger(v[1]);
                 if (!to) return std::unexpected(to.error());
                 auto m = weak.lock();
                 if (!m) return std::unexpected(art::ErrClosed());
                 // The size is taken when the form is submitted, not when it opened, so the
                 // indexes are checked against the palette as it is now. An empty palette rejects
                 // every index.
                 const int64_t n = int64_t(m->Session->Document->GetInfo().Palette.size());
                 // This check must come before the map is built, since the source index is used to
                 // write into the vector.
                 if (*from < 0 || *from >= n || *to < 0 || *to >= n)
                   return std::unexpected(errs::Plain("art: invalid palette index"));
                 art::Operation op;
                 op.Kind = "palette-remap";
                 op.PaletteOrder.resize(size_t(n));
                 std::iota(op.PaletteOrder.begin(), op.PaletteOrder.end(), int64_t(0));
                 // Unlike a reorder, the map may name an index twice: sending 1 to 3 in a palette
                 // of four gives 0, 3, 2, 3.
                 op.PaletteOrder[size_t(*from)] = *to;
                 return artRun(weak, op);
               });
}

void artPanel::askPaletteExtract() {
  std::weak_ptr<ArtModel> weak = model;
  askArtValues(i18n::Tr("editor.art.palette_extract", "Extract palette from frame…"),
               {i18n::Tr("editor.art.color_count", "Maximum colors (2–256)")}, {"32"},
               [weak](const std::vector<std::string>& v) -> errs::Status {
                 auto limit = artParseInteger(v[0]);
                 if (!limit) return std::unexpected(limit.error());
                 art::Operation op;
                 op.Kind = "palette-extract";
                 // The number goes to the operation as parsed; the range in the label is not
                 // tested in this callback.
                 op.ColorLimit = *limit;
                 return artRun(weak, op);
               });
}

// Reads, decodes and loads in that order, returning at the first failure, so the document is
// touched only once a complete palette has been decoded.
void artPanel::askPaletteImport() {
  std::weak_ptr<ArtModel> weak = model;
  askArtValues(i18n::Tr("editor.art.palette_import", "Import palette…"),
               {i18n::Tr("editor.art.palette_file", "Palette file (.json or .gpl)")}, {""},
               [weak](const std::vector<std::string>& v) -> errs::Status {
                 const std::string path(core::strs::TrimSpace(v[0]));
                 // The size is checked before the file is read, and again while reading.
                 auto bytes = asset::pipeline::ReadExternalFile(path, kArtPaletteFileLimit);
                 if (!bytes) return std::unexpected(bytes.error());
                 // The format comes from the file name alone, not from its content. A path without
                 // an extension passes an empty format, and DecodePalette decides what to accept.
                 const std::string format = artPaletteFormat(path);
                 auto palette = art::DecodePalette(
                     std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), format);
                 if (!palette) return std::unexpected(palette.error());
                 art::Operation op;
                 op.Kind = "palette-load";
                 op.Palette = std::move(*palette);
                 return artRun(weak, op);
               });
}

// Prefills the ramp with index 1 to the last swatch and a step of 1, so 8 colours suggest 1 to 7.
// The size read here only feeds that suggestion; the values sent are the ones typed.
void artPanel::askRampShade() {
  std::weak_ptr<ArtModel> weak = model;
  const int64_t n = int64_t(docInfo().Palette.size());
  askArtValues(i18n::Tr("editor.art.ramp_shade", "Shade using palette ramp…"),
               {i18n::Tr("editor.art.ramp_first", "First palette index"),
                i18n::Tr("editor.art.ramp_last", "Last palette index"),
                i18n::Tr("editor.art.ramp_step", "Step (negative = darker)")},
               {"1", std::to_string(n - 1), "1"}, [weak](const std::vector<std::string>& v) -> errs::Status {
                 // All three texts are parsed before an operation is built, so one bad number
                 // stops the whole shading.
                 int64_t values[3] = {};
                 for (int i = 0; i < 3; ++i) {
                   auto x = artParseInteger(v[size_t(i)]);
                   if (!x) return std::unexpected(x.error());
                   values[i] = *x;
                 }
                 art::Operation op;
                 op.Kind = "ramp-shade";
                 op.RampFirst = values[0];
                 op.RampLast = values[1];
                 // The step travels in the general Offset field; by the form's label a negative
                 // one darkens.
                 op.Offset = values[2];
                 return artRun(weak, op);
               });
}

// Builds the palette items and their enable conditions from the document's size and mode and the
// view's selected index. As in the other menus, the builder refers to locals of this call, while
// the actions keep this and read the palette afresh when clicked.
void artPanel::paletteMenu(ui::core::Context& c, bool writable) {
  const art::Info& info = docInfo();
  const int n = int(std::min<size_t>(info.Palette.size(), 1u << 20));
  const int p = view->palette;
  const std::string mode = info.Canvas.Mode;
  const bool cel = !model->Session->ActiveCel().empty();
  // Makes the action that converts to one colour mode. The target is moved into the closure
  // because the click comes after this call has ended. The item for the current mode is disabled
  // below.
  auto convert = [this](std::string target) {
    return [this, target = std::move(target)] {
      art::Operation op;
      op.Kind = "mode";
      op.Mode = target;
      execute(op);
    };
  };
  // Index 0 is kept out of the moves: left needs p > 1 and right needs p >= 1. With 8 swatches,
  // index 1 can only go right and index 7 only left. Adding stops at 256 colours, remapping needs
  // indexed mode and ramp shading an active cel.
  auto items = [&](std::vector<artMenuItem>& out) {
    out = {
        {"add", i18n::Tr("editor.art.palette_add_foreground", "Add foreground to palette"), {}, writable && n < 256, false,
         [this] { addForegroundSwatch(); }},
        {"swatch", i18n::Tr("editor.art.palette_set_fg", "Set selected swatch to foreground"), {}, writable && n > 0,
         false,
         [this] {
           const art::Info& now = docInfo();
           // The palette may have emptied since the menu was built, and std::clamp with an upper
           // bound of -1 below its lower bound of 0 is undefined.
           if (now.Palette.empty()) return;
           // The view's index is not tied to the palette size, so it is clamped: 9 with 4 swatches
           // becomes 3.
           const int index = std::clamp(view->palette, 0, int(now.Palette.size()) - 1);
           art::Operation op;
           op.Kind = "palette-color";
           op.Index = index;
           // A swatch is replaced whole, so its old name is carried over and only the colour
           // changes.
           op.Swatch = art::Swatch{artColorBytes(view->color), now.Palette[size_t(index)].Name};
           execute(op);
         }},
        {"left", i18n::Tr("editor.art.palette_left", "Move swatch left (preserve pixels)"), {}, writable && p > 1, false,
         [this] { moveSwatch(-1); }},
        {"right", i18n::Tr("editor.art.palette_right", "Move swatch right (preserve pixels)"), {},
         writable && p >= 1 && p < n - 1, false, [this] { moveSwatch(1); }},
        {"remap", i18n::Tr("editor.art.palette_remap", "Remap palette index…"), {}, writable && mode == "indexed", false,
         [this] { askPaletteRemap(); }},
        {"extract", i18n::Tr("editor.art.palette_extract", "Extract palette from frame…"), {}, writable, false,
         [this] { askPaletteExtract(); }},
        {"ramp", i18n::Tr("editor.art.ramp_shade", "Shade using palette ramp…"), {}, writable && cel, false,
         [this] { askRampShade(); }},
        {"import", i18n::Tr("editor.art.palette_import", "Import palette…"), {}, writable, false,
         [this] { askPaletteImport(); }},
        {"rgba", i18n::Tr("editor.art.mode_rgba", "Convert to RGBA"), {}, writable && mode != "rgba", false,
         convert("rgba")},
        {"grayscale", i18n::Tr("editor.art.mode_grayscale", "Convert to grayscale"), {}, writable && mode != "grayscale",
         false, convert("grayscale")},
        {"indexed", i18n::Tr("editor.art.mode_indexed", "Convert to indexed palette"), {}, writable && mode != "indexed",
         false, convert("indexed")},
    };
  };
  auto& cur = c.Cursor();
  actionMenu(c, "palette-actions", text::Tr("editor.art.palette_actions", "Palette…"), cur.Next(cur.RowH), items);
}

}  // namespace vorn::modules::render2d::editor

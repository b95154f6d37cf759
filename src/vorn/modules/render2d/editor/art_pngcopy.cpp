// Independent drawings made from a project PNG: the whole image as one drawing, or its saved
// slices as the frames of an animation. The PNG, its .meta and the scenes stay as they are;
// the new drawing is created in one source transaction that carries the PNG's bytes (and,
// for slices, its .meta's) as read when the dialog began, and is opened afterwards.
#include <charconv>
#include <cstring>

#include "vorn/art/art.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"

namespace vorn::modules::render2d::editor {

namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;
using asset::pipeline::SourceEdit;

namespace {

// Lowercasing the extension first lets a typed "assets/Hero.VNART" pass, while
// "assets/hero.png.vnart.txt" is refused because its extension is .txt.
bool pngCopyIsVnart(std::string_view path) {
  const std::string ext = vorn::core::strs::LowerASCII(artPathExtension(path));
  return ext == ".vnart";
}

// The span borrows the string's storage, so the string has to stay alive and unmodified while the
// span is in use.
std::span<const uint8_t> pngCopySpan(const std::string& b) {
  return {reinterpret_cast<const uint8_t*>(b.data()), b.size()};
}

// The folder and stem of a source path.
std::pair<std::string, std::string> pngCopyPlace(std::string_view path) {
  // For "assets/hero.png" the slash is at index 6, giving the folder "assets", the name "hero.png"
  // and, with the four characters of ".png" cut off, the stem "hero". A path without a slash gives
  // an empty folder and is used whole as the name.
  const size_t slash = path.rfind('/');
  const std::string folder(slash == std::string_view::npos ? "" : path.substr(0, slash));
  const std::string name(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  return {folder, name.substr(0, name.size() - artPathExtension(name).size())};
}

// The services and document a copy was started with.
struct pngCopyStart {
  // These pointers are plain references without ownership. They are held while a question is open,
  // during which the project or document may go away, so same() has to pass before they are used
  // again.
  asset::pipeline::Pipeline* pipe = nullptr;
  docns::Manager* docs = nullptr;
  project::Project* project = nullptr;
  AssetDocument* doc = nullptr;
  AssetID asset;
  std::string path;

  // The document is looked up again by its asset ID and compared by address, so a closed or
  // replaced document is noticed without reading through the old pointer. The saved manager is
  // compared with the editor's own before it is asked.
  bool same(EditorCtx& ed) const {
    return ed.Sources == pipe && ed.Docs == docs && ed.Project == project && docs != nullptr &&
           docs->AssetDoc(asset) == doc;
  }
};

// Applies the edits, hands the batch over and opens the new drawing; the error to show.
errs::Status pngCopyWrite(EditorCtx& ed, std::vector<SourceEdit>& edits, const std::string& path) {
  // The batch is handed to the editor before the error is looked at, so this also happens when
  // ApplySources fails. Returning early would leave the editor without that batch.
  auto [batch, err] = ed.Sources->ApplySources(edits, false);
  vorn::editor::core::assetops::detail::apply(ed, batch);
  if (err) return std::unexpected(err);
  // Opening needs an asset ID, which the new path has only once the edits are in the index. A miss
  // here comes after the edits were applied, so this error does not mean that nothing was written.
  auto [id, ok] = ed.Sources->Lookup(path);
  if (!ok) return std::unexpected(errs::Plain("image: editable copy is not in the asset index"));
  if (auto d = ed.OpenAsset(id); !d) return std::unexpected(d.error());
  return {};
}

// Shared by the refusals that mean there is nothing to animate: no usable PNG or metadata
// document, a file gone from disk, an ID that does not match, or fewer than two slices.
std::string pngFramesNoMetadata() {
  return i18n::Tr("editor.art.png_frames_no_metadata", "A project PNG with saved slice metadata is required.");
}
std::string pngFramesChanged() {
  return i18n::Tr("editor.art.png_frames_changed",
                  "The project, image document or its metadata changed; start the copy again.");
}

// Width and height from a PNG's header, without decoding its pixels.
errs::Result<std::pair<int64_t, int64_t>> pngCopyHeaderSize(const std::string& b) {
  static constexpr unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The 24 bytes are the 8-byte signature, the 4-byte chunk length, the 4-byte type "IHDR" and two
  // 4-byte sizes. Testing the length first keeps the later reads at offsets 12, 16 and 20 inside
  // the string.
  if (b.size() < 24 || std::memcmp(b.data(), sig, 8) != 0 || b.compare(12, 4, "IHDR") != 0)
    return std::unexpected(errs::Plain("image: not a PNG file"));
  // PNG stores its numbers with the highest byte first: the bytes 00 00 01 40 build up to 0x140,
  // which is 320. The cast to unsigned char stops bytes from 0x80 up being sign-extended where
  // char is signed.
  auto be = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return int64_t(v);
  };
  return std::pair{be(16), be(20)};
}

// What the frames copy captured, and its still-valid test.
struct pngFramesCapture {
  // The first question fills this in and the second one uses it, so valid() is asked again at each
  // step between them.
  pngCopyStart start;
  docns::ScriptDocument* meta = nullptr;
  // The metadata document's revision when the copy began. Together with metaText it catches an
  // edit that was later undone by hand to the same text.
  uint64_t revision = 0;
  // metaBytes is the .meta exactly as on disk and goes into the transaction. metaText is the same
  // content with LF line ends, for comparing with the text of the open document.
  std::string png, metaBytes, metaText;
  std::vector<art::Rect> rects;

  bool valid(EditorCtx& ed) const {
    // same() has to come first: it confirms that the saved document pointer is still the one the
    // manager holds, and the tests after it read through that pointer.
    if (!start.same(ed) || start.doc->Path != start.path || start.doc->Metadata != meta || meta == nullptr ||
        meta->Code == nullptr)
      return false;
    return !meta->Dirty() && !meta->Conflict && meta->Code->Rev() == revision && meta->Code->Bytes() == metaText;
  }
};

// Runs when the second question is submitted. It checks the capture and both typed values, builds
// the drawing in memory from the captured bytes and then writes it. Failures are shown as notices,
// because the call that started the copy returned long ago.
void pngFramesCreate(EditorCtx& ed, const pngFramesCapture& cap, const std::vector<std::string>& values) {
  auto fail = [&](std::string text) { ed.Notify(ctxns::LevelError, std::move(text)); };
  // The values follow the order of the question's fields: the path first, then the duration.
  if (values.size() != 2) return;
  if (!cap.valid(ed)) return fail(pngFramesChanged());
  const std::string path(core::strs::TrimSpace(values[0]));
  if (!pngCopyIsVnart(path)) return fail("image: editable copy must use .vnart");
  const std::string_view typed = core::strs::TrimSpace(values[1]);
  int64_t ms = 0;
  // from_chars stops at the first character that does not fit, so "12ms" would yield 12 without an
  // error. Requiring the end pointer to reach the end of the text refuses it, and a number too
  // large for int64_t is refused through ec.
  auto [end, ec] = std::from_chars(typed.data(), typed.data() + typed.size(), ms);
  if (typed.empty() || ec != std::errc() || end != typed.data() + typed.size() || ms < 1 || ms > 600000)
    return fail(
        i18n::Tr("editor.art.png_frames_invalid_duration", "Frame duration must be an integer from 1 to 600000 ms."));
  // Slices of different sizes are refused here and not by the first question, which checks each
  // rectangle against the PNG alone.
  auto doc = art::ImportPNGFrames(pngCopySpan(cap.png), cap.rects, ms, {});
  if (!doc) return fail(doc.error().Text());
  // The result is held until the document has been closed, so the document is closed whether or
  // not encoding worked.
  auto bytes = (*doc)->Encode();
  (*doc)->Close();
  if (!bytes) return fail(bytes.error().Text());
  // Checked a second time, after the import and encoding and right before the edits are built from
  // the capture.
  if (!cap.valid(ed)) return fail(pngFramesChanged());
  auto edits = newArtCopyEdits(*ed.Sources, path, std::string(bytes->begin(), bytes->end()));
  if (!edits) return fail(edits.error().Text());
  // Both carry the bytes read when the dialog began, so a change on disk since then stops
  // the transaction.
  edits->push_back({.Path = cap.start.path, .Before = cap.png, .After = cap.png, .ReadOnlyGuard = true});
  // The raw bytes are used here, since the LF-only text would not match a .meta saved with CR LF.
  edits->push_back(
      {.Path = cap.start.path + ".meta", .Before = cap.metaBytes, .After = cap.metaBytes, .ReadOnlyGuard = true});
  if (auto st = pngCopyWrite(ed, *edits, path); !st) fail(st.error().Text());
}

}  // namespace

bool canCopyPNGToArt(EditorCtx& ed, const AssetDocument& d) {
  if (ed.Sources == nullptr || ed.Docs == nullptr) return false;
  const std::string ext = vorn::core::strs::LowerASCII(artPathExtension(d.Path));
  if (ext != ".png") return false;
  // The index must still give this asset the same path as the open document; a moved or unindexed
  // PNG cannot be copied.
  auto [path, ok] = ed.Sources->PathOf(d.Asset);
  return ok && path == d.Path;
}

// The PNG is decoded and encoded as a drawing before anything is asked, so an unreadable image is
// returned as an error instead of failing after a path was typed. Submit then writes those
// prepared bytes.
errs::Status askPNGArtCopy(EditorCtx& ed, AssetDocument& d) {
  if (!canCopyPNGToArt(ed, d)) return std::unexpected(errs::Plain("image: a project PNG source is required"));
  auto png = ed.Sources->SourceBytes(d.Path);
  if (!png) return std::unexpected(png.error());
  // The result has two layers: the outer one reports a failed read, the inner one is empty when
  // the file does not exist.
  if (!*png) return std::unexpected(errs::Plain("image: PNG source no longer exists"));
  auto doc = art::ImportPNG(pngCopySpan(**png), {});
  if (!doc) return std::unexpected(doc.error());
  auto bytes = (*doc)->Encode();
  (*doc)->Close();
  if (!bytes) return std::unexpected(bytes.error());
  const pngCopyStart start{ed.Sources, ed.Docs, ed.Project, &d, d.Asset, d.Path};
  auto [folder, stem] = pngCopyPlace(d.Path);
  ctxns::Question q;
  q.Title = i18n::Tr("editor.art.png_edit_copy", "Edit as .vnart copy\u2026");
  q.Message = i18n::Tr("editor.art.png_copy_notice", "Whole PNG only; the original and scene stay unchanged.");
  q.Fields = {i18n::Tr("editor.art.source_path", "Source path")};
  q.Values = {vorn::editor::core::assetops::UniqueFile(ed, folder, stem, ".vnart")};
  q.Buttons = {i18n::Tr("editor.art.create", "Create"), i18n::Tr("editor.art.cancel", "Cancel")};
  // The PNG bytes are moved into the closure, so the import above has to be done with them by now.
  // The editor is captured by reference and must outlive the question.
  q.Submit = [&ed, start, before = std::move(**png), copy = std::string(bytes->begin(), bytes->end())](
                 const std::vector<std::string>& values) {
    auto fail = [&](std::string text) { ed.Notify(ctxns::LevelError, std::move(text)); };
    if (values.size() != 1) return;
    if (!start.same(ed)) return fail("image: project or document changed before creating the copy");
    const std::string path(core::strs::TrimSpace(values[0]));
    if (!pngCopyIsVnart(path)) return fail("image: editable copy must use .vnart");
    // The file is read again and compared whole with the bytes the drawing was made from, so a
    // copy is not made from an outdated image.
    auto now = ed.Sources->SourceBytes(start.path);
    if (!now) return fail(now.error().Text());
    if (!*now || **now != before) return fail("image: PNG source changed before creating the copy");
    auto edits = newArtCopyEdits(*ed.Sources, path, copy);
    if (!edits) return fail(edits.error().Text());
    edits->push_back({.Path = start.path, .Before = before, .After = before});
    if (auto st = pngCopyWrite(ed, *edits, path); !st) fail(st.error().Text());
  };
  // Success here means that the question was asked. Later failures reach the user as notices.
  ed.Ask(std::move(q));
  return {};
}

// Captures and checks everything up front, then asks two questions: a notice of what is not
// copied, and the path and duration. The PNG and .meta bytes read here are the ones used at the
// end, and valid() guards the steps between.
errs::Status askPNGFramesArtCopy(EditorCtx& ed, AssetDocument& d) {
  auto none = [] { return std::unexpected(errs::Plain(pngFramesNoMetadata())); };
  if (!canCopyPNGToArt(ed, d) || d.Metadata == nullptr || d.Metadata->Code == nullptr) return none();
  pngFramesCapture cap;
  cap.start = {ed.Sources, ed.Docs, ed.Project, &d, d.Asset, d.Path};
  cap.meta = d.Metadata;
  auto png = ed.Sources->SourceBytes(d.Path);
  if (!png) return std::unexpected(png.error());
  auto meta = ed.Sources->SourceBytes(d.Path + ".meta");
  if (!meta) return std::unexpected(meta.error());
  if (!*png || !*meta) return none();
  cap.png = std::move(**png);
  cap.metaBytes = std::move(**meta);
  cap.metaText = artNormalizedLineEnds(cap.metaBytes);
  // The slices come from the file on disk, so the open document must hold the same text. Otherwise
  // the animation would not match what the user sees there.
  if (cap.meta->Dirty() || cap.meta->Conflict || cap.meta->Code->Bytes() != cap.metaText)
    return std::unexpected(errs::Plain(
        i18n::Tr("editor.art.png_frames_save_metadata", "Save or resolve the image metadata before copying its slices.")));
  auto parsed = asset::ParseSourceMeta(cap.metaBytes, d.Path + ".meta");
  if (!parsed) return std::unexpected(parsed.error());
  // The ID test refuses a .meta that belongs to another asset, and a single slice does not make an
  // animation.
  if (parsed->ID != d.Asset || parsed->Subs.size() < 2) return none();
  auto size = pngCopyHeaderSize(cap.png);
  if (!size) return std::unexpected(size.error());
  const auto [w, h] = *size;
  for (const auto& s : parsed->Subs) {
    const auto [x, y, sw, sh] = s.Rect;
    // For a PNG of 32 by 16, the slice {16, 0, 16, 16} ends at 32 and fits, while {17, 0, 16, 16}
    // ends at 33 and is refused. One bad slice stops the whole copy, so no frame is dropped
    // silently.
    if (x < 0 || y < 0 || x >= w || y >= h || sw < 1 || sh < 1 || x + sw > w || y + sh > h)
      return std::unexpected(
          errs::Plain(i18n::Tr("editor.art.png_frames_invalid_rect", "A saved slice is empty or outside the PNG.")));
    // Turns origin and size into two corners: {16, 0, 16, 16} becomes (16, 0) and (32, 16). The
    // order of the metadata becomes the order of the frames.
    cap.rects.push_back({{x, y}, {x + sw, y + sh}});
  }
  cap.revision = cap.meta->Code->Rev();
  // Both closures below share this one capture, so the image bytes are not duplicated with each
  // question.
  auto shared = std::make_shared<pngFramesCapture>(std::move(cap));
  const std::string title = i18n::Tr("editor.art.png_frames_copy", "Create animation from PNG slices\u2026");
  ctxns::Question q;
  q.Title = title;
  q.Message = i18n::Tr(
      "editor.art.png_frames_notice",
      "Creates a separate .vnart from saved slices in metadata order. Choose one duration for all frames. Only color "
      "pixels are copied: frame names, IDs, pivots, normal/height/emission channels, materials and existing animations "
      "are not transferred. Original PNG, metadata and scene references stay unchanged; assign the new resources "
      "explicitly.");
  q.Buttons = {i18n::Tr("editor.shell.continue", "Continue"), i18n::Tr("editor.art.cancel", "Cancel")};
  q.Then = [&ed, shared, title](int button) {
    // Button 0 is Continue; any other choice ends the copy with nothing written.
    if (button != 0) return;
    if (!shared->valid(ed)) return ed.Notify(ctxns::LevelError, pngFramesChanged());
    auto [folder, stem] = pngCopyPlace(shared->start.path);
    ctxns::Question next;
    next.Title = title;
    next.Fields = {i18n::Tr("editor.art.source_path", "Source path"),
                   i18n::Tr("editor.art.png_frames_duration", "Frame duration (ms)")};
    // For hero.png this proposes hero-animation.vnart, apart from the name proposed for a
    // whole-image copy, with 100 ms for each frame.
    next.Values = {vorn::editor::core::assetops::UniqueFile(ed, folder, stem + "-animation", ".vnart"), "100"};
    next.Buttons = {i18n::Tr("editor.art.create", "Create"), i18n::Tr("editor.art.cancel", "Cancel")};
    next.Submit = [&ed, shared](const std::vector<std::string>& values) { pngFramesCreate(ed, *shared, values); };
    ed.Ask(std::move(next));
  };
  ed.Ask(std::move(q));
  return {};
}

}  // namespace vorn::modules::render2d::editor

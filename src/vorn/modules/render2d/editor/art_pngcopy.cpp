// An independent drawing made from a whole project PNG. The PNG, its .meta and the scenes
// stay as they are; the new drawing is created in one source transaction that carries the PNG's bytes as read
// when the dialog began, and is opened afterwards.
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

bool pngCopyIsVnart(std::string_view path) {
  std::string ext(artPathExtension(path));
  for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return ext == ".vnart";
}

std::span<const uint8_t> pngCopySpan(const std::string& b) {
  return {reinterpret_cast<const uint8_t*>(b.data()), b.size()};
}

// The folder and stem of a source path.
std::pair<std::string, std::string> pngCopyPlace(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string folder(slash == std::string_view::npos ? "" : path.substr(0, slash));
  const std::string name(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  return {folder, name.substr(0, name.size() - artPathExtension(name).size())};
}

// The services and document a copy was started with.
struct pngCopyStart {
  asset::pipeline::Pipeline* pipe = nullptr;
  docns::Manager* docs = nullptr;
  project::Project* project = nullptr;
  AssetDocument* doc = nullptr;
  AssetID asset;
  std::string path;

  bool same(EditorCtx& ed) const {
    return ed.Sources == pipe && ed.Docs == docs && ed.Project == project && docs != nullptr &&
           docs->AssetDoc(asset) == doc;
  }
};

// Applies the edits, hands the batch over and opens the new drawing; the error to show.
errs::Status pngCopyWrite(EditorCtx& ed, std::vector<SourceEdit>& edits, const std::string& path) {
  auto [batch, err] = ed.Sources->ApplySources(edits, false);
  vorn::editor::core::assetops::detail::apply(ed, batch);
  if (err) return std::unexpected(err);
  auto [id, ok] = ed.Sources->Lookup(path);
  if (!ok) return std::unexpected(errs::Plain("image: editable copy is not in the asset index"));
  if (auto d = ed.OpenAsset(id); !d) return std::unexpected(d.error());
  return {};
}

}  // namespace

bool canCopyPNGToArt(EditorCtx& ed, const AssetDocument& d) {
  if (ed.Sources == nullptr || ed.Docs == nullptr) return false;
  std::string ext(artPathExtension(d.Path));
  for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  if (ext != ".png") return false;
  auto [path, ok] = ed.Sources->PathOf(d.Asset);
  return ok && path == d.Path;
}

errs::Status askPNGArtCopy(EditorCtx& ed, AssetDocument& d) {
  if (!canCopyPNGToArt(ed, d)) return std::unexpected(errs::Plain("image: a project PNG source is required"));
  auto png = ed.Sources->SourceBytes(d.Path);
  if (!png) return std::unexpected(png.error());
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
  q.Submit = [&ed, start, before = std::move(**png), copy = std::string(bytes->begin(), bytes->end())](
                 const std::vector<std::string>& values) {
    auto fail = [&](std::string text) { ed.Notify(ctxns::LevelError, std::move(text)); };
    if (values.size() != 1) return;
    if (!start.same(ed)) return fail("image: project or document changed before creating the copy");
    const std::string path(core::strs::TrimSpace(values[0]));
    if (!pngCopyIsVnart(path)) return fail("image: editable copy must use .vnart");
    auto now = ed.Sources->SourceBytes(start.path);
    if (!now) return fail(now.error().Text());
    if (!*now || **now != before) return fail("image: PNG source changed before creating the copy");
    auto edits = newArtCopyEdits(*ed.Sources, path, copy);
    if (!edits) return fail(edits.error().Text());
    edits->push_back({.Path = start.path, .Before = before, .After = before});
    if (auto st = pngCopyWrite(ed, *edits, path); !st) fail(st.error().Text());
  };
  ed.Ask(std::move(q));
  return {};
}

// Copying a PNG's saved slices into an animation is not offered yet.
errs::Status askPNGFramesArtCopy(EditorCtx&, AssetDocument&) {
  return std::unexpected(
      errs::Plain(i18n::Tr("editor.art.no_source_art", "This asset has no editable project image source.")));
}

}  // namespace vorn::modules::render2d::editor

/*
 * Imports files from outside the project, reimports single assets and answers the small queries
 * that need the full editor type. An outside import is split by extension between registered
 * handlers and the asset pipeline; the pipeline's share runs first in one call, then the handlers
 * run one file at a time. Problems from both sides are gathered into a single error that is
 * returned next to the identities that did come in.
 */
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/format/image/image.hpp"

#include <algorithm>
#include <filesystem>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/refactor/moves.hpp"

namespace vorn::editor::core::assetfiles {

namespace strs = vorn::core::strs;

namespace assetfiles_detail {

// The project path of an asset, or its identity when the pipeline knows no path.
std::string named(Editor& ed, const AssetID& id) {
  if (auto [path, ok] = ed.Sources->PathOf(id); ok) return path;
  return id.String();
}

// An empty .vnart gets its own text, because trying again would not help until the file has been
// opened once. The error code overloads do not throw: if the file cannot be examined, the general
// retry text is used. The editor must have a pipeline here.
std::string retryText(Editor& ed, const AssetID& id) {
  auto [path, ok] = ed.Sources->PathOf(id);
  if (ok && strs::LowerASCII(strs::Ext(path)) == ".vnart") {
    std::error_code ec;
    const std::string abs = ed.Sources->Abs(path);
    if (std::filesystem::is_regular_file(abs, ec) && std::filesystem::file_size(abs, ec) == 0)
      return i18n::Tr("editor.assets.empty_art_import",
                      "empty .vnart; open the copied file to initialize it, or create a new drawing");
  }
  return i18n::Tr("editor.assets.import_retry", "source changed during import; retry");
}

}  // namespace assetfiles_detail

namespace afd = assetfiles_detail;

services::DataClipboard* Files::Clipboard() const { return ctx_->Clipboard.get(); }
// Links is dereferenced only when there is no Code.
bool Files::ScriptEditor() const { return ctx_->Code != nullptr || ctx_->Links->CanOpenScript(); }
bool Files::CanNewScene() const { return ctx_->NewFiles != nullptr; }
bool Files::CanNewPrefab() const { return ctx_->NewFiles != nullptr; }
// Call this only after CanNewScene has returned true, since NewFiles is used unchecked. NewPrefab
// depends on CanNewPrefab in the same way.
errs::Status Files::NewScene(std::string_view path) const { return ctx_->NewFiles->NewScene(path); }
errs::Status Files::NewPrefab(std::string_view path) const { return ctx_->NewFiles->NewPrefab(path); }
std::string Files::PackageOf(std::string_view folder) const { return project::refactor::PackageOf(ctx_->Project, folder); }

errs::Status Files::Reimport(const AssetID& id) {
  if (ctx_->Sources == nullptr) return std::unexpected(errs::New("editor.document", "the project has no asset pipeline"));
  auto [batch, err] = ctx_->Sources->Reimport({id});
  // A failed reimport can still carry a batch, so the batch goes to the editor before the error is
  // looked at.
  assetops::detail::apply(*ctx_, batch);
  if (err) return std::unexpected(err);
  return {};
}

errs::WithPartial<std::vector<AssetID>> Files::ImportExternal(std::span<const std::string> paths,
                                                                          std::string_view folder) {
  Editor& ed = *ctx_;
  // The pointers lead into the editor's own list of handlers, so that list must not change until
  // the last handler below has run.
  std::vector<std::pair<std::string, const context::ExternalFileImport*>> routed;
  std::vector<std::string> forPipeline;
  for (const auto& p : paths) {
    // Both sides are lowered before they are compared, so X.ASE reaches a handler registered for
    // ".ase". When several handlers claim an extension, the one registered first takes the file.
    const std::string ext = strs::LowerASCII(strs::Ext(strs::Base(p)));
    const context::ExternalFileImport* taker = nullptr;
    for (const auto& h : ed.ExternalFileImports) {
      if (std::any_of(h.Extensions.begin(), h.Extensions.end(), [&](const std::string& e) { return strs::LowerASCII(e) == ext; })) {
        taker = &h;
        break;
      }
    }
    if (taker != nullptr)
      routed.emplace_back(p, taker);
    else
      forPipeline.push_back(p);
  }

  std::vector<AssetID> ids;
  std::vector<std::string> problems;
  if (!forPipeline.empty()) {
    auto [got, batch, err] = assetops::ImportOutside(ed, forPipeline, folder);
    // The identities are kept even when an error comes with them, because those files have already
    // been copied into the project.
    ids = std::move(got);
    assetops::detail::apply(ed, batch);
    if (err) problems.push_back(assetops::detail::message(err));
    // Naming a failed or retried asset goes through Sources, which is why it must be present here.
    if (batch && ed.Sources != nullptr) {
      for (const auto& [id, ferr] : batch->Failed)
        problems.push_back(afd::named(ed, id) + ": " + assetops::detail::message(ferr));
      for (const auto& id : batch->Retry) problems.push_back(afd::named(ed, id) + ": " + afd::retryText(ed, id));
    }
  }
  for (const auto& [p, h] : routed) {
    const std::string base = strs::Base(p);
    // A handler without an Import function yields an empty result and ends in the last branch
    // below, as a file that created no asset.
    context::ExternalFileImport::Result r = h->Import ? h->Import(p, folder) : context::ExternalFileImport::Result{};
    if (r.Err)
      problems.push_back(base + ": " + assetops::detail::message(r.Err));
    else if (r.Pending && !r.ID.IsZero())
      problems.push_back(base + ": import returned an asset while awaiting confirmation");
    else if (r.Pending)
      continue;
    else if (!r.ID.IsZero())
      ids.push_back(r.ID);
    else
      problems.push_back(base + ": import did not create an asset");
  }
  if (!problems.empty()) {
    // Sorting makes the message independent of the order in which the problems were found.
    std::sort(problems.begin(), problems.end());
    std::string joined;
    for (const auto& p : problems) joined += (joined.empty() ? "" : "; ") + p;
    return {ids, errs::Plain(i18n::Tr("editor.assets.import_incomplete",
                                      "Some files could not be imported; any copied files were kept") +
                             ": " + joined)};
  }
  // With no paths, both passes above did nothing, so this error comes with an empty list of
  // identities.
  if (paths.empty()) return {ids, errs::Plain("no files selected for import")};
  return {ids, {}};
}

std::optional<format::image::Image> Files::ClipboardImage() { return assetops::ClipboardImage(*ctx_); }

}  // namespace vorn::editor::core::assetfiles

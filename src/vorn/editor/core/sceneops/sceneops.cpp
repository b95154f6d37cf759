/*
 * Passes requests from panels on to the templates and assetops functions, handing each the shared
 * editor context. Placement calls reduce their outcome to a Status: the error is kept and the
 * value of a success is dropped. Errors travel back as return values, so the caller has to look at
 * them.
 */
#include "vorn/editor/core/sceneops/sceneops.hpp"

#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/templates/templates.hpp"

namespace vorn::editor::core::sceneops {

void Ops::AttachScript(std::span<const ids::NodeID> nodes, ids::AssetID script) {
  assetops::AttachScriptAsset(ctx, nodes, script);
}

// Without a hook the request is dropped and done is never called, so a caller must not wait for
// it.
void Ops::Create(ids::NodeID parent, const templates::Place& place, std::optional<Vec2> screen,
                 std::function<void(std::span<const ids::NodeID>)> done) {
  if (create) create(parent, place, screen, std::move(done));
}

errs::Status Ops::Instantiate(const templates::Template& t, ids::NodeID parent, int64_t index) {
  auto r = templates::Instantiate(ctx, t, parent, index, std::nullopt);
  if (!r) return std::unexpected(r.error());
  return {};
}

errs::Status Ops::InstantiateAt(const templates::Template& t, std::optional<Vec2> at) {
  auto r = templates::Instantiate(ctx, t, ids::NodeID{}, -1, at);
  if (!r) return std::unexpected(r.error());
  return {};
}

errs::Status Ops::InstantiateAt3(const templates::Template& t, Vec3 at) {
  auto r = templates::InstantiateAt3(ctx, t, at);
  if (!r) return std::unexpected(r.error());
  return {};
}

// The one call that uses files; the others work through ctx alone.
void Ops::RenameScene(document::SceneDocument* doc) { assetops::PromptRenameScene(ctx, files, doc); }

void Ops::SaveSceneAs(document::SceneDocument* doc) { assetops::PromptSaveAs(ctx, doc); }

errs::Status Ops::AttachScriptType(std::span<const ids::NodeID> nodes, std::string_view type) {
  return assetops::AttachScript(ctx, nodes, type);
}

bool Ops::CopyAssets(std::span<const ids::AssetID> assets) { return !assetops::CopyAssets(ctx, assets).empty(); }

// The folder has to exist before a free name is chosen in it. If that step fails, identifier and
// path come back empty; if writing the PNG fails, the chosen path is still returned beside the
// error.
services::AssetOps::Imported Ops::ImportImage(std::string_view folder, std::string_view base,
                                              const format::image::Image& img) {
  if (auto ok = assetops::EnsureDir(ctx, folder); !ok) return {{}, {}, ok.error()};
  std::string path = assetops::UniqueFile(ctx, folder, base, ".png");
  auto [id, err] = assetops::CreatePNG(ctx, path, img);
  return {id, std::move(path), std::move(err)};
}

std::string Ops::ScriptDir(std::string_view type) { return assetops::ScriptDir(ctx, type); }

}  // namespace vorn::editor::core::sceneops

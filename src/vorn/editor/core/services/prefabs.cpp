/*
 * Refuses prefab changes where no prefab service is present. Each operation here ignores its
 * arguments, touches no document and returns the same error, so callers meet the refusal on their
 * ordinary failure path. The queries and the calls without a result are answered inline in the
 * header.
 */
#include "vorn/editor/core/services/prefabs.hpp"

namespace vorn::editor::core::services {

namespace services_prefabs {
errs::Error unavailable() { return errs::Plain("prefabs is not available in this editor"); }
}  // namespace services_prefabs

using services_prefabs::unavailable;

errs::Status NullPrefabs::Apply(document::SceneDocument*, const project::refactor::PrefabChange&) {
  return std::unexpected(unavailable());
}
// Carries the error in place of an asset id, so a caller must test the result before reading the
// id.
errs::Result<ids::AssetID> NullPrefabs::CreateAt(document::SceneDocument*, ids::NodeID, std::string_view,
                                                 std::string_view) {
  return std::unexpected(unavailable());
}
errs::Status NullPrefabs::CreateFrom(document::SceneDocument*, std::span<const ids::NodeID>, std::string_view) {
  return std::unexpected(unavailable());
}
errs::Status NullPrefabs::CreateVariant(ids::AssetID) { return std::unexpected(unavailable()); }
errs::Status NullPrefabs::Open(ids::AssetID) { return std::unexpected(unavailable()); }
errs::Status NullPrefabs::Revert(document::SceneDocument*, const project::refactor::PrefabChange&) {
  return std::unexpected(unavailable());
}
errs::Status NullPrefabs::Unpack(document::SceneDocument*, ids::NodeID, bool) { return std::unexpected(unavailable()); }

}  // namespace vorn::editor::core::services

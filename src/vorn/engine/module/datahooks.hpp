// Support for data assets beyond the type declarations: the data hooks and live fields
// that FinalizeData processes once the registry is complete, and the asset store through
// which module checks read compiled assets.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "vorn/asset/resolver.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::vfs {
class FS;
}

namespace vorn::engine::module {

class Registry;

// What module-level asset checks need of an asset store. The project's asset pipeline
// and the exporter's snapshot offer it.
class AssetStore {
 public:
  virtual ~AssetStore() = default;
  // The file system of the compiled artifact files; null when there is none.
  virtual std::shared_ptr<vfs::FS> Artifacts() const = 0;
  // The asset index; null when there is none. Valid while the store's content stays
  // unchanged.
  virtual const asset::Index* Index() const = 0;
  // Changes whenever the store's content changes.
  virtual uint64_t Revision() const = 0;
};

// The compiled data documents and tables of an asset store, as a data source.
class storeData final : public asset::DataSource {
 public:
  explicit storeData(std::shared_ptr<const AssetStore> s) : s(std::move(s)) {}

  // The asset's compiled "data" ("table") artifact; null unless the asset exists with
  // that kind and the artifact could be read.
  asset::Blob Data(const core::ids::AssetID& id) override;
  asset::Blob Table(const core::ids::AssetID& id) override;

  std::shared_ptr<const AssetStore> s;

 private:
  asset::Blob blob(const core::ids::AssetID& id, std::string_view kind) const;
};

// Checks the live declarations and marks their fields live-tunable, then runs every
// data hook's Refs and after them every Bind. Never stops early: all problems come back
// joined. The data-asset module registers it as a registry finaliser.
core::errs::Status FinalizeData(Registry& r);

}  // namespace vorn::engine::module

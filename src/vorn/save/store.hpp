// Saved games kept as named slots in one folder of the player's file store: one
// "<slot>.vnsave" file a slot, with an optional "<slot>.png" preview beside it. Slot
// names are checked before they become part of a path. Each file is replaced whole by
// the file store, so a write cut off at any point leaves the previous slot as it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/save/doc.hpp"

namespace vorn::platform {
class UserFS;
}

namespace vorn::save {

struct SlotInfo {
  std::string Slot;  // the file name without ".vnsave"
  std::string Path;
  int64_t Size = 0;
  std::chrono::system_clock::time_point Mod{};
  save::Meta Meta;      // empty when the file could not be read or decoded
  std::string Preview;  // the preview image's path, when there is one
  core::errs::Error Err;
};

// Letters, digits, "-" and "_", 1 to 64 bytes.
bool ValidSlot(std::string_view name);

class Store {
 public:
  Store(std::string dir, std::shared_ptr<platform::UserFS> files) : dir_(std::move(dir)), files_(std::move(files)) {}

  const std::string& Dir() const { return dir_; }
  // The slot file's path; "platform.config" for a name outside the slot-name rule.
  core::errs::Result<std::string> Path(std::string_view slot) const;
  // Writes the document, then the preview (removing an old one when none is given).
  core::errs::Status Write(std::string_view slot, std::span<const uint8_t> doc, std::span<const uint8_t> preview);
  core::errs::Result<std::vector<uint8_t>> Read(std::string_view slot) const;
  core::errs::Result<Doc> Load(std::string_view slot) const;
  bool Exists(std::string_view slot) const;
  // Removes the slot and its preview; a slot that does not exist is no error.
  core::errs::Status Delete(std::string_view slot);
  // Every slot file of the folder, newest first; per-file failures stand in Err.
  std::vector<SlotInfo> List() const;

 private:
  std::string dir_;
  std::shared_ptr<platform::UserFS> files_;
};

}  // namespace vorn::save

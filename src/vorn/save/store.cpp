/*
 * Maps slot names to files in one folder and does all reading and writing through the shared file
 * store. Operations that take a slot name build their path with Path, so a bad name fails before
 * any file is touched. Load is Read followed by Decode, while List starts from the folder's
 * entries and decodes each slot file to get its meta. A slot's preview path is derived from its
 * document path, and the document is handled first both when writing and when deleting.
 */
#include "vorn/save/store.hpp"

#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/platform/platform.hpp"

namespace vorn::save {

namespace errs = core::errs;
namespace strs = core::strs;
using errs::F;

namespace store_detail {
constexpr std::string_view kExt = ".vnsave";

std::string previewOf(const std::string& path) { return path.substr(0, path.size() - kExt.size()) + ".png"; }
}  // namespace store_detail

bool ValidSlot(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  // With dots and slashes refused, a name cannot leave the folder or change the extension. Bytes
  // of non-ASCII characters fall outside these ranges and fail as well.
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

errs::Result<std::string> Store::Path(std::string_view slot) const {
  if (!ValidSlot(slot))
    return std::unexpected(
        errs::New("platform.config", "slot name may use letters, digits, - and _", F("slot", std::string(slot))));
  return strs::Join({dir_, std::string(slot) + std::string(store_detail::kExt)});
}

errs::Status Store::Write(std::string_view slot, std::span<const uint8_t> doc, std::span<const uint8_t> preview) {
  auto path = Path(slot);
  if (!path) return std::unexpected(path.error());
  // A failure here returns before the preview is touched, so the old document's preview stays.
  if (auto st = files_->WriteFile(*path, doc); !st)
    return std::unexpected(errs::Wrap("vfs.io", "cannot write the save", st.error(), F("slot", std::string(slot))));
  const std::string pv = store_detail::previewOf(*path);
  // A preview that fails to write is reported although the new document is already in place.
  // Without a new preview the old one is removed, as it would show an earlier save; that result is
  // ignored because there may be none.
  if (!preview.empty()) {
    if (auto st = files_->WriteFile(pv, preview); !st)
      return std::unexpected(
          errs::Wrap("vfs.io", "cannot write the save preview", st.error(), F("slot", std::string(slot))));
  } else {
    (void)files_->Remove(pv);
  }
  return {};
}

errs::Result<std::vector<uint8_t>> Store::Read(std::string_view slot) const {
  auto path = Path(slot);
  if (!path) return std::unexpected(path.error());
  auto bytes = files_->ReadFile(*path);
  if (!bytes)
    return std::unexpected(errs::Wrap("vfs.io", "cannot read the save", bytes.error(), F("slot", std::string(slot))));
  return std::move(*bytes);
}

errs::Result<Doc> Store::Load(std::string_view slot) const {
  auto bytes = Read(slot);
  if (!bytes) return std::unexpected(bytes.error());
  // The file name is passed along for error messages.
  return Decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                std::string(slot) + std::string(store_detail::kExt));
}

// A bad name and a failed Stat both answer false, without telling them apart.
bool Store::Exists(std::string_view slot) const {
  auto path = Path(slot);
  return path && files_->Stat(*path).has_value();
}

errs::Status Store::Delete(std::string_view slot) {
  auto path = Path(slot);
  if (!path) return std::unexpected(path.error());
  if (auto st = files_->Remove(*path); !st) {
    // The file store's failure does not say why; a file that is not there afterwards
    // did not exist, and that is no error.
    if (files_->Stat(*path))
      return std::unexpected(
          errs::Wrap("vfs.io", "cannot delete the save", st.error(), F("slot", std::string(slot))));
  }
  (void)files_->Remove(store_detail::previewOf(*path));
  return {};
}

// A folder that cannot be listed, such as one not created yet, gives an empty list rather than an
// error.
std::vector<SlotInfo> Store::List() const {
  std::vector<SlotInfo> out;
  auto entries = files_->List(dir_);
  if (!entries) return out;
  for (const platform::UserEntry& e : *entries) {
    if (e.Dir || !e.Name.ends_with(store_detail::kExt)) continue;
    SlotInfo s;
    s.Slot = e.Name.substr(0, e.Name.size() - store_detail::kExt.size());
    s.Path = strs::Join({dir_, e.Name});
    s.Size = e.Size;
    s.Mod = e.Mod;
    // The bytes declared in this condition live through the else branches, so the view given to
    // Decode stays valid.
    if (auto bytes = files_->ReadFile(s.Path); !bytes) {
      s.Err = bytes.error();
    } else if (auto d = Decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), e.Name);
               !d) {
      s.Err = d.error();
    } else {
      s.Meta = std::move(d->Meta);
    }
    if (const std::string pv = store_detail::previewOf(s.Path); files_->Stat(pv)) s.Preview = pv;
    out.push_back(std::move(s));
  }
  // Slots with equal times keep the order in which the file store listed them.
  std::stable_sort(out.begin(), out.end(), [](const SlotInfo& a, const SlotInfo& b) { return a.Mod > b.Mod; });
  return out;
}

}  // namespace vorn::save

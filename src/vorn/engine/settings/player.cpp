#include "vorn/engine/settings/player.hpp"

#include <memory>

#include "vorn/engine/settings/store.hpp"
#include "vorn/platform/bootlog.hpp"

namespace vorn::engine::settings {

namespace errs = vorn::core::errs;
using errs::F;

errs::Result<std::string> OpenProfile(Store& s, std::string_view module, std::string_view profile,
                                      core::log::ChannelLogger log) {
  // The module name is one folder of the player's configuration: no separators, no
  // climbing, no empty name.
  if (module.empty() || module == "." || module == ".." || module.find('/') != std::string_view::npos ||
      module.find('\\') != std::string_view::npos || module.find('\0') != std::string_view::npos)
    return std::unexpected(errs::New("engine.config", "module name must be one folder name", F("module", module)));
  auto path = platform::ProfilePath(module, profile);
  if (!path) return std::unexpected(path.error());
  auto bytes = platform::ReadProfile(*path);
  if (!bytes) return std::unexpected(bytes.error());

  auto files = std::make_shared<platform::OSFiles>();
  if (auto ok = s.LoadProfile(*bytes, *path); !ok && !bytes->empty()) {
    if (auto kept = files->WriteFile(*path + ".bad", *bytes); kept) {
      log.Warn("the player settings are damaged, a copy is kept as settings.vntext.bad", F("path", *path),
               F("err", ok.error()));
    } else {
      // Without the copy the damaged file is all there is of the player's settings.
      s.SetReadOnly();
      log.Error("the player settings are damaged and cannot be copied aside; they will not be saved over",
                F("path", *path), F("err", kept.error()));
    }
  }
  s.SetPersist([files, p = *path](std::span<const uint8_t> data) { return files->WriteFile(p, data); });
  return *path;
}

}  // namespace vorn::engine::settings

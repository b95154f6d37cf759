// The registry of asset document handlers: editor parts announce which asset kinds,
// source extensions and roles they open, with what they can do; asset documents ask for
// the best handler of an asset, and a read-only information handler answers when none
// fits. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::core::document {

class AssetDocument;

struct Capabilities {
  uint8_t Bits = 0;
  bool Has(Capabilities c) const { return (Bits & c.Bits) == c.Bits; }
  std::vector<std::string> Names() const;
  friend bool operator==(Capabilities, Capabilities) = default;
};
inline constexpr Capabilities CapView{1};
inline constexpr Capabilities CapEditSource{2};
inline constexpr Capabilities CapEditMetadata{4};
inline constexpr Capabilities CapPreview{8};
inline constexpr Capabilities CapRevealSource{16};

struct Handler {
  std::string ID;
  i18n::Text Name;
  std::string Icon;
  std::vector<std::string> Kinds;
  std::vector<std::string> Extensions;  // each with its leading ".", lower case once registered
  std::vector<std::string> Roles;       // empty: any role
  bool SourceExtensionsOnly = false;
  Capabilities Caps;
  bool TextSource = false;
  // Never resolved: it opens only the documents a request names it for.
  bool NamedOnly = false;
  std::function<vorn::core::errs::Status(AssetDocument&)> Open;
};

class HandlerRegistry {
 public:
  vorn::core::errs::Status Register(Handler h);
  void Unregister(std::string_view id);
  std::vector<Handler> All() const { return entries_; }
  // The best handler for the kind (may be empty), path and role (may be empty); the
  // read-only information handler when none matches.
  Handler Resolve(std::string_view kind, std::string_view path, std::string_view role) const;
  // The registered handler of the id; none when it is not registered.
  std::optional<Handler> Find(std::string_view id) const;

 private:
  std::vector<Handler> entries_;
};

}  // namespace vorn::editor::core::document

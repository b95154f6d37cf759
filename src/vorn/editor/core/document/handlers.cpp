/*
 * Keeps the list of document handlers and picks one for an asset from its kind, file extension and
 * role. Register turns away entries that would compete for the same assets, and Resolve scores the
 * remaining ones, so the answer does not depend on registration order. Handlers marked NamedOnly
 * take no part in either contest and are reached through Find. When nothing matches, a built-in
 * handler without editing rights is returned.
 */
#include "vorn/editor/core/document/handlers.hpp"

#include <algorithm>

#include "vorn/core/strs/strs.hpp"

namespace vorn::editor::core::document {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace {

bool listed(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

Handler readonlyHandler() {
  Handler h;
  h.ID = "asset.readonly";
  h.Name = {"editor.document.asset_information", "Asset Information"};
  h.Icon = "file.unknown";
  h.Caps = Capabilities{uint8_t(CapView.Bits | CapRevealSource.Bits)};
  return h;
}

}  // namespace

// Bit i belongs to names[i]: 18 is binary 10010 and gives EditSource and RevealSource.
std::vector<std::string> Capabilities::Names() const {
  static const char* const names[] = {"View", "EditSource", "EditMetadata", "Preview", "RevealSource"};
  std::vector<std::string> out;
  for (int i = 0; i < 5; i++)
    if (Bits & (1u << i)) out.emplace_back(names[i]);
  return out;
}

errs::Status HandlerRegistry::Register(Handler h) {
  if (h.ID.empty() || !h.Caps.Has(CapView) || (h.Kinds.empty() && h.Extensions.empty()))
    return std::unexpected(errs::Plain("document handler requires an ID, a kind or extension, and View capability"));
  if (h.Name.En.empty()) h.Name = {"", h.ID};
  if (h.Icon.empty()) h.Icon = "file.unknown";
  for (const Handler& r : entries_) {
    if (r.ID == h.ID) return std::unexpected(errs::Plain("document handler " + strs::Quote(h.ID) + " is already registered"));
    if (r.NamedOnly || h.NamedOnly || r.Roles != h.Roles || r.SourceExtensionsOnly != h.SourceExtensionsOnly) continue;
    for (const std::string& kind : h.Kinds) {
      if (!listed(r.Kinds, kind)) continue;
      // For ordinary handlers a shared kind is already a clash; handlers bound to source
      // extensions must share an extension too.
      bool clash = !h.SourceExtensionsOnly;
      for (const std::string& a : r.Extensions)
        for (const std::string& b : h.Extensions) clash = clash || strs::LowerASCII(a) == strs::LowerASCII(b);
      if (clash)
        return std::unexpected(errs::Plain("document kind " + strs::Quote(kind) + " already has handler " + strs::Quote(r.ID)));
    }
  }
  // Lower case is what Resolve compares with. The entry is stored only after this loop, so a bad
  // extension leaves the registry unchanged.
  for (std::string& e : h.Extensions) {
    if (e.empty() || e.front() != '.' || e.find_first_of("/\\") != std::string::npos)
      return std::unexpected(errs::Plain("invalid document extension " + strs::Quote(e)));
    e = strs::LowerASCII(e);
  }
  entries_.push_back(std::move(h));
  return {};
}

void HandlerRegistry::Unregister(std::string_view id) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Handler& h) { return h.ID == id; });
  if (it != entries_.end()) entries_.erase(it);
}

std::optional<Handler> HandlerRegistry::Find(std::string_view id) const {
  for (const Handler& h : entries_)
    if (h.ID == id) return h;
  return std::nullopt;
}

Handler HandlerRegistry::Resolve(std::string_view kind, std::string_view path, std::string_view role) const {
  std::string_view base = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  // "art/Hero.PNG" gives ".png", and a name without a dot gives an empty extension.
  const size_t dot = base.rfind('.');
  const std::string ext = dot == std::string_view::npos ? std::string() : strs::LowerASCII(base.substr(dot));
  const Handler* best = nullptr;
  int bestScore = 0;
  for (const Handler& h : entries_) {
    if (h.NamedOnly) continue;
    int score = 0;
    if (h.SourceExtensionsOnly) {
      if (!listed(h.Extensions, ext) || (!kind.empty() && !listed(h.Kinds, kind))) continue;
      score = 8;
    } else if (!kind.empty()) {
      if (!listed(h.Kinds, kind)) continue;
      score = 2;
    } else {
      if (!listed(h.Extensions, ext)) continue;
      score = 1;
    }
    // A matching role adds 4, so kind with role reaches 6 and still loses to a source-extension
    // match at 8.
    if (!h.Roles.empty()) {
      if (!listed(h.Roles, role)) continue;
      score += 4;
    }
    // Equal scores go to the smaller ID.
    if (score > bestScore || (score == bestScore && best && h.ID < best->ID)) {
      best = &h;
      bestScore = score;
    }
  }
  return best ? *best : readonlyHandler();
}

}  // namespace vorn::editor::core::document

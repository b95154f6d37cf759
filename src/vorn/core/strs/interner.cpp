#include "vorn/core/strs/interner.hpp"

#include <limits>

#include "vorn/core/errs/errs.hpp"

namespace vorn::core::strs {

Interner::Interner() {
  table.emplace_back();
  index.emplace(std::string_view(table.back()), 0);
}

StringID Interner::Intern(std::string_view s) {
  if (auto it = index.find(s); it != index.end()) return it->second;
  if (table.size() > std::numeric_limits<StringID>::max()) throw errs::Panic("strs: interner holds 2^32 strings");
  const auto id = StringID(table.size());
  const std::string& stored = table.emplace_back(s);
  index.emplace(std::string_view(stored), id);
  return id;
}

std::optional<StringID> Interner::Lookup(std::string_view s) const {
  if (auto it = index.find(s); it != index.end()) return it->second;
  return std::nullopt;
}

std::string_view Interner::String(StringID id) const {
  return id < table.size() ? std::string_view(table[id]) : std::string_view();
}

}  // namespace vorn::core::strs

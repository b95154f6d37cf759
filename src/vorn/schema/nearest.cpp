// Close names for a type name that names nothing: what an unknown-type error offers.
#include <algorithm>
#include <cctype>

#include "vorn/core/strs/strs.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::schema {

namespace {

// The edit distance of two names, letter case ignored.
size_t nearestDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      const bool same = vorn::core::strs::LowerASCII(char(a[i - 1])) == vorn::core::strs::LowerASCII(char(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (same ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> NearestTypes(const Registry& r, std::string_view name, bool data, size_t most) {
  if (name.empty() || most == 0) return {};
  // A name is near when a few letters differ: about one in three, at least two.
  const size_t limit = std::max<size_t>(2, name.size() / 3);
  std::vector<std::pair<size_t, std::string>> near;
  auto consider = [&](const TypeDescriptor* t) {
    if (t == nullptr) return;
    std::string_view full = t->FullName;
    const size_t dot = full.rfind('.');
    const std::string_view shortName = dot == std::string_view::npos ? full : full.substr(dot + 1);
    size_t d = std::min(nearestDistance(name, full), nearestDistance(name, shortName));
    if (!t->DisplayName.empty()) d = std::min(d, nearestDistance(name, t->DisplayName));
    if (d <= limit) near.emplace_back(d, t->FullName);
  };
  if (data) {
    for (const TypeDescriptor* t : r.DataTypes()) consider(t);
  } else {
    for (const TypeDescriptor* t : r.Components()) consider(t);
  }
  for (const TypeRef& t : r.Scripts())
    if (t && (data ? t->Kind == TypeKind::Data : t->Kind == TypeKind::Script)) consider(t.get());
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.second == b.second; }),
             near.end());
  std::vector<std::string> out;
  for (auto& [d, n] : near) {
    if (out.size() == most) break;
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace vorn::schema

#include "vorn/asset/index.hpp"

#include <algorithm>

namespace vorn::asset {

namespace ids = vorn::core::ids;

const Artifact* Entry::Artifact(std::string_view kind) const {
  for (const auto& a : Artifacts)
    if (a.Kind == kind) return &a;
  return nullptr;
}

Index Index::Clone() const {
  Index c;
  c.Version = Version;
  c.order = order;
  c.entries.reserve(entries.size());
  for (const auto& [id, e] : entries) c.entries.emplace(id, std::make_shared<Entry>(*e));
  return c;
}

std::shared_ptr<Entry> Index::Lookup(const ids::AssetID& id) const {
  auto it = entries.find(id);
  return it == entries.end() ? nullptr : it->second;
}

void Index::Put(const Entry& e) {
  auto [it, added] = entries.insert_or_assign(e.ID, std::make_shared<Entry>(e));
  if (added) order.push_back(e.ID);
}

void Index::Delete(const ids::AssetID& id) {
  if (entries.erase(id) == 0) return;
  order.erase(std::find(order.begin(), order.end(), id));
}

void Index::Each(const std::function<void(Entry&)>& fn) const {
  for (const auto& id : order)
    if (auto e = Lookup(id)) fn(*e);
}

std::vector<std::shared_ptr<Entry>> Index::Entries() const {
  std::vector<std::shared_ptr<Entry>> out;
  out.reserve(order.size());
  for (const auto& id : order)
    if (auto e = Lookup(id)) out.push_back(std::move(e));
  return out;
}

void Index::Sort() {
  // Names compare as unsigned bytes: std::string's traits compare char as unsigned char.
  std::sort(order.begin(), order.end(), [&](const ids::AssetID& a, const ids::AssetID& b) {
    return entries.at(a)->Name < entries.at(b)->Name;
  });
}

}  // namespace vorn::asset

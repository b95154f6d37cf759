/*
 * Holds the records in a hash map for lookup by identifier and their order in a separate vector.
 * Put and Delete update both, so each identifier in the map stands exactly once in the vector;
 * walking and sorting rely on that.
 */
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
  c.order_ = order_;
  c.entries_.reserve(entries_.size());
  // Copies the Entry itself; copying the pointer would let a change in the clone reach this index.
  for (const auto& [id, e] : entries_) c.entries_.emplace(id, std::make_shared<Entry>(*e));
  return c;
}

std::shared_ptr<Entry> Index::Lookup(const ids::AssetID& id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second;
}

void Index::Put(const Entry& e) {
  auto [it, added] = entries_.insert_or_assign(e.ID, std::make_shared<Entry>(e));
  if (added) order_.push_back(e.ID);
}

void Index::Delete(const ids::AssetID& id) {
  if (entries_.erase(id) == 0) return;
  // The search cannot miss, since the map held id a moment ago; erasing end() would be undefined.
  order_.erase(std::find(order_.begin(), order_.end(), id));
}

void Index::Each(const std::function<void(Entry&)>& fn) const {
  for (const auto& id : order_)
    if (auto e = Lookup(id)) fn(*e);
}

std::vector<std::shared_ptr<Entry>> Index::Entries() const {
  std::vector<std::shared_ptr<Entry>> out;
  out.reserve(order_.size());
  for (const auto& id : order_)
    if (auto e = Lookup(id)) out.push_back(std::move(e));
  return out;
}

void Index::Sort() {
  // Names compare as unsigned bytes: std::string's traits compare char as unsigned char.
  std::sort(order_.begin(), order_.end(), [&](const ids::AssetID& a, const ids::AssetID& b) {
    // Sort moves identifiers only, so pointers from Lookup stay valid.
    return entries_.at(a)->Name < entries_.at(b)->Name;
  });
}

}  // namespace vorn::asset

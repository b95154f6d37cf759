// The asset index: every imported asset of a project by identifier, with its kind, name,
// source and the artifact files its import produced.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::asset {

// What an asset or artifact is: "texture", "audio", "data", "table", "anim", … The index
// stores any text unchanged.
using ArtifactKind = std::string;

// One file produced by importing an asset.
struct Artifact {
  ArtifactKind Kind{};
  std::string Name{};  // tells several artifacts of one kind apart; usually empty
  std::string Path{};  // "cache://artifacts/" and a file name
  std::string Hash{};  // 16 hex digits: the first 8 bytes of the SHA-256 of the bytes
  int64_t Size = 0;
};

// One asset of the index.
struct Entry {
  core::ids::AssetID ID{};
  ArtifactKind Kind{};
  std::string Name{};
  std::string Source{};  // project-relative path of the source file
  bool Missing = false;  // the source file has disappeared
  std::string Error{};   // message of the last failed import
  std::vector<core::ids::AssetID> Deps{};
  std::vector<asset::Artifact> Artifacts{};

  // The first artifact of that kind, or null.
  const asset::Artifact* Artifact(std::string_view kind) const;
};

// The table of entries, walked in its own order. Lookup, Each and Entries hand out the
// stored records themselves, so changes through them reach the index; Put stores a new
// record, so a record handed out before for that identifier is no longer the index's.
// Not safe for concurrent use.
class Index {
 public:
  Index() = default;
  Index(Index&&) = default;
  Index& operator=(Index&&) = default;

  int64_t Version = 1;

  // A copy that shares no record with this index.
  Index Clone() const;
  size_t Len() const { return order_.size(); }
  std::shared_ptr<Entry> Lookup(const core::ids::AssetID& id) const;
  // Stores a copy of e: a new identifier goes to the end of the order, an existing one
  // keeps its place.
  void Put(const Entry& e);
  // Removes the entry, keeping the order of the others; nothing when absent.
  void Delete(const core::ids::AssetID& id);
  // Calls fn for every entry in order; fn must not Put or Delete.
  void Each(const std::function<void(Entry&)>& fn) const;
  std::vector<std::shared_ptr<Entry>> Entries() const;
  // Orders the entries by Name, byte by byte; entries of equal names in no defined order.
  void Sort();

 private:
  std::unordered_map<core::ids::AssetID, std::shared_ptr<Entry>> entries_;
  std::vector<core::ids::AssetID> order_;
};

// The index document ("index.vntext"): head "index" with the attribute version, one
// "asset" object per entry in index order. Writing the same index twice gives the same
// bytes.
std::string WriteIndex(const Index& x);
// Reads an index document; path only appears in messages. Fails with the text-format
// parser's error, "asset.bad_index" (wrong head, newer version) or the identifier
// parser's error; no partial index is returned.
core::errs::Result<Index> ReadIndex(std::string_view bytes, std::string_view path);

}  // namespace vorn::asset

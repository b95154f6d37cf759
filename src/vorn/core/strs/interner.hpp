// Dense 32-bit identifiers for strings and back. A scene keeps one for node names, so
// names are compared and stored as numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vorn::core::strs {

using StringID = uint32_t;

// Identifier 0 is always the empty string. Strings are never removed. Not locked: an
// interner belongs to one owner on one thread.
//
// A scene of many distinct names holds one entry per name, so an entry is kept small: the
// text with its length in front, packed into blocks that never move, a 4-byte place per
// identifier, and an open-addressing index of identifiers at most three quarters full
// (about 10 bytes and the text, where views in place of the places took about 30 and a
// node-based map about 90).
class Interner {
 public:
  Interner();
  // Interners hand out views of their own storage; a copy would point into the original.
  Interner(const Interner&) = delete;
  Interner& operator=(const Interner&) = delete;
  Interner(Interner&& o) noexcept;
  Interner& operator=(Interner&& o) noexcept;
  ~Interner();

  // The string's identifier, adding it when new (it gets the table's length).
  StringID Intern(std::string_view s);
  // The identifier of a string already interned, or nullopt.
  std::optional<StringID> Lookup(std::string_view s) const;
  // Asks the processor for the index's line where a probe for s starts, ahead of an
  // Intern or Lookup of it; changes nothing.
  void Prefetch(std::string_view s) const;
  // The string of an identifier; "" for one not in the table. Valid as long as the
  // interner lives.
  std::string_view String(StringID id) const;
  // Room for n strings in all without growing: the index is sized to them at its load
  // limit, which growing in steps would overshoot by up to half.
  void Reserve(size_t n);
  // The table's length, the empty string included.
  int64_t Len() const { return int64_t(at_.size()); }

 private:
  // The slot of s in the index: the one holding its identifier, or the empty one where
  // it would go.
  size_t probe(std::string_view s, uint32_t h) const;
  size_t home(uint32_t h) const;
  void rehash(size_t cap);
  // Copies s with its length into the blocks; its place.
  uint32_t store(std::string_view s);

  std::vector<uint32_t> at_;      // by identifier: block << 16 | offset in the block
  // Identifier + 1 in the bits of low_, 0 for an empty slot; the bits above carry the
  // same bits of the text's hash, so a probe reads a text (and, before it, nothing but
  // the index) only when they agree. The table's growth hashes the texts again instead
  // of keeping whole hashes.
  std::vector<uint32_t> slots_;
  uint32_t low_ = 0xFFFF;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;  // bytes used of the last block
  size_t size_ = 0;  // the last block's size
};

}  // namespace vorn::core::strs

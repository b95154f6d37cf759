// Dense 32-bit identifiers for strings and back. A scene keeps one for node names, so
// names are compared and stored as numbers.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorn::core::strs {

using StringID = uint32_t;

// Identifier 0 is always the empty string. Strings are never removed. Not locked: an
// interner belongs to one owner on one thread.
class Interner {
 public:
  Interner();
  // Interners hand out views of their own storage; a copy would point into the original.
  Interner(const Interner&) = delete;
  Interner& operator=(const Interner&) = delete;
  Interner(Interner&&) = default;
  Interner& operator=(Interner&&) = default;

  // The string's identifier, adding it when new (it gets the table's length).
  StringID Intern(std::string_view s);
  // The identifier of a string already interned, or nullopt.
  std::optional<StringID> Lookup(std::string_view s) const;
  // The string of an identifier; "" for one not in the table. Valid as long as the
  // interner lives.
  std::string_view String(StringID id) const;
  // The table's length, the empty string included.
  int64_t Len() const { return int64_t(table.size()); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Keys view the strings in table; a deque keeps them in place as it grows.
  std::unordered_map<std::string_view, StringID, Hash, std::equal_to<>> index;
  std::deque<std::string> table;
};

}  // namespace vorn::core::strs

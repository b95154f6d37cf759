// Structural differences between two versions of a text-format document. Scenes and
// prefabs are compared node by node, matched by identifier, so a moved, reordered or
// renamed node shows as such; any other document is compared as nested blocks of fields.
// Every function is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::format::vntext {
class Value;
}

namespace vorn::editor::core::scenediff {

namespace errs = vorn::core::errs;

enum Kind : uint8_t {
  KindNodeAdded = 0,
  KindNodeRemoved = 1,
  KindMoved = 2,
  KindReordered = 3,
  KindRenamed = 4,
  KindNodeAttr = 5,
  KindComponentAdded = 6,
  KindComponentRemoved = 7,
  KindFieldAdded = 8,
  KindFieldRemoved = 9,
  KindChanged = 10,
};
// "node added" … "changed".
std::string String(Kind k);

struct Change {
  scenediff::Kind Kind = KindChanged;
  std::string Node, Path, Owner, Field, Before, After;

  friend bool operator==(const Change&, const Change&) = default;
};

struct Result {
  std::vector<Change> Changes;
  bool Scene = false;
  bool Empty() const { return Changes.empty(); }
};

// Compares the old text with the new one; name appears in parse messages. An empty text
// is an empty object. A text that does not parse gives its parse error.
//
// A damaged scene that repeats a node identifier is compared by the last node with that
// identifier, listed once at the place of the first; a parent chain that comes back to a
// node it passed stops there.
errs::Result<Result> Compute(std::string_view oldText, std::string_view newText, std::string_view name);

// The value as the text format writes it, surrounding white space removed.
std::string ValueText(const format::vntext::Value& v);

}  // namespace vorn::editor::core::scenediff

// Batch rename planning: a rename rule and a list of items (asset files or scene nodes)
// become one row per item with its current name, its new name and a conflict when the
// new name cannot be used. Nothing is renamed here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::project::rename {

enum class Case : uint8_t { Keep = 0, Lower = 1, Upper = 2, Title = 3 };

struct Rule {
  // The new name's pattern with the tokens {name}, {n}, {n:03}, {parent} and {ext};
  // blank means "{name}".
  std::string Pattern{};
  std::string Find{};   // text or regular expression to replace in the name; empty: none
  std::string Replace{};  // its replacement; with Regex, $1, ${name} and $$ expand
  bool Regex = false;
  rename::Case Case = rename::Case::Keep;
  int64_t Start = 0;  // the first number
  int64_t Step = 0;   // the increment of the number; 0 means 1
};

struct Item {
  std::string Name;    // the current name without extension
  std::string Ext;     // the extension with its dot for files; empty for nodes
  std::string Parent;  // the folder or parent node
};

struct Row {
  std::string From;
  std::string To;        // the new name without extension
  std::string Conflict;  // empty when the row can be applied
  bool Changed() const { return To != From; }
};

// Whether a new file or node name is acceptable: not empty, not beginning with ".",
// holding neither "/" nor "\".
bool ValidName(std::string_view name);

using NameCheck = std::function<bool(std::string_view name)>;
using ExistsCheck = std::function<bool(std::string_view parent, std::string_view fileName)>;

// One row per item, in order. Only an invalid regular expression fails the whole plan
// ("editor.command"); every other problem is a row's conflict. fold makes file name
// comparisons ignore letter case.
core::errs::Result<std::vector<Row>> Plan(const std::vector<Item>& items, const Rule& rule, const NameCheck& valid,
                                          const ExistsCheck& exists, bool fold);

// The steps of a plan, for the editor's previews.
std::string applyCase(std::string_view text, Case c);
std::string title(std::string_view text);
std::string number(int64_t value, std::string_view width);

}  // namespace vorn::project::rename

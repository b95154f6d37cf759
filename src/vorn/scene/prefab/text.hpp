// The line-oriented text of an override set, with the records and nodes it carries, for
// people and coding agents to read. Never parsed back.
#pragma once

#include <string>
#include <string_view>

#include "vorn/scene/prefab/tree.hpp"

namespace vorn::scene::prefab {

// One value on one line: "int64:-3", "f32:0.1", "[1, 0.5]", "r[0, 0, 2, 3]", "#ffffffff",
// quoted strings, "asset(…)", "list[…]", "{type fields…}", "curve(…)".
std::string FormatValue(const schema::Value& v);
// prefix, the record's owner and its fields sorted by name, one line.
void formatComp(std::string& out, std::string_view prefix, const Comp& c);
// The node's line, its records, its instance's overrides and its children, indented by
// two spaces a depth level.
void formatNode(std::string& out, const Node& n, int depth);
// The set's entries, sorted, one line each (records and added nodes below their entry).
void formatOverrides(std::string& out, int depth, const Overrides& o);

}  // namespace vorn::scene::prefab

// Argument readers and literal maps shared by the clip, controller and data commands.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "vorn/core/errs/errs.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::app::agent {

class Args;

// A 1-based position argument (event and transition numbers) as a 0-based index; fails
// with name + " counts from 1" when absent, zero or negative.
core::errs::Result<int64_t> number(const Args& a, const std::string& name);

// The value an optional argument holds in the text syntax; none when absent or empty.
core::errs::Result<std::optional<format::vntext::Value>> optValue(const Args& a, const std::string& name);

// Each field's value as the literal the file holds, by name; a later field of the same
// name replaces an earlier one.
std::map<std::string, std::string> values(const format::vntext::FieldList& fields);
inline std::map<std::string, std::string> attrMap(const format::vntext::Node& n) { return values(n.Attrs); }

}  // namespace vorn::app::agent

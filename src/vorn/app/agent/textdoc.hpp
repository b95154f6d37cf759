// Argument readers, literal maps and small text-tree helpers shared by the clip,
// controller, data and project commands.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

// Sets a body field: the first field of the name takes the value in place, later ones
// are dropped, and the field is appended when there is none.
void WithField(format::vntext::Node& b, std::string_view name, format::vntext::Value v);

// One condition of the agents' short syntax (Speed>0.1, Grounded) as the controller file's
// "cond" block; the first operator of >=, <=, !=, ==, >, < that occurs wins.
core::errs::Result<format::vntext::Node> CondBlock(std::string_view text);
// A graph position written x,y as a list of two 32-bit numbers.
core::errs::Result<format::vntext::Value> PosValue(std::string_view text);

}  // namespace vorn::app::agent

// Data tables exchanged with spreadsheets as CSV: the row identifier in the first column,
// then one column per field of the row type that fits in one cell (booleans, integers,
// floats, strings, enumerations and asset references). Fields of other kinds stay in the
// table document only and are carried over from the current table on import.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/data/doc.hpp"

namespace vorn::schema {
class Registry;
}

namespace vorn::data {

// The table as CSV: a header of "id" and the column field names, then one record per
// row. Fails with "schema.unknown_type" when the row type is not a registered data type.
core::errs::Result<std::string> ExportCSV(const schema::Registry& reg, const TableDoc& t);

// A new table with current's type and exactly the CSV's rows, in CSV order; each row
// keeps from current's row of the same identifier the fields that have no column. The
// first problem fails the whole import with "asset.import_failed" (or
// "schema.unknown_type" for the row type); current is never changed.
core::errs::Result<TableDoc> ImportCSV(const schema::Registry& reg, const TableDoc& current, std::string_view csv);

// ---- the CSV dialect ----------------------------------------------------------------

// Every record of the text. Records end at a line feed or a carriage return and line
// feed; blank lines are skipped; quotes are strict; every record must have as many fields
// as the first. A syntax error names its line and column.
core::errs::Result<std::vector<std::vector<std::string>>> readCSV(std::string_view s);
// Appends one record and its line feed. A cell is quoted when it holds a comma, a quote,
// a carriage return or a line feed, starts with white space or is exactly `\.`.
void appendCSVRecord(std::string& out, std::span<const std::string> cells);

}  // namespace vorn::data

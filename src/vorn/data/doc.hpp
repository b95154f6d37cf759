// Data documents (.vndata: one record of a registered data type, optionally over a base
// record) and data tables (.vntable: rows of one data type keyed by a row identifier),
// read from and written to vntext.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::data {

// A data document: the full name of its data type, the data asset it starts from (zero
// for none) and the fields it sets, in file order.
struct Doc {
  std::string Type;
  core::ids::AssetID Base{};
  format::vntext::FieldList Fields;
};

// One row of a table: its identifier (the row's label) and fields.
struct TableRow {
  std::string ID;
  format::vntext::FieldList Fields;
};

// A data table: the full name of the row type and the rows in file order.
struct TableDoc {
  std::string Type;
  std::vector<TableRow> Rows;
};

// Reads a data document; path names it in messages and error fields. A malformed text
// fails with the format's Diag; a document that is not a data document, is newer than
// this engine, has no type or a malformed base fails with "asset.bad_artifact".
core::errs::Result<Doc> ParseDoc(std::string_view bytes, std::string_view path);
// Reads a data table, failing the same ways. Children of the root other than "row" are
// ignored; row identifiers are not checked here.
core::errs::Result<TableDoc> ParseTable(std::string_view bytes, std::string_view path);

// The canonical text of a document or table (always version 1).
std::string WriteDoc(const Doc& d);
std::string WriteTable(const TableDoc& t);

}  // namespace vorn::data

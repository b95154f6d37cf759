/*
 * Converts table documents to CSV text and back, with the row type's descriptor deciding which
 * fields become columns. Export builds a header from the type, places each row's values under it
 * and writes records through appendCSVRecord. Import parses the whole text with Reader, resolves
 * the header to field descriptors, and then converts cells row by row, merging in the current
 * table's fields that have no column. An empty cell stands for an absent field in both directions.
 * Import builds a separate document and returns it only when no row failed.
 */
#include "vorn/data/csv.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "vorn/core/strs/strs.hpp"
#include "vorn/data/datatype.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::data {

namespace errs = core::errs;
namespace ids = core::ids;
namespace strs = core::strs;
namespace vntext = format::vntext;
using errs::F;
using schema::Kind;

namespace {

constexpr std::string_view kImportFailed = "asset.import_failed";

// ---- the dialect ------------------------------------------------------------------

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // Parses record by record until the text is used up. The first record sets the width, so callers
  // may index any later record by the first one's positions.
  errs::Result<std::vector<std::vector<std::string>>> All() {
    std::vector<std::vector<std::string>> out;
    while (i_ < s_.size()) {
      if (size_t n = lineEnd(); n > 0) {  // a blank line
        newLine(n);
        continue;
      }
      std::vector<std::string> rec;
      size_t startLine = line_;
      if (auto st = record(rec); !st) return std::unexpected(st.error());
      if (!out.empty() && rec.size() != out.front().size())
        return std::unexpected(errs::Plain("record " + std::to_string(out.size() + 1) + " on line " +
                                           std::to_string(startLine) + " has " + std::to_string(rec.size()) +
                                           " fields, the first has " + std::to_string(out.front().size())));
      out.push_back(std::move(rec));
    }
    return out;
  }

 private:
  // The length of the line break at the current position (1 or 2), or 0.
  size_t lineEnd() const {
    // A carriage return without a line feed after it is no break and stays in the cell as data.
    if (i_ < s_.size() && s_[i_] == '\n') return 1;
    if (i_ + 1 < s_.size() && s_[i_] == '\r' && s_[i_ + 1] == '\n') return 2;
    return 0;
  }
  void newLine(size_t n) {
    // n must come from lineEnd, so that i_ lands on the first byte of the next line, which is
    // where columns count from.
    i_ += n;
    ++line_;
    lineStart_ = i_;
  }
  errs::Error syntax(std::string_view what) const {
    // The column counts bytes from 1: in ab"c the quote is at offset 2 and is reported as column
    // 3.
    return errs::Plain("line " + std::to_string(line_) + ", column " + std::to_string(i_ - lineStart_ + 1) + ": " +
                       std::string(what));
  }

  // Reads one record through its line break (or the end of the text).
  errs::Status record(std::vector<std::string>& rec) {
    for (;;) {
      // Each pass adds one cell before looking at the text, so a comma at the very end still
      // yields an empty last cell: "a," gives two cells.
      std::string& cell = rec.emplace_back();
      // Only a quote as the first byte opens a quoted field; after a leading space it is a bare
      // quote and an error.
      if (i_ < s_.size() && s_[i_] == '"') {
        if (auto st = quoted(cell); !st) return st;
      } else {
        while (i_ < s_.size() && s_[i_] != ',' && lineEnd() == 0) {
          if (s_[i_] == '"') return std::unexpected(syntax("bare \" in an unquoted field"));
          cell.push_back(s_[i_++]);
        }
      }
      // This must come before the reads of s_[i_] below, which need a byte at the current
      // position.
      if (i_ == s_.size()) return {};
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (size_t n = lineEnd(); n > 0) {
        newLine(n);
        return {};
      }
      // Only a quoted field gets here, because the unquoted loop stops at nothing but a comma, a
      // line break or the end.
      return std::unexpected(syntax("text after the closing \" of a quoted field"));
    }
  }

  // Reads a quoted field from its opening quote through its closing quote.
  errs::Status quoted(std::string& cell) {
    // The opening position is saved because the missing quote is noticed only at the end of the
    // text, perhaps many lines later.
    size_t openLine = line_, openCol = i_ - lineStart_ + 1;
    ++i_;
    for (;;) {
      if (i_ == s_.size())
        return std::unexpected(errs::Plain("line " + std::to_string(openLine) + ", column " + std::to_string(openCol) +
                                           ": quoted field has no closing \""));
      char c = s_[i_];
      if (c == '"') {
        // Two quotes in a row stand for one in the cell; a single one closes the field and is
        // stepped over.
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '"') {
          cell.push_back('"');
          i_ += 2;
          continue;
        }
        ++i_;
        return {};
      }
      // Line breaks inside quotes are kept byte for byte, including the carriage return, while the
      // line count follows the line feed alone.
      cell.push_back(c);
      ++i_;
      if (c == '\n') {
        ++line_;
        lineStart_ = i_;
      }
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  size_t line_ = 1;
  // The offset of the current line's first byte; it must change together with line_, or reported
  // columns would be counted from an earlier line.
  size_t lineStart_ = 0;
};

// The empty test comes first so that DecodeRune has a character to decode. Decoding a whole
// character, not a byte, lets a leading no-break space, two bytes in UTF-8, count as white space.
bool needsQuotes(std::string_view cell) {
  if (cell.empty()) return false;
  if (cell == "\\.") return true;
  if (cell.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  return strs::IsSpace(strs::DecodeRune(cell).r);
}

// ---- columns and cells --------------------------------------------------------------

bool csvKind(Kind k) {
  switch (k) {
    case Kind::Bool: case Kind::Int32: case Kind::Int64: case Kind::Float32: case Kind::Float64:
    case Kind::String: case Kind::Enum: case Kind::AssetRef:
      return true;
    default:
      return false;
  }
}

// Export's header and import's header check both go through this test, so the header that export
// writes is made of names import takes as columns.
bool isColumn(const schema::FieldDescriptor& f) {
  return !f.Flags.Has(schema::FlagTransient) && csvKind(f.Kind);
}

// A failed lookup becomes an error here, so the pointer in a successful result is never null.
errs::Result<const schema::TypeDescriptor*> rowType(const schema::Registry& reg, const std::string& name) {
  const schema::TypeDescriptor* t = FindDataType(reg, name);
  if (!t) return std::unexpected(errs::New("schema.unknown_type", "unknown data type " + name));
  return t;
}

// Values of other kinds, such as lists, give an empty string, which import reads as no value. An
// enumeration may be held as a name or as a number, and each is written in its own form.
std::string cellText(const vntext::Value& v) {
  switch (v.Kind()) {
    case vntext::KindInt:
    case vntext::KindFloat:
      return vntext::FormatValue(v);
    case vntext::KindBool:
      return v.Bool() ? "true" : "false";
    case vntext::KindString:
    case vntext::KindAssetRef:
      return std::string(v.Str());
    case vntext::KindIdent:
      return std::string(v.Ident());
    default:
      return {};
  }
}

// Whether the field's storage holds the integer. Integers read from CSV are 64-bit; a
// narrower field refuses what it cannot hold rather than keeping the low bits.
bool fits(const schema::FieldDescriptor& f, int64_t v) {
  if (f.Kind == Kind::Int32) return v >= INT32_MIN && v <= INT32_MAX;
  if (f.Kind == Kind::Enum && (f.Size == 1 || f.Size == 2 || f.Size == 4)) {
    // One byte gives 0 to 255 unsigned or -128 to 127 signed. The shifts are done in 64 bits, so
    // the four-byte limits do not overflow.
    int bits = int(f.Size) * 8;
    if (f.Unsigned) return v >= 0 && v <= (int64_t(1) << bits) - 1;
    return v >= -(int64_t(1) << (bits - 1)) && v <= (int64_t(1) << (bits - 1)) - 1;
  }
  // Int64 needs no check, as the parse already kept the value within 64 bits.
  return true;
}

errs::Result<vntext::Value> integerCell(const schema::FieldDescriptor& f, const std::string& cell) {
  auto i = strs::ParseInt(cell);
  if (!i) return std::unexpected(errs::Plain(strs::Quote(cell) + " is not a 64-bit integer"));
  // Besides Int32, fits refuses only enumerations of 1, 2 or 4 bytes, so the width named is 8, 16
  // or 32: 256 in a one-byte field reports 8-bit.
  if (!fits(f, *i)) return std::unexpected(errs::Plain(cell + " does not fit the field's " +
                                                       std::to_string(f.Kind == Kind::Int32 ? 32 : f.Size * 8) +
                                                       "-bit integer"));
  return vntext::Int(*i);
}

// Cells are taken as they stand, without trimming: " 1" is no integer, and a string keeps its
// spaces. ImportCSV skips empty cells before calling this.
errs::Result<vntext::Value> convertCell(const schema::FieldDescriptor& f, const std::string& cell) {
  switch (f.Kind) {
    case Kind::Bool:
      if (cell == "1" || cell == "t" || cell == "T" || cell == "TRUE" || cell == "true" || cell == "True")
        return vntext::Bool(true);
      if (cell == "0" || cell == "f" || cell == "F" || cell == "FALSE" || cell == "false" || cell == "False")
        return vntext::Bool(false);
      return std::unexpected(errs::Plain(strs::Quote(cell) + " is not a boolean"));
    case Kind::Int32:
    case Kind::Int64:
      return integerCell(f, cell);
    case Kind::Float32:
      // Parsing directly as 32 bits refuses a number such as 1e39, which a 64-bit parse would
      // accept.
      if (auto x = strs::ParseFloat32(cell)) return vntext::Float32(*x);
      return std::unexpected(errs::Plain(strs::Quote(cell) + " is not a 32-bit float"));
    case Kind::Float64:
      if (auto x = strs::ParseFloat(cell)) return vntext::Float64(*x);
      return std::unexpected(errs::Plain(strs::Quote(cell) + " is not a 64-bit float"));
    case Kind::String:
      return vntext::String(cell);
    case Kind::Enum:
      // A known name is tried before a number. This parse only picks the clearer message for text
      // that is neither; integerCell parses again and checks the range.
      if (f.EnumValueOf(cell)) return vntext::Ident(cell);
      if (!strs::ParseInt(cell))
        return std::unexpected(errs::Plain(strs::Quote(cell) + " is neither a value of " + f.EnumName +
                                           " nor an integer"));
      return integerCell(f, cell);
    case Kind::AssetRef: {
      auto id = ids::ParseAssetID(cell);
      if (!id) return std::unexpected(id.error());
      return vntext::AssetRef(*id);
    }
    default:
      return std::unexpected(errs::Plain("field kind has no CSV form"));
  }
}

// The position of a field name in the type's field list; names that are not fields
// come after every field.
size_t fieldPos(const schema::TypeDescriptor& t, std::string_view name) {
  // The subtraction relies on Field returning a pointer into t.Fields. In a type of three fields
  // the second gives 1 and an unknown name gives 3.
  const schema::FieldDescriptor* f = t.Field(name);
  return f ? size_t(f - t.Fields.data()) : t.Fields.size();
}

}  // namespace

errs::Result<std::vector<std::vector<std::string>>> readCSV(std::string_view s) { return Reader(s).All(); }

void appendCSVRecord(std::string& out, std::span<const std::string> cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out.push_back(',');
    const std::string& c = cells[i];
    if (!needsQuotes(c)) {
      out += c;
      continue;
    }
    out.push_back('"');
    for (char ch : c) {
      // A quote inside the cell is doubled, the form that Reader::quoted turns back into one: say
      // "hi" is written as "say ""hi""".
      if (ch == '"') out.push_back('"');
      out.push_back(ch);
    }
    out.push_back('"');
  }
  out.push_back('\n');
}

errs::Result<std::string> ExportCSV(const schema::Registry& reg, const TableDoc& t) {
  auto type = rowType(reg, t.Type);
  if (!type) return std::unexpected(type.error());
  std::vector<std::string> header{"id"};
  for (const schema::FieldDescriptor& f : (*type)->Fields)
    if (isColumn(f)) header.push_back(f.Name);

  std::string out;
  appendCSVRecord(out, header);
  std::vector<std::string> cells(header.size());
  for (const TableRow& row : t.Rows) {
    // The cells are reused between rows; without clearing, a field absent from this row would show
    // the previous row's value.
    std::fill(cells.begin(), cells.end(), std::string());
    cells[0] = row.ID;
    for (const vntext::Field& fld : row.Fields) {
      // A field named "id" finds the identifier's column and is left out with the rest
      // of the fields that have no column.
      auto col = std::find(header.begin(), header.end(), fld.Name);
      if (col == header.end() || col == header.begin()) continue;
      // If the row holds the same field twice, the later value replaces the earlier one.
      cells[size_t(col - header.begin())] = cellText(fld.Value);
    }
    appendCSVRecord(out, cells);
  }
  return out;
}

errs::Result<TableDoc> ImportCSV(const schema::Registry& reg, const TableDoc& current, std::string_view csv) {
  auto type = rowType(reg, current.Type);
  if (!type) return std::unexpected(type.error());
  const schema::TypeDescriptor& t = **type;

  auto records = readCSV(csv);
  if (!records) return std::unexpected(errs::Wrap(kImportFailed, "malformed CSV", records.error()));
  // The empty test guards the first front(); the second needs none, since a record has at least
  // one cell.
  if (records->empty() || strs::TrimSpace(records->front().front()) != "id")
    return std::unexpected(errs::New(kImportFailed, "the first CSV column must be id"));

  const std::vector<std::string>& header = records->front();
  // Entry 0 stays null for the id column. The loop fills the others or fails the import, so cells
  // from index 1 on have a descriptor.
  std::vector<const schema::FieldDescriptor*> cols(header.size(), nullptr);
  for (size_t j = 1; j < header.size(); ++j) {
    const schema::FieldDescriptor* f = t.Field(strs::TrimSpace(header[j]));
    if (!f || !isColumn(*f))
      return std::unexpected(errs::New(kImportFailed,
                                       "column " + header[j] + " is not a CSV field of " + t.FullName));
    cols[j] = f;
  }
  // A name unknown to the type arrives as null and counts as having no column, so such a field is
  // carried over. The search skips the null at index 0.
  auto hasColumn = [&](const schema::FieldDescriptor* f) {
    return f && std::find(cols.begin() + 1, cols.end(), f) != cols.end();
  };

  strs::StringMap<const TableRow*> before;
  // The map points into current.Rows, which stays unchanged during the call. When an identifier
  // repeats there, the last row wins.
  for (const TableRow& r : current.Rows) before.insert_or_assign(r.ID, &r);

  TableDoc out;
  out.Type = current.Type;
  out.Rows.reserve(records->size() - 1);
  strs::StringSet seen;
  for (size_t n = 1; n < records->size(); ++n) {
    const std::vector<std::string>& rec = (*records)[n];
    std::string id(strs::TrimSpace(rec[0]));
    // The identifier was trimmed first, so "a" and " a " collide. The number reported is the
    // record's position with the header as 1.
    if (id.empty() || !seen.insert(id).second)
      return std::unexpected(errs::New(kImportFailed,
                                       "CSV line " + std::to_string(n + 1) + " has an empty or repeated id",
                                       F("id", id)));
    TableRow& row = out.Rows.emplace_back();
    row.ID = id;
    if (auto it = before.find(id); it != before.end()) {
      // A field that has a column is not copied even when its cell is empty, so emptying a cell
      // removes the old value.
      for (const vntext::Field& fld : it->second->Fields)
        if (!hasColumn(t.Field(fld.Name))) row.Fields.push_back(fld);
    }
    for (size_t j = 1; j < rec.size(); ++j) {
      if (rec[j].empty()) continue;  // the field falls back to the type's default
      auto v = convertCell(*cols[j], rec[j]);
      if (!v)
        return std::unexpected(
            errs::Wrap(kImportFailed, "row " + id + ", column " + cols[j]->Name, v.error()));
      row.Fields.push_back(vntext::Field{cols[j]->Name, std::move(*v), {}});
    }
    // Carried fields were added before the converted ones, so the type's order has to be restored.
    // Stability keeps unknown names, which share one position, in their former order: zzz, size,
    // hp becomes hp, size, zzz.
    std::stable_sort(row.Fields.begin(), row.Fields.end(), [&](const vntext::Field& a, const vntext::Field& b) {
      return fieldPos(t, a.Name) < fieldPos(t, b.Name);
    });
  }
  return out;
}

}  // namespace vorn::data

// The data library: imported data documents and tables as typed values. A record is a
// data document composed over its chain of base documents, a table holds one value of
// the row type per row; both are instances of data types of the type registry, filled
// field by field from the documents. The package also checks a value against its field
// limits and asset references, and builds values for editors.
//
// Ownership: every value is an instance made by its type's New and held by a
// std::shared_ptr<void>. Records and tables are built once, shared as
// std::shared_ptr<const Record> / std::shared_ptr<const Table> and never changed
// afterwards: treat their values as read-only. The typed accessors Get and Row hand out a
// std::shared_ptr<const T> that shares ownership of the record or table, so a value stays
// valid after the library's (or the asset loader's) cache lets go of it. Compose and
// NewValue make new values that belong to the caller alone.
//
// A library takes no lock; use it from one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/data/doc.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::asset {
class DataSource;
class Decoder;
class DecodedCache;
}  // namespace vorn::asset

namespace vorn::data {

// One data document composed over its bases.
struct Record {
  core::ids::AssetID ID{};
  const schema::TypeDescriptor* Type = nullptr;
  std::shared_ptr<void> Ptr;  // the value: an instance of Type
  core::ids::AssetID Base{};  // zero for none
  // The value this record started from before its own fields were applied: the base
  // record's value; for a composed document without a base a fresh value; else none.
  std::shared_ptr<const void> Origin;
  std::vector<std::string> Issues;  // fields that failed to apply
};

// The rows of a data table as values of the row type.
struct Table {
  core::ids::AssetID ID{};
  const schema::TypeDescriptor* Type = nullptr;
  std::vector<std::string> IDs;               // row identifiers in order
  std::vector<std::shared_ptr<void>> Rows;    // the values, in the same order
  std::vector<std::string> Issues;
  core::strs::StringMap<size_t> index;        // row identifier to position

  // The value of a row, or null when the table has no such row.
  std::shared_ptr<const void> Row(std::string_view id) const;
};

// A validation finding: the field (an item of a list as name[2]), "DAT002" (outside the
// field's limits) or "DAT003" (a missing asset) and the message.
struct Issue {
  std::string Field;
  std::string Code;
  std::string Message;
  friend bool operator==(const Issue&, const Issue&) = default;
};

class Library {
 public:
  // src may be null: every build then fails with "no data source". When the source is
  // also an asset::Decoder, the decoder keeps the built records and tables and the
  // library keeps nothing itself.
  Library(std::shared_ptr<const schema::Registry> reg, std::shared_ptr<asset::DataSource> src);
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const schema::Registry& Schema() const { return *reg_; }

  // The record of a data asset, built once and then handed out again, a failed build
  // included.
  core::errs::Result<std::shared_ptr<const data::Record>> Record(const core::ids::AssetID& id);
  // The table of a data-table asset, built once like records.
  core::errs::Result<std::shared_ptr<const data::Table>> Table(const core::ids::AssetID& id);
  // A record made from an edited document of the asset id, not cached. Without a base
  // its Origin is a fresh value of the type.
  core::errs::Result<std::shared_ptr<data::Record>> Compose(const core::ids::AssetID& id, const Doc& d);
  // Writes a value into the field of a record this library handed out, in place: the one
  // sanctioned change of a built record, for tuning data while a game reads the same
  // object. Main thread only, as the game reads its records there. The field must be one
  // of the record's type (by identity) and the value of the field's kind; the field's own
  // setter may still refuse it.
  core::errs::Status Patch(const data::Record& rec, const schema::FieldDescriptor& f, const schema::Value& v);

 private:
  template <class T>
  struct Entry {
    std::shared_ptr<const T> value;
    core::errs::Error err;
  };
  template <class T, class Build>
  core::errs::Result<std::shared_ptr<const T>> through(const core::ids::AssetID& id, std::string_view key,
                                                      std::unordered_map<core::ids::AssetID, Entry<T>>& own,
                                                      const Build& build);
  // The stored record of an identifier, when one is stored and can be looked at.
  std::optional<core::errs::Result<std::shared_ptr<const data::Record>>> kept(const core::ids::AssetID& id) const;
  core::errs::Result<std::shared_ptr<const data::Record>> buildRecord(const core::ids::AssetID& id);
  core::errs::Result<std::shared_ptr<const data::Table>> buildTable(const core::ids::AssetID& id);

  std::shared_ptr<const schema::Registry> reg_;
  std::shared_ptr<asset::DataSource> src_;
  asset::Decoder* decoder_ = nullptr;     // src_ itself, when it decodes
  asset::DecodedCache* cached_ = nullptr;  // src_ itself, when the decoder can be looked into
  std::unordered_map<core::ids::AssetID, Entry<data::Record>> records_;
  std::unordered_map<core::ids::AssetID, Entry<data::Table>> tables_;
};

// A library over the registry (never null) and the data source (may be null).
std::shared_ptr<Library> NewLibrary(std::shared_ptr<const schema::Registry> reg,
                                    std::shared_ptr<asset::DataSource> src);

// A new value of the type holding its defaults; null for a type without instances (a
// script-declared type).
std::shared_ptr<void> Fresh(const schema::TypeDescriptor& t);

struct NewValueResult {
  std::shared_ptr<void> Value;
  std::vector<std::string> Issues;
};
// A fresh value of the type with the fields applied, and the fields that failed to apply.
NewValueResult NewValue(const schema::Registry& reg, const schema::TypeDescriptor& t,
                        const format::vntext::FieldList& fields);

// The saved fields of value (an instance of t) outside their limits, and asset
// references that exists (when given) does not know.
std::vector<Issue> Validate(const schema::TypeDescriptor& t, const void* value,
                            const std::function<bool(const core::ids::AssetID&)>& exists = {});

namespace detail {
// "schema.unknown_type": the data's type is not the one asked for (want is T's
// registered type, or null with T's printable name).
core::errs::Error wrongType(const schema::TypeDescriptor& found, const schema::TypeDescriptor* want,
                            std::string_view native);
}  // namespace detail

// The record's value as a T, which must be the record's registered type.
template <class T>
core::errs::Result<std::shared_ptr<const T>> Get(Library& lib, const core::ids::AssetID& id) {
  auto rec = lib.Record(id);
  if (!rec) return std::unexpected(rec.error());
  const schema::TypeDescriptor* want = lib.Schema().template ByNativeType<T>();
  if (want != (*rec)->Type)
    return std::unexpected(detail::wrongType(*(*rec)->Type, want, schema::NativeOf<T>().Name));
  return std::shared_ptr<const T>(*rec, static_cast<const T*>((*rec)->Ptr.get()));
}

// A row of a table as a T, which must be the table's row type; null without an error
// when the table has no such row.
template <class T>
core::errs::Result<std::shared_ptr<const T>> Row(Library& lib, const core::ids::AssetID& table,
                                                 std::string_view row) {
  auto t = lib.Table(table);
  if (!t) return std::unexpected(t.error());
  const schema::TypeDescriptor* want = lib.Schema().template ByNativeType<T>();
  if (want != (*t)->Type)
    return std::unexpected(detail::wrongType(*(*t)->Type, want, schema::NativeOf<T>().Name));
  auto it = (*t)->index.find(row);
  if (it == (*t)->index.end()) return std::shared_ptr<const T>();
  return std::shared_ptr<const T>(*t, static_cast<const T*>((*t)->Rows[it->second].get()));
}

// A field type that refers to a data asset whose record is a T.
template <class T>
struct Ref {
  core::ids::AssetID ID;

  core::errs::Result<std::shared_ptr<const T>> Get(Library& lib) const { return data::Get<T>(lib, ID); }
  bool IsZero() const { return ID.IsZero(); }
  std::string_view AssetKind() const { return "data"; }
  core::ids::AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(core::ids::AssetID id) { ID = id; }
};

}  // namespace vorn::data

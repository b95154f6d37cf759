// The editor's model of one data table (".vntable", head "table"): rows of one data type
// under string ids, edited through the mutation layer's data document with the same
// bounded, merging undo steps as a data asset, and exchanged as CSV. Row indexes are
// positions in Rows (the usable rows). Main thread only.
#pragma once

#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/editor/core/dataedit/doc.hpp"

namespace vorn::data {
struct TableDoc;
}

namespace vorn::editor::core::dataedit {

class Table : public Edited {
  friend class Service;

 public:
  struct Row {
    std::string ID;
    std::shared_ptr<void> Ptr;  // the type's default with the row's fields applied
  };

  static errs::Result<std::unique_ptr<Table>> New(const mutate::Env& env, AssetID id, std::string path,
                                                  std::string_view bytes);
  ~Table();

  AssetID ID{};
  std::string Path;
  const schema::TypeDescriptor* Type = nullptr;
  std::vector<Row> Rows;
  std::vector<std::string> Issues;
  std::string Disk;
  std::string Conflict;
  uint64_t Rev = 0;

  schema::Value Value(size_t row, const schema::FieldDescriptor& f) const;
  // The position of the first row with exactly this id, or -1.
  int64_t Index(std::string_view id) const;
  data::TableDoc Doc() const;

  errs::Status Set(std::span<const size_t> rows, const schema::FieldDescriptor& f, bool newStep,
                   const schema::Value& v);
  errs::Status Rename(size_t row, std::string_view id);
  errs::Result<int64_t> AddRow();
  errs::Result<std::vector<int64_t>> Duplicate(std::span<const size_t> rows);
  errs::Status Delete(std::span<const size_t> rows);
  errs::Result<std::string> ExportCSV() const;
  errs::Status ImportCSV(std::string_view csv);

  errs::Status Undo();
  errs::Status Redo();

 private:
  Table() = default;
  void load();
  errs::Status apply(std::string_view key, bool newStep, std::span<const mutate::Op> ops);
  std::string unique(std::string_view base, std::set<std::string, std::less<>>& taken) const;

  const schema::Registry* reg_ = nullptr;
  std::shared_ptr<void> def_;
};

}  // namespace vorn::editor::core::dataedit

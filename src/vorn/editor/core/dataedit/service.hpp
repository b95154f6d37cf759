// The editor's one service for data assets and tables: it opens each asset's editable
// document from its file and keeps it for the life of the editor, refreshes it when an
// asset batch was applied, warns once per outside content when a file changed under
// unsaved edits, binds each document to the editor's asset document (save, undo, redo,
// dirty marker, discard, previews), saves through a guard that never overwrites an
// outside change silently, refuses to save during Play, exchanges a table with the CSV
// file beside it, and names the record type of an asset. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/editor/core/dataedit/doc.hpp"
#include "vorn/editor/core/dataedit/table.hpp"

namespace vorn::asset {
class DataSource;
}
namespace vorn::data {
struct Record;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class AssetDocument;
}

namespace vorn::editor::core::dataedit {

// Project files the service reads (data assets, tables, CSV files) are refused beyond
// this size.
inline constexpr size_t kMaxFileBytes = 16u << 20;

class Service {
 public:
  explicit Service(context::Editor* ed) : ctx_(ed) {}
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // The source the data library reads imported records from and keeps decoded records
  // in; by default the editor's runtime asset loader. Null: no loader is mounted.
  std::function<asset::DataSource*()> Source;
  // Called after each successful live change.
  std::function<void()> OnLive;

  errs::Result<dataedit::Doc*> Doc(AssetID id);
  errs::Result<dataedit::Table*> Table(AssetID id);
  // The cached documents, without reading anything; null when none is cached.
  dataedit::Doc* CachedDoc(AssetID id) const;
  dataedit::Table* CachedTable(AssetID id) const;
  errs::Status SaveDoc(dataedit::Doc& d);
  errs::Status SaveTable(dataedit::Table& t);
  void RevertDoc(AssetID id);
  void RevertTable(AssetID id);
  // The project-relative CSV path, and the error.
  std::pair<std::string, errs::Error> ExportCSV(dataedit::Table& t);
  std::pair<std::string, errs::Error> ImportCSV(dataedit::Table& t);
  // The record type name of a data asset or the row type of a table; false when neither.
  std::pair<std::string, bool> TypeOf(AssetID id);
  std::string AssetLabel(AssetID id) const;

  void Inspect(AssetID id) { inspected_ = id; }
  void Clear() { inspected_ = AssetID{}; }
  AssetID Inspected();

  bool InPlay() const;
  document::AssetDocument* AssetDocument(AssetID id) const;
  errs::Result<data::Library*> Library();

  // ---- live tuning during Play (live.cpp) ----
  // The asset's record in the running data: the very object the game reads.
  errs::Result<std::shared_ptr<const data::Record>> LiveRecord(AssetID id);
  // Changes a live field of the record and of every asset that inherits it, remembering
  // the value from before Play.
  errs::Status LiveSet(AssetID id, const schema::FieldDescriptor& f, const schema::Value& v);
  size_t LiveChanges() const { return changes_.size(); }
  // Asks once whether the values tuned during the Play that stopped stay in the assets.
  void PlayStopped();

 private:
  struct fileRead {
    std::string path, bytes;
  };
  errs::Result<fileRead> file(AssetID id) const;
  mutate::Env env() const;
  document::AssetDocument* openDocument(AssetID id);
  template <class D>
  void bindTo(AssetID id, D* d, errs::Status (Service::*save)(D&), void (Service::*revert)(AssetID));
  template <class D>
  errs::Status saveEdited(D& d, D* (Service::*cached)(AssetID) const, void (Service::*revert)(AssetID));
  void bindDoc(AssetID id);
  void bindTable(AssetID id);
  void unbind(AssetID id);
  void conflict(std::string_view rel, const std::string& bytes, const std::string& disk, std::string& seen);
  errs::Status save(AssetID id, const std::string& rel, const std::string& bytes, const std::function<void()>& after);
  errs::Status guardSave(const std::string& rel, const std::string& disk, std::function<void(std::string)> keepMine,
                         std::function<void()> reload);
  std::string readType(AssetID id) const;
  uint64_t rev() const;
  asset::DataSource* source() const;

  struct change {
    AssetID id;
    const schema::FieldDescriptor* field = nullptr;
    schema::Value before;
    std::shared_ptr<const data::Record> rec;
    bool inherited = false;
  };
  void heirs(data::Library& lib, const data::Record& rec, const schema::FieldDescriptor& f,
             std::vector<std::shared_ptr<const data::Record>>& out, int depth) const;
  bool overrides(AssetID id, std::string_view field) const;
  errs::Status patch(data::Library& lib, const std::shared_ptr<const data::Record>& rec,
                     const schema::FieldDescriptor& f, bool inherited, const schema::Value& v);
  void keep(const std::vector<change>& list);
  static void discard(const std::vector<change>& list);

  context::Editor* ctx_;
  std::map<AssetID, std::unique_ptr<dataedit::Doc>> docs_;
  std::map<AssetID, std::unique_ptr<dataedit::Table>> tables_;
  AssetID inspected_{};
  std::vector<change> changes_;
  std::map<AssetID, std::string> types_;
  uint64_t typesRev_ = 0;
  bool typesSet_ = false;
  std::shared_ptr<data::Library> lib_;
  asset::DataSource* libSrc_ = nullptr;
};

// The CSV file beside a table: the extension after the last "/" replaced by ".csv", or
// ".csv" appended to a path without one.
std::string CSVPath(std::string_view tablePath);

}  // namespace vorn::editor::core::dataedit

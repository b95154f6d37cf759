/*
 * Puts one data editing service behind two interfaces, the document handlers' and the inspector's.
 * Both sides share one dataViews, so a record reached from a handler and from the inspector is the
 * same recordView object. A Doc or Table call first asks the service for the asset and hands out
 * an adapter only if that succeeds. The adapter then forwards its calls to whatever the service
 * has cached under its id at that moment. Saving starts from the adapter's id and looks the cached
 * document up once more.
 */
#include "vorn/editor/shell/dataedit.hpp"

#include <map>

#include "vorn/data/library.hpp"
#include "vorn/editor/core/dataedit/service.hpp"
#include "vorn/editor/panels/inspector/context.hpp"

namespace vorn::editor::shell {

namespace shell_dataedit_detail {

namespace de = vorn::editor::core::dataedit;
namespace insp = vorn::editor::panels::inspector;
namespace schema = vorn::schema;

// The error that edits and saves return when the service has nothing cached under the id; plain
// queries return an empty value instead.
errs::Error noDocument(AssetID id) {
  return errs::New("editor.document", "data asset " + id.Short() + " is not open");
}

// One data asset: both the handlers' editable and the inspector's document.
class recordView final : public DataEditable, public insp::DataDoc {
 public:
  recordView(de::Service& s, AssetID id) : s_(s), id_(id) {}
  // Null when nothing is cached under the id, so each method tests it before use. Don't keep the
  // result in a member: the next call may have to reach a different document.
  de::Doc* doc() const { return s_.CachedDoc(id_); }

  bool Dirty() const override { return doc() != nullptr && doc()->Dirty(); }
  errs::Status Undo() override { return doc() ? doc()->Undo() : std::unexpected(noDocument(id_)); }
  errs::Status Redo() override { return doc() ? doc()->Redo() : std::unexpected(noDocument(id_)); }

  AssetID ID() const override { return id_; }
  std::string Path() const override { return doc() ? doc()->Path : std::string(); }
  const schema::TypeDescriptor* Type() const override { return doc() ? doc()->Type : nullptr; }
  std::vector<std::string> Issues() const override { return doc() ? doc()->Issues() : std::vector<std::string>{}; }
  AssetID Base() const override { return doc() ? doc()->Base() : AssetID{}; }
  // Without a cached document this is a default Value, so the value alone does not tell a caller
  // that the document is gone.
  schema::Value Get(const schema::FieldDescriptor& f) const override { return doc() ? doc()->Value(f) : schema::Value{}; }
  bool Unsaved() const override { return Dirty(); }
  bool Own(std::string_view field) const override { return doc() != nullptr && doc()->Overridden(field); }
  // The step flag comes last here but second in the document's own Set.
  errs::Status Set(const schema::FieldDescriptor& f, const schema::Value& v, bool newStep) override {
    return doc() ? doc()->Set(f, newStep, v) : std::unexpected(noDocument(id_));
  }
  errs::Status SetBase(AssetID base) override { return doc() ? doc()->SetBase(base) : std::unexpected(noDocument(id_)); }
  errs::Status Revert(std::string_view field) override {
    return doc() ? doc()->Revert(field) : std::unexpected(noDocument(id_));
  }

 private:
  de::Service& s_;
  AssetID id_;
};

// Tables implement only the handlers' interface, so there is no inspector document here. ID()
// overrides nothing; SaveTable uses it to get from the adapter back to the asset.
class tableView final : public DataEditable {
 public:
  tableView(de::Service& s, AssetID id) : s_(s), id_(id) {}
  de::Table* table() const { return s_.CachedTable(id_); }
  bool Dirty() const override { return table() != nullptr && table()->Dirty(); }
  errs::Status Undo() override { return table() ? table()->Undo() : std::unexpected(noDocument(id_)); }
  errs::Status Redo() override { return table() ? table()->Redo() : std::unexpected(noDocument(id_)); }
  AssetID ID() const { return id_; }

 private:
  de::Service& s_;
  AssetID id_;
};

}  // namespace shell_dataedit_detail

namespace sdd = shell_dataedit_detail;

// The adapters of each asset, made on first use and kept: the callers hold their pointers.
struct dataViews {
  explicit dataViews(core::dataedit::Service& s) : svc(s) {}
  core::dataedit::Service& svc;
  std::map<AssetID, std::unique_ptr<sdd::recordView>> records;
  std::map<AssetID, std::unique_ptr<sdd::tableView>> tables;

  // The lookup inserts an empty slot for a new id and fills it once; later calls with that id
  // return the same pointer. Nothing erases a slot, so the pointer holds until the dataViews is
  // destroyed.
  sdd::recordView* record(AssetID id) {
    auto& slot = records[id];
    if (!slot) slot = std::make_unique<sdd::recordView>(svc, id);
    return slot.get();
  }
  sdd::tableView* table(AssetID id) {
    auto& slot = tables[id];
    if (!slot) slot = std::make_unique<sdd::tableView>(svc, id);
    return slot.get();
  }
  // Shared by both sides. It works from the id because the adapter can outlive the document it
  // stands for.
  errs::Status saveRecord(AssetID id) {
    if (auto* d = svc.CachedDoc(id)) return svc.SaveDoc(*d);
    return std::unexpected(sdd::noDocument(id));
  }
};

// The document handlers' side.
class dataHandlerSide final : public DataDocuments {
 public:
  explicit dataHandlerSide(dataViews& v) : v_(v) {}
  errs::Result<DataEditable*> Doc(AssetID id) override {
    // Only the error is used: the adapter finds the document by itself, so the service's result is
    // not passed on.
    auto d = v_.svc.Doc(id);
    if (!d) return std::unexpected(d.error());
    return v_.record(id);
  }
  errs::Result<DataEditable*> Table(AssetID id) override {
    auto t = v_.svc.Table(id);
    if (!t) return std::unexpected(t.error());
    return v_.table(id);
  }
  errs::Status SaveDoc(DataEditable* d) override {
    // A null pointer and a table's adapter both fail this cast and end in the error below.
    auto* r = dynamic_cast<sdd::recordView*>(d);
    return r ? v_.saveRecord(r->ID()) : std::unexpected(errs::New("editor.document", "not a data asset of this service"));
  }
  errs::Status SaveTable(DataEditable* t) override {
    auto* tv = dynamic_cast<sdd::tableView*>(t);
    if (tv == nullptr) return std::unexpected(errs::New("editor.document", "not a data table of this service"));
    if (auto* table = v_.svc.CachedTable(tv->ID())) return v_.svc.SaveTable(*table);
    return std::unexpected(sdd::noDocument(tv->ID()));
  }
  // Only the service is told. The adapter stays in its map, so a pointer the caller still holds
  // can be used and picks up the document if it is cached again.
  void ForgetDoc(AssetID id) override { v_.svc.RevertDoc(id); }
  void ForgetTable(AssetID id) override { v_.svc.RevertTable(id); }

 private:
  dataViews& v_;
};

// The inspector's side.
class dataInspectorSide final : public panels::inspector::DataService {
 public:
  explicit dataInspectorSide(dataViews& v) : v_(v) {}
  AssetID Inspected() override { return v_.svc.Inspected(); }
  errs::Result<panels::inspector::DataDoc*> Doc(AssetID id) override {
    auto d = v_.svc.Doc(id);
    if (!d) return std::unexpected(d.error());
    return v_.record(id);
  }
  std::pair<std::string, bool> TypeOf(AssetID id) override { return v_.svc.TypeOf(id); }
  errs::Status SaveDoc(panels::inspector::DataDoc* d) override {
    return d ? v_.saveRecord(d->ID()) : std::unexpected(errs::New("editor.document", "no data asset"));
  }
  errs::Result<std::function<schema::Value(const schema::FieldDescriptor&)>> LiveRecord(AssetID id) override {
    auto rec = v_.svc.LiveRecord(id);
    if (!rec) return std::unexpected(rec.error());
    // The record stays alive with the reader, which the inspector keeps for one frame.
    return [r = *rec](const schema::FieldDescriptor& f) {
      schema::Value out;
      // A record without an object behind it reads as a default Value.
      if (r->Ptr) f.Get(r->Ptr.get(), out);
      return out;
    };
  }
  errs::Status LiveSet(AssetID id, const schema::FieldDescriptor& f, const schema::Value& v) override {
    return v_.svc.LiveSet(id, f, v);
  }
  void Forget(AssetID id) override { v_.svc.RevertDoc(id); }

 private:
  dataViews& v_;
};

// The order of the members matters: both sides keep a reference to v, so v must be built before
// them and destroyed after them.
struct DataBridge::state {
  explicit state(core::dataedit::Service& s) : v(s), handlers(v), inspector(v) {}
  dataViews v;
  dataHandlerSide handlers;
  dataInspectorSide inspector;
};

DataBridge::DataBridge(core::dataedit::Service& svc) : s_(std::make_unique<state>(svc)) {}
// Defined here because the header only declares state, and unique_ptr needs the complete type to
// delete it.
DataBridge::~DataBridge() = default;
// Both accessors return pointers into state, which the bridge owns: callers must not delete them
// or use them after the bridge is gone.
DataDocuments* DataBridge::Documents() { return &s_->handlers; }
panels::inspector::DataService* DataBridge::Inspector() { return &s_->inspector; }

}  // namespace vorn::editor::shell

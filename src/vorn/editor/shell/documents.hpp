// The shell's own asset document handlers: how the engine's built-in authoring formats
// open when the user opens an asset (project sources, scenes, prefabs, scripts, data
// records and tables, animation clips and controllers), and the read-only fallback panel
// for assets no handler claims. The handlers are registered through the extension
// registry under the owner "editor", so a handler that throws disables them like a
// module's. The data editing service and the animation panels they hand documents to are
// reached through the narrow interfaces below. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/editor/ext/ext.hpp"

namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class AssetDocument;
}

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;
using vorn::core::ids::AssetID;

// An editable data record or table of the data editing service.
class DataEditable {
 public:
  virtual ~DataEditable() = default;
  virtual bool Dirty() const = 0;
  virtual errs::Status Undo() = 0;
  virtual errs::Status Redo() = 0;
};

// The data editing service as the handlers use it: one cached editable document per data
// record or table, saved by the service and forgotten so the next request reads the file.
class DataDocuments {
 public:
  virtual ~DataDocuments() = default;
  virtual errs::Result<DataEditable*> Doc(AssetID asset) = 0;
  virtual errs::Result<DataEditable*> Table(AssetID asset) = 0;
  virtual errs::Status SaveDoc(DataEditable* d) = 0;
  virtual errs::Status SaveTable(DataEditable* t) = 0;
  virtual void ForgetDoc(AssetID asset) = 0;
  virtual void ForgetTable(AssetID asset) = 0;
};

// The animation panels as the clip and controller handlers ask them.
class ClipPanel {
 public:
  virtual ~ClipPanel() = default;
  // Selects the clip at the path when the selected node can play it; false otherwise.
  virtual bool Pick(std::string_view path) = 0;
};
class ControllerPanel {
 public:
  virtual ~ControllerPanel() = default;
  // Whether the panel can show the controller at the path for the selected node.
  virtual bool ShowsAsset(std::string_view path) = 0;
};

struct DocumentDeps {
  ext::Registry* Ext = nullptr;  // required, with its editor and document manager
  core::workspace::Workspace* Workspace = nullptr;
  DataDocuments* Data = nullptr;        // absent: data records and tables open read-only
  ClipPanel* Clips = nullptr;           // absent: clips open as source
  ControllerPanel* Controllers = nullptr;  // absent: controllers open as source
  // A new inspector of its own for one data record's panel, drawing that record.
  std::function<ext::DocumentDraw(AssetID)> Inspector{};
  // Opens the data table panel on a table and focuses it.
  std::function<errs::Status(AssetID)> OpenTable{};
};

class DocumentHandlers final : public core::services::AssetFallback {
 public:
  explicit DocumentHandlers(DocumentDeps d) : d_(std::move(d)) {}

  // Sets the editor's fallback for unclaimed assets and registers the eight handlers, in
  // order; the first refusal is returned and the later handlers stay unregistered.
  errs::Status Register();
  errs::Status OpenData(core::document::AssetDocument& doc);
  errs::Status OpenTable(core::document::AssetDocument& doc);
  // The read-only information of an asset document, drawn into the editor's current UI
  // layout.
  void ReadOnlyView(core::document::AssetDocument& doc);
  // The inspector's asset area: the view registered for the asset's kind (a module's or
  // the shell's own), else for any kind but data records the read-only information of
  // its document (or why it has none). False, drawing nothing, for a data record and for
  // an asset neither the pipeline nor the built-in assets know: the inspector edits data
  // records itself.
  bool AssetView(AssetID asset);
  // The hub's fallback: an unclaimed asset in the generic asset document panel.
  errs::Status OpenFallback(core::document::AssetDocument* doc) override;

 private:
  core::context::Editor& ed() const;
  errs::Status openScene(core::document::AssetDocument& doc);
  errs::Status openSource(core::document::AssetDocument& doc);
  errs::Status openAnimation(core::document::AssetDocument& doc, bool controller);
  // Shows the document in the generic asset document panel with the content, or with the
  // read-only fallback without one.
  errs::Status show(core::document::AssetDocument& doc, ext::DocumentDraw content);
  // A data document or table that cannot be edited opens read-only with the reason.
  void readOnly(core::document::AssetDocument& doc, const errs::Error& why);
  void bind(core::document::AssetDocument& doc, DataEditable* e, bool table);

  DocumentDeps d_;
  std::function<errs::Status(core::document::AssetDocument&)> inspect_;  // the fallback's panel
};

}  // namespace vorn::editor::shell

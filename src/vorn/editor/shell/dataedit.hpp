// The data editing service as the shell's document handlers and the inspector reach it:
// one adapter object per asset over the service's cached documents, looked up by asset
// id on every call, so a document the service replaced or dropped is never touched
// through a stale pointer. Main thread only.
#pragma once

#include <memory>

#include "vorn/editor/shell/documents.hpp"

namespace vorn::editor::core::dataedit {
class Service;
}
namespace vorn::editor::panels::inspector {
class DataService;
}

namespace vorn::editor::shell {

class DataBridge {
 public:
  explicit DataBridge(core::dataedit::Service& svc);
  ~DataBridge();
  DataBridge(const DataBridge&) = delete;
  DataBridge& operator=(const DataBridge&) = delete;

  DataDocuments* Documents();
  panels::inspector::DataService* Inspector();

  struct state;

 private:
  std::unique_ptr<state> s_;
};

}  // namespace vorn::editor::shell

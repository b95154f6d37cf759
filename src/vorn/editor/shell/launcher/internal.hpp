// What the launcher's files share inside the package.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <stop_token>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vorn/editor/shell/launcher/launcher.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::shell::launcher {

// A catalogue text without arguments; the view lives as long as the catalogue.
inline std::string_view lt(std::string_view key, std::string_view en) { return i18n::Lookup(key, en); }

// The whole file as bytes, or the file system's error.
errs::Result<vfs::Bytes> readAll(const std::string& path);

// The manifest address of an example deep link ("vorn://example?manifest=…&mode=…").
errs::Result<std::string> parseExampleLink(const std::string& link);
// The HTTPS origin an address would contact, as the confirmation shows it.
errs::Result<std::string> remoteOrigin(const std::string& address);

// The target folder of a name under parent, written into out (reused, so a warm frame
// allocates nothing); 0 when it is free, else why not: 1 a bad name, 2 taken, or an errno.
int projectTargetInto(const std::string& parent, std::string_view name, std::string& out);

template <class F>
void Launcher::grid(ui::core::Context& c, int n, F&& cell) {
  ui::core::Cursor& k = c.Cursor();
  const int cols = std::max(1, int((k.W + 10) / 210));
  const float cw = (k.W - float(cols - 1) * 10) / float(cols);
  for (int i = 0; i < n; i += cols) {
    for (int j = 0; j < cols && i + j < n; ++j) cell(i + j, Rect{k.X + float(j) * (cw + 10), k.Y, cw, 176});
    k.Y += 176 + 10;
  }
}

struct remoteRequest {
  std::string kind, source, origin, id;
};

struct remoteReply {
  std::string kind;
  std::vector<RemoteCopy> copies;
  RemoteCopy copy;
  RemoteUpdate update;
  errs::Error err;
};

// The reply slot a worker fills once; the main thread takes it without waiting.
struct remoteSlot {
  std::mutex mu;
  std::optional<remoteReply> reply;
};

struct remoteJob {
  std::stop_source stop;
  std::shared_ptr<remoteSlot> done;
  bool canceled = false;
  void cancel() { stop.request_stop(); }
};

struct Launcher::remoteState {
  std::string url;
  std::vector<RemoteCopy> copies;
  std::optional<remoteRequest> pending;
  std::optional<remoteJob> job;
  std::string status;
  bool closed = false;
  bool fromLink = false;
};

}  // namespace vorn::editor::shell::launcher

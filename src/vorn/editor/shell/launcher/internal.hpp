// What the launcher's files share inside the package.
#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vorn/editor/shell/launcher/launcher.hpp"

namespace vorn::editor::shell::launcher {

// The whole file as bytes, or the file system's error.
errs::Result<vfs::Bytes> readAll(const std::string& path);
// Whether a dropped or typed text starts with "vorn:" in any letter case.
bool isExampleLink(std::string_view text);

// The manifest address of an example deep link ("vorn://example?manifest=…&mode=…").
errs::Result<std::string> parseExampleLink(const std::string& link);
// The HTTPS origin an address would contact, as the confirmation shows it.
errs::Result<std::string> remoteOrigin(const std::string& address);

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

// The web preview of an exported game: a web export cannot run from files, so its folder
// is served over HTTP on the loopback address, on a port the system picks, by the engine's
// HTTP server (core::http: its Host rule keeps a page of another site from reaching the
// preview through a rebound name). Every answer carries the cross-origin isolation headers
// a threaded web build needs; only regular files beneath the folder are served, never
// through a symbolic link or "..". One folder at a time: serving another replaces the
// server once the new one listens.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "vorn/core/errs/errs.hpp"

namespace vorn::app::edit {

class WebPreview {
 public:
  WebPreview();
  ~WebPreview();
  WebPreview(const WebPreview&) = delete;
  WebPreview& operator=(const WebPreview&) = delete;

  // Serves dir and answers its address ("http://127.0.0.1:<port>/"). When valid is given
  // and answers false, nothing changes and the answer is "file already closed". The same
  // folder again answers the running address (the new cleanup is not kept); another
  // folder replaces the running server, whose cleanup then runs. Valid is called under
  // the preview's lock.
  core::errs::Result<std::string> Serve(const std::string& dir, std::function<void()> cleanup = {},
                                        const std::function<bool()>& valid = {});
  // Stops serving; the cleanup runs once.
  void Close();
  std::string URL();

  struct server;

 private:
  void stop();  // the caller holds mu_

  std::mutex mu_;
  std::unique_ptr<server> srv_;
  std::string dir_, url_;
  std::function<void()> cleanup_;
};

}  // namespace vorn::app::edit

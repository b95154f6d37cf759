#include "vorn/editor/core/sysopen/sysopen.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <signal.h>
#include <thread>

#include "vorn/i18n/i18n.hpp"

extern char** environ;

namespace vorn::editor::core::sysopen {

namespace errs = vorn::core::errs;

std::string OpenerProgram = "xdg-open";

errs::Status Open(std::string_view target) {
  const std::string prog = OpenerProgram;
  const std::string arg(target);
  char* argv[] = {const_cast<char*>(prog.c_str()), const_cast<char*>(arg.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0)
    return std::unexpected(errs::New("editor.sysopen", "cannot start " + prog, errs::F("err", std::string(std::strerror(rc)))));
  // Not waited for: a detached reaper collects its exit so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

errs::Status Reveal(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return Open(".");
  return Open(slash == 0 ? std::string_view("/") : path.substr(0, slash));
}

std::string RevealLabel() { return std::string(i18n::Lookup("editor.sysopen.show_in_files", "Show in Files")); }

PickerFn Picker(platform::Window* window, platform::DialogKind kind, std::string_view filter,
                std::string_view pattern) {
  return PickerOn(dynamic_cast<platform::FileDialogs*>(window), kind, filter, pattern);
}

PickerFn PickerOn(platform::FileDialogs* fd, platform::DialogKind kind, std::string_view filter,
                  std::string_view pattern) {
  if (!fd) return nullptr;
  return [fd, kind, f = std::string(filter), p = std::string(pattern)](std::string_view start,
                                                                       std::function<void(std::string_view)> done) {
    platform::FileDialog d{kind, std::string(start), f, p};
    (void)fd->ShowFileDialog(d, [done = std::move(done)](std::string path, bool picked) {
      if (picked && !path.empty() && done) done(path);
    });
  };
}

}  // namespace vorn::editor::core::sysopen

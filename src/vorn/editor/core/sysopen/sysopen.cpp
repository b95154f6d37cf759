/*
 * Starts the desktop's opener as a detached process and wraps the platform's file dialogs as
 * callable pickers. Reveal reduces a path to its folder and hands that to Open; Picker finds the
 * dialog interface of a window and leaves the rest to PickerOn.
 */
#include "vorn/editor/core/sysopen/sysopen.hpp"

#include "vorn/core/proc/proc.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::core::sysopen {

namespace errs = vorn::core::errs;

std::string OpenerProgram = "xdg-open";

errs::Status Open(std::string_view target) {
  // Not waited for: it is reaped when it ends, so it leaves no zombie.
  auto pid = vorn::core::proc::StartDetached(vorn::core::proc::Spec{.Program = OpenerProgram, .Args = {std::string(target)}});
  // Only a failed start is reported; how the opener ends is not looked at.
  if (!pid) return std::unexpected(errs::New("editor.sysopen", "cannot start " + OpenerProgram, errs::F("err", pid.error().Text())));
  return {};
}

errs::Status Reveal(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return Open(".");
  // For "/a" the part before the slash would be empty, so the root is named outright; "/a/b/c.txt"
  // gives "/a/b".
  return Open(slash == 0 ? std::string_view("/") : path.substr(0, slash));
}

std::string RevealLabel() { return std::string(i18n::Lookup("editor.sysopen.show_in_files", "Show in Files")); }

PickerFn Picker(platform::Window* window, platform::DialogKind kind, std::string_view filter,
                std::string_view pattern) {
  // The cast gives null for a null window and for one without file dialogs, and PickerOn turns
  // that into an empty picker.
  return PickerOn(dynamic_cast<platform::FileDialogs*>(window), kind, filter, pattern);
}

PickerFn PickerOn(platform::FileDialogs* fd, platform::DialogKind kind, std::string_view filter,
                  std::string_view pattern) {
  if (!fd) return nullptr;
  // The views are copied into strings because the picker may be called after they have ended. The
  // dialog provider is held as a plain pointer and must outlive the picker.
  return [fd, kind, f = std::string(filter), p = std::string(pattern)](std::string_view start,
                                                                       std::function<void(std::string_view)> done) {
    platform::FileDialog d{kind, std::string(start), f, p};
    (void)fd->ShowFileDialog(d, [done = std::move(done)](std::string path, bool picked) {
      if (picked && !path.empty() && done) done(path);
    });
  };
}

}  // namespace vorn::editor::core::sysopen

// Hands files, folders and web addresses to the user's desktop ("xdg-open", started with
// the one argument and not waited for) and asks the platform window for native file
// dialogs. Keeps no state; main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"
#include "vorn/platform/platform.hpp"

namespace vorn::editor::core::sysopen {

// Starts the opener with target as its only argument; the error of starting it.
vorn::core::errs::Status Open(std::string_view target);
// Opens the folder that holds path ("." for a bare name).
vorn::core::errs::Status Reveal(std::string_view path);
std::string RevealLabel();

// A picker: a start folder and a callback that receives the chosen path.
using PickerFn = std::function<void(std::string_view start, std::function<void(std::string_view)> done)>;
// A picker on the window's file dialogs; empty when the window offers none.
PickerFn Picker(platform::Window* window, platform::DialogKind kind, std::string_view filter,
                std::string_view pattern);

// The same on a dialog provider; empty without one.
PickerFn PickerOn(platform::FileDialogs* dialogs, platform::DialogKind kind, std::string_view filter,
                  std::string_view pattern);

// The program started by Open; tests point it elsewhere.
extern std::string OpenerProgram;

}  // namespace vorn::editor::core::sysopen

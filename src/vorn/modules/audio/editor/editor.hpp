// The audio module's editor part: the clip editor (waveform with peaks, ruler, navigator,
// selection and loop, transport and import settings), audition of clips and events and the
// working preview of unsaved import settings. The editor reaches it only through Hook,
// which the extension registry runs as the part of the module "audio"; everything it
// registers is recorded under that owner. Main thread only.
#pragma once

#include <memory>

#include "vorn/core/errs/errs.hpp"

namespace vorn::engine::module {
class EditorHook;
}
namespace vorn::editor::ext {
class Registry;
}

namespace vorn::modules::audio::editor {

// The editor hook of the module.
std::shared_ptr<const engine::module::EditorHook> Hook();
// The hook's body over a registry.
core::errs::Status RunHook(vorn::editor::ext::Registry& r);

}  // namespace vorn::modules::audio::editor

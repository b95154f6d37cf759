// The web audio worker of a web export: the reactor module "audio-mixer.wasm", built from
// the engine tree's audio worker program with Emscripten, and the two scripts that drive
// it in the browser (the page's host script and the audio worklet's worker script).
// Failures are plain texts, wrapped by the caller.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::app::exporter::webaudio {

// The largest reactor module that is taken (32 MiB).
inline constexpr long long MaxModule = 33554432;

// Builds the reactor into out/"audio-mixer.wasm" (creating out), through a temporary file
// that is published by one rename only when the result is a WebAssembly module of at
// most MaxModule bytes; a failed build leaves an earlier module and no temporary file.
core::errs::Status Build(const std::string& engine, const std::string& out, bool release);

// Copies the host and worker scripts from the engine tree into out (which must exist) as
// "audio-worker-host.js" and "audio-worker.js" and returns their bytes.
core::errs::Result<std::pair<std::string, std::string>> Scripts(const std::string& engine, const std::string& out);

// The compiler's arguments for one build of the reactor into path, run in the engine tree.
std::vector<std::string> buildArgs(const std::string& engine, const std::string& path, bool release);

}  // namespace vorn::app::exporter::webaudio

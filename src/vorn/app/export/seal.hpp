// The seal of an agent's export: a fingerprint of the export folder taken right after the
// export, and a copy made while fingerprinting again, handed out only when both agree, so
// what is launched is byte for byte what was exported.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "vorn/core/errs/errs.hpp"

namespace vorn::app::exporter {

using Fingerprint = std::array<uint8_t, 32>;

// The limits under which an agent may launch an export.
inline constexpr int64_t SealMaxEntries = 32768;
inline constexpr int64_t SealMaxBytes = int64_t(1) << 30;

// The fingerprint of the folder; with a destination folder descriptor (not -1) every
// folder and file is copied beneath it in the same pass.
core::errs::Result<Fingerprint> walkExport(const std::string& dir, int dest = -1);
// A copy of the folder in a new temporary folder, when its fingerprint is the expected
// one; on any failure no copy is left. The caller removes the copy when done.
core::errs::Result<std::string> VerifiedCopy(const std::string& dir, const Fingerprint& expected);

}  // namespace vorn::app::exporter

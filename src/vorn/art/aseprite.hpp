// Aseprite exchange: files in the Aseprite format become art documents, with notes on
// what the model drops; what would change the picture or the animation refuses the file.
// The export is Snapshot::EncodeAseprite (art.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vorn/art/art.hpp"

namespace vorn::art {

struct ImportDiagnostic {
  std::string Code;
  int64_t Frame = 0;
  uint16_t Chunk = 0;
  std::string Message;
};
// The notes as JSON ("code", "frame", "chunk", "message"), compact.
std::string ImportDiagnosticsJSON(const std::vector<ImportDiagnostic>& notes);

// The import's document on success (validated, revision 1), the notes either way.
struct AsepriteImport {
  std::shared_ptr<art::Document> Document;
  std::vector<ImportDiagnostic> Notes;
  core::errs::Error Err;
};
AsepriteImport ImportAseprite(std::span<const uint8_t> file, Limits limits);

}  // namespace vorn::art

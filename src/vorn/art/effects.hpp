// The eight built-in starter drawings of particle effects, embedded in the executable
// under "res/effects/" + template ID + ".vnart".
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/art/art.hpp"

namespace vorn::art {

struct EffectTemplate {
  std::string ID;
  std::string NameEN;
  std::string NameRU;
  std::string ParticlePreset;  // the particles module's preset that goes with the drawing
};

// The built-in list, in its order (a copy).
std::vector<EffectTemplate> EffectTemplates();
std::optional<EffectTemplate> EffectTemplateOf(std::string_view id);
// The embedded archive of a template; IDs compare exactly.
core::errs::Result<std::span<const uint8_t>> EffectTemplateBytes(std::string_view id);
// A new open document from the template with a document identity of its own.
core::errs::Result<std::shared_ptr<Document>> NewEffectDocument(std::string_view id, Limits limits);

}  // namespace vorn::art

/*
 * Turns a template ID into a new drawing built from an archive embedded in the executable. The
 * table decides which IDs exist, the ID then selects an archive by its path, and the archive is
 * decoded under the caller's limits. The decoded document gets a new random identity before it is
 * handed out.
 */
#include "vorn/art/effects.hpp"

#include <utility>

#include "vorn/art/internal.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::art {

// The files under res (built in by cmake/embed.cmake).
std::span<const std::pair<std::string_view, std::string_view>> embedded();

namespace errs = vorn::core::errs;

std::vector<EffectTemplate> EffectTemplates() {
  return {
      {"dust", "Dust", "Пыль", "Dust"},
      {"spark", "Spark", "Искры", "Spark"},
      {"smoke", "Smoke", "Дым", "Smoke"},
      {"explosion", "Explosion", "Взрыв", "Explosion"},
      {"fire", "Fire", "Огонь", "Fire"},
      {"hit-flash", "Hit Flash", "Вспышка удара", "HitFlash"},
      {"magic-projectile", "Magic Projectile", "Магический снаряд", "MagicProjectile"},
      {"trail", "Trail", "След", "Trail"},
  };
}

std::optional<EffectTemplate> EffectTemplateOf(std::string_view id) {
  // The list is a temporary copy that lives as long as the loop, so the match can be moved out.
  for (EffectTemplate& t : EffectTemplates())
    if (t.ID == id) return std::move(t);
  return std::nullopt;
}

errs::Result<std::span<const uint8_t>> EffectTemplateBytes(std::string_view id) {
  if (!EffectTemplateOf(id)) return std::unexpected(artError("art: unknown effect template " + core::strs::Quote(id)));
  const std::string path = "effects/" + std::string(id) + ".vnart";
  for (const auto& [name, bytes] : embedded())
    if (name == path) return std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // Reached only when the table lists an ID that has no embedded archive.
  return std::unexpected(artError("art: unknown effect template " + core::strs::Quote(id)));
}

errs::Result<std::shared_ptr<Document>> NewEffectDocument(std::string_view id, Limits limits) {
  auto bytes = EffectTemplateBytes(id);
  if (!bytes) return std::unexpected(bytes.error());
  auto doc = Decode(*bytes, limits);
  if (!doc) return std::unexpected(doc.error());
  auto fresh = randomDocumentID();
  if (!fresh) {
    (*doc)->Close();
    // The decoded document is closed first, since the caller receives only the error.
    return std::unexpected(fresh.error());
  }
  (*doc)->setIdentity(std::move(*fresh));
  return std::move(*doc);
}

}  // namespace vorn::art

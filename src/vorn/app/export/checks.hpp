// The checks that decide, before anything is built, whether a project can be exported:
// coded diagnostics EXP001 to EXP015 over an export snapshot. Errors block the export,
// warnings are reported and the export goes on.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vorn/app/export/icon/icon.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/project/project.hpp"

namespace vorn::scene {
class Scene;
}

namespace vorn::app::exporter {

class Snapshot;

// Never fails: every problem becomes a diagnostic.
std::vector<engine::problems::Diagnostic> Check(const project::Project& p, const Snapshot& s,
                                                std::string_view profile, bool native);

// The project's icon, read from inside the project only: a path that leaves the project
// folder or names a link fails as an unreadable icon.
core::errs::Result<icon::Image> projectIcon(const project::Project& p);

// The asset-loading half of Check: the modules' asset validators and every scene, prefab
// and particle preset loaded from the snapshot.
std::vector<engine::problems::Diagnostic> validate(const Snapshot& s, bool native);

// Nothing when an asset and everything it depends on are, in the live pipeline, exactly
// as in the snapshot (always so for a snapshot without one); otherwise what moved.
core::errs::Status verifyCurrentTexture(const Snapshot& s, const core::ids::AssetID& id);
// The unsaved sources, and the current shader and material sources imported in memory
// against their frozen artifacts (EXP015, EXP013).
void checkMaterialSources(const Snapshot& s, std::vector<engine::problems::Diagnostic>& out);
// The prepared shader and material artifacts: present, decodable, shaders validated by
// the reference validator with every stage of every variant prepared, materials valid
// for their shader with textures of the right semantics that are still current
// (EXP013, EXP014).
void checkMaterialArtifacts(const Snapshot& s, std::vector<engine::problems::Diagnostic>& out);
// The normal and emission textures paired with prepared sprite regions (EXP014).
void checkNormalAssociations(const Snapshot& s, std::vector<engine::problems::Diagnostic>& out);
// The textures of a loaded document's particle systems, each verified once per set of
// verified ids (EXP015).
void checkParticleInputs(const Snapshot& s, scene::Scene& sc, std::string_view source,
                         std::unordered_set<core::ids::AssetID>& verified,
                         std::vector<engine::problems::Diagnostic>& out);
// The particle presets whose source no longer matches their frozen artifact (EXP015).
void checkPresetsCurrent(const project::Project& p, const Snapshot& s, std::vector<engine::problems::Diagnostic>& out);

// The text up to its first line feed.
std::string_view firstLine(std::string_view s);

}  // namespace vorn::app::exporter

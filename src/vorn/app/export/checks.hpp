// The checks that decide, before anything is built, whether a project can be exported:
// coded diagnostics EXP001 to EXP015 over an export snapshot. Errors block the export,
// warnings are reported and the export goes on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/app/export/icon/icon.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/project/project.hpp"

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

// The prepared shader and material artifacts: present, decodable, shaders validated by
// the reference validator with every stage of every variant prepared (EXP013, EXP014).
void checkMaterialArtifacts(const Snapshot& s, std::vector<engine::problems::Diagnostic>& out);
// The particle presets whose source no longer matches their frozen artifact (EXP015).
void checkPresetsCurrent(const project::Project& p, const Snapshot& s, std::vector<engine::problems::Diagnostic>& out);

// The text up to its first line feed.
std::string_view firstLine(std::string_view s);

}  // namespace vorn::app::exporter

// A load report printed with its field names, for refusals of documents that must load
// without warnings, unknown components or missing prefabs (component presets).
#pragma once

#include <string>

namespace vorn::scene::sceneio {

struct Report;

// "{Warnings:[path: msg …] Unknown:[label …] Missing:[reason …]}".
std::string ReportText(const Report& r);

}  // namespace vorn::scene::sceneio

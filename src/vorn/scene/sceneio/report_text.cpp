/*
 * Joins a load report's warnings, unknown labels and missing-prefab reasons into one string, in
 * recorded order; positions and unresolved references are left out.
 */
#include "vorn/scene/sceneio/report_text.hpp"

#include "vorn/scene/sceneio/report.hpp"

namespace vorn::scene::sceneio {

std::string ReportText(const Report& r) {
  std::string s = "{Warnings:[";
  // The separator goes before every entry but the first, so an empty list prints as [].
  for (size_t i = 0; i < r.Warnings.size(); ++i) s += (i ? " " : "") + r.Warnings[i].Path + ": " + r.Warnings[i].Msg;
  s += "] Unknown:[";
  for (size_t i = 0; i < r.Unknown.size(); ++i) s += (i ? " " : "") + r.Unknown[i];
  s += "] Missing:[";
  for (size_t i = 0; i < r.Missing.size(); ++i) s += (i ? " " : "") + r.Missing[i].Reason;
  return s + "]}";
}

}  // namespace vorn::scene::sceneio

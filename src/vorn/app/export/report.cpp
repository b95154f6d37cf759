/*
 * Turns the record of an export into text for people and JSON for tools. Lines builds label and
 * value rows, and Print writes the issues first, then either the blocked line or those rows padded
 * into a column. JSON writes the record directly and keeps "never ran" apart from "found nothing".
 * IssueOf flattens a diagnostic into the strings that both outputs show.
 */
#include "vorn/app/export/report.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>

#include "vorn/core/errs/errs.hpp"

namespace vorn::app::exporter {

namespace errs = vorn::core::errs;
namespace problems = vorn::engine::problems;
using ojson = nlohmann::ordered_json;

namespace {

std::string reportFixed1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

int64_t reportErrorCount(const std::vector<problems::Diagnostic>& ds) {
  int64_t n = 0;
  for (const auto& d : ds) n += d.Severity == problems::Error;
  return n;
}

}  // namespace

std::string Bytes(int64_t n) {
  // The unit is chosen before rounding, so 1048575 is still below the MB limit and gives "1024.0
  // KB". Negative sizes fall to the plain byte form: -5 gives "-5 B".
  if (n >= 1073741824) return reportFixed1(double(n) / 1073741824.0) + " GB";
  if (n >= 1048576) return reportFixed1(double(n) / 1048576.0) + " MB";
  if (n < 1024) return std::to_string(n) + " B";
  return reportFixed1(double(n) / 1024.0) + " KB";
}

Issue IssueOf(const problems::Diagnostic& d) {
  Issue i{.Code = d.Code, .Message = d.Message, .File = d.Subject.File};
  // Whatever is neither a warning nor an error reads as "info".
  i.Severity = d.Severity == problems::Warning ? "warning" : d.Severity == problems::Error ? "error" : "info";
  return i;
}

std::vector<std::pair<std::string, std::string>> Report::Lines() const {
  std::vector<std::pair<std::string, std::string>> rows{{"Target", Target}, {"Profile", Profile}, {"Output", Out}};
  if (!Binary.empty()) {
    std::string v = Binary + " (" + Bytes(BinarySize);
    if (BinaryGzip > 0) v += ", gzip " + Bytes(BinaryGzip);
    rows.emplace_back("Binary", v + ")");
  }
  if (Artifacts > 0) {
    rows.emplace_back("Data", Bytes(DataSize) + " in " + std::to_string(Artifacts) + " artifacts");
    // The two leading blanks belong to the label, so they count towards the column width in Print.
    if (Data)
      for (const auto& s : *Data) rows.emplace_back("  " + s.Kind, Bytes(s.Bytes) + ", " + std::to_string(s.Count));
  }
  if (!Modules.empty()) {
    std::string v;
    for (size_t i = 0; i < Modules.size(); ++i) v += (i ? ", " : "") + Modules[i];
    rows.emplace_back("Modules", v);
  }
  if (Millis > 0) rows.emplace_back("Time", reportFixed1(double(Millis) / 1000.0) + " s");
  if (Hash.size() >= 16) rows.emplace_back("Content hash", Hash.substr(0, 16));
  return rows;
}

void Report::Print(std::ostream& w) const {
  if (Issues)
    for (const auto& i : *Issues)
      w << (i.File.empty() ? "export" : i.File) << ": " << i.Severity << ' ' << i.Code << ": " << i.Message << '\n';
  // The count comes from Diagnostics while the lines above come from Issues, so whoever fills the
  // report must set both.
  if (Blocked) {
    w << "export: blocked by " << reportErrorCount(Diagnostics) << " problem(s)\n";
    return;
  }
  // A failed export and a run without a binary, such as a check only, stop after the issues; the
  // error text itself is not written here.
  if (!Error.empty() || Binary.empty()) return;
  auto rows = Lines();
  // Values start two blanks after the longest label. With "Content hash" (12) as the longest,
  // "Target" (6) is followed by 6 + 2 blanks.
  size_t width = 0;
  for (const auto& [label, _] : rows) width = std::max(width, label.size());
  for (const auto& [label, value] : rows) w << label << std::string(width - label.size(), ' ') << "  " << value << '\n';
}

errs::Status Report::JSON(std::ostream& w) const {
  // The ordered object keeps insertion order, so the order of these assignments is the order of
  // the keys in the output.
  ojson j = ojson::object();
  j["target"] = Target;
  j["profile"] = Profile;
  j["out"] = Out;
  if (!Binary.empty()) j["binary"] = Binary;
  j["binarySize"] = BinarySize;
  if (BinaryGzip != 0) j["binaryGzip"] = BinaryGzip;
  // An empty list and an absent one differ: the first is written as [], the second as null.
  if (Data) {
    ojson d = ojson::array();
    for (const auto& s : *Data) d.push_back(ojson{{"kind", s.Kind}, {"count", s.Count}, {"bytes", s.Bytes}});
    j["data"] = std::move(d);
  } else {
    j["data"] = nullptr;
  }
  j["dataSize"] = DataSize;
  j["artifacts"] = Artifacts;
  j["modules"] = Modules;
  j["millis"] = Millis;
  if (!Hash.empty()) j["hash"] = Hash;
  j["blocked"] = Blocked;
  if (!Error.empty()) j["error"] = Error;
  if (Issues) {
    ojson is = ojson::array();
    for (const auto& i : *Issues) {
      ojson o{{"code", i.Code}, {"severity", i.Severity}, {"message", i.Message}};
      if (!i.File.empty()) o["file"] = i.File;
      is.push_back(std::move(o));
    }
    j["issues"] = std::move(is);
  } else {
    j["issues"] = nullptr;
  }
  // The replace handler puts the Unicode replacement character where a string holds invalid UTF-8;
  // the default handler would throw.
  w << j.dump(2, ' ', false, ojson::error_handler_t::replace) << '\n';
  if (!w) return std::unexpected(errs::New("vfs.io", "cannot write the export report"));
  return {};
}

}  // namespace vorn::app::exporter

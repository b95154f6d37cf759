// The answer of every export: what was exported where, how large it is, what the checks
// found, whether the export was blocked and why it failed, printed as aligned text rows
// or as JSON.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/runtime/bundle/bundle.hpp"

namespace vorn::app::exporter {

// One check finding of an export.
struct Issue {
  std::string Code;
  std::string Severity;  // "info", "warning" or "error"
  std::string Message;
  std::string File;  // empty when the finding names no file
};

struct Report {
  std::string Target;
  std::string Profile;
  std::string Out;
  std::string Binary;  // relative to Out
  int64_t BinarySize = 0;
  int64_t BinaryGzip = 0;
  // Absent when the data step never ran (written as null).
  std::optional<std::vector<runtime::bundle::Size>> Data;
  int64_t DataSize = 0;
  int64_t Artifacts = 0;
  std::vector<std::string> Modules;
  int64_t Millis = 0;
  std::string Hash;
  bool Blocked = false;
  std::string Error;
  // Absent when the checks never ran (written as null).
  std::optional<std::vector<Issue>> Issues;
  // The diagnostics behind Issues, for the editor; never serialised.
  std::vector<engine::problems::Diagnostic> Diagnostics;

  // The label and value rows.
  std::vector<std::pair<std::string, std::string>> Lines() const;
  // The issue lines, then the blocked line or the aligned rows.
  void Print(std::ostream& w) const;
  // The record as JSON, indented by two blanks, with a line feed after it.
  core::errs::Status JSON(std::ostream& w) const;
};

// A size for people: "512 B", "1.5 KB", "3.0 MB", "1.0 GB".
std::string Bytes(int64_t n);

// The issue of a diagnostic: its code, severity word, message and subject file.
Issue IssueOf(const engine::problems::Diagnostic& d);

}  // namespace vorn::app::exporter

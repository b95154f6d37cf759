// The two outside programs the docs tool runs (the C++ compiler for native code blocks,
// git for the report's edit dates; found through core::proc::LookPath): a run that
// captures the output, and a temporary source file removed with its holder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::app::docstool {

struct RunResult {
  int Status = -1;  // the exit status; -1 when the program did not exit normally
  std::string Output;
};
// Runs argv (argv[0] is a path) in the folder (empty: the current one) with no input and
// captures its standard output, with standard error too when asked; the output is cut at
// 1 MiB.
core::errs::Result<RunResult> RunCapture(const std::vector<std::string>& argv, const std::string& folder,
                                         bool withStderr);

// A file with the text in the temporary folder, removed when the holder goes.
class TempFile {
 public:
  TempFile() = default;
  explicit TempFile(std::string path) : Path(std::move(path)) {}
  TempFile(TempFile&& o) noexcept : Path(std::move(o.Path)) { o.Path.clear(); }
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();
  std::string Path;
};
core::errs::Result<TempFile> TempSource(std::string_view text, std::string_view suffix);

}  // namespace vorn::app::docstool

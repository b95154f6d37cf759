// The script test runner: runs the test functions of a test build on one machine and
// prints a report in a fixed text form. A test is a package function without parameters
// and results, named "Test" or "Test" followed by anything but a lower-case letter, in a
// file ending with "_test.vns"; it passes when it returns without a fault.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::script::bytecode {
struct Module;
}
namespace vorn::script::bind {
class Registry;
struct Ctx;
}  // namespace vorn::script::bind

namespace vorn::script::harness {

struct Result {
  std::string Package;
  std::string Name;
  core::errs::Error Fault;  // empty when the test passed; else holds the machine's vm::Fault
  std::chrono::nanoseconds Elapsed{0};
};

struct Report {
  std::vector<Result> Results;  // in run order
  int64_t Passed = 0;
  int64_t Failed = 0;
  // From after linking to the end of the last test.
  std::chrono::nanoseconds Elapsed{0};

  // Writes the whole report text in one write: failures (and passes when verbose), then
  // the summary line.
  void Print(std::ostream& out, bool verbose) const;
};

bool IsTestFunc(const vm::Func& f);

// Loads and links every module (ascending package order, host imports resolved through
// the registry), then runs every test whose name contains the filter on one machine whose
// environment is ctx, collecting garbage after each. A load or link error comes back with
// no report. Option defaults: depth 256, budget 10,000,000, stack 4096, threshold 1 MiB.
core::errs::Result<Report> Run(const std::map<std::string, std::shared_ptr<const bytecode::Module>>& modules,
                               const bind::Registry& reg, bind::Ctx* ctx, vm::Options opt,
                               std::string_view filter);

}  // namespace vorn::script::harness

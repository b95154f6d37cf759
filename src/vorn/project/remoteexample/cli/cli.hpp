// The command line of remote examples: deep links made and inspected, clones into the
// local store, local copies listed, reopened and opened, and update checks. Results are
// JSON (a link is one line of text) on standard output; failures are returned.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vorn/project/remoteexample/remoteexample.hpp"

namespace vorn::project::remoteexample::cli {

struct Options {
  std::string Program;             // names the tool in the help text; empty: "remoteexample"
  std::string EngineVersion;       // required
  std::vector<std::string> Modules;  // the installed engine modules
  bool InstalledFlags = false;     // offer -engine and -modules
  std::string Usage;               // the help text; empty: the built-in one
  // Makes the client of an operation; empty: NewClient (tests reach a loopback server).
  std::function<errs::Result<std::shared_ptr<Client>>(Policy)> MakeClient;
};

// The built-in help text.
extern const char* const HelpText;

errs::Status Run(const Context& ctx, std::span<const std::string> args, std::ostream& out, std::ostream& err,
                 const Options& o);

}  // namespace vorn::project::remoteexample::cli

// The agent command line: `vorn <group> <verb> <args>` runs one catalogue command and
// reports its result as text or JSON with the exit status 0 (done), 1 (failed) or 2
// (usage error, or the output holds an error problem; with --strict any problem).
#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::agent {

int Main(const project::Project& p, std::span<const std::string> words, std::ostream& out, std::ostream& err,
         Options opt);
void Usage(std::ostream& w);
// The answer to "-h" or "--help" among the words (group word first), which needs no
// project: the usage of the command the group and verb name, else the group's commands
// (every command for a word that is no group). The exit code, 0.
int Help(std::span<const std::string> words, std::ostream& out);
// Whether the words after the group word ask for help ("-h", "-help" or "--help"
// before any "--").
bool WantsHelp(std::span<const std::string> words);

struct Switches {
  bool JSON = false, Quiet = false, Strict = false;
  std::string Out;  // the capture path of --out
};

// The words after group and verb, read against the command's declaration.
core::errs::Result<std::pair<Args, Switches>> ParseArgs(const Command& c, std::span<const std::string> words);

// Writes the result and gives the exit status.
int Report(std::ostream& out, std::ostream& err, const Switches& sw, const Output* o, const core::errs::Error& e);

}  // namespace vorn::app::agent

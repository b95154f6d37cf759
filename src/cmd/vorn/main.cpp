// The single vorn executable: the command line's start-up sequence on the process's
// standard streams.
#include <iostream>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/subsystems.hpp"

int main(int argc, char** argv) {
  const vorn::app::Subsystems systems = vorn::cmd::wire();
  vorn::cmd::Stdio io{std::cin, std::cout, std::cerr, &systems};
  return vorn::cmd::main(argc, argv, io);
}

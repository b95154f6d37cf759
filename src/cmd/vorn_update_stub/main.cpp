// A stand-in release of an installation for the update tests: it reports the version in
// the file "VERSION" beside it, runs the start-up guard as the engine does, and then
// prints what it was started with. "sleep N" makes it wait N seconds before it ends,
// "exit N" ends it with status N.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vorn/app/updates/updates.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string();
  dir = dir.substr(0, dir.rfind('/'));
  std::string version;
  std::ifstream(dir + "/VERSION") >> version;
  auto [stop, code, handled] = vorn::app::updates::GuardAs(version, args);
  if (handled) return code;
  const char* rolled = std::getenv("VORN_UPDATE_ROLLED_BACK");
  std::printf("stub %s rolled-back=%s args=", version.c_str(), rolled ? rolled : "");
  for (size_t i = 1; i < args.size(); ++i) std::printf("%s%s", i > 1 ? "," : "", args[i].c_str());
  std::printf("\n");
  std::fflush(stdout);
  int status = 0;
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "sleep") ::sleep(unsigned(std::atoi(args[i + 1].c_str())));
    if (args[i] == "exit") status = std::atoi(args[i + 1].c_str());
  }
  stop();
  return status;
}

// The single vorn executable. The command dispatcher joins here once the command line
// exists; until then the binary only proves that every area links.
#include <cstdio>

int main(int argc, char** argv) {
  std::fputs("vorn: no commands are available in this build yet\n", stderr);
  return 2;
}

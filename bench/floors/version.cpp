// The floor of "vorn version": a program that prints one version line and ends, linked
// like the vorn executable (same linker, the same shared libraries loaded and relocated
// at start), so the two differ only in what the engine does before and after main.
#include <cstdio>
#include <string>

int main() {
  const std::string line = "vorn 0.0.0 (floor)";
  std::puts(line.c_str());
  return 0;
}

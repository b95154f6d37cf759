// Writes the built-in effect drawings: vorn_arteffects OUTDIR (src/vorn/art/res/effects).
#include <cstdio>
#include <fstream>

#include "tools/arteffects/draw.hpp"

// Asks Build for each template's archive in turn and writes it to OUTDIR under the template's ID,
// replacing a file of that name; the first Build failure ends the run with 1, leaving the archives
// already written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorn_arteffects OUTDIR\n");
    return 2;
  }
  for (const vorn::art::EffectTemplate& t : vorn::art::EffectTemplates()) {
    auto bytes = vorn::tools::arteffects::Build(t);
    if (!bytes) {
      std::fprintf(stderr, "%s: %s\n", t.ID.c_str(), bytes.error().Text().c_str());
      return 1;
    }
    const std::string path = std::string(argv[1]) + "/" + t.ID + ".vnart";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  }
  return 0;
}

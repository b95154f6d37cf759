// A copy of the small test project (testdata/project/small) in a fresh folder, with the
// pipeline double over it, for the refactoring tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "vorn/project/project.hpp"
#include "vorn/project/refactor/edits.hpp"
#include "vorn/project/refactor/folder_test.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace smallproj {

namespace ids = vorn::core::ids;

inline ids::AssetID ID(std::string_view hex) { return *ids::ParseAssetID(hex); }

// Fixed ids that have to agree with the test project's own files, since tests compare them with
// what the pipeline and the edits report.
inline const ids::AssetID kMain = ID("5ce00000000000000000000000000001");
inline const ids::AssetID kLevel2 = ID("5ce00000000000000000000000000002");
inline const ids::AssetID kCratePrefab = ID("9fab0000000000000000000000000001");
inline const ids::AssetID kHero = ID("7e100000000000000000000000000001");
inline const ids::AssetID kCrate = ID("7e100000000000000000000000000002");
inline const ids::AssetID kAltHero = ID("7e100000000000000000000000000003");
inline const ids::AssetID kJump = ID("a0d10000000000000000000000000001");
inline const ids::AssetID kGlow = ID("3a700000000000000000000000000001");
inline const ids::AssetID kPlayerScript = ID("5c100000000000000000000000000001");
inline const ids::AssetID kBossScript = ID("5c100000000000000000000000000002");

// Each instance works on its own copy, so a test may write, move or delete files without touching
// the test data.
struct Small {
  vorn::vfs::testing::TempDir tmp;
  // Initialized from tmp, which therefore has to be declared first. It has no trailing slash, and
  // snapshot relies on that.
  std::string root = tmp / "small";
  std::unique_ptr<projpipe::FolderPipeline> pipe;
  vorn::project::Project proj;

  Small() {
    const char* data = std::getenv("VORN_TESTDATA");
    // Without VORN_TESTDATA the data is looked for under testdata in the working directory. A
    // failed copy throws. The copy comes first because the project is loaded from the new folder.
    std::filesystem::copy(std::string(data ? data : "testdata") + "/project/small", root,
                          std::filesystem::copy_options::recursive);
    pipe = std::make_unique<projpipe::FolderPipeline>(root);
    proj = *vorn::project::Load(root);
  }
  std::string get(std::string_view rel) const { return tmp.get("small/" + std::string(rel)); }
  // Writes the file directly and does not tell the pipeline about it.
  void put(std::string_view rel, std::string_view text) const { tmp.put("small/" + std::string(rel), text); }
  bool has(std::string_view rel) const { return std::filesystem::exists(root + "/" + std::string(rel)); }
  // Every file of the project with its bytes, for comparing whole states.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      // Cuts off the root and the slash after it, so root/scenes/main.vnscene becomes
      // scenes/main.vnscene.
      const std::string rel = e.path().string().substr(root.size() + 1);
      // Leaves out everything under .vorn, so changes there do not count as a changed project.
      if (rel.rfind(".vorn/", 0) == 0) continue;
      out[rel] = get(rel);
    }
    return out;
  }
  vorn::project::refactor::PathFunc abs() const {
    // Captures the raw pipeline pointer, so the function must not be called after this object is
    // gone.
    return [p = pipe.get()](std::string_view rel) { return p->Abs(rel); };
  }
};

}  // namespace smallproj

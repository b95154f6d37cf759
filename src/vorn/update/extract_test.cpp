/*
 * Exercises path checking, tar and zip unpacking and the search for the single top folder against
 * real archives in a temporary folder. Tar archives are built by shell commands, since the
 * system's tar can produce links, pipes and renamed entries; zip archives come from the project's
 * own writer. Each archive is unpacked into a scratch folder, and the tests then check either the
 * resulting tree or the exact error text. The refusal tests also look at places outside the
 * scratch folder where a stray file would land.
 */
#include <sys/stat.h>

#include "vorn/core/zip/zip.hpp"
#include "vorn/update/fixture_test.hpp"

namespace vorn::update {
namespace {

namespace errs = vorn::core::errs;
namespace fs = std::filesystem;

using testing::UpdateFixture;

TEST(UpdateExtract, KeepsEveryEntryInsideTheFolder) {
  const std::pair<std::string_view, std::string_view> ok[] = {
      {"top/bin/x", "/s/top/bin/x"}, {"/x/y", "/s/x/y"}, {"a/../b", "/s/b"}, {"./top", "/s/top"}};
  for (const auto& [name, want] : ok) {
    auto d = internal::inside("/s", name);
    ASSERT_TRUE(d) << name;
    EXPECT_EQ(*d, want);
  }
  // The first two climb out of the folder, the second only after cleaning; the other three clean
  // to the folder itself, which is no place for an entry.
  for (std::string_view bad : {"../x", "a/../../x", "./", ".", ""}) {
    auto d = internal::inside("/s", bad);
    ASSERT_FALSE(d) << bad;
    EXPECT_EQ(d.error().Text(), "the archive has a path outside it: " + std::string(bad));
  }
}

// args goes into the shell line as it is, so callers quote what needs quoting. The scratch folder
// is not made here; unpacking creates it.
struct ExtractFixture : UpdateFixture {
  // A tar.gz of the folder src/<top> built with the system's tar; extra holds more tar
  // arguments (transforms for hostile names).
  std::string Pack(const std::string& name, const std::string& args) {
    Sh("tar -czf " + name + " " + args);
    return (dir / name).string();
  }
  std::string Scratch() { return (dir / "scratch").string(); }
};

TEST_F(ExtractFixture, UnpacksFilesFoldersModesAndInnerLinks) {
  Sh("mkdir -p src/top/bin src/top/lib && printf run > src/top/bin/tool && chmod 0755 src/top/bin/tool"
     " && printf ro > src/top/lib/ro && chmod 0444 src/top/lib/ro && ln -s ../lib/ro src/top/bin/ro"
     " && ln -s lib src/top/l && mkfifo src/top/pipe");
  ASSERT_TRUE(internal::untar(Pack("a.tar.gz", "-C src top"), Scratch()));
  // lstat reports on the entry itself, so a link would not show its target's mode.
  auto mode = [](const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  const fs::path s = Scratch();
  EXPECT_EQ(testing::ReadText(s / "top/bin/tool"), "run");
  EXPECT_EQ(mode(s / "top/bin/tool"), 0755u);
  // The archive says 0444; the owner's write bit is added while unpacking.
  EXPECT_EQ(mode(s / "top/lib/ro"), 0644u);
  // The target is stored cleaned, and this one is already clean, so it comes back unchanged. The
  // read after it shows that the link resolves inside the scratch folder.
  EXPECT_EQ(fs::read_symlink(s / "top/bin/ro"), "../lib/ro");
  EXPECT_EQ(testing::ReadText(s / "top/bin/ro"), "ro");
  // The pipe is skipped without an error. symlink_status asks about the name itself rather than
  // what it leads to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(s / "top/pipe")));
  auto top = internal::single(Scratch());
  ASSERT_TRUE(top);
  EXPECT_EQ(*top, (s / "top").string());
  // A second entry beside the folder is enough for single() to refuse.
  testing::WriteText(s / "stray", "x");
  EXPECT_EQ(internal::single(Scratch()).error().Text(), "the archive should hold one folder");
}

TEST_F(ExtractFixture, RefusesHostileArchivesWithoutWritingOutside) {
  Sh("mkdir -p src/top && printf x > src/top/f && ln -s /etc src/top/abs && ln -s ../../.. src/top/up"
     " && mkdir -p src/t2 && printf x > src/t2/f");
  const struct {
    std::string args;
    std::string want;
  } cases[] = {
      {"-C src --transform='s,^top/f,../escaped,' top/f", "the archive has a path outside it: ../escaped"},
      {"-C src/top .", "the archive has a path outside it: ./"},
      {"-C src top/f top/abs", "the archive has a link that leads outside it: top/abs -> /etc"},
      {"-C src top/f top/up", "the archive has a link that leads outside it: top/up -> ../../.."},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each case gets its own scratch folder and archive, so leftovers of one refusal cannot affect
    // the next. i is raised only in the line below, which keeps the two numbers equal.
    const std::string scratch = (dir / ("s" + std::to_string(i))).string();
    auto ok = internal::untar(Pack("h" + std::to_string(i++) + ".tar.gz", c.args), scratch);
    ASSERT_FALSE(ok) << c.args;
    EXPECT_EQ(ok.error().Text(), c.want);
  }
  // The scratch folders lie directly in dir, so ../escaped would have landed here.
  EXPECT_FALSE(fs::exists(dir / "escaped"));

  // A link listed before a file below it cannot carry the file elsewhere: links are
  // made last, so the file lands in a real folder and the link then finds its place taken.
  Sh("mkdir -p src/t3 tmpx/t3/via && ln -s . src/t3/via && printf x > tmpx/t3/via/evil"
     " && tar -cf via.tar -C src t3/via && tar -rf via.tar -C tmpx t3/via/evil && gzip -f via.tar");
  // The target "." cleans to t3 and passes the check on where links lead, so the error comes from
  // making the link: its name is already a real folder.
  auto via = internal::untar((dir / "via.tar.gz").string(), (dir / "sv").string());
  ASSERT_FALSE(via);
  EXPECT_TRUE(via.error().Text().starts_with("symlink . ")) << via.error().Text();
  EXPECT_EQ(testing::ReadText(dir / "sv/t3/via/evil"), "x");
  EXPECT_FALSE(fs::exists(dir / "sv/evil"));

  // More than the cap.
  const uint64_t cap = internal::MaxUnpacked;
  // The cap is shared by the whole process, so it is put back before the assertions, which could
  // otherwise leave the test early with 4096 still in force.
  internal::MaxUnpacked = 4096;
  Sh("mkdir -p src/big && head -c 100000 /dev/zero > src/big/z");
  auto big = internal::untar(Pack("big.tar.gz", "-C src big"), (dir / "sb").string());
  internal::MaxUnpacked = cap;
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Text(), "the archive unpacks to more than 4096 bytes");
}

TEST_F(ExtractFixture, UnzipsABundleFolder) {
  vorn::core::zip::Writer w;
  ASSERT_TRUE(w.Add("Game.app/Contents/MacOS/game", testing::Bytes("bin")));
  ASSERT_TRUE(w.Add("Game.app/Contents/Info.plist", testing::Bytes("plist")));
  const auto zip = w.Finish();
  testing::WriteText(dir / "g.zip", std::string(zip.begin(), zip.end()));
  ASSERT_TRUE(internal::unzip((dir / "g.zip").string(), Scratch()));
  EXPECT_EQ(testing::ReadText(dir / "scratch/Game.app/Contents/MacOS/game"), "bin");
  auto top = internal::single(Scratch());
  ASSERT_TRUE(top);
  EXPECT_TRUE(top->ends_with("Game.app"));

  vorn::core::zip::Writer bad;
  ASSERT_TRUE(bad.Add("../out", testing::Bytes("x")));
  const auto z2 = bad.Finish();
  testing::WriteText(dir / "b.zip", std::string(z2.begin(), z2.end()));
  // The name is refused before its content is read, with the same text as for a tar.
  EXPECT_EQ(internal::unzip((dir / "b.zip").string(), (dir / "s2").string()).error().Text(),
            "the archive has a path outside it: ../out");
}

}  // namespace
}  // namespace vorn::update

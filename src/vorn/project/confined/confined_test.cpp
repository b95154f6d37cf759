/*
 * Checks the confined opens against a real temporary tree that holds links leading out of the
 * project folder. The fixture's tests run once with the kernel's call and once with the element
 * walk, so both must meet the same expectations. MakeDirs has a test of its own with its own tree,
 * as it takes no choice of walk.
 */
#include "vorn/project/confined/confined.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vorn/vfs/file.hpp"

namespace vorn::project::confined {
namespace {

namespace fs = std::filesystem;

// A project folder with a file inside, a secret outside and links that point out.
class ConfinedOpen : public ::testing::TestWithParam<Walk> {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vorn-confined-XXXXXX").string();
    // mkdtemp replaces the X characters inside tmpl itself, so the path can be read from it only
    // after this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    top_ = tmpl;
    root_ = top_ / "proj";
    fs::create_directories(root_ / "a");
    fs::create_directories(top_ / "outside");
    std::ofstream(root_ / "a" / "b.txt") << "inside";
    std::ofstream(top_ / "outside" / "secret") << "secret";
    fs::create_directory_symlink(top_ / "outside", root_ / "out");
    fs::create_symlink(top_ / "outside" / "secret", root_ / "a" / "link.txt");
    auto r = OpenRoot(root_.string());
    ASSERT_TRUE(r.has_value());
    dir_ = std::move(*r);
    if (GetParam() == Walk::Kernel) {
      auto probe = Open(dir_.Get(), "a/b.txt", O_RDONLY, 0, Walk::Kernel);
      // The probed file exists, so ENOSYS here can only mean that the call is absent. The skip
      // leaves out the test body for this parameter; other probe failures let the test run and
      // fail there.
      if (!probe && probe.error().As<vfs::OSError>() && probe.error().As<vfs::OSError>()->Errno == ENOSYS)
        GTEST_SKIP() << "no openat2 on this kernel";
    }
  }
  void TearDown() override { fs::remove_all(top_); }

  std::string readAll(const Fd& f) {
    std::string s(64, '\0');
    // One read of up to 64 bytes is enough for the short texts written in SetUp. A failed read
    // gives an empty string, which the comparison then reports.
    ssize_t n = ::read(f.Get(), s.data(), s.size());
    s.resize(n < 0 ? 0 : size_t(n));
    return s;
  }

  fs::path top_, root_;
  Fd dir_;
};

TEST_P(ConfinedOpen, OpensInsideAndRefusesEveryWayOut) {
  // The "." and the doubled slash are dropped, so this must reach a/b.txt.
  auto in = Open(dir_.Get(), "./a//b.txt", O_RDONLY, 0, GetParam());
  ASSERT_TRUE(in.has_value()) << in.error().Text();
  EXPECT_EQ(readAll(*in), "inside");

  struct Case {
    const char* rel;
    bool lexical;  // refused before anything is opened
  } cases[] = {
      {"../outside/secret", true}, {"a/../../outside/secret", true}, {"/etc/passwd", true}, {"", true}, {".", true},
      {"out/secret", false},       // a folder link leading out
      {"a/link.txt", false},       // a file link leading out
  };
  for (const auto& c : cases) {
    auto r = Open(dir_.Get(), c.rel, O_RDONLY, 0, GetParam());
    ASSERT_FALSE(r.has_value()) << c.rel;
    // The error kind shows where the path was stopped: bad_path comes from the lexical check, an
    // OSError from a system call. The errno is not compared, since the two walks may report a link
    // differently.
    if (c.lexical)
      EXPECT_TRUE(core::errs::Has(r.error(), "vfs.bad_path")) << c.rel << ": " << r.error().Text();
    else
      EXPECT_NE(r.error().As<vfs::OSError>(), nullptr) << c.rel << ": " << r.error().Text();
  }
  // Creating through a link fails too, and nothing appears outside.
  auto made = Open(dir_.Get(), "out/new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600, GetParam());
  EXPECT_FALSE(made.has_value());
  // A refused result alone would not prove that no file was made on the way, so the outside folder
  // is looked at too.
  EXPECT_FALSE(fs::exists(top_ / "outside" / "new.txt"));
}

TEST_P(ConfinedOpen, ExclusiveCreationWithMode) {
  ::umask(022);
  auto r = Open(dir_.Get(), "a/new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600, GetParam());
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  struct stat st{};
  ASSERT_EQ(::fstat(r->Get(), &st), 0);
  // The mask 022 clears only write bits of group and others, which 0600 does not have, so the mode
  // must arrive unchanged.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = Open(dir_.Get(), "a/new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600, GetParam());
  ASSERT_FALSE(again.has_value());
  // O_EXCL must reach the system call in both walks; without it the second open would succeed on
  // the existing file.
  EXPECT_EQ(again.error().As<vfs::OSError>()->Errno, EEXIST);
}

INSTANTIATE_TEST_SUITE_P(Walks, ConfinedOpen, ::testing::Values(Walk::Kernel, Walk::Elements),
                         [](const auto& info) { return info.param == Walk::Kernel ? "Kernel" : "Elements"; });

TEST(ConfinedMakeDirs, CreatesNestedFoldersAndRefusesLinks) {
  std::string tmpl = (fs::temp_directory_path() / "vorn-confined-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  fs::path top = tmpl;
  fs::create_directories(top / "proj");
  fs::create_directories(top / "outside");
  fs::create_directory_symlink(top / "outside", top / "proj" / "out");
  auto dir = OpenRoot((top / "proj").string());
  ASSERT_TRUE(dir.has_value());

  auto made = MakeDirs(dir->Get(), ".vorn/recovery/x", 0755);
  ASSERT_TRUE(made.has_value()) << made.error().Text();
  EXPECT_TRUE(fs::is_directory(top / "proj" / ".vorn" / "recovery" / "x"));
  EXPECT_TRUE(MakeDirs(dir->Get(), ".vorn/recovery", 0755).has_value());  // existing is fine

  // mkdirat finds the link "out" and says EEXIST, then opening it as a folder fails, so "sub" is
  // never attempted. "../escape" below stops earlier, at the lexical check.
  EXPECT_FALSE(MakeDirs(dir->Get(), "out/sub", 0755).has_value());
  EXPECT_FALSE(fs::exists(top / "outside" / "sub"));
  EXPECT_FALSE(MakeDirs(dir->Get(), "../escape", 0755).has_value());
  fs::remove_all(top);
}

}  // namespace
}  // namespace vorn::project::confined

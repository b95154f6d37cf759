#include "vorn/core/tarball/tarball.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace vorn::core::tarball {
namespace {

namespace fs = std::filesystem;

struct TarballFixture : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-tarball-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }
  void sh(const std::string& cmd) { ASSERT_EQ(std::system(("cd " + dir.string() + " && " + cmd).c_str()), 0) << cmd; }
};

// Archives made by the system's tar in both header formats read back with their names,
// kinds, modes, link targets and bytes.
TEST_F(TarballFixture, ReadsWhatTheSystemTarWrites) {
  const std::string longName(140, 'n');
  sh("mkdir -p src/top/bin src/top/" + longName + " && printf 'hello' > src/top/bin/tool && chmod 0750 src/top/bin/tool"
     " && ln -s bin/tool src/top/link && mkfifo src/top/pipe && printf 'x' > src/top/" + longName + "/f");
  for (std::string format : {"gnu", "pax"}) {
    sh("tar --format=" + format + " -czf a-" + format + ".tar.gz -C src top");
    auto r = Reader::Open((dir / ("a-" + format + ".tar.gz")).string(), 1 << 20);
    ASSERT_TRUE(r) << r.error().Text();
    std::map<std::string, Header> seen;
    std::string tool;
    for (;;) {
      auto h = r->Next();
      ASSERT_TRUE(h) << h.error().Text();
      if (!*h) break;
      if ((*h)->Name == "top/bin/tool") {
        uint8_t buf[3];
        for (;;) {
          auto n = r->Read(buf);
          ASSERT_TRUE(n);
          if (*n == 0) break;
          tool.append(reinterpret_cast<char*>(buf), *n);
        }
      }
      seen[(*h)->Name] = **h;
    }
    EXPECT_EQ(tool, "hello") << format;
    EXPECT_EQ(seen["top/bin/tool"].Kind, Type::File);
    EXPECT_EQ(seen["top/bin/tool"].Mode, 0750u);
    EXPECT_EQ(seen["top/link"].Kind, Type::Symlink);
    EXPECT_EQ(seen["top/link"].Linkname, "bin/tool");
    EXPECT_EQ(seen["top/pipe"].Kind, Type::Other);
    EXPECT_EQ(seen["top/bin/"].Kind, Type::Dir);
    EXPECT_EQ(seen["top/" + longName + "/f"].Size, 1) << format;
  }
}

TEST_F(TarballFixture, StopsAtTheCapAndAtDamage) {
  // 64 MiB of zeros compress to a few dozen KiB: capped at 1 MiB the reader gives up.
  sh("mkdir big && head -c 67108864 /dev/zero > big/zeros && tar -czf bomb.tar.gz big && rm -r big");
  auto r = Reader::Open((dir / "bomb.tar.gz").string(), 1 << 20);
  ASSERT_TRUE(r);
  errs::Error failed;
  for (int i = 0; i < 4 && !failed; ++i)
    if (auto h = r->Next(); !h) failed = h.error();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed.Text(), "the archive unpacks to more than 1048576 bytes");

  // Not gzip, and a truncated gzip stream.
  sh("printf 'plain text' > plain.tar.gz && mkdir s && printf abc > s/f && tar -czf ok.tar.gz s"
     " && head -c 40 ok.tar.gz > cut.tar.gz");
  for (std::string name : {"plain.tar.gz", "cut.tar.gz"}) {
    auto rr = Reader::Open((dir / name).string(), 1 << 20);
    ASSERT_TRUE(rr);
    auto h = rr->Next();
    EXPECT_FALSE(h) << name;
  }
}

// What the writer packs, the system's tar lists and unpacks, and the reader reads back.
TEST_F(TarballFixture, WritesWhatTarAndTheReaderRead) {
  const std::string longDir = "top/" + std::string(120, 'd');
  const std::string body(1000, 'b');  // not a whole block: the writer pads it
  {
    auto w = Writer::Create((dir / "w.tar.gz").string());
    ASSERT_TRUE(w) << w.error().Text();
    ASSERT_TRUE(w->Add({.Name = "top/", .Kind = Type::Dir, .Mode = 0755}));
    ASSERT_TRUE(w->Add({.Name = longDir + "/f", .Kind = Type::File, .Mode = 0750, .Size = int64_t(body.size())}));
    ASSERT_TRUE(w->Write(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size())));
    ASSERT_TRUE(w->Add({.Name = "top/link", .Linkname = "f", .Kind = Type::Symlink, .Mode = 0777}));
    ASSERT_TRUE(w->Close());
  }
  sh("tar -xzf w.tar.gz && test \"$(cat " + longDir + "/f)\" = \"" + body + "\" && test -L top/link"
     " && test \"$(stat -c %a " + longDir + "/f)\" = 750");
  auto r = Reader::Open((dir / "w.tar.gz").string(), 1 << 20);
  ASSERT_TRUE(r);
  std::vector<std::string> names;
  for (;;) {
    auto h = r->Next();
    ASSERT_TRUE(h) << h.error().Text();
    if (!*h) break;
    names.push_back((*h)->Name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"top/", longDir + "/f", "top/link"}));

  // Refused instead of cut: a name no field holds, a link target too long, a short file.
  auto w = Writer::Create((dir / "bad.tar.gz").string());
  ASSERT_TRUE(w);
  auto name = w->Add({.Name = std::string(101, 'n')});
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error().Text(), "the name " + std::string(101, 'n') + " is too long for the archive");
  EXPECT_FALSE(w->Add({.Name = "l", .Linkname = std::string(101, 't'), .Kind = Type::Symlink}));
  ASSERT_TRUE(w->Add({.Name = "short", .Size = 10}));
  ASSERT_TRUE(w->Write(std::span(reinterpret_cast<const uint8_t*>("abc"), 3)));
  EXPECT_FALSE(w->Close());
  EXPECT_FALSE(Writer::Create((dir / "no/such/dir.tar.gz").string()));
}

// A size past the header's eleven octal digits (or below zero) would be cut to a wrong
// number in the header, misplacing every entry after it: it is refused.
TEST_F(TarballFixture, ASizeTheHeaderCannotHoldIsRefused) {
  auto w = Writer::Create((dir / "big.tar.gz").string());
  ASSERT_TRUE(w);
  const int64_t tooBig = int64_t(1) << 33;  // 8 GiB: twelve octal digits
  for (const int64_t size : {tooBig, int64_t(-1)}) {
    auto added = w->Add({.Name = "big", .Size = size});
    ASSERT_FALSE(added) << size;
    EXPECT_EQ(added.error().Text(), "the size of big does not fit the archive");
  }
  ASSERT_TRUE(w->Add({.Name = "empty", .Size = 0}));
  EXPECT_TRUE(w->Close());
}

}  // namespace
}  // namespace vorn::core::tarball

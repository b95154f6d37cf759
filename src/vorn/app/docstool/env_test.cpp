#include "vorn/app/docstool/env.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/version.hpp"

namespace app_docstool_env_test {

namespace docstool = vorn::app::docstool;
namespace fs = std::filesystem;

// A folder outside any checkout, removed with its holder.
struct envDir {
  fs::path path;
  envDir() {
    char tmpl[] = "/tmp/vorn-docsenv-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~envDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string put(const std::string& rel, const std::string& data) const {
    const fs::path p = path / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
    return p.string();
  }
};

// VORN_COMMIT set for one test and restored after it.
struct commitVar {
  std::optional<std::string> old;
  explicit commitVar(const char* v) {
    if (const char* o = std::getenv("VORN_COMMIT")) old = o;
    if (v != nullptr)
      ::setenv("VORN_COMMIT", v, 1);
    else
      ::unsetenv("VORN_COMMIT");
  }
  ~commitVar() {
    if (old)
      ::setenv("VORN_COMMIT", old->c_str(), 1);
    else
      ::unsetenv("VORN_COMMIT");
  }
};

std::string envRead(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(DocsEnv, ThePublicationChecksComeBeforeAnythingIsWritten) {
  envDir d;
  const std::string terms = d.put("terms.txt", "CC0-1.0 for every example");
  const std::string exact = d.put("exact.txt", std::string(64 << 10, 'a'));
  const std::string over = d.put("over.txt", std::string((64 << 10) + 1, 'a'));
  const std::string empty = d.put("empty.txt", "");
  const std::string spaces = d.put("spaces.txt", " \n\t ");
  const std::string badUTF8 = d.put("bad.txt", "ok \xff\xfe");
  struct Case {
    const char* name;
    bool production;
    std::string license;
    std::optional<std::string> url;
    std::string file;
    std::string want;  // the error; empty: accepted
  };
  const std::string unusable = "example license file is unreadable, empty, invalid UTF-8, or larger than 64 KiB";
  const Case cases[] = {
      {"plain local build", false, "", std::nullopt, "", ""},
      {"licence trimmed outside production", false, "  MIT ", std::nullopt, "", ""},
      {"NOASSERTION in production", true, "noAssertion", "https://ex.org/", terms,
       "official example publication requires an explicit reviewed --examples-license"},
      {"spaces in production", true, "   ", "https://ex.org/", terms,
       "official example publication requires an explicit reviewed --examples-license"},
      {"address without the closing slash", false, "", "https://ex.org/pkgs", "",
       "--examples-url must be an HTTPS site root ending in / without a query or fragment"},
      {"address with a query", false, "", "https://ex.org/?a=1", "",
       "--examples-url must be an HTTPS site root ending in / without a query or fragment"},
      {"address with a fragment", false, "", "https://ex.org/#x", "",
       "--examples-url must be an HTTPS site root ending in / without a query or fragment"},
      {"plain HTTP address", false, "", "http://ex.org/", "", "invalid --examples-url: "},
      {"empty address outside production", false, "", "", "", ""},
      {"empty address in production", true, "MIT", "", terms,
       "official example publication cannot disable --examples-url"},
      {"absent address in production", true, "MIT", std::nullopt, terms, ""},
      {"production without a licence file", true, "MIT", "https://ex.org/", "",
       "official example publication requires --examples-license-file"},
      {"licence file of exactly 64 KiB", false, "", std::nullopt, exact, ""},
      {"licence file one byte over", false, "", std::nullopt, over, unusable},
      {"empty licence file", false, "", std::nullopt, empty, unusable},
      {"white-space licence file", false, "", std::nullopt, spaces, unusable},
      {"licence file not UTF-8", false, "", std::nullopt, badUTF8, unusable},
      {"missing licence file", false, "", std::nullopt, (d.path / "none.txt").string(), unusable},
      {"licence file that is a folder", false, "", std::nullopt, d.path.string(), unusable},
  };
  for (const auto& c : cases) {
    docstool::Env env;
    env.Engine = d.path.string();
    env.ExamplesProduction = c.production;
    env.ExamplesLicense = c.license;
    env.ExamplesURL = c.url;
    env.ExamplesLicenseFile = c.file;
    auto pub = docstool::CheckPublication(env);
    if (c.want.empty()) {
      ASSERT_TRUE(pub) << c.name << ": " << pub.error().Text();
      EXPECT_EQ(pub->License, std::string(vorn::core::strs::TrimSpace(c.license))) << c.name;
      EXPECT_EQ(pub->LicenseFile, c.file.empty() ? "" : fs::absolute(c.file).string()) << c.name;
    } else {
      ASSERT_FALSE(pub) << c.name;
      EXPECT_TRUE(pub.error().Text().starts_with(c.want)) << c.name << ": " << pub.error().Text();
    }
  }
  docstool::Env noEngine;
  auto pub = docstool::CheckPublication(noEngine);
  ASSERT_FALSE(pub);
  EXPECT_EQ(pub.error().Text(), "cannot locate the vorn source tree; pass --engine <dir> or set VORN_ROOT");
}

TEST(DocsEnv, TheGeneratorsCommandLineFollowsTheOptions) {
  envDir d;
  commitVar commit("feed123");
  docstool::Env env;
  env.Engine = d.path.string();
  docstool::Publication none;
  // The least: no options, no version control, no pictures in the tree.
  auto plain = docstool::GeneratorArgs(env, none, "/tmp/x.json", "/srv/site", "1.0");
  ASSERT_GE(plain.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(plain.begin(), plain.begin() + 6),
            (std::vector<std::string>{"-in", "/tmp/x.json", "-out", "/srv/site", "-version", "1.0"}));
  EXPECT_EQ(plain[6], "-commit") << "outside version control the commit comes from VORN_COMMIT";
  EXPECT_EQ(plain[7], "feed123");
  EXPECT_EQ(plain[8], "-icons");
  EXPECT_TRUE(plain[9].starts_with(d.path.string() + "/")) << plain[9];
  EXPECT_EQ(plain.size(), 10u);

  d.put("docs/shots/demo.png", "shot");
  d.put("docs/hero.png", "hero");
  env.Repo = "https://example.org/vorn//";
  env.Demo = true;
  env.ExamplesURL = "";
  env.ExamplesVersion = "7";
  env.ExamplesProduction = true;
  docstool::Publication pub{.License = "MIT", .LicenseFile = "/abs/terms.txt"};
  auto full = docstool::GeneratorArgs(env, pub, "in.json", "/out", "2.0");
  const std::vector<std::string> want{"-in", "in.json", "-out", "/out", "-version", "2.0", "-examples-url", "",
                                      "-examples-version", "7", "-examples-license", "MIT",
                                      "-examples-license-file", "/abs/terms.txt", "-examples-production", "-demo",
                                      "-repo", "https://example.org/vorn//", "-edit",
                                      "https://example.org/vorn/src/branch/master", "-commit", "feed123"};
  ASSERT_GE(full.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(full.begin(), full.begin() + long(want.size())), want);
  const std::vector<std::string> tail(full.begin() + long(want.size()) + 2, full.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"-shots", (d.path / "docs/shots").string(), "-poster",
                                            (d.path / "docs/shots/demo.png").string(), "-hero",
                                            (d.path / "docs/hero.png").string()}));
}

TEST(DocsEnv, FileOperations) {
  envDir d;
  // The cache-busting version: ten hex digits of one digest over the parts in order.
  const std::vector<std::string> ab{"a", "b"}, ba{"b", "a"}, joined{"ab"};
  EXPECT_EQ(docstool::versionOf(ab), "fb8e20fc2e");
  EXPECT_EQ(docstool::versionOf(joined), docstool::versionOf(ab)) << "the parts feed one digest";
  EXPECT_EQ(docstool::versionOf(ba), "970f519c2c");

  EXPECT_FALSE(docstool::fileExists(d.path.string())) << "a folder is no file";
  EXPECT_FALSE(docstool::fileExists((d.path / "none").string()));
  EXPECT_EQ(docstool::demoPoster(d.path.string()), "");
  const std::string shot = d.put("docs/shots/demo.png", "shot");
  EXPECT_EQ(docstool::demoPoster(d.path.string()), shot);
  const std::string poster = d.put("docs/demo-poster.png", "poster");
  EXPECT_EQ(docstool::demoPoster(d.path.string()), poster) << "the poster wins when both exist";

  const std::string src = d.put("page.js", std::string(5000, 'x') + "tail");
  const std::string copy = (d.path / "copy.js").string();
  ASSERT_TRUE(docstool::copyFile(src, copy));
  EXPECT_EQ(envRead(copy), envRead(src));
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(docstool::copyFile((d.path / "none").string(), copy));

  auto size = docstool::gzipCopy(src);
  ASSERT_TRUE(size) << size.error().Text();
  const std::string gz = envRead(src + ".gz");
  EXPECT_EQ(int64_t(gz.size()), *size);
  ASSERT_EQ(::stat((src + ".gz").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // A gzip stream (not a bare zlib one) that inflates back to the source.
  ASSERT_GE(gz.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  std::string back(6000, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = uInt(gz.size());
  z.next_out = reinterpret_cast<Bytef*>(back.data());
  z.avail_out = uInt(back.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  back.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_EQ(back, envRead(src));
  EXPECT_FALSE(docstool::gzipCopy((d.path / "none").string()));
}

TEST(DocsEnv, TheCommitOutsideVersionControlComesFromTheEnvironment) {
  envDir d;
  docstool::Env env;
  env.Engine = d.path.string();
  {
    commitVar v("c0ffee");
    EXPECT_EQ(env.commit(), "c0ffee");
  }
  commitVar v(nullptr);
  EXPECT_EQ(env.commit(), "");
  EXPECT_EQ(env.git({"rev-parse", "HEAD"}), "") << "git's failure is an empty answer";
}

// The whole build: the checks, the export in a temporary file, the generator; the
// temporary file is gone afterwards and a refused build writes nothing.
TEST(DocsEnv, BuildWritesTheSiteAndLeavesNoTemporaryExport) {
  envDir d;
  commitVar v("abc1234");
  docstool::Env env;
  env.Engine = d.path.string();
  const std::string out = (d.path / "site").string();
  // A temporary folder of the test's own, so that no other test's files are counted.
  const fs::path tmp = d.path / "tmp";
  fs::create_directories(tmp);
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string keep = oldTmp != nullptr ? oldTmp : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  auto built = env.Build(out, false);
  if (oldTmp != nullptr)
    ::setenv("TMPDIR", keep.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ASSERT_TRUE(built) << built.error().Text();
  const std::string landing = envRead(out + "/index.html");
  EXPECT_NE(landing.find("<footer>Vorn " + std::string(vorn::engine::Version) + " · <code>abc1234</code></footer>"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(out + "/search-index.json"));
  EXPECT_TRUE(fs::is_empty(tmp)) << "the temporary registry export is removed";

  env.ExamplesProduction = true;
  const std::string refused = (d.path / "refused").string();
  EXPECT_FALSE(env.Build(refused, false));
  EXPECT_FALSE(fs::exists(refused)) << "the checks come before anything is written";
}

}  // namespace app_docstool_env_test

#include "vorn/app/docstool/env.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/version.hpp"

namespace app_docstool_env_test {

namespace docstool = vorn::app::docstool;
namespace errs = vorn::core::errs;
namespace fs = std::filesystem;

// A folder outside any checkout, removed with its holder.
struct envDir {
  fs::path path;
  envDir() {
    // mkdtemp writes the unique suffix over the X's in place, so the template has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/vorn-docsenv-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~envDir() {
    // The error_code overload reports a failed removal instead of throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Creates the parent folders as needed and replaces a file that is already there, which later
  // tests use to alter one input. The stream is a temporary, so it is flushed and closed before
  // the path is returned.
  std::string put(const std::string& rel, const std::string& data) const {
    const fs::path p = path / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
    return p.string();
  }
};

// VORN_COMMIT set for one test and restored after it.
struct commitVar {
  // Absent means the variable was not set at all, which the destructor restores by unsetting it; a
  // variable set to empty text comes back as empty text.
  std::optional<std::string> old;
  explicit commitVar(const char* v) {
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after the environment changes.
    if (const char* o = std::getenv("VORN_COMMIT")) old = o;
    // A null argument stands for "not set", so a test can also run with the variable removed.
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

// A file that cannot be opened reads as empty text, so an empty result alone does not tell a
// missing file from an empty one.
std::string envRead(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs one table of option sets through CheckPublication and looks either at the values passed on
// or at the start of the error text.
TEST(DocsEnv, ThePublicationChecksComeBeforeAnythingIsWritten) {
  envDir d;
  const std::string terms = d.put("terms.txt", "CC0-1.0 for every example");
  // 64 << 10 is 65536 bytes, the largest size accepted; the next file has 65537 and is refused, so
  // the pair fixes the limit to the byte.
  const std::string exact = d.put("exact.txt", std::string(64 << 10, 'a'));
  const std::string over = d.put("over.txt", std::string((64 << 10) + 1, 'a'));
  const std::string empty = d.put("empty.txt", "");
  const std::string spaces = d.put("spaces.txt", " \n\t ");
  // The bytes 0xff and 0xfe cannot occur in UTF-8, so the readable "ok " in front does not save
  // the file.
  const std::string badUTF8 = d.put("bad.txt", "ok \xff\xfe");
  struct Case {
    const char* name;
    bool production;
    std::string license;
    // Absent and empty are different cases: in production with a licence and its file, an absent
    // address is accepted while an empty one is refused as an attempt to disable it.
    std::optional<std::string> url;
    std::string file;
    std::string want;  // the error; empty: accepted
  };
  const std::string unusable = "example license file is unreadable, empty, invalid UTF-8, or larger than 64 KiB";
  // The production rows differ in few options, so that each error has one cause. The licence
  // "noAssertion" is refused in mixed case too, and three spaces count as no licence at all.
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
    // The folder holds only the small text files above, so these checks accept an engine path
    // without looking for sources in it.
    env.Engine = d.path.string();
    env.ExamplesProduction = c.production;
    env.ExamplesLicense = c.license;
    env.ExamplesURL = c.url;
    env.ExamplesLicenseFile = c.file;
    auto pub = docstool::CheckPublication(env);
    if (c.want.empty()) {
      ASSERT_TRUE(pub) << c.name << ": " << pub.error().Text();
      // The licence is expected trimmed: "  MIT " has to come back as "MIT".
      EXPECT_EQ(pub->License, std::string(vorn::core::strs::TrimSpace(c.license))) << c.name;
      // No licence file has to stay empty text rather than become some absolute path, since empty
      // is how the generator's command line knows to leave the option out.
      EXPECT_EQ(pub->LicenseFile, c.file.empty() ? "" : fs::absolute(c.file).string()) << c.name;
    } else {
      ASSERT_FALSE(pub) << c.name;
      // Only the start is compared, because the message for the plain HTTP address goes on after
      // the colon with a detail that is not pinned here.
      EXPECT_TRUE(pub.error().Text().starts_with(c.want)) << c.name << ": " << pub.error().Text();
    }
  }
  // A default Env has an empty Engine, and that alone must fail with the full message, before any
  // publication option matters.
  docstool::Env noEngine;
  auto pub = docstool::CheckPublication(noEngine);
  ASSERT_FALSE(pub);
  EXPECT_EQ(pub.error().Text(), "cannot locate the vorn source tree; pass --engine <dir> or set VORN_ROOT");
}

// Compares whole argument lists in order, so a moved, missing or additional option fails the test,
// first for the barest Env and then for one with nearly everything set.
TEST(DocsEnv, TheGeneratorsCommandLineFollowsTheOptions) {
  envDir d;
  commitVar commit("feed123");
  docstool::Env env;
  env.Engine = d.path.string();
  docstool::Publication none;
  // The least: no options, no version control, no pictures in the tree.
  auto plain = docstool::GeneratorArgs(env, none, {}, "/tmp/x.json", "/srv/site", "1.0");
  // The size is asserted first because the lines below index up to element 9 and would read past
  // the end of a shorter list.
  ASSERT_GE(plain.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(plain.begin(), plain.begin() + 6),
            (std::vector<std::string>{"-in", "/tmp/x.json", "-out", "/srv/site", "-version", "1.0"}));
  EXPECT_EQ(plain[6], "-commit") << "outside version control the commit comes from VORN_COMMIT";
  EXPECT_EQ(plain[7], "feed123");
  EXPECT_EQ(plain[8], "-icons");
  // Only the engine folder's prefix is checked, so the place of the icons inside the tree can
  // change without touching this test.
  EXPECT_TRUE(plain[9].starts_with(d.path.string() + "/")) << plain[9];
  // Five options with one value each make ten words; one more would mean that an option nobody set
  // is passed on.
  EXPECT_EQ(plain.size(), 10u);

  // The pictures are written only now, so the first command line was made from a tree without them
  // and had to leave out -shots, -poster and -hero.
  d.put("docs/shots/demo.png", "shot");
  d.put("docs/hero.png", "hero");
  // The two closing slashes tell two uses apart: -repo passes the address on as given, while -edit
  // drops both slashes before it adds its own path.
  env.Repo = "https://example.org/vorn//";
  env.Demo = true;
  // A present but empty address is passed as -examples-url with an empty word, unlike the absent
  // one in the first command line, which adds no option.
  env.ExamplesURL = "";
  env.ExamplesVersion = "7";
  env.ExamplesProduction = true;
  docstool::Publication pub{.License = "MIT", .LicenseFile = "/abs/terms.txt"};
  // Pixelry stays false while PixelryURL is set: the address alone brings both -pixelry-url and
  // -pixelry-guides.
  const docstool::SiteWeb web{.Playground = true, .PlayVersion = "p1", .TryVersion = "t2", .PixelryURL = "https://px/"};
  auto full = docstool::GeneratorArgs(env, pub, web, "in.json", "/out", "2.0");
  const std::vector<std::string> want{"-in", "in.json", "-out", "/out", "-version", "2.0", "-examples-url", "",
                                      "-examples-version", "7", "-examples-license", "MIT",
                                      "-examples-license-file", "/abs/terms.txt", "-examples-production",
                                      "-playground", "-play-version", "p1", "-try-version", "t2",
                                      "-pixelry-url", "https://px/", "-pixelry-guides", "-demo",
                                      "-repo", "https://example.org/vorn//", "-edit",
                                      "https://example.org/vorn/src/branch/master", "-commit", "feed123"};
  ASSERT_GE(full.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(full.begin(), full.begin() + long(want.size())), want);
  // The two words skipped are -icons and its path. The expected list has 30 words, so the tail
  // with the pictures starts at index 32.
  const std::vector<std::string> tail(full.begin() + long(want.size()) + 2, full.end());
  // The tree has no docs/demo-poster.png, so -poster falls back to the picture inside the shots
  // folder.
  EXPECT_EQ(tail, (std::vector<std::string>{"-shots", (d.path / "docs/shots").string(), "-poster",
                                            (d.path / "docs/shots/demo.png").string(), "-hero",
                                            (d.path / "docs/hero.png").string()}));
}

// Checks the small file helpers on real files, including their permissions and what they do when
// the source is missing.
TEST(DocsEnv, FileOperations) {
  envDir d;
  // The cache-busting version: ten hex digits of one digest over the parts in order.
  const std::vector<std::string> ab{"a", "b"}, ba{"b", "a"}, joined{"ab"};
  EXPECT_EQ(docstool::versionOf(ab), "fb8e20fc2e");
  // No separator goes into the digest, so moving bytes from the end of one part to the start of
  // the next keeps the version; only the joined bytes and their order count.
  EXPECT_EQ(docstool::versionOf(joined), docstool::versionOf(ab)) << "the parts feed one digest";
  EXPECT_EQ(docstool::versionOf(ba), "970f519c2c");

  EXPECT_FALSE(docstool::fileExists(d.path.string())) << "a folder is no file";
  EXPECT_FALSE(docstool::fileExists((d.path / "none").string()));
  EXPECT_EQ(docstool::demoPoster(d.path.string()), "");
  // The fallback picture is put in place first and the preferred one afterwards, so the second
  // answer has to change although the first file is still there.
  const std::string shot = d.put("docs/shots/demo.png", "shot");
  EXPECT_EQ(docstool::demoPoster(d.path.string()), shot);
  const std::string poster = d.put("docs/demo-poster.png", "poster");
  EXPECT_EQ(docstool::demoPoster(d.path.string()), poster) << "the poster wins when both exist";

  // 5000 equal bytes and a 4-byte tail make 5004 bytes; the differing end would show a copy or a
  // stream that was cut short.
  const std::string src = d.put("page.js", std::string(5000, 'x') + "tail");
  const std::string copy = (d.path / "copy.js").string();
  ASSERT_TRUE(docstool::copyFile(src, copy));
  EXPECT_EQ(envRead(copy), envRead(src));
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The target still exists from the copy above, so the failure can only come from the missing
  // source.
  EXPECT_FALSE(docstool::copyFile((d.path / "none").string(), copy));

  auto size = docstool::gzipCopy(src);
  ASSERT_TRUE(size) << size.error().Text();
  const std::string gz = envRead(src + ".gz");
  // The returned number must be the size on disk, since the playground's page carries it as
  // data-wasm-gzip.
  EXPECT_EQ(int64_t(gz.size()), *size);
  ASSERT_EQ(::stat((src + ".gz").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // A gzip stream (not a bare zlib one) that inflates back to the source.
  ASSERT_GE(gz.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
  z_stream z{};
  // Adding 16 to the window bits makes zlib accept only a gzip header and trailer, so a bare zlib
  // stream would fail here.
  ASSERT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  // The buffer is larger than the 5004 bytes expected, which lets a single inflate call reach the
  // end of the stream.
  std::string back(6000, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = uInt(gz.size());
  z.next_out = reinterpret_cast<Bytef*>(back.data());
  z.avail_out = uInt(back.size());
  // Z_STREAM_END also means that the checksum and the length in the gzip trailer matched.
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  // Cuts the 6000-byte buffer down to the bytes really produced; the zero bytes left behind them
  // would otherwise break the comparison.
  back.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_EQ(back, envRead(src));
  EXPECT_FALSE(docstool::gzipCopy((d.path / "none").string()));
}

// The temporary folder is in no checkout, so git fails there and commit has to fall back on
// VORN_COMMIT.
TEST(DocsEnv, TheCommitOutsideVersionControlComesFromTheEnvironment) {
  envDir d;
  docstool::Env env;
  env.Engine = d.path.string();
  {
    // The inner scope puts the variable back before the next holder saves it, so both holders
    // restore the value from before the test.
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
  // The text is copied before TMPDIR is overwritten. The pointer itself is later used only to tell
  // whether the variable had been set.
  const std::string keep = oldTmp != nullptr ? oldTmp : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  auto built = env.Build(out, false);
  // TMPDIR goes back before the first assertion, because a failing ASSERT leaves the test at once
  // and would let the changed value reach the tests after it.
  if (oldTmp != nullptr)
    ::setenv("TMPDIR", keep.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ASSERT_TRUE(built) << built.error().Text();
  const std::string landing = envRead(out + "/index.html");
  // The footer shows both values end to end: the engine's version constant, and the commit taken
  // from VORN_COMMIT as this tree has no version control.
  EXPECT_NE(landing.find("<footer>Vorn " + std::string(vorn::engine::Version) + " · <code>abc1234</code></footer>"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(out + "/search-index.json"));
  EXPECT_TRUE(fs::is_empty(tmp)) << "the temporary registry export is removed";

  // Production with no licence set is refused by CheckPublication, and the output folder must then
  // not even be created.
  env.ExamplesProduction = true;
  const std::string refused = (d.path / "refused").string();
  EXPECT_FALSE(env.Build(refused, false));
  EXPECT_FALSE(fs::exists(refused)) << "the checks come before anything is written";
}

// The site's web programs with stand-in builds (no Emscripten): what each folder holds,
// the versions, the placeholders of the playground's page, the pixel-art editor's page
// stamping and the release tool's reply.

std::string envFile(const envDir& d, const std::string& rel) { return envRead((d.path / rel).string()); }

// Gives 0 for a path that cannot be examined, so comparing with 0644 or 0755 fails for a missing
// file as well.
unsigned webMode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// An engine tree with the playground's page folder and the audio worker's scripts, and
// stand-in builds whose outputs the test can change.
struct webEngine {
  envDir d;
  std::string wasm = "wasm-play", glue = "glue();", tryWasm = "wasm-try", mixer = "wasm-mixer";
  // Text in fail makes both web programs fail with that message; audioFail does the same for the
  // audio build alone. Empty means success.
  std::string fail, audioFail;
  docstool::Env env;
  webEngine() {
    d.put("src/cmd/vorn_playground/web/index.html",
          "<body data-wasm-size=\"0\" data-wasm-gzip=\"0\" data-version=\"dev\">"
          "<script src=\"wasm_exec.js?v=dev\"></script><script src=\"play.js?v=dev\"></script>");
    d.put("src/cmd/vorn_playground/web/play.js", "run();");
    // A file one level down, there to show that the page folder is published without its
    // sub-folders.
    d.put("src/cmd/vorn_playground/web/sub/deep.js", "not published");
    d.put("src/vorn/platform/web/audio_worker_host.js", "host();");
    d.put("src/vorn/platform/web/audio_worker.js", "worker();");
    env.Engine = d.path.string();
    // The builds keep a pointer to this object. A webEngine therefore has to be used where it was
    // constructed: the builds in a copy would still read the first one's texts and folder.
    env.Web.Program = [this](std::string_view program) -> errs::Result<docstool::WebProgram> {
      if (!fail.empty()) return std::unexpected(errs::Plain(fail));
      // The outputs land in built/ and outside the site, one folder for each program, so whatever
      // appears in the site was copied there by the code under test.
      const std::string dir = "built/" + std::string(program);
      return docstool::WebProgram{d.put(dir + "/m.wasm", program == "try" ? tryWasm : wasm), d.put(dir + "/m.js", glue)};
    };
    env.Web.Audio = [this](const std::string& dir) -> errs::Status {
      if (!audioFail.empty()) return std::unexpected(errs::Plain(audioFail));
      // An output stream does not create folders, so this works only when playground has made the
      // target folder before it calls the audio build.
      std::ofstream(fs::path(dir) / "audio-mixer.wasm", std::ios::binary) << mixer;
      return {};
    };
  }
  // Builds into site/play and returns the version. On failure it records the error and returns
  // empty text, which the caller's own checks then have to cope with.
  std::string play() {
    auto v = env.playground((d.path / "site/play").string());
    EXPECT_TRUE(v) << v.error().Text();
    return v ? *v : "";
  }
};

TEST(DocsWeb, ThePlaygroundFolderHoldsTheModuleWorkerAndStampedPages) {
  webEngine w;
  const std::string version = w.play();
  ASSERT_EQ(version.size(), 10u);
  const std::string index = envFile(w.d, "src/cmd/vorn_playground/web/index.html");
  // The order matters, as the parts feed one digest: module, worker host, worker, mixer, then the
  // page files by name, index.html before play.js. The glue is not among them.
  const std::vector<std::string> hashed{w.wasm, "host();", "worker();", w.mixer, index, "run();"};
  EXPECT_EQ(version, docstool::versionOf(hashed)) << "the page files count as read, before the stamping";

  const fs::path play = w.d.path / "site/play";
  for (const char* f : {"vorn.wasm", "vorn.wasm.gz", "wasm_exec.js", "audio-mixer.wasm", "audio-mixer.wasm.gz",
                        "audio-worker-host.js", "audio-worker.js", "index.html", "play.js"}) {
    EXPECT_TRUE(fs::is_regular_file(play / f)) << f;
    EXPECT_EQ(webMode(play / f), 0644u) << f;
  }
  EXPECT_EQ(webMode(play), 0755u);
  EXPECT_FALSE(fs::exists(play / "sub")) << "sub-folders of the page folder are not published";
  EXPECT_EQ(envFile(w.d, "site/play/wasm_exec.js"), w.glue) << "the link's glue is the loader script";
  EXPECT_EQ(envFile(w.d, "site/play/play.js"), "run();");
  // The compressed size is read from the written file, because it depends on the zlib in use. The
  // plain size is known: "wasm-play" gives data-wasm-size="9".
  const std::string gz = std::to_string(fs::file_size(play / "vorn.wasm.gz"));
  EXPECT_EQ(envFile(w.d, "site/play/index.html"),
            "<body data-wasm-size=\"" + std::to_string(w.wasm.size()) + "\" data-wasm-gzip=\"" + gz +
                "\" data-version=\"" + version + "\"><script src=\"wasm_exec.js?v=" + version +
                "\"></script><script src=\"play.js?v=" + version + "\"></script>");
}

// Every hashed input moves the version; what is not hashed leaves it.
TEST(DocsWeb, ThePlaygroundVersionFollowsEveryHashedInputOnly) {
  // The unchanged tree gives the version that the other builds are compared with.
  webEngine w;
  const std::string base = w.play();
  struct change {
    const char* what;
    std::function<void(webEngine&)> apply;
    // True when the change must give another version, false when the version has to stay the same.
    bool moves;
  };
  // Each row changes one input; the first, for example, turns the module from "wasm-play" into
  // "wasm-playx". The last two rows alter a file that is not published and the glue, which this
  // version does not cover.
  const change changes[] = {
      {"the module", [](webEngine& e) { e.wasm += "x"; }, true},
      {"the mixer", [](webEngine& e) { e.mixer += "x"; }, true},
      {"the worker host", [](webEngine& e) { e.d.put("src/vorn/platform/web/audio_worker_host.js", "h2"); }, true},
      {"the worker", [](webEngine& e) { e.d.put("src/vorn/platform/web/audio_worker.js", "w2"); }, true},
      {"a page file", [](webEngine& e) { e.d.put("src/cmd/vorn_playground/web/play.js", "run(2);"); }, true},
      {"a new page file", [](webEngine& e) { e.d.put("src/cmd/vorn_playground/web/a.css", "a{}"); }, true},
      {"a sub-folder's file", [](webEngine& e) { e.d.put("src/cmd/vorn_playground/web/sub/deep.js", "2"); }, false},
      {"the glue", [](webEngine& e) { e.glue += "x"; }, false},
  };
  for (const auto& c : changes) {
    // A new engine tree for each row keeps the changes from adding up. It also has another folder
    // name, so the rows that expect an equal version show that the path does not count.
    webEngine e;
    c.apply(e);
    EXPECT_EQ(e.play() != base, c.moves) << c.what;
  }
}

TEST(DocsWeb, PlayPagePlaceholders) {
  struct row {
    const char* page;
    const char* want;
  };
  // The rows cover a page without placeholders, repeated ones and near misses. In
  // data-version="dev2" the closing quote does not follow "dev", so the text is left alone.
  const row rows[] = {
      {"<p>no placeholders</p>", "<p>no placeholders</p>"},
      {"<a href=\"a?v=dev\"><b href=\"b?v=dev\">", "<a href=\"a?v=abc\"><b href=\"b?v=abc\">"},
      {"<i data-wasm-size=\"0\" data-wasm-size=\"0\">", "<i data-wasm-size=\"12\" data-wasm-size=\"12\">"},
      // Only the exact double-quoted texts are placeholders.
      {"<i data-wasm-size='0' src='x?v=dev' data-version=\"dev2\">", "<i data-wasm-size='0' src='x?v=dev' data-version=\"dev2\">"},
      {"<i data-wasm-gzip=\"0\" data-version=\"dev\">", "<i data-wasm-gzip=\"7\" data-version=\"abc\">"},
  };
  // The two sizes differ, 12 and 7, so writing one into the other's place would be noticed.
  for (const auto& r : rows) EXPECT_EQ(docstool::stampPlayPage(r.page, 12, 7, "abc"), r.want) << r.page;
}

TEST(DocsWeb, TheTryRuntimeFolderAndItsVersion) {
  webEngine w;
  auto v = w.env.tryApp((w.d.path / "site/try").string());
  ASSERT_TRUE(v) << v.error().Text();
  // Here the glue is hashed, after the module, unlike in the playground's version.
  const std::vector<std::string> hashed{w.tryWasm, w.glue};
  EXPECT_EQ(*v, docstool::versionOf(hashed));
  std::vector<std::string> files;
  for (const auto& f : fs::directory_iterator(w.d.path / "site/try")) files.push_back(f.path().filename().string());
  // A directory iterator gives no particular order, so the names are sorted before they are
  // compared.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"vorn-docs.wasm", "vorn-docs.wasm.gz", "wasm_exec.js"}));
  w.glue += "x";
  // Building again into the same folder has to succeed over the files already there.
  auto changed = w.env.tryApp((w.d.path / "site/try").string());
  ASSERT_TRUE(changed);
  EXPECT_NE(*changed, *v) << "the loader script is hashed with the module";
}

TEST(DocsWeb, BuildFailuresNameTheirBuild) {
  webEngine w;
  // Both programs receive the same failure, so only the text in front of it tells which build went
  // wrong.
  w.fail = "emcc: no";
  auto play = w.env.playground((w.d.path / "a").string());
  ASSERT_FALSE(play);
  EXPECT_EQ(play.error().Text(), "playground build failed: emcc: no");
  auto tried = w.env.tryApp((w.d.path / "b").string());
  ASSERT_FALSE(tried);
  EXPECT_EQ(tried.error().Text(), "docs runtime build failed: emcc: no");
  w.fail.clear();
  // With the program build working again, the run gets as far as the audio build, which comes
  // after the module and its gzip copy are written.
  w.audioFail = "mixer broke";
  play = w.env.playground((w.d.path / "c").string());
  ASSERT_FALSE(play);
  EXPECT_EQ(play.error().Text(), "playground audio worker build failed: mixer broke");
  EXPECT_TRUE(fs::exists(w.d.path / "c/vorn.wasm.gz")) << "what was written before the failure stays";
}

// The site build with the playground: both programs under the site, their versions on the
// pages, the editor left out with a line saying so; a rebuild without the playground keeps
// the programs.
TEST(DocsWeb, TheSiteBuildWithThePlaygroundCarriesBothPrograms) {
  webEngine w;
  std::ostringstream out;
  // The note about the editor that is left out goes to Stdout, so the stream is captured to read
  // it.
  w.env.Stdout = &out;
  const std::string site = (w.d.path / "site").string();
  auto built = w.env.Build(site, true);
  ASSERT_TRUE(built) << built.error().Text();
  for (const char* f : {"play/index.html", "play/vorn.wasm.gz", "try/vorn-docs.wasm", "try/wasm_exec.js", "try.js"})
    EXPECT_TRUE(fs::is_regular_file(w.d.path / "site" / f)) << f;
  EXPECT_FALSE(fs::exists(w.d.path / "site/pixelry"));
  EXPECT_NE(out.str().find("docs: the site leaves out the pixel-art editor, which this engine tree does not include\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(out.str().find("Pixelry"), std::string::npos) << "a name the user never met: " << out.str();
  // Some page of the engine's documentation plays a try scene from try/ at its version.
  const std::string tryVersion = docstool::versionOf(std::vector<std::string>{w.tryWasm, w.glue});
  bool tryPage = false;
  for (const auto& f : fs::recursive_directory_iterator(w.d.path / "site")) {
    if (f.path().extension() != ".html") continue;
    std::ifstream in(f.path());
    std::stringstream s;
    s << in.rdbuf();
    // The search starts at "try/" and not at the opening quote, so a page in a sub-folder that
    // reaches the runtime through a longer relative path matches too.
    if (s.str().find("try/\" data-version=\"" + tryVersion + "\"") != std::string::npos) tryPage = true;
  }
  EXPECT_TRUE(tryPage) << "no page loads the try runtime";

  // The same output folder is built again without the playground, so this also shows that a build
  // does not empty the folder first.
  ASSERT_TRUE(w.env.Build(site, false));
  EXPECT_TRUE(fs::is_regular_file(w.d.path / "site/play/vorn.wasm"));
  EXPECT_TRUE(fs::is_regular_file(w.d.path / "site/try/vorn-docs.wasm"));
}

// The pixel-art editor's page folder, stamped with the version of its modules and files.
struct pixelryFixture {
  envDir d;
  // Both paths are made from d, and members are initialised in the order of declaration, so d has
  // to stay declared above them.
  std::string src = (d.path / "web").string(), target = (d.path / "out").string();
  pixelryFixture() {
    // The two modules are in the target folder from the start, as packagePixelryWeb expects; it
    // reads them there for the version.
    d.put("out/pixelry.wasm", "wasm-p");
    d.put("out/preview.wasm", "wasm-q");
    // vorn.png is named once as href and once as src; the two are counted separately, so both
    // belong in a valid page.
    d.put("web/index.html",
          "<link href=\"pixelry.css\"><link href=\"vorn.png\"><img src=\"vorn.png\"><script src=\"wasm_exec.js\">"
          "<script src=\"recovery.js\"><script src=\"gpu-preview.js\"><script src=\"pixelry.js\">");
    d.put("web/pixelry.css", "a{}");
    // The quoted name after || is the text that gets the version, and it has to occur exactly
    // once.
    d.put("web/pixelry.js", "go(fetch(window.VornPixelryRelease?.wasmURL || 'pixelry.wasm'));");
    d.put("web/recovery.js", "recover();");
    d.put("web/gpu-preview.js", "fetch(window.VornPixelryRelease?.previewWasmURL || 'preview.wasm')");
    d.put("web/vorn.png", "PNG");
  }
  // Lists the target folder by sorted name, so a test can state its whole content and notice
  // additional files.
  std::vector<std::string> written() const {
    std::vector<std::string> out;
    for (const auto& f : fs::directory_iterator(target)) out.push_back(f.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(DocsWeb, PixelryPageIsStampedWithTheVersion) {
  pixelryFixture f;
  ASSERT_TRUE(docstool::packagePixelryWeb(f.src, f.target, "exec();"));
  // The modules come first, then the loader script and the page files in a fixed order that is not
  // alphabetical. The files count as they were read, since a version cannot be part of the bytes
  // it is made from.
  const std::vector<std::string> hashed{"wasm-p", "wasm-q", "exec();", envFile(f.d, "web/index.html"), "a{}",
                                        envFile(f.d, "web/pixelry.js"), "recover();", envFile(f.d, "web/gpu-preview.js"), "PNG"};
  const std::string v = docstool::versionOf(hashed);
  EXPECT_EQ(envFile(f.d, "out/index.html"),
            "<link href=\"pixelry.css?v=" + v + "\"><link href=\"vorn.png?v=" + v + "\"><img src=\"vorn.png?v=" + v +
                "\"><script src=\"wasm_exec.js?v=" + v + "\"><script src=\"recovery.js?v=" + v +
                "\"><script src=\"gpu-preview.js?v=" + v + "\"><script src=\"pixelry.js?v=" + v + "\">");
  EXPECT_EQ(envFile(f.d, "out/pixelry.js"), "go(fetch(window.VornPixelryRelease?.wasmURL || 'pixelry.wasm?v=" + v + "'));");
  EXPECT_EQ(envFile(f.d, "out/gpu-preview.js"),
            "fetch(window.VornPixelryRelease?.previewWasmURL || 'preview.wasm?v=" + v + "')");
  EXPECT_EQ(envFile(f.d, "out/wasm_exec.js"), "exec();");
  // Two of the nine names were there before the call; the other seven are the six page files and
  // the loader script.
  EXPECT_EQ(f.written(), (std::vector<std::string>{"gpu-preview.js", "index.html", "pixelry.css", "pixelry.js",
                                                   "pixelry.wasm", "preview.wasm", "recovery.js", "vorn.png",
                                                   "wasm_exec.js"}));
}

TEST(DocsWeb, PixelryPageFaultsWriteNoPageFile) {
  struct row {
    const char* file;
    std::string text;
    const char* message;
  };
  // Valid but for the missing img, so src="vorn.png" occurs zero times; the rows add elements to
  // reach the count they need.
  const std::string page =
      "<link href=\"pixelry.css\"><link href=\"vorn.png\"><script src=\"wasm_exec.js\"><script src=\"recovery.js\">"
      "<script src=\"gpu-preview.js\"><script src=\"pixelry.js\">";
  // Too few and too many both fail. The script row with 'pixelry.wasm?v=1' has no match, because
  // the closing quote must follow the name directly, and the empty script has none either.
  const row rows[] = {
      {"web/index.html", page, "pixelry index needs exactly one src=\"vorn.png\""},
      {"web/index.html", page + "<img src=\"vorn.png\"><img src=\"vorn.png\">",
       "pixelry index needs exactly one src=\"vorn.png\""},
      {"web/index.html", page + "<img src=\"vorn.png\"><link href=\"pixelry.css\">",
       "pixelry index needs exactly one href=\"pixelry.css\""},
      {"web/pixelry.js", "fetch(window.VornPixelryRelease?.wasmURL || 'pixelry.wasm?v=1')",
       "pixelry needs exactly one WASM fetch"},
      {"web/gpu-preview.js", "", "pixelry needs exactly one GPU preview WASM fetch"},
  };
  for (const auto& r : rows) {
    pixelryFixture f;
    // Replaces one valid file of a new fixture, so the expected message can have no other cause.
    f.d.put(r.file, r.text);
    auto ok = docstool::packagePixelryWeb(f.src, f.target, "exec();");
    ASSERT_FALSE(ok) << r.message;
    EXPECT_EQ(ok.error().Text(), r.message);
    // Only the two modules remain, which shows that the faults are found before the first page
    // file is written, even when the fault lies in a script and not in the index.
    EXPECT_EQ(f.written(), (std::vector<std::string>{"pixelry.wasm", "preview.wasm"})) << r.message;
  }
  pixelryFixture f;
  fs::remove(f.d.path / "web/recovery.js");
  EXPECT_FALSE(docstool::packagePixelryWeb(f.src, f.target, "exec();")) << "a missing page file is a failure";
}

TEST(DocsWeb, PixelryGuideReplies) {
  struct row {
    const char* reply;
    const char* url;  // null: invalid
  };
  // Unknown members such as Extra are ignored, and the status must be "PASS" in capitals. An empty
  // manifest, a missing or numeric address, an array and text that is no JSON are all refused with
  // one message.
  const row rows[] = {
      {R"({"Status":"PASS","EditorURL":"https://px/e/","ManifestSHA256":"ab12","Extra":1})", "https://px/e/"},
      {R"({"Status":"pass","EditorURL":"https://px/e/","ManifestSHA256":"ab12"})", nullptr},
      {R"({"Status":"PASS","EditorURL":"https://px/e/","ManifestSHA256":""})", nullptr},
      {R"({"Status":"PASS","ManifestSHA256":"ab12"})", nullptr},
      {R"({"Status":"PASS","EditorURL":7,"ManifestSHA256":"ab12"})", nullptr},
      {R"(["PASS"])", nullptr},
      {"PASS", nullptr},
  };
  for (const auto& r : rows) {
    // Filled in by pixelryReply next to the address it returns; its content is checked only for
    // accepted replies.
    std::string manifest;
    auto url = docstool::pixelryReply(r.reply, manifest);
    if (r.url != nullptr) {
      ASSERT_TRUE(url) << r.reply;
      EXPECT_EQ(*url, r.url);
      EXPECT_EQ(manifest, "ab12");
    } else {
      ASSERT_FALSE(url) << r.reply;
      EXPECT_EQ(url.error().Text(), "invalid Pixelry guide integration response");
    }
  }
}

// PIXELRY_MANIFEST_SHA256 set for one test and restored after it.
struct shaVar {
  std::optional<std::string> old;
  // Sets the variable even for empty text, so a test can tell "set but empty" from a real digest
  // whatever the surrounding environment holds.
  explicit shaVar(const char* v) {
    if (const char* o = std::getenv("PIXELRY_MANIFEST_SHA256")) old = o;
    ::setenv("PIXELRY_MANIFEST_SHA256", v, 1);
  }
  ~shaVar() {
    if (old)
      ::setenv("PIXELRY_MANIFEST_SHA256", old->c_str(), 1);
    else
      ::unsetenv("PIXELRY_MANIFEST_SHA256");
  }
};

// The release tool is a stand-in script that records its words and answers as told.
TEST(DocsWeb, PixelryGuidesComeFromTheReleaseTool) {
  envDir d;
  // The script keeps its records and reads its answers in files beside itself, found through $0.
  // It prints one word on each line, so a joined or split argument would show. A file written by
  // put is not executable, hence the chmod.
  const std::string tool = d.put("engine/tools/pixelry/release/pixelry-release",
                                 "#!/bin/sh\n"
                                 "pwd > \"$0.dir\"; printf '%s\\n' \"$@\" > \"$0.args\"\n"
                                 "echo 'working' >&2\n"
                                 "cat \"$0.reply\"; exit $(cat \"$0.code\")\n");
  ::chmod(tool.c_str(), 0755);
  // The reply and the exit code are files of their own, so the test can change one between calls
  // without touching the script.
  d.put("engine/tools/pixelry/release/pixelry-release.reply",
        R"({"Status":"PASS","EditorURL":"https://px/e/","ManifestSHA256":"ab12"})");
  d.put("engine/tools/pixelry/release/pixelry-release.code", "0");
  docstool::Env env;
  env.Engine = (d.path / "engine").string();
  std::ostringstream out, err;
  env.Stdout = &out;
  env.Stderr = &err;
  {
    shaVar sha("");
    auto url = env.integratePixelryGuides("/art", "/site");
    ASSERT_TRUE(url) << url.error().Text();
    EXPECT_EQ(*url, "https://px/e/");
  }
  EXPECT_EQ(envFile(d, "engine/tools/pixelry/release/pixelry-release.args"), "integrate-docs\n-dir\n/art\n-out\n/site\n")
      << "an empty PIXELRY_MANIFEST_SHA256 passes no -sha256";
  // The tool has to run with the engine tree as its working folder, which pwd recorded.
  EXPECT_EQ(envFile(d, "engine/tools/pixelry/release/pixelry-release.dir"), env.Engine + "\n");
  // The tool's JSON is read and not shown; the user gets one summary line made from the address
  // and the manifest.
  EXPECT_EQ(out.str(), "Pixelry guides: https://px/e/ (manifest ab12)\n");
  // The tool's own error output is passed through to Stderr, even when the run succeeds.
  EXPECT_EQ(err.str(), "working\n");
  {
    shaVar sha("cafe");
    ASSERT_TRUE(env.integratePixelryGuides("/art", "/site"));
  }
  EXPECT_EQ(envFile(d, "engine/tools/pixelry/release/pixelry-release.args"),
            "integrate-docs\n-dir\n/art\n-out\n/site\n-sha256\ncafe\n");

  // The exit code is still 0 here, so the failure comes from the reply alone.
  d.put("engine/tools/pixelry/release/pixelry-release.reply", R"({"Status":"FAIL"})");
  auto invalid = env.integratePixelryGuides("/art", "/site");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().Text(), "invalid Pixelry guide integration response");
  // The reply is still the bad one, yet the error differs from the one above: a failing exit code
  // is reported before the reply is judged.
  d.put("engine/tools/pixelry/release/pixelry-release.code", "3");
  auto failed = env.integratePixelryGuides("/art", "/site");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Text().starts_with("integrate pinned Pixelry guides: ")) << failed.error().Text();
}

}  // namespace app_docstool_env_test

/*
 * Tests the web export without a browser, from single helpers up to a whole packaging run. The
 * template, check, toolchain and compression tests call the functions of web.hpp directly,
 * replacing external tools with small shell scripts through WebPath. The packaging tests build a
 * WebFixture, which lays out the files and job fields a finished build step leaves behind, then
 * call packWeb and inspect the output folder. Changes to a fixture must be made before packWeb
 * runs, since the page, list and compressed copies are derived from what it finds then. The
 * fixture takes the working directory as the engine tree.
 */
#include "vorn/app/export/web.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>

#include "vorn/app/export/fixture_test.hpp"
#include "vorn/app/export/job.hpp"
#include "vorn/app/export/snapshot.hpp"
#include "vorn/app/export/webaudio/webaudio.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::app::exporter {
namespace {

namespace fs = std::filesystem;
namespace strs = vorn::core::strs;
namespace problems = vorn::engine::problems;
using vfs::testing::TempDir;

using testing::WebPath;

// The C++ standard fixes the output of mt19937 for a given seed, so the bytes are the same on any
// platform. The cast keeps the low eight bits of each number. Gzip cannot shrink such data, which
// makes it the input for the cases without a copy.
std::string webRandom(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(g());
  return s;
}

std::string webGunzip(const std::string& gz) {
  // Zero initialisation leaves the allocator pointers null, which tells zlib to use its own.
  z_stream z{};
  // Adding 16 to the window bits makes zlib accept a gzip wrapper only; a bare zlib stream would
  // fail here.
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  // The whole stream is unpacked in one call, so the result may be at most 1 MiB. Anything larger
  // never reaches Z_STREAM_END and fails the expectation below.
  std::string out(1 << 20, '\0');
  // The cast is needed because zlib declares its input pointer non-const by default; inflate does
  // not write through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = uInt(gz.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// ---- the page template -------------------------------------------------------------------

TEST(WebTemplate, EscapesEachValueForWhereItStands) {
  // One value stands in four places: a quoted attribute, plain text, a whole URL and the tail of a
  // URL after a literal start.
  auto t = htmlTemplate::Parse(
      "<p title=\"{{.V}}\">{{.V}}</p><a href=\"{{.V}}\">x</a><img src='pic.png?v={{.V}}'>");
  ASSERT_TRUE(t) << t.error().Text();
  // In a URL the value is percent-encoded and the result still escaped for the attribute: '<'
  // becomes %3C and a space %20, while the apostrophe becomes &#39; and the ampersand &amp;. A
  // javascript: value is replaced whole by #invalid-url, even behind the harmless prefix
  // "pic.png?v=". The colon and slashes of an https address stay as they are.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"<b>\"Tom's\" & co</b>",
       "<p title=\"&lt;b&gt;&#34;Tom&#39;s&#34; &amp; co&lt;/b&gt;\">&lt;b&gt;&#34;Tom&#39;s&#34; &amp; co&lt;/b&gt;</p>"
       "<a href=\"%3Cb%3E%22Tom&#39;s%22%20&amp;%20co%3C/b%3E\">x</a>"
       "<img src='pic.png?v=%3Cb%3E%22Tom&#39;s%22%20&amp;%20co%3C/b%3E'>"},
      {"javascript:alert(1)",
       "<p title=\"javascript:alert(1)\">javascript:alert(1)</p><a href=\"#invalid-url\">x</a>"
       "<img src='pic.png?v=#invalid-url'>"},
      {"https://x.org/a b", "<p title=\"https://x.org/a b\">https://x.org/a b</p><a href=\"https://x.org/a%20b\">x</a>"
                            "<img src='pic.png?v=https://x.org/a%20b'>"},
  };
  for (const auto& c : cases) {
    auto got = t->Execute({{"V", c.in}}, {});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.out) << c.in;
  }
  // A name without a value is an error, not an empty string, so a misspelt key cannot yield a
  // half-filled page.
  auto missing = t->Execute({}, {});
  ASSERT_FALSE(missing);
}

TEST(WebTemplate, RefusesValuesWhereNoEscapingHolds) {
  // These must fail in Parse, before any value is known, because the escape is fixed for each
  // piece at parse time. The branch case shows why: one side ends inside an attribute and the
  // other in text, so no single escape would suit what follows.
  const char* bad[] = {
      "<script>var t = \"{{.V}}\";</script>",  // inside a script
      "<style>p { color: {{.V}} }</style>",    // inside a style
      "<!-- {{.V}} -->",                       // in a comment
      "<p class={{.V}}>",                      // unquoted attribute
      "<{{.V}}>",                              // a tag's name
      "<p {{.V}}>",                            // an attribute's name
      "{{if .A}}<p title=\"{{else}}<p>{{end}}x",  // branches ending in different places
      "{{if .A}}x",                            // an if never ended
      "{{end}}",                               // an end without if
      "{{template \"x\"}}",                    // an unknown action
      "{{.V",                                  // an action never closed
      "<p title=\"x",                          // markup ending inside a tag
  };
  for (const char* text : bad) EXPECT_FALSE(htmlTemplate::Parse(text)) << text;
  // A value after the script is fine again.
  EXPECT_TRUE(htmlTemplate::Parse("<script>if (a < b) x();</script><p>{{.V}}</p>"));
}

TEST(WebTemplate, TheCarriedPageNamesItsBuildAndIcon) {
  // Without an icon the page links to "data:,", an empty document that keeps the browser from
  // asking the server for a favicon.ico.
  for (bool icon : {false, true}) {
    auto page = webPageHTML({.Title = "Dodge <&> \"Run\"", .Build = "0123456789ab", .Icon = icon});
    ASSERT_TRUE(page) << page.error().Text();
    EXPECT_NE(page->find("<html lang=\"en\" data-build=\"0123456789ab\">"), std::string::npos);
    EXPECT_NE(page->find("<title>Dodge &lt;&amp;&gt; &#34;Run&#34;</title>"), std::string::npos);
    EXPECT_NE(page->find("aria-label=\"Dodge &lt;&amp;&gt; &#34;Run&#34;\""), std::string::npos);
    // The title's raw "<&>" must not survive anywhere, which also covers places the two checks
    // above do not name.
    EXPECT_EQ(page->find("<&>"), std::string::npos);
    EXPECT_NE(page->find(icon ? "href=\"favicon.png?v=0123456789ab\"" : "href=\"data:,\""), std::string::npos);
    // The scripts, in this order, each with the build as its version.
    const size_t a = page->find("<script src=\"wasm_exec.js?v=0123456789ab\">"),
                 b = page->find("<script src=\"audio-worker-host.js?v=0123456789ab\">"),
                 c = page->find("<script src=\"loader.js?v=0123456789ab\">");
    // Checking c alone is enough. npos is the largest size_t, so if a or b were missing, one of
    // the two comparisons below would fail once c is a real position.
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
  }
  EXPECT_NE(webLoader().find("The game cannot start"), std::string_view::npos);
}

// ---- checks and toolchain ----------------------------------------------------------------

TEST(WebCheck, NativeFirstThenEveryMp3WithoutFfmpeg) {
  // Only the first and third sources count as mp3. The extension matches in any letter case, but
  // ".mp3" in a folder name or a bare "mp3" without a dot does not.
  Snapshot s;
  const char* sources[] = {"music/Theme.MP3", "sounds/jump.wav", "music/a.mp3", "odd.mp3/readme", "mp3"};
  uint64_t n = 0;
  for (const char* src : sources) {
    asset::Entry e;
    // The counter gives each entry its own ID, and with it marks the third one, music/a.mp3, as
    // missing.
    e.ID = {7, ++n};
    e.Kind = "audio";
    e.Source = src;
    e.Missing = n == 3;  // a missing asset is checked too
    s.idx.Put(e);
  }
  {
    // No tool is provided in this block, so ffmpeg cannot be found and the warnings appear.
    WebPath none({}, false);
    auto ds = CheckWeb(s, true);
    // One native error plus two mp3 warnings.
    ASSERT_EQ(ds.size(), 3u);
    EXPECT_EQ(ds[0].Code, "EXP011");
    EXPECT_EQ(ds[0].Subject.File, "native/");
    const std::string files[] = {ds[1].Subject.File, ds[2].Subject.File};
    EXPECT_EQ(files[0], "music/Theme.MP3");
    EXPECT_EQ(files[1], "music/a.mp3");
    EXPECT_EQ(ds[2].Message, "music/a.mp3 is an mp3; it is converted to ogg on import, which needs ffmpeg in PATH");
    // The web build refuses native modules: the check blocks, as the export would.
    EXPECT_EQ(ds[0].Severity, problems::Error);
    EXPECT_TRUE(ds[0].BlocksPlay);
    EXPECT_EQ(ds[0].Message.find("native modules cannot be built for the web yet"), 0u) << ds[0].Message;
    for (const auto& d : ds) {
      EXPECT_EQ(d.Owner, "export");
      // The address picks out the first diagnostic, the blocking error, so the loop holds only the
      // warnings to the milder severity.
      if (&d == &ds[0]) continue;
      EXPECT_EQ(d.Severity, problems::Warning);
      EXPECT_FALSE(d.BlocksPlay);
    }
    EXPECT_TRUE(CheckWeb(Snapshot{}, false).empty());
  }
  // An ffmpeg that merely exists is enough to silence the warnings. The native error does not
  // depend on it and stays.
  WebPath ffmpeg({{"ffmpeg", "exit 0"}});
  auto ds = CheckWeb(s, true);
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds[0].Code, "EXP011");
}

TEST(WebToolchain, AsksEmscriptenForItsRootAndItsRuntimeLibrary) {
  TempDir root;
  {
    // The script prints a note ahead of the path, so the whole output cannot be used as the root.
    WebPath p({{"em-config", "echo 'note: first run'; echo '" + root.path() + "'"}});
    auto r = toolchainRoot();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(*r, root.path());
  }
  {
    // What the failing tool wrote to its error stream must reach the user through the error's
    // text.
    WebPath p({{"em-config", "echo 'broken config' >&2; exit 1"}});
    auto r = toolchainRoot();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Code(), "build.failed");
    EXPECT_NE(r.error().Text().find("broken config"), std::string::npos) << r.error().Text();
  }
  // The folder is still empty at this point. The lookup must fail and name the root it searched,
  // and it succeeds once src/preamble.js exists.
  auto none = wasmExecPath(root.path());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Code(), "build.failed");
  EXPECT_NE(none.error().Text().find("root=" + root.path()), std::string::npos) << none.error().Text();
  root.put("src/preamble.js", "//");
  EXPECT_EQ(*wasmExecPath(root.path()), root / "src/preamble.js");
}

// ---- compression -------------------------------------------------------------------------

TEST(WebCompress, CopiesOnlyWhatSavesATenth) {
  TempDir d;
  // For 20000 bytes the gzip form may take at most 18000 to be kept. The run of one letter ends
  // far below that, and the random bytes stay above it.
  const std::string text(20000, 'a'), noise = webRandom(20000, 1);
  d.put("text.js", text);
  d.put("noise.wasm", noise);
  // The empty second argument means there is no brotli program, so only the gzip copy is
  // considered.
  auto t = precompress(d / "text.js", "");
  ASSERT_TRUE(t);
  const std::string gz = *project::ReadFile(d / "text.js.gz");
  EXPECT_EQ(*t, int64_t(gz.size()));
  EXPECT_EQ(webGunzip(gz), text);
  EXPECT_EQ(gzipped(text), gz);  // the same bytes every time: no name, no time
  auto n = precompress(d / "noise.wasm", "");
  ASSERT_TRUE(n);
  // With no copy written, the plain size comes back, so a caller can use the result as the
  // transfer size in both cases.
  EXPECT_EQ(*n, 20000);
  EXPECT_FALSE(fs::exists(d / "noise.wasm.gz"));
  auto missing = precompress(d / "none.js", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Code(), "vfs.io");
}

TEST(WebCompress, RunsBrotliAndKeepsTheGzipCopyWhenItFails) {
  TempDir d;
  d.put("a.js", std::string(5000, 'x'));
  {
    // The fake brotli insists on its options in this exact order and takes the fifth argument as
    // the file, writing the copy beside it. Any other command line exits with 3 and fails
    // precompress.
    WebPath p({{"brotli", "[ \"$1 $2 $3 $4\" = '-f -k -q 11' ] || exit 3; echo br > \"$5.br\""}});
    auto ok = precompress(d / "a.js", p.bin / "brotli");
    ASSERT_TRUE(ok) << ok.error().Text();
    EXPECT_EQ(*project::ReadFile(d / "a.js.br"), "br\n");
  }
  // The first run left a gzip copy. Removing it makes the last check prove that the failing run
  // wrote its own before calling brotli.
  fs::remove(d / "a.js.gz");
  WebPath p({{"brotli", "echo '  cannot write  '; exit 1"}});
  auto bad = precompress(d / "a.js", p.bin / "brotli");
  ASSERT_FALSE(bad);
  // The tool's output is trimmed before it goes into the message.
  EXPECT_EQ(bad.error().Msg(), "brotli failed: cannot write");
  EXPECT_TRUE(fs::exists(d / "a.js.gz"));
}

// ---- packaging ---------------------------------------------------------------------------

// A web job whose build step has run: the runtime, its glue, the audio reactor and the
// game data are in the output folder.
struct WebFixture {
  TempDir tmp;
  project::Project p;
  std::shared_ptr<Snapshot> snap = std::make_shared<Snapshot>();
  std::string out = tmp / "site";
  // The length is passed explicitly because the literal begins with a zero byte, and a plain C
  // string would end there. The total is 4 + 50000 = 50004 bytes, the number the file list test
  // spells out.
  std::string runtime = std::string("\0asm", 4) + std::string(50000, 'r');
  // Declared last, so it is destroyed first, while the project and snapshot it was given are still
  // alive. It receives the address of p, so a fixture must not be copied or moved.
  std::unique_ptr<job> j;
  WebFixture() {
    p.Root = tmp / "game";
    p.Name = "Dodge";
    fs::create_directories(p.Root);
    Options o;
    o.Project = &p;
    o.Snapshot = snap;
    o.Engine = fs::current_path().string();  // the engine tree: the tests run in it
    o.Out = out;
    j = std::make_unique<job>(o, Target{"js", "wasm"}, "release", out);
    j->report = std::make_shared<Report>();
    j->report->Hash = "feedface";
    tmp.put("site/game.wasm", runtime);
    // The padding makes the glue large and repetitive enough to earn a gzip copy.
    tmp.put("build/game.js", "var VornRuntime = function () {};" + std::string(3000, ' '));
    j->webGlue = tmp / "build/game.js";
    j->toolRoot = tmp / "emsdk";
    tmp.put("emsdk/src/preamble.js", "//");
    // No real reactor is needed here: the right first four bytes and a small size satisfy packWeb.
    tmp.put("site/audio-mixer.wasm", std::string("\0asm", 4) + std::string(100, 'm'));
    tmp.put("site/data/manifest.vntext", "manifest {\n" + std::string(2000, ' ') + "}\n");
    // The two artifacts test opposite cases: random bytes without an extension earn no copy, while
    // a repetitive file earns one in spite of its .png name.
    tmp.put("site/data/artifacts/0a1b", webRandom(4000, 2));
    tmp.put("site/data/artifacts/9f.png", std::string(3000, 'p'));
    j->dataFiles = {{"artifacts/0a1b", 4000}, {"artifacts/9f.png", 3000}};
    // This is the manifest's length: 11 bytes for the opening line, 2000 spaces and 2 for the
    // closing line.
    j->manifestSize = 2013;
    j->report->BinarySize = int64_t(runtime.size());
  }
  // An absent file reads as "<missing>", so a comparison fails and shows that text instead of
  // ending the test with an exception.
  std::string read(const std::string& rel) { return project::ReadFile(tmp / ("site/" + rel)).value_or("<missing>"); }
};

TEST(WebPack, WritesThePageLoaderListAndCopies) {
  WebFixture f;
  WebPath nobrotli({}, false);
  ASSERT_TRUE(f.j->packWeb());
  EXPECT_EQ(f.read("wasm_exec.js"), *project::ReadFile(f.tmp / "build/game.js"));
  EXPECT_EQ(f.read("loader.js"), webLoader());
  EXPECT_NE(f.read("audio-worker-host.js").find("VornPrepareAudioWorker"), std::string::npos);
  EXPECT_FALSE(fs::exists(f.out + "/favicon.png"));
  auto list = nlohmann::ordered_json::parse(f.read("data/files.json"));
  EXPECT_EQ(list["wasm"], int64_t(f.runtime.size()));
  // packWeb stores the compressed size in the report, and the list must carry the same number.
  EXPECT_EQ(list["wasmGzip"], f.j->report->BinaryGzip);
  EXPECT_LT(f.j->report->BinaryGzip, int64_t(f.runtime.size()));
  // Comparing the raw text also fixes the key order and the absence of spaces, which the parsed
  // form above cannot show.
  EXPECT_EQ(f.read("data/files.json"),
            "{\"wasm\":50004,\"wasmGzip\":" + std::to_string(f.j->report->BinaryGzip) +
                ",\"manifest\":{\"path\":\"manifest.vntext\",\"size\":2013},\"files\":[{\"path\":\"artifacts/0a1b\","
                "\"size\":4000},{\"path\":\"artifacts/9f.png\",\"size\":3000}]}");
  // The page is the app name's, since the window has no title.
  EXPECT_NE(f.read("index.html").find("<title>Dodge</title>"), std::string::npos);
  // Copies: the runtime once, every text and module file, artifacts whatever their
  // extension unless incompressible; never the icon, nor a copy of a copy.
  const struct {
    const char* file;
    bool copy;
  } copies[] = {{"game.wasm", true},       {"wasm_exec.js", true},           {"loader.js", true},
                {"index.html", true},      {"audio-worker.js", true},        {"audio-worker-host.js", true},
                {"audio-mixer.wasm", true}, {"data/files.json", true},       {"data/manifest.vntext", true},
                {"data/artifacts/9f.png", true}, {"data/artifacts/0a1b", false}, {"game.wasm.gz", false}};
  // The last row asks for game.wasm.gz.gz, which would exist if the walk compressed its own
  // output.
  for (const auto& c : copies) EXPECT_EQ(fs::exists(f.out + "/" + c.file + ".gz"), c.copy) << c.file;
  EXPECT_EQ(webGunzip(f.read("game.wasm.gz")), f.runtime);
}

TEST(WebPack, TheBuildIdentifierFollowsDataRuntimeAndScripts) {
  // Packs the fixture and cuts the identifier out of the page. Both twelves are separate facts:
  // data-build=" is 12 characters long, and so is the identifier.
  const auto buildOf = [](WebFixture& f) {
    WebPath nobrotli({}, false);
    EXPECT_TRUE(f.j->packWeb());
    const std::string page = f.read("index.html");
    const size_t at = page.find("data-build=\"");
    return page.substr(at + 12, 12);
  };
  WebFixture a, b, c, d;
  const std::string id = buildOf(a);
  EXPECT_EQ(id.size(), 12u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  // The second fixture has equal content in a different temporary folder, so the identifier may
  // not depend on paths or on time.
  EXPECT_EQ(buildOf(b), id);
  c.j->report->Hash = "feedfacf";  // the data changed
  EXPECT_NE(buildOf(c), id);
  // The changed module has the same length as before, so the identifier has to follow its bytes
  // and not just its size.
  d.tmp.put("site/audio-mixer.wasm", std::string("\0asm", 4) + std::string(100, 'n'));
  EXPECT_NE(buildOf(d), id);
}

TEST(WebPack, SmallSubfoldersAndOddNamesFollowTheWalkRules) {
  WebFixture f;
  // These files all hold 3000 equal bytes, so a missing copy comes from the name or folder and
  // never from poor compression. The rule that ignores extensions covers only files directly in
  // artifacts; below it the extension decides again, so deep.json is copied and deep.bin is not.
  // The match is case-sensitive, which leaves out index.JS.
  f.tmp.put("site/data/artifacts/sub/deep.bin", std::string(3000, 'd'));
  f.tmp.put("site/data/artifacts/sub/deep.json", std::string(3000, 'j'));
  f.tmp.put("site/index.JS", std::string(3000, 'i'));
  f.tmp.put("site/licenses/SDL2.txt", std::string(3000, 'l'));
  WebPath nobrotli({}, false);
  ASSERT_TRUE(f.j->packWeb());
  EXPECT_FALSE(fs::exists(f.out + "/data/artifacts/sub/deep.bin.gz"));
  EXPECT_TRUE(fs::exists(f.out + "/data/artifacts/sub/deep.json.gz"));
  EXPECT_FALSE(fs::exists(f.out + "/index.JS.gz"));
  EXPECT_FALSE(fs::exists(f.out + "/licenses/SDL2.txt.gz"));
}

TEST(WebPack, AnInvalidReactorFailsAfterTheScripts) {
  // With the four magic bytes in front, this module ends up five bytes over the limit, so only its
  // size can be the reason for refusing it.
  const std::string big(size_t(webaudio::MaxModule) + 1, 'x');
  for (std::string mixer : {std::string("\0as", 3), std::string("wasm-no-magic"), std::string("\0asm", 4) + big, std::string()}) {
    WebFixture f;
    // The last case deletes the fixture's module, so a missing file and a malformed one must give
    // the same error.
    if (mixer.empty())
      fs::remove(f.out + "/audio-mixer.wasm");
    else
      f.tmp.put("site/audio-mixer.wasm", mixer);
    auto ok = f.j->packWeb();
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().Code(), "build.failed");
    EXPECT_EQ(ok.error().Msg(), "the web audio reactor is missing or invalid");
    // The scripts are written before the reactor is checked and remain after the failure.
    for (const char* written : {"wasm_exec.js", "loader.js", "audio-worker-host.js", "audio-worker.js"})
      EXPECT_TRUE(fs::exists(f.out + "/" + written)) << written;
    // The page comes after the check, so a failed export leaves no index.html to open.
    EXPECT_FALSE(fs::exists(f.out + "/index.html"));
  }
}

TEST(WebPack, AProjectIconBecomesTheFavicon) {
  WebFixture f;
  icon::Image img;
  img.W = img.H = 2;
  img.Straight8 = true;
  // Four bytes for each of the 2 x 2 pixels make 16.
  img.Pix8.assign(16, 200);
  f.j->iconImage = img;
  f.p.Window.Title = "   ";  // blank: the app name stays the title
  WebPath nobrotli({}, false);
  ASSERT_TRUE(f.j->packWeb());
  const std::string png = f.read("favicon.png");
  // A PNG file starts with a non-text byte, and the three letters follow it.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // Unlike the .png among the artifacts, the icon is not compressed.
  EXPECT_FALSE(fs::exists(f.out + "/favicon.png.gz"));
  EXPECT_NE(f.read("index.html").find("href=\"favicon.png?v="), std::string::npos);
  EXPECT_NE(f.read("index.html").find("<title>Dodge</title>"), std::string::npos);
}

// The web runtime's last step: an audio worker that cannot be built fails the export as a
// build failure that says what failed, the worker's own reason attached.
TEST(ExportWeb, AFailedAudioWorkerIsABuildFailure) {
  vfs::testing::TempDir tmp;
  // The empty engine path makes the worker build stop at its first check, so this test needs no
  // Emscripten.
  auto ok = buildWebAudio("", tmp.path(), true);
  ASSERT_FALSE(ok);
  EXPECT_TRUE(core::errs::Has(ok.error(), "build.failed"));
  EXPECT_EQ(ok.error().Text(),
            "build.failed: cannot build the web audio worker: web audio needs an engine and output directory");
}

}  // namespace
}  // namespace vorn::app::exporter

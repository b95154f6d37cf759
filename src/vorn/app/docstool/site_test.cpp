/*
 * Exercises the documentation site generator and its local server, judging both by the files and
 * HTTP answers they produce. Generator tests build a small registry, adjust its export in memory,
 * save it as JSON in a temporary folder, run Generate on command-line style arguments and search
 * the pages for exact text. Server tests run Serve on a second thread, with callbacks that write a
 * tiny site and report a source stamp. Both threads touch the stop flag, the build counter and the
 * stamp, so these are atomic or behind a mutex. The thread must be stopped and joined before its
 * output streams are read.
 */
#include "vorn/app/docstool/site.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorn/engine/docs/docs_fixture_test.hpp"

namespace app_docstool_site_test {

namespace site = vorn::app::docstool::site;
namespace docs = vorn::engine::docs;
namespace errs = vorn::core::errs;
namespace fs = std::filesystem;
using docs::testing::Page;

// Gives a test its own temporary folder and removes the whole tree when the test ends, also when
// an ASSERT leaves the test early.
struct siteDir {
  fs::path path;
  siteDir() {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/vorn-site-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~siteDir() {
    // With an error_code remove_all reports a failure instead of throwing, and an exception
    // leaving a destructor would end the test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Reads a whole file into a string. A file that cannot be opened gives an empty string, so the
// tests that care about presence ask fs::exists as well.
std::string siteRead(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(DocsSite, PagePathsStayInsideTheSite) {
  struct Case {
    std::string id, want;
  };
  // Each segment between slashes is cleaned by itself: ".." becomes "_..", which no longer climbs,
  // an empty segment becomes "_", and the colon and the space each turn into "_". The empty id
  // counts as one empty segment and so gives "_.html".
  const Case cases[] = {
      {"audio.AudioSource2D", "audio.AudioSource2D.html"},
      {"script/example", "script/example.html"},
      {"../../etc/passwd", "_../_../etc/passwd.html"},
      {"a//b", "a/_/b.html"},
      {"game:try/x y", "game_try/x_y.html"},
      {"", "_.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(site::PagePath(c.id), c.want) << c.id;
}

TEST(DocsSite, PagesCarryNoMarkupFromTheirSources) {
  // One source covers the places where text reaches the page: a heading, a paragraph, a code span,
  // a list item and a fenced block. Each needs its own escaping, so each holds a character that
  // HTML would otherwise read as markup.
  const std::string html = site::Markdown(
      "# Title <b>\n\nText with <script>alert(1)</script> and `<i>code</i>`.\n\n- item & more\n\n```vns\nx := \"<\"\n```\n");
  EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
  EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << html;
  EXPECT_NE(html.find("<code>&lt;i&gt;code&lt;/i&gt;</code>"), std::string::npos) << html;
  EXPECT_NE(html.find("<li>item &amp; more</li>"), std::string::npos) << html;
  // The fence's language ends up in the class name, and the double quotes in the code become
  // &#34;, so the block reads the same in the browser as in the source.
  EXPECT_NE(html.find("<pre><code class=\"lang-vns\">x := &#34;&lt;&#34;\n</code></pre>"), std::string::npos) << html;
}

TEST(DocsSite, WritesPagesNavigationAndSearchAndReplacesTheOldSiteWhole) {
  // Two pages are enough for navigation: the second names the first as its parent, and its id
  // holds a slash, so its file lands one folder deeper.
  auto reg = docs::testing::PagesOnly({
      {"guide.md", Page("id: guide\ngroup: start\norder: 1\ntitle: Guide <x>", "# Guide\n\nThe guide's first words.")},
      {"sub.md", Page("id: guide/sub\nparent: guide", "# Sub\n\nA child page.")},
  });
  siteDir d;
  // The site gets a folder inside the temporary one, not the temporary folder itself, so that
  // anything a build leaves next to it shows up in the last loop.
  const std::string out = (d.path / "site").string();
  fs::create_directories(out);
  std::ofstream(out + "/stale.html") << "old";
  ASSERT_TRUE(site::Write(reg, "Docs & Co", out));
  EXPECT_FALSE(fs::exists(out + "/stale.html")) << "the old site is gone whole";
  const std::string guide = siteRead(out + "/guide.html");
  EXPECT_NE(guide.find("<title>Guide &lt;x&gt; · Docs &amp; Co</title>"), std::string::npos) << guide;
  // Links between pages leave out ".html" although the file on disk is guide/sub.html; the server
  // tests below show how such an address is answered.
  EXPECT_NE(guide.find("href=\"guide/sub\""), std::string::npos) << guide;
  EXPECT_TRUE(fs::exists(out + "/guide/sub.html"));
  // A page in a subfolder has to climb one level to reach the shared files, while guide.html at
  // the top refers to them directly.
  EXPECT_NE(siteRead(out + "/guide/sub.html").find("href=\"../site.css\""), std::string::npos);
  EXPECT_NE(siteRead(out + "/index.html").find("href=\"guide\""), std::string::npos);
  const std::string index = siteRead(out + "/search-index.json");
  // The search index writes angle brackets as JSON unicode escapes. The doubled backslash in this
  // literal is a single one in the file.
  EXPECT_NE(index.find("\"title\":\"Guide \\u003cx\\u003e\""), std::string::npos) << index;
  EXPECT_TRUE(fs::exists(out + "/search.js"));
  // The landing page's title is the site's, said once; every page has the engine's icon.
  EXPECT_NE(siteRead(out + "/index.html").find("<title>Docs &amp; Co</title>"), std::string::npos);
  EXPECT_NE(guide.find("<link rel=\"icon\" type=\"image/png\" href=\"favicon.png\">"), std::string::npos) << guide;
  EXPECT_NE(siteRead(out + "/guide/sub.html").find("href=\"../favicon.png\""), std::string::npos);
  // The hex escape ends before P, which is no hex digit, so the literal is four bytes long and
  // matches the length taken by substr.
  EXPECT_EQ(siteRead(out + "/favicon.png").substr(0, 4), "\x89PNG");
  // Nothing of a build is left beside the site.
  for (const auto& e : fs::directory_iterator(d.path)) EXPECT_EQ(e.path().filename(), "site") << e.path();
}

// The generator reads the registry export it is given: the plain flags give the same
// pages as writing the registry itself, and each option shows where it belongs, escaped.
TEST(DocsSite, TheGeneratorBuildsTheSiteOfAnExportWithItsOptions) {
  auto reg = docs::testing::PagesOnly({
      {"guide.md", Page("id: guide\ngroup: start\norder: 1\ntitle: Guide", "# Guide\n\nThe guide's first words.")},
      {"sub.md", Page("id: guide/sub\nparent: guide", "# Sub\n\nA child page.")},
  });
  siteDir d;
  docs::Export doc = reg.Export("Docs", false);
  // Only the guide gets a source path; the child page keeps an empty one, which lets one export
  // cover both the page with an edit link and the page without.
  for (auto& e : doc.Entries) e.Location.Source = e.ID == "guide" ? "modules/x/res/docs/guide.md" : "";
  const std::string in = (d.path / "export.json").string();
  std::ofstream(in) << docs::ExportJSON(doc);
  // This direct write is the reference: the site made from the JSON file is compared with it page
  // by page, which would reveal anything lost on the way through the export.
  ASSERT_TRUE(site::Write(reg, "Docs", (d.path / "direct").string()));
  const std::string plain = (d.path / "plain").string();
  const std::vector<std::string> plainArgs{"-in", in, "-out", plain};
  ASSERT_TRUE(site::Generate(plainArgs));
  for (const char* page : {"index.html", "guide.html", "guide/sub.html", "search-index.json"})
    EXPECT_EQ(siteRead(d.path / "plain" / page), siteRead(d.path / "direct" / page)) << page;

  // The contents are short marks and no real image or licence, since the checks below only ask
  // that the bytes arrive unchanged under their new names.
  std::ofstream(d.path / "poster.png") << "png";
  std::ofstream(d.path / "terms.txt") << "CC0";
  const std::string full = (d.path / "full").string();
  // The repository address holds a quote and a tag on purpose: unescaped, the quote would close
  // the href attribute and the rest would become markup. The -demo flag takes no value, so -poster
  // directly after it is read as the next flag.
  const std::vector<std::string> args{"-in", in, "-out", full, "-version", "1.2.3", "-commit", "abc1234",
                                      "-repo", "https://example.org/r\"><script>", "-edit",
                                      "https://example.org/r/src/branch/main", "-demo", "-poster",
                                      (d.path / "poster.png").string(), "-examples-url", "https://ex.org/",
                                      "-examples-license-file", (d.path / "terms.txt").string(), "-icons", ""};
  ASSERT_TRUE(site::Generate(args));
  const std::string guide = siteRead(d.path / "full" / "guide.html");
  EXPECT_NE(guide.find("<a href=\"https://example.org/r&#34;&gt;&lt;script&gt;\">Source</a>"), std::string::npos) << guide;
  // The edit address is the -edit value, then "/src/vorn/", then the entry's source path
  // "modules/x/res/docs/guide.md".
  EXPECT_NE(guide.find("href=\"https://example.org/r/src/branch/main/src/vorn/modules/x/res/docs/guide.md\">Edit this page"),
            std::string::npos)
      << guide;
  EXPECT_NE(guide.find("<footer>Vorn 1.2.3 · <code>abc1234</code></footer>"), std::string::npos) << guide;
  EXPECT_EQ(siteRead(d.path / "full" / "guide/sub.html").find("Edit this page"), std::string::npos)
      << "a page without a source file has no edit link";
  const std::string landing = siteRead(d.path / "full" / "index.html");
  EXPECT_NE(landing.find("<a href=\"demo/\"><img src=\"demo-poster.png\""), std::string::npos) << landing;
  // Inputs are copied under fixed names whatever they were called: poster.png becomes
  // demo-poster.png and terms.txt becomes examples-license.txt.
  EXPECT_EQ(siteRead(d.path / "full" / "demo-poster.png"), "png");
  EXPECT_EQ(siteRead(d.path / "full" / "examples-license.txt"), "CC0");
  EXPECT_NE(siteRead(d.path / "full" / "examples.json").find("\"url\":\"https://ex.org/\""), std::string::npos);
}

// The web programs in the pages: runnable examples link to the playground, a try scene
// gets the player with its payload, and the web folders built before the pages survive
// the swap of the whole site, also when a rebuild leaves the playground out.
TEST(DocsSite, PagesUseTheWebProgramsAndANewSiteKeepsTheirFolders) {
  auto reg = docs::testing::PagesOnly({
      {"guide.md", Page("id: guide\ngroup: start\norder: 1\ntitle: Guide", "# Guide\n\nWords.")},
  });
  siteDir d;
  docs::Export doc = reg.Export("Docs", false);
  // Stops the test here if the count is wrong, because the next line takes a reference to the
  // first entry.
  ASSERT_EQ(doc.Entries.size(), 1u);
  // A reference, so that the changes below land in doc itself; they must all be made before
  // ExportJSON turns doc into text.
  docs::Entry& e = doc.Entries[0];
  // The two blocks differ in their Run mark, so the page must offer a link for the first and none
  // for the second.
  e.Snippets = {{.Lang = "vns", .Code = "print(\"a b\")\n", .Run = true}, {.Lang = "vns", .Code = "x", .Run = false}};
  // The node name holds a closing script tag, which would cut the embedded payload short if it
  // were written into the page as it is.
  e.Try = "scene {\n  node \"</script><b>\" {}\n}\n";
  e.TryCode = "link";
  e.TryPrefabs = {{"p.vnprefab", "prefab {}"}};
  // The length is given because the bytes include a zero; built from the literal alone, the string
  // would stop after four bytes instead of six.
  e.TryArtifacts = std::string("VNTB\0\xff", 6);
  const std::string in = (d.path / "export.json").string();
  std::ofstream(in) << docs::ExportJSON(doc);
  const std::string out = (d.path / "site").string();
  // An old site is laid out by hand before the generator runs, with files in play and try, one of
  // them nested, and a stale page that must not survive.
  fs::create_directories(d.path / "site/play/deep");
  fs::create_directories(d.path / "site/try");
  std::ofstream(d.path / "site/play/vorn.wasm") << "module";
  std::ofstream(d.path / "site/play/deep/x.txt") << "x";
  std::ofstream(d.path / "site/try/vorn-docs.wasm") << "try";
  std::ofstream(d.path / "site/stale.html") << "old";

  const std::vector<std::string> args{"-in", in, "-out", out, "-playground", "-play-version", "p123",
                                      "-try-version", "t456", "-pixelry-url", "https://px.example/guides/",
                                      "-pixelry-guides"};
  ASSERT_TRUE(site::Generate(args));
  const std::string guide = siteRead(d.path / "site/guide.html");
  // The code travels in the address fragment, percent-encoded: the quotes become %22, the space
  // %20 and the final newline %0A. The play version goes into the query, so a new version gives a
  // new address.
  EXPECT_NE(guide.find("<a class=\"run\" href=\"play/?v=p123#code=print%28%22a%20b%22%29%0A\">Run example 1</a>"),
            std::string::npos)
      << guide;
  EXPECT_EQ(guide.find("Run example 2"), std::string::npos) << "a snippet not marked to run has no Run link";
  EXPECT_NE(guide.find("<section class=\"try\" id=\"try\" data-runtime=\"try/\" data-version=\"t456\">"),
            std::string::npos);
  EXPECT_NE(guide.find("<script src=\"try.js?v=t456\"></script>"), std::string::npos);
  EXPECT_EQ(guide.find("</script><b>"), std::string::npos) << "the payload cannot end its script element";
  // The marker already ends in '>', so the search for '>' from its start stops at the marker's own
  // last character, and the payload begins one further. It runs to the next closing script tag,
  // which works because the payload contains none.
  const size_t at = guide.find("class=\"try-payload\">");
  ASSERT_NE(at, std::string::npos);
  const size_t from = guide.find('>', at) + 1;
  // With exceptions switched off, bad JSON comes back as a discarded value, and the assertion
  // after it can print the page.
  const auto payload = nlohmann::json::parse(guide.substr(from, guide.find("</script>", from) - from), nullptr, false);
  ASSERT_FALSE(payload.is_discarded()) << guide;
  EXPECT_EQ(payload["name"], "guide");
  EXPECT_EQ(payload["scene"], e.Try);
  EXPECT_EQ(payload["code"], "link");
  EXPECT_EQ(payload["prefabs"]["p.vnprefab"], "prefab {}");
  // Six bytes make exactly two groups of three, hence eight base64 characters with no padding.
  EXPECT_EQ(payload["artifacts"], "Vk5UQgD/") << "the try bundle travels as base64";
  EXPECT_TRUE(fs::exists(d.path / "site/try.js"));
  EXPECT_NE(siteRead(d.path / "site/index.html").find("<a href=\"https://px.example/guides/\">Pixel-art editor guides"),
            std::string::npos);
  // Contents are compared and not just presence, as a folder recreated empty or with cut files
  // would otherwise pass.
  EXPECT_EQ(siteRead(d.path / "site/play/vorn.wasm"), "module");
  EXPECT_EQ(siteRead(d.path / "site/play/deep/x.txt"), "x");
  EXPECT_EQ(siteRead(d.path / "site/try/vorn-docs.wasm"), "try");
  EXPECT_FALSE(fs::exists(d.path / "site/stale.html")) << "the rest of the old site goes";

  // A rebuild without the playground: no Run links or player, the programs stay.
  const std::vector<std::string> plain{"-in", in, "-out", out};
  ASSERT_TRUE(site::Generate(plain));
  // The page must not mention the playground at all now, although the play folder is still there,
  // as the checks after this one show.
  EXPECT_EQ(siteRead(d.path / "site/guide.html").find("play/"), std::string::npos);
  EXPECT_EQ(siteRead(d.path / "site/guide.html").find("section class=\"try\""), std::string::npos);
  EXPECT_EQ(siteRead(d.path / "site/play/vorn.wasm"), "module");
  EXPECT_EQ(siteRead(d.path / "site/try/vorn-docs.wasm"), "try");

  // Gives one of the two versions and leaves out the other, which must be refused just like giving
  // neither.
  const std::vector<std::string> noVersions{"-in", in, "-out", out, "-playground", "-play-version", "p"};
  auto refused = site::Generate(noVersions);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "-playground needs -play-version and -try-version");
}

// A page's Run link of the script its try scene plays starts the page's player, which
// shows the script running in the scene; other runnable blocks go to the playground.
TEST(DocsSite, TheTryScenesOwnScriptRunsInTheScene) {
  auto reg = docs::testing::PagesOnly({{"guide.md", Page("id: guide\ngroup: start\ntitle: Guide", "# Guide\n\nWords.")}});
  siteDir d;
  docs::Export doc = reg.Export("Docs", false);
  docs::Entry& e = doc.Entries[0];
  e.Try = "scene version=1 {\n}\n";
  // This text ends in a newline and the matching snippet below does not, yet the two must count as
  // the same script.
  e.TryScript = "package guide\n\nscript Spinner {\n}\n";
  e.TryCode = "link";
  // The first block differs from the try script and so links to the playground; the second holds
  // the script and gets the link into the scene.
  e.Snippets = {{.Lang = "vns", .Code = "func Update(dt float) {}\n", .Run = true},
                {.Lang = "vns", .Code = "package guide\n\nscript Spinner {\n}", .Run = true}};
  const std::string in = (d.path / "export.json").string();
  std::ofstream(in) << docs::ExportJSON(doc);
  const std::vector<std::string> args{"-in", in, "-out", (d.path / "site").string(), "-playground", "-play-version",
                                      "p", "-try-version", "t"};
  ASSERT_TRUE(site::Generate(args));
  const std::string guide = siteRead(d.path / "site/guide.html");
  // The closing tag right after the number matters: it tells the plain playground link from one
  // whose label goes on with "in the scene".
  EXPECT_NE(guide.find("\">Run example 1</a>"), std::string::npos) << guide;
  EXPECT_NE(guide.find("<a class=\"run try-run\" href=\"#try\">Run example 2 in the scene</a>"), std::string::npos)
      << guide;
  // The link is just "#try" in the page, so the script has to look for this class to start the
  // player on a click.
  EXPECT_NE(siteRead(d.path / "site/try.js").find("a.try-run"), std::string::npos);
}

// A member is named with what it belongs to in search results and in its page's title.
TEST(DocsSite, MembersAreNamedWithTheirOwner) {
  auto reg = docs::testing::PagesOnly({{"guide.md", Page("id: guide\ngroup: start\ntitle: Guide", "# Guide\n\nWords.")}});
  siteDir d;
  docs::Export doc = reg.Export("Docs", false);
  // The two entries are added to the export by hand, since the page fixture makes guide pages and
  // no types or fields.
  docs::Entry comp;
  comp.ID = "engine.SpriteRenderer";
  comp.Kind = docs::Kind::Type;
  comp.Title = "SpriteRenderer";
  docs::Entry field;
  field.ID = "engine.SpriteRenderer.Order";
  field.Kind = docs::Kind::Field;
  // The field's own title is plain "Order"; this link to the type's entry is where an owner's name
  // can be found.
  field.Parent = comp.ID;
  field.Title = "Order";
  doc.Entries.push_back(comp);
  doc.Entries.push_back(field);
  const std::string in = (d.path / "export.json").string();
  std::ofstream(in) << docs::ExportJSON(doc);
  const std::vector<std::string> args{"-in", in, "-out", (d.path / "site").string()};
  ASSERT_TRUE(site::Generate(args));
  const std::string index = siteRead(d.path / "site/search-index.json");
  EXPECT_NE(index.find("\"title\":\"SpriteRenderer.Order\""), std::string::npos) << index;
  // The closing quote and comma pin the end of the title, so the entry "SpriteRenderer.Order"
  // cannot satisfy this check in place of the type's own.
  EXPECT_NE(index.find("\"title\":\"SpriteRenderer\","), std::string::npos) << index;
  EXPECT_NE(siteRead(d.path / "site/engine.SpriteRenderer.Order.html").find("<title>SpriteRenderer.Order · Docs</title>"),
            std::string::npos);
}

TEST(DocsSite, TheGeneratorRefusesBadFlagsAndExports) {
  siteDir d;
  const std::string in = (d.path / "export.json").string();
  // Valid JSON of the wrong shape, so the fourth case gets past the parser and fails on the type
  // of entries.
  std::ofstream(in) << "{\"entries\": 3}";
  const std::string out = (d.path / "out").string();
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // The first three cases fail on the flags, with an unknown name, a missing value at the end and
  // a missing -in; the last has complete flags and fails on the export's contents.
  const Case cases[] = {
      {{"-in", in, "-out", out, "-unknown"}, "unknown flag"},
      {{"-in", in, "-out"}, "needs a value"},
      {{"-out", out}, "-in and -out are required"},
      {{"-in", in, "-out", out}, "entries is not a list"},
  };
  for (const auto& c : cases) {
    auto r = site::Generate(c.args);
    ASSERT_FALSE(r) << c.want;
    EXPECT_NE(r.error().Text().find(c.want), std::string::npos) << r.error().Text();
  }
  EXPECT_FALSE(fs::exists(out)) << "a refused run writes nothing";
  EXPECT_FALSE(site::ReadExport("not json"));
}

// The server on a free port of the loopback address, over a fixed site.
struct DocsServer : ::testing::Test {
  // Declared before out, whose initialiser uses its path. Members are destroyed in reverse, so the
  // folder goes after the other members.
  siteDir d;
  std::string out = (d.path / "site").string();
  std::atomic<bool> stop{false};
  // Zero means that the server is not listening yet; the Listening callback stores the real port,
  // and SetUp waits for it.
  std::atomic<int> port{0};
  std::atomic<int> builds{0};
  // The server thread reads this through the Stamp callback while a test may change it, so access
  // goes through mu.
  std::string stamp = "1";
  std::mutex mu;
  std::thread th;
  std::ostringstream sout, serr;
  // 20 shifted left by 20 is 20971520 bytes, or 20 MiB; the type matches what resize_file takes.
  static constexpr uintmax_t kBig = uintmax_t(20) << 20;

  void SetUp() override {
    site::ServeOptions o;
    // Port 0 lets the system choose a free one, so parallel test runs do not collide.
    o.Addr = "127.0.0.1:0";
    o.Out = out;
    // Fills the folder it is given and can run more than once: the count in guide.html tells the
    // builds apart, "guide 1" after the first and "guide 2" after the second.
    o.Build = [this](const std::string& folder) -> errs::Status {
      fs::create_directories(folder + "/sub");
      // A folder without an index page, for the case that expects 404 and not a listing.
      fs::create_directories(folder + "/empty");
      std::ofstream(folder + "/index.html") << "landing";
      std::ofstream(folder + "/guide.html") << "guide " << ++builds;
      std::ofstream(folder + "/sub/index.html") << "sub index";
      std::ofstream(folder + "/favicon.png") << "icon";
      fs::create_directories(folder + "/play");
      std::ofstream(folder + "/play/vorn.wasm") << "module";
      std::ofstream(folder + "/play/vorn.wasm.gz") << "compressed module";
      // Lies beside the site folder, where both a path with ".." and the symbolic link made next
      // would lead.
      std::ofstream(d.path / "secret.txt") << "outside";
      std::error_code ec;
      fs::create_symlink(d.path / "secret.txt", folder + "/leak.txt", ec);
      // Hostile contents: a FIFO behind a clean address, and a file large enough that a
      // client which does not read it holds the server's copy, if there is one.
      ::mkfifo((folder + "/pipe.html").c_str(), 0644);
      // The file is created empty and then extended, which gives it its size without writing 20
      // MiB of data.
      std::ofstream(folder + "/big.bin").close();
      fs::resize_file(folder + "/big.bin", kBig);
      return {};
    };
    o.Stamp = [this] {
      std::lock_guard lk(mu);
      return stamp;
    };
    o.Listening = [this](int p) { port = p; };
    o.Stop = &stop;
    // The options are copied into the thread because o ends with SetUp; the callbacks and the stop
    // pointer refer to the fixture, which outlives the thread.
    th = std::thread([this, o] { (void)site::Serve(o, sout, serr); });
    // Waits up to 200 times 10 ms, about two seconds, so that a server that fails to start ends in
    // the assertion and not in a hang.
    for (int i = 0; i < 200 && port == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(port.load(), 0);
  }
  // The flag must be set before the join, or the join would wait for a server that has no reason
  // to stop. A test that has already joined the thread leaves it not joinable, which is why that
  // is asked first.
  void TearDown() override {
    stop = true;
    if (th.joinable()) th.join();
  }
};

// Status, headers and body of one GET, as curl sees them.
struct siteAnswer {
  // Stays 0 when no usable status line came back, so a failed connection matches none of the
  // expected codes.
  int status = 0;
  std::string head, body;
  // Finds the name only at the start of a header line and in exactly this case. The 4 added to its
  // length covers the line break before it and the colon and space after it. A missing header
  // gives an empty string, which the tables use to mean "not sent"; for the last header, with no
  // line break after it, the value runs to the end.
  std::string header(const std::string& name) const {
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const size_t from = at + name.size() + 4;
    return head.substr(from, head.find("\r\n", from) - from);
  }
};
// Runs curl through the shell with the values in single quotes, so path, encoding and host must
// not contain one. The --path-as-is option keeps curl from resolving ".." itself, which would hide
// that case from the server, and -m 20 bounds a request that gets no answer.
siteAnswer siteGet(int port, const std::string& path, const std::string& acceptEncoding = {},
                   const std::string& host = {}) {
  std::string out;
  std::string line = "curl -s -i -m 20 --path-as-is 'http://127.0.0.1:" + std::to_string(port) + path + "'";
  if (!acceptEncoding.empty()) line += " -H 'Accept-Encoding: " + acceptEncoding + "'";
  if (!host.empty()) line += " -H 'Host: " + host + "'";
  if (FILE* p = ::popen(line.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  siteAnswer a;
  // The first blank line parts the headers from the body; without one, the whole output is taken
  // as the head and the body stays empty.
  const size_t split = out.find("\r\n\r\n");
  a.head = out.substr(0, split);
  a.body = split == std::string::npos ? std::string() : out.substr(split + 4);
  // "HTTP/1.1 " is nine characters long, so the three digits of the status start at offset 9; a
  // shorter head is not read.
  if (a.head.size() > 12) a.status = std::atoi(a.head.c_str() + 9);
  return a;
}

TEST_F(DocsServer, CleanAddressesRedirectsAndNoCaching) {
  struct Case {
    std::string path;
    int status;
    std::string body, location;
  };
  // An empty body or location means that it is not compared. A page address with a final slash is
  // sent to the one without and keeps its query, while a folder is sent the other way, from "/sub"
  // to "/sub/".
  const Case cases[] = {
      {"/", 200, "landing", ""},
      {"/guide", 200, "guide 1", ""},
      {"/guide.html", 200, "guide 1", ""},
      {"/guide/", 308, "", "/guide"},
      {"/guide/?q=1", 308, "", "/guide?q=1"},
      {"/sub", 301, "", "/sub/"},
      {"/sub/", 200, "sub index", ""},
      {"/empty/", 404, "", ""},
      {"/missing", 404, "", ""},
      {"/../secret.txt", 404, "", ""},
      {"/leak.txt", 404, "", ""},
  };
  for (const auto& k : cases) {
    auto r = siteGet(port, k.path);
    EXPECT_EQ(r.status, k.status) << k.path << "\n" << r.head;
    // Checked for redirects and errors too: a cached 404 could hide a page that a rebuild has
    // since added.
    EXPECT_EQ(r.header("Cache-Control"), "no-store") << k.path;
    if (!k.body.empty()) {
      EXPECT_EQ(r.body, k.body) << k.path;
    }
    if (!k.location.empty()) {
      EXPECT_EQ(r.header("Location"), k.location) << k.path;
    }
  }
}

// The gzip copies the site build writes go to a client that takes gzip, with the type of
// the file they stand for; a browser's own request for /favicon.ico gets the site's icon.
TEST_F(DocsServer, GzipCopiesAndTheFavicon) {
  struct Case {
    std::string path, accept;
    int status;
    std::string body, type, encoding;
  };
  // A quality of 0 refuses gzip even though the word appears in the header. Asking for the .gz
  // file by its own name gives its bytes as plain data without a Content-Encoding, and a page
  // without a compressed copy goes out as it is.
  const Case cases[] = {
      {"/play/vorn.wasm", "", 200, "module", "application/wasm", ""},
      {"/play/vorn.wasm", "gzip, deflate, br", 200, "compressed module", "application/wasm", "gzip"},
      {"/play/vorn.wasm", "br, gzip;q=0", 200, "module", "application/wasm", ""},
      {"/play/vorn.wasm.gz", "gzip", 200, "compressed module", "application/octet-stream", ""},
      {"/guide", "gzip", 200, "guide 1", "text/html; charset=utf-8", ""},
      {"/favicon.ico", "", 200, "icon", "image/png", ""},
  };
  for (const auto& k : cases) {
    auto r = siteGet(port, k.path, k.accept);
    EXPECT_EQ(r.status, k.status) << k.path << " " << k.accept << "\n" << r.head;
    EXPECT_EQ(r.body, k.body) << k.path << " " << k.accept;
    EXPECT_EQ(r.header("Content-Type"), k.type) << k.path;
    EXPECT_EQ(r.header("Content-Encoding"), k.encoding) << k.path << " " << k.accept;
  }
  // The uncompressed answer needs this header as well, or a cache could give it to clients that
  // asked for another encoding.
  EXPECT_EQ(siteGet(port, "/play/vorn.wasm").header("Vary"), "Accept-Encoding");
}

// A page of another site that rebound its name to the loopback address is refused, and a
// FIFO in the site folder is no page (nor does it hold the server).
TEST_F(DocsServer, RefusesForeignHostsAndFilesThatAreNotRegular) {
  const std::string p = std::to_string(port.load());
  struct Case {
    std::string path, host;
    int status;
  };
  // The second host begins with the loopback address but is a different name, so comparing only
  // the beginning would let it through. Opening a FIFO for reading normally waits for a writer, so
  // the file type has to be known before the file is opened.
  const Case cases[] = {
      {"/guide", "evil.example:" + p, 403},
      {"/guide", "127.0.0.1.evil.example:" + p, 403},
      {"/guide", "localhost:" + p, 200},
      {"/pipe", "", 404},
      {"/pipe.html", "", 404},
  };
  for (const auto& k : cases) EXPECT_EQ(siteGet(port, k.path, {}, k.host).status, k.status) << k.path << " " << k.host;
  // One more ordinary request shows that the server still answers after the FIFO cases.
  EXPECT_EQ(siteGet(port, "/").body, "landing");
}

// Clients that ask for a large file and read nothing hold their connections, not copies
// of the file: the answer is sent from the file itself.
TEST_F(DocsServer, SlowReadersOfALargeFileHoldNoCopyOfIt) {
  // Reads this process's resident memory, which includes the server, as it runs on a thread here.
  // The kernel gives the value in kB, so the shift by 10 turns it into bytes; without such a line
  // the result is 0.
  auto rss = [] {
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
      if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) << 10;
    return 0LL;
  };
  const long long before = rss();
  const std::string req = "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<int> readers;
  for (int i = 0; i < 24; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small receive buffer fills quickly and leaves nearly the whole file unsent; it is set
    // before connect so that it holds from the start of the connection.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port.load()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Sends the whole request in one call and then reads nothing; MSG_NOSIGNAL turns a closed
    // connection into an error result instead of a signal that would end the tests.
    ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
    readers.push_back(fd);
  }
  // Every reader has its answer under way once a request after them is answered.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(siteGet(port, "/guide").status, 200);
  // Measured while the 24 connections are still open, since closing them would free whatever the
  // server held for them.
  const long long grown = rss() - before;
  for (int fd : readers) ::close(fd);
  // The limit is 4 times 20 MiB, or 80 MiB, while a copy for each reader would come to 480 MiB, so
  // ordinary growth passes and copying does not.
  EXPECT_LT(grown, (long long)(4 * kBig)) << "bytes held for 24 stalled readers of a 20 MiB file";
}

TEST_F(DocsServer, RebuildsWhenTheSourcesChange) {
  {
    // The lock covers only the assignment; held during the polling below, it would block the Stamp
    // callback and with it the rebuild.
    std::lock_guard lk(mu);
    stamp = "2";
  }
  std::string body;
  // Usually seen within a second; the bound is generous for a machine under load.
  for (int i = 0; i < 300 && body != "guide 2"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    body = siteGet(port, "/guide").body;
  }
  EXPECT_EQ(body, "guide 2");
  // The server writes its line after the new site is in place: read it once it stopped.
  stop = true;
  // Joins here and not in TearDown because the server thread writes to sout, and reading the
  // stream is free of a race only once that thread has ended.
  th.join();
  EXPECT_NE(sout.str().find("docs: rebuilt in "), std::string::npos) << sout.str();
}

// Sources changed while the first build runs (or before the watcher looks) are seen: the
// server keeps the stamp the first build started from.
TEST(DocsServerStart, AChangeDuringTheFirstBuildMakesARebuild) {
  // Uses no fixture, because this Build callback must change the stamp itself while the first
  // build is running.
  siteDir d;
  std::atomic<bool> stop{false};
  std::atomic<int> builds{0};
  std::mutex mu;
  std::string stamp = "1";
  site::ServeOptions o;
  o.Addr = "127.0.0.1:0";
  o.Out = (d.path / "site").string();
  o.Build = [&](const std::string& folder) -> errs::Status {
    fs::create_directories(folder);
    std::ofstream(folder + "/index.html") << "build " << ++builds;
    // Only the first build moves the stamp, from "1" to "2". A server that took its starting stamp
    // after the build would see "2" from then on and not build again.
    if (builds == 1) {
      std::lock_guard lk(mu);
      stamp = "2";
    }
    return {};
  };
  o.Stamp = [&] {
    std::lock_guard lk(mu);
    return stamp;
  };
  o.Stop = &stop;
  std::ostringstream sout, serr;
  // Captures by reference, which holds because the thread is joined before o and the streams go
  // out of scope.
  std::thread th([&] { (void)site::Serve(o, sout, serr); });
  // The watcher looks once a second; the bound is generous for a machine under load.
  for (int i = 0; i < 600 && builds < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop = true;
  th.join();
  EXPECT_EQ(builds.load(), 2) << sout.str() << serr.str();
}

TEST(DocsSite, TheFingerprintCountsOnlyDocumentationSources) {
  siteDir d;
  const fs::path root = d.path;
  fs::create_directories(root / "mod/res/docs");
  fs::create_directories(root / "node_modules/res/docs");
  fs::create_directories(root / ".hidden");
  std::ofstream(root / "mod/res/docs/a.md") << "a";
  const std::string before = site::Stamp({root.string()});
  // The stamp begins with the number of files and their total size: one file with one byte gives
  // "1:1:".
  EXPECT_EQ(before.substr(0, 4), "1:1:");
  // None of these counts: a Markdown file outside res/docs, one under node_modules, a script in a
  // hidden folder and a file of another type.
  for (const char* other : {"notes.md", "node_modules/res/docs/b.md", ".hidden/c.vns", "x.txt"})
    std::ofstream(root / other) << "zz";
  EXPECT_EQ(site::Stamp({root.string()}).substr(0, 4), "1:1:");
  // The script adds one file and three bytes to the Markdown file's one, so the stamp now begins
  // with "2:4:".
  std::ofstream(root / "game.vns") << "pkg";
  EXPECT_EQ(site::Stamp({root.string()}).substr(0, 4), "2:4:");
}

}  // namespace app_docstool_site_test

/*
 * Checks the reading and judging of manifests by starting from a valid published example, changing
 * one thing and comparing the exact error text. The tables send each document through
 * ParseManifest, and the validation table also runs CheckEngine on what parses, so an empty
 * expected text means that the steps it ran all passed. Because the first broken rule is the one
 * reported, the expected texts also pin the order of the checks. Other tests cover the edges of
 * the limits, the engine interval on its own, and the round trip through ManifestJSON.
 */
#include "vorn/project/remoteexample/fixture_test.hpp"

namespace vorn::project::remoteexample {
namespace {

using testing::Published;
using json = internal::json;

// Success becomes an empty string, so one comparison covers both outcomes and a table can write ""
// for a document that should be accepted.
std::string errorOf(const errs::Result<Manifest>& m) { return m ? std::string() : m.error().Text(); }

// change edits the JSON tree before it is turned into text, so a case can also produce values that
// a Manifest could not hold.
struct manifestCase {
  std::string name;
  std::function<void(json&)> change;
  std::string err;
};

// Repeats one character 64 times: 'a' makes a well-formed digest, 'A' one that digestOK refuses
// for its case.
std::string hex(char c) { return std::string(64, c); }

TEST(RemoteExampleManifest, ValidationTable) {
  const Published pub;
  const std::string zip = pub.Zip();
  const std::string f0 = "LICENSE";  // files are listed in name order
  // No real file stands behind such an entry. That is enough, because Validate checks the form of
  // a digest and the range of a size but never any contents.
  const auto file = [](std::string p, int64_t size = 1) { return json{{"path", p}, {"size", size}, {"sha256", hex('a')}}; };
  // Several cases come in pairs on either side of a bound, such as a license of 2048 and of 2049
  // characters; keep both when a limit moves.
  const manifestCase cases[] = {
      {"valid", [](json&) {}, ""},
      {"format 2", [](json& m) { m["format"] = 2; }, "unsupported manifest or invalid example ID"},
      {"upper-case id", [](json& m) { m["exampleID"] = "Platformer"; }, "unsupported manifest or invalid example ID"},
      {"id of 81", [](json& m) { m["exampleID"] = std::string(81, 'a'); }, "unsupported manifest or invalid example ID"},
      {"version 1.0", [](json& m) { m["version"] = "1.0"; }, "invalid release version \"1.0\""},
      {"version 01.0.0", [](json& m) { m["version"] = "01.0.0"; }, "invalid release version \"01.0.0\""},
      {"version overflow", [](json& m) { m["version"] = "4294967296.0.0"; },
       "strconv.ParseUint: parsing \"4294967296\": value out of range"},
      {"empty interval", [](json& m) { m["engine"]["maxExclusive"] = "1.0.0"; }, "invalid engine interval"},
      {"upper-case origin", [](json& m) { m["origin"] = "https://Examples.test"; },
       "manifest provenance does not match its HTTPS origin"},
      {"origin with 443", [](json& m) { m["origin"] = "https://examples.test:443"; },
       "manifest provenance does not match its HTTPS origin"},
      {"origin elsewhere", [](json& m) { m["origin"] = "https://other.test"; },
       "manifest provenance does not match its HTTPS origin"},
      {"archive on another port", [](json& m) { m["archive"]["url"] = "https://examples.test:8443/a.zip"; },
       "archive must stay on the approved HTTPS origin"},
      {"archive digest upper case", [](json& m) { m["archive"]["sha256"] = hex('A'); }, "invalid archive size or SHA-256"},
      {"archive size 0", [](json& m) { m["archive"]["size"] = 0; }, "invalid archive size or SHA-256"},
      {"archive size above limit", [](json& m) { m["archive"]["size"] = int64_t(64 << 20) + 1; },
       "invalid archive size or SHA-256"},
      {"license of 2048", [](json& m) { m["license"] = std::string(2048, 'x'); }, ""},
      {"license of 2049", [](json& m) { m["license"] = std::string(2049, 'x'); }, "license is required"},
      {"license of spaces", [](json& m) { m["license"] = " \n\t"; }, "license is required"},
      {"no files", [](json& m) { m["files"] = json::array(); }, "file count exceeds limits"},
      {"repeated module", [](json& m) { m["requiredModules"] = {"a", "a"}; }, "invalid or duplicate module ID"},
      {"256 modules",
       [](json& m) {
         m["requiredModules"] = json::array();
         // 256 distinct modules is the most Validate accepts, so this case gets as far as
         // CheckEngine, which names m0 as the first one not installed.
         for (int i = 0; i < 256; ++i) m["requiredModules"].push_back("m" + std::to_string(i));
       },
       "required installed module is unavailable: m0"},
      {"257 modules",
       [](json& m) {
         m["requiredModules"] = json::array();
         // One module more is refused by Validate itself, so the engine check is not reached.
         for (int i = 0; i < 257; ++i) m["requiredModules"].push_back("m" + std::to_string(i));
       },
       "too many required modules"},
      {"asset ref upper case", [](json& m) { m["assetRefs"] = {std::string(32, 'A')}; },
       "invalid or duplicate asset reference"},
      {"asset ref zero", [](json& m) { m["assetRefs"] = {std::string(32, '0')}; }, "invalid or duplicate asset reference"},
      {"asset ref twice", [](json& m) { m["assetRefs"] = {std::string(32, '1'), std::string(32, '1')}; },
       "invalid or duplicate asset reference"},
      {"unsafe file path", [&](json& m) { m["files"].push_back(file("../x.png")); }, "unsafe path component \"..\""},
      {"disallowed extension", [&](json& m) { m["files"].push_back(file("tool.exe")); },
       "not an allowed project resource: tool.exe"},
      {"case-colliding folder",
       [&](json& m) {
         // The first entry records the folder as "art"; the second one then fails at its parent
         // "Art", not at its own path, which is why the expected text names the folder.
         m["files"].push_back(file("art/a.png"));
         m["files"].push_back(file("Art/b.png"));
       },
       "case-colliding resource path: Art"},
      {"same file twice", [&](json& m) { m["files"].push_back(m["files"][0]); }, "duplicate or case-colliding file: " + f0},
      {"file and folder",
       [&](json& m) { m["files"].push_back(file("LICENSE/readme.md")); }, "file/directory collision: LICENSE"},
      {"sizes over the total",
       [&](json& m) {
         // Seven files of 32 MiB make 224 MiB. The eighth would bring the total to exactly 256 MiB
         // but for the example's own 455 bytes, so big7.png is the one refused. Each file alone is
         // just within the per-file limit.
         for (int i = 0; i < 8; ++i) m["files"].push_back(file("big" + std::to_string(i) + ".png", 32 << 20));
       },
       "invalid file size or digest: big7.png"},
      {"negative size", [&](json& m) { m["files"].push_back(file("n.png", -1)); }, "invalid file size or digest: n.png"},
      {"entry not listed", [](json& m) { m["entryScene"] = "scenes/other.vnscene"; },
       "entry scene is not a listed .vnscene"},
      {"entry with capital extension",
       [&](json& m) {
         // The file has to be listed as well, or the case would fail for a missing entry rather
         // than for the extension. Getting this message shows that the path rules accept the
         // capital spelling.
         m["files"].push_back(file("scenes/b.VNSCENE"));
         m["entryScene"] = "scenes/b.VNSCENE";
       },
       "entry scene is not a listed .vnscene"},
      {"project file in a folder",
       [](json& m) {
         // The file is still present, only one folder down, which shows that the project file is
         // matched by its whole path and not by its name.
         for (auto& f : m["files"])
           if (f["path"] == "project.vorn") f["path"] = "sub/project.vorn";
       },
       "project.vorn is not a listed project resource"},
      {"needs a newer engine", [](json& m) { m["engine"] = {{"min", "1.3.0"}, {"maxExclusive", "2.0.0"}}; },
       "example needs engine [1.3.0,2.0.0), got 1.2.0"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh manifest, so changes do not carry over to the next one.
    json m = pub.Manifest(zip);
    c.change(m);
    auto parsed = ParseManifest(m.dump(), pub.URL(), {});
    std::string got = errorOf(parsed);
    if (parsed) {
      // Reached only for manifests that parsed; a case expecting "" therefore has to fit engine
      // 1.2.0 with render2d as its one module.
      auto fits = parsed->CheckEngine("1.2.0", {"render2d"});
      got = fits ? "" : fits.error().Text();
    }
    EXPECT_EQ(got, c.err) << c.name;
  }
}

TEST(RemoteExampleManifest, ExpandedTotalIsInclusive) {
  const Published pub;
  json m = pub.Manifest(pub.Zip());
  int64_t used = 0;
  for (const auto& f : m["files"]) used += f["size"].get<int64_t>();
  // Room for the example's own files plus 10 bytes; the zeros select the defaults. A tenth byte in
  // edge.png is accepted and an eleventh is not.
  const Limits l{0, 0, used + 10, 0, 0, 0};
  m["files"].push_back({{"path", "edge.png"}, {"size", 10}, {"sha256", hex('b')}});
  EXPECT_EQ(errorOf(ParseManifest(m.dump(), pub.URL(), l)), "");
  m["files"].back()["size"] = 11;
  EXPECT_EQ(errorOf(ParseManifest(m.dump(), pub.URL(), l)), "invalid file size or digest: edge.png");
}

TEST(RemoteExampleManifest, StrictReadingTable) {
  const Published pub;
  const std::string good = pub.Manifest(pub.Zip()).dump();
  std::string deep33, deep34;
  // 33 nested arrays are the most the reader opens, so deep33 passes the structural check and
  // fails later for not being an object. One more level, whether an array or an object, gives the
  // nesting error instead.
  for (int i = 0; i < 33; ++i) deep33 += "[";
  for (int i = 0; i < 33; ++i) deep33 += "]";
  deep34 = "[" + deep33 + "]";
  // Some cases show acceptance through a later error: two files that both have a "path" key, and
  // "Format" in capitals, get past the reading and stop at the format and example ID rule.
  // Whitespace after the document is allowed, anything else there is not.
  const std::pair<std::string, std::string> cases[] = {
      {good + " ", ""},
      {good + good, "trailing JSON"},
      {good + "x", "trailing JSON"},
      {"\xEF\xBB\xBF" + good, "JSON text must not begin with a byte-order mark"},
      {"{\"format\":1,\"FORMAT\":1}", "duplicate JSON key"},
      {"{\"files\":[{\"path\":\"a\"},{\"path\":\"b\"}]}", "unsupported manifest or invalid example ID"},
      {"{\"Format\":1}", "unsupported manifest or invalid example ID"},
      {"{\"format\":1,\"extra\":1}", "json: unknown field \"extra\""},
      {"{\"files\":[{\"path\":\"a\",\"mode\":1}]}", "json: unknown field \"mode\""},
      {"{\"format\":1.0}", "json: cannot read number into field \"format\" of type int64"},
      {"{\"format\":1e0}", "json: cannot read number into field \"format\" of type int64"},
      {"{\"version\":1}", "json: cannot read number into field \"version\" of type string"},
      {deep33, "json: cannot read array into field \"manifest\" of type object"},
      {deep34, "JSON nesting exceeds limits"},
      {"{\"a\":" + deep33 + "}", "JSON nesting exceeds limits"},
  };
  for (const auto& [doc, want] : cases) EXPECT_EQ(errorOf(ParseManifest(doc, pub.URL(), {})), want) << doc;
  // The tokenizer's own messages for an empty document and a stray closing bracket.
  EXPECT_NE(errorOf(ParseManifest("", pub.URL(), {})), "");
  EXPECT_NE(errorOf(ParseManifest("]", pub.URL(), {})), "");
  // An empty document never completes a value, so it must not be reported as having something
  // after it.
  EXPECT_EQ(errorOf(ParseManifest("", pub.URL(), {})).find("trailing"), std::string::npos);
}

TEST(RemoteExampleManifest, SizeBoundComesBeforeParsing) {
  const Published pub;
  const std::string good = pub.Manifest(pub.Zip()).dump();
  // The limit is inclusive and counts raw bytes, so a single trailing space, harmless to the
  // parser, is one too many.
  const Limits exact{int64_t(good.size()), 0, 0, 0, 0, 0};
  EXPECT_EQ(errorOf(ParseManifest(good, pub.URL(), exact)), "");
  EXPECT_EQ(errorOf(ParseManifest(good + " ", pub.URL(), exact)), "manifest exceeds limits");
  // This text is broken JSON and also one byte over the limit; getting the size message shows that
  // the size is tested before any parsing.
  EXPECT_EQ(errorOf(ParseManifest("{" + std::string(good.size(), ' '), pub.URL(), exact)), "manifest exceeds limits");
}

TEST(RemoteExampleManifest, LimitsOnlyTighten) {
  // In field order: negative, far above the default, below it, zero, below it, above it. The small
  // values 7 and 3 are kept and the other four end up at the defaults.
  const Limits n = internal::normalizeLimits({-5, int64_t(1) << 40, 7, 0, 3, 1000});
  EXPECT_EQ(n.ManifestBytes, 1 << 20);
  EXPECT_EQ(n.ArchiveBytes, 64 << 20);
  EXPECT_EQ(n.ExpandedBytes, 7);
  EXPECT_EQ(n.FileBytes, 32 << 20);
  EXPECT_EQ(n.Files, 3);
  EXPECT_EQ(n.ExpansionRatio, 500u);
}

TEST(RemoteExampleManifest, EngineFitTable) {
  Manifest m;
  m.Engine = {"1.2.0", "2.0.0"};
  m.Modules = std::vector<std::string>{"render2d"};
  // The build part is ignored even with a leading zero, while the same zero in a pre-release is an
  // error. The last text is 6 + 123 = 129 characters long, one more than engineVersion accepts.
  const std::pair<std::string, std::string> cases[] = {
      {"1.2.0", ""},
      {"1.9.9", ""},
      {"1.2.0+build.7", ""},
      {"1.2.0+build.01", ""},
      {"1.2.1-rc.1", ""},
      {"1.2.0-rc.1", "example needs engine [1.2.0,2.0.0), got 1.2.0-rc.1"},
      {"2.0.0-rc.1", "example needs engine [1.2.0,2.0.0), got 2.0.0-rc.1"},
      {"2.0.0", "example needs engine [1.2.0,2.0.0), got 2.0.0"},
      {"1.1.9", "example needs engine [1.2.0,2.0.0), got 1.1.9"},
      {"1.2.0-rc.01", "invalid engine version \"1.2.0-rc.01\""},
      {"1.2.0-", "invalid engine version \"1.2.0-\""},
      {"1.2.0+", "invalid engine version \"1.2.0+\""},
      {"1.2.0+" + std::string(123, 'a'), "invalid engine version \"1.2.0+" + std::string(123, 'a') + "\""},
  };
  for (const auto& [engine, want] : cases) {
    auto ok = m.CheckEngine(engine, {"render2d"});
    EXPECT_EQ(ok ? std::string() : ok.error().Text(), want) << engine;
  }
  // The version fits here, so the message can only come from the module check.
  auto missing = m.CheckEngine("1.2.0", {"physics"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "required installed module is unavailable: render2d");
}

TEST(RemoteExampleManifest, JSONFormKeepsOrderAndAbsentModules) {
  const Published pub;
  json doc = pub.Manifest(pub.Zip());
  // Leaving the key out keeps the optional unset, which comes back as null in the output, not as
  // an empty list or a missing key.
  doc.erase("requiredModules");
  auto m = ParseManifest(doc.dump(), pub.URL(), {});
  ASSERT_TRUE(m) << m.error().Text();
  const std::string out = ManifestJSON(*m);
  EXPECT_TRUE(out.starts_with("{\"format\":1,\"exampleID\":\"platformer\",\"version\":\"1.2.0\",\"engine\":{\"min\""))
      << out;
  EXPECT_NE(out.find("\"requiredModules\":null,\"files\""), std::string::npos) << out;
  EXPECT_EQ(out.find("assetRefs"), std::string::npos);
  auto again = ParseManifest(out, pub.URL(), {});
  ASSERT_TRUE(again);
  // The null written above is read as absent again, so the second text matches the first byte for
  // byte.
  EXPECT_EQ(ManifestJSON(*again), out);
}

}  // namespace
}  // namespace vorn::project::remoteexample

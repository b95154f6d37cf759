/*
 * Exercises the release code from single helpers up to whole signed documents: version order,
 * asset choice, encoding, times, signatures and keys. Most tests call the functions directly on
 * literals; the signature test uses the fixture, whose key pair signs documents so that Verify can
 * be run for real. Error texts are compared as well as outcomes, so rewording a message in the
 * release code means changing it here too.
 */
#include "vorn/update/fixture_test.hpp"

namespace vorn::update {
namespace {

namespace errs = vorn::core::errs;
namespace fs = std::filesystem;

using testing::Bytes;
using testing::UpdateFixture;

TEST(UpdateVersions, RankAsReleasesAndPreReleases) {
  const struct {
    std::string_view a, b;
    int want;
  } cases[] = {
      {"v1.2.3", "1.2.3", 0},          {" 1.2.3 ", "1.2.3", 0},        {"1.2.3+build.7", "1.2.3", 0},
      {"1.02.3", "1.2.3", 0},          {"1.2.3", "1.2.3-rc1", 1},      {"1.2.3-rc.10", "1.2.3-rc.9", -1},
      {"1.2.3-", "1.2.3", 0},          {"1.2.3-beta", "1.2.3-alpha", 1}, {"1.10.0", "1.9.9", 1},
      {"1.2", "1.2.3", -1},            {"1.2.3.4", "0.0.1", -1},       {"1..3", "x.y.z", 0},
      {"V1.2.3", "", 0},               {"", "0.0.0", -1},              {"18446744073709551615.0.0", "1.0.0", 1},
      {"18446744073709551616.0.0", "0.0.1", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Compare(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, so each row also checks that the order is
    // consistent in both directions, including for texts that are no versions.
    EXPECT_EQ(Compare(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(UpdateVersions, NewerAndAllowed) {
  const Time built = *ParseRFC3339("2026-03-01T10:00:00Z");
  auto rel = [](std::string v, std::string published) {
    Release r;
    r.Version = std::move(v);
    r.Published = *ParseRFC3339(published);
    return r;
  };
  // A higher version wins although it was published years before the build, and below a lower one
  // loses although it is younger: time counts only at equal rank.
  EXPECT_TRUE(rel("1.3.0", "2020-01-01T00:00:00Z").Newer({"1.2.9", built}));
  EXPECT_FALSE(rel("1.2.0", "2030-01-01T00:00:00Z").Newer({"1.2.9", built}));
  // Equal rank: only a labelled release published more than a minute after the build.
  EXPECT_FALSE(rel("1.2.3", "2030-01-01T00:00:00Z").Newer({"1.2.3", built}));
  // Exactly 60 seconds after the build is still too early; the next line adds one nanosecond and
  // passes.
  EXPECT_FALSE(rel("1.2.3-nightly", "2026-03-01T10:01:00Z").Newer({"1.2.3-nightly", built}));
  EXPECT_TRUE(rel("1.2.3-nightly", "2026-03-01T10:01:00.000000001Z").Newer({"1.2.3-nightly", built}));
  // A build without a time can't be compared by age, so the same version is never newer for it.
  EXPECT_FALSE(rel("1.2.3-nightly", "2030-01-01T00:00:00Z").Newer({"1.2.3-nightly", Time{}}));

  Release r = rel("1.0.0", "2026-01-01T00:00:00Z");
  EXPECT_TRUE(r.Allowed({"0.0.1", {}}));
  r.MinVersion = "0.12.0";
  // The parts compare as numbers, and the minimum itself is allowed, as the next line shows.
  EXPECT_FALSE(r.Allowed({"0.11.9", {}}));
  EXPECT_TRUE(r.Allowed({"0.12.0", {}}));
}

TEST(UpdateRelease, PicksTheFirstMatchingAsset) {
  Release r;
  r.Assets = {
      {.OS = "linux", .Arch = "arm64", .Kind = "tarball", .URL = "u1", .Size = 1, .SHA256 = "a"},
      {.OS = "linux", .Arch = "", .Kind = "tarball", .URL = "u2", .Size = 1, .SHA256 = "b"},
      {.OS = "linux", .Arch = "amd64", .Kind = "tarball", .URL = "u3", .Size = 1, .SHA256 = "c"},
      {.OS = "linux", .Arch = "amd64", .Kind = "appimage", .URL = "u4", .Size = 1, .SHA256 = ""},
      {.OS = "linux", .Arch = "amd64", .Kind = "appimage", .URL = "u5", .Size = 1, .SHA256 = "e"},
  };
  // u1 is for another architecture. u2 names none and so fits, and it comes before the exact match
  // u3.
  auto a = r.Asset("linux", "amd64", "tarball");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->URL, "u2");
  // u4 matches but has no checksum. The complete u5 behind it must not be used instead.
  auto b = r.Asset("linux", "amd64", "appimage");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().Text(), "the download does not match the release's checksum");
  auto c = r.Asset("darwin", "amd64", "tarball");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Text(), "the release has nothing for this system");
}

TEST(UpdateRelease, EncodesAsTheToolingWritesIt) {
  Release r;
  r.Version = "1.4.0";
  r.Channel = "stable";
  r.Published = *ParseRFC3339("2026-01-02T03:04:05Z");
  r.Assets.push_back({.OS = "linux", .Arch = "amd64", .Kind = "tarball", .URL = "https://h/x.tar.gz", .Size = 7,
                      .SHA256 = "ab"});
  // Pins the bytes: key order, two-space indent, closing newline, and no notes or minVersion keys
  // while those are empty.
  EXPECT_EQ(EncodeRelease(r),
            "{\n  \"version\": \"1.4.0\",\n  \"channel\": \"stable\",\n  \"published\": \"2026-01-02T03:04:05Z\",\n"
            "  \"assets\": [\n    {\n      \"os\": \"linux\",\n      \"arch\": \"amd64\",\n      \"kind\": \"tarball\",\n"
            "      \"url\": \"https://h/x.tar.gz\",\n      \"size\": 7,\n      \"sha256\": \"ab\"\n    }\n  ]\n}\n");
  // Without assets the list is written as null, and decoding has to read that back as an absent
  // list.
  r.Assets.clear();
  r.Notes = "n";
  r.MinVersion = "1.0.0";
  const std::string doc = EncodeRelease(r);
  EXPECT_NE(doc.find("\"notes\": \"n\",\n  \"minVersion\": \"1.0.0\",\n  \"assets\": null\n"), std::string::npos) << doc;
  auto back = DecodeRelease(doc);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->MinVersion, "1.0.0");
  EXPECT_EQ(back->Published, r.Published);
}

TEST(UpdateRelease, TimesReadWithOffsetsAndFractions) {
  // The zero Time is the start of year 1, not of 1970, so printing it goes through the branch for
  // negative seconds.
  EXPECT_EQ(FormatRFC3339(Time{}, true), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(ParseRFC3339("0001-01-01T00:00:00Z")->IsZero());
  // Two hours ahead of UTC, so 05:04:05 becomes 03:04:05; the fraction keeps only the digits it
  // needs.
  const Time t = *ParseRFC3339("2026-01-02T05:04:05.25+02:00");
  EXPECT_EQ(FormatRFC3339(t, true), "2026-01-02T03:04:05.25Z");
  EXPECT_EQ(FormatRFC3339(t, false), "2026-01-02T03:04:05Z");
  // In turn: no time of day, no such month, no zone, a dot without digits, and text after the
  // zone.
  for (std::string_view bad : {"2026-01-02", "2026-13-02T00:00:00Z", "2026-01-02T00:00:00", "2026-01-02T00:00:00.Z",
                               "2026-01-02T00:00:00Zx"})
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
}

TEST_F(UpdateFixture, SignedDocumentsVerifyByteForByte) {
  const std::string doc = testing::ReleaseDoc("2.0.0", "stable", "https://h/a.tar.gz", "00");
  const std::string sig = SignText(doc);
  // A 64-byte signature takes 88 base64 characters, plus the newline.
  EXPECT_EQ(sig.size(), 89u);
  EXPECT_TRUE(sig.ends_with("\n"));
  // Space around the key and, below, around the signature must not matter, as both may be read
  // from text files.
  auto key = ParseKey("  " + pub + "\n");
  ASSERT_TRUE(key);
  auto r = Verify(Bytes(doc), Bytes("  " + sig + "  "), *key);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Version, "2.0.0");
  std::string bent = doc;
  bent.insert(1, " ");  // reformatted: the same JSON, other bytes
  EXPECT_EQ(Verify(Bytes(bent), Bytes(sig), *key).error().Text(),
            "the release is not signed, or not by the key this build trusts");
  EXPECT_EQ(Verify(Bytes(doc), Bytes("not base64"), *key).error().Text(),
            "the release is not signed, or not by the key this build trusts");
  // One byte short of a public key: the length is refused before the signature is looked at.
  EXPECT_EQ(Verify(Bytes(doc), Bytes(sig), std::span(*key).first(31)).error().Text(),
            "this build has no key to verify updates with");

  // These documents are all signed correctly in the loop below, so each refusal comes from reading
  // the document and not from the signature.
  const std::pair<std::string, std::string> bad[] = {
      {"{\"channel\": \"stable\"}", "release.json names no version"},
      {"{\"version\": \"1.0.0\", \"version\": \"9.0.0\"}", "release.json: duplicate key \"version\""},
      {"{\"version\": \"1.0.0\"} {}", "release.json: parse error"},
      {"{\"version\": 1}", "release.json: field \"version\" is not a string"},
      {"{\"version\": \"1.0.0\", \"published\": \"yesterday\"}", "release.json: field \"published\" is not an RFC"},
      {"{\"version\": \"1.0.0\", \"assets\": [{\"size\": \"big\"}]}", "release.json: field \"size\" is not an integer"},
      {"\xEF\xBB\xBF{\"version\": \"1.0.0\"}", "release.json: the document begins with a byte order mark"},
      {"{\"version\": \"9.9.9-a/../../../../../x/upd\"}", "release.json: field \"version\" is not a plain semantic version"},
      {"{\"version\": \"1.0.0\", \"channel\": \"stable\\u0000x\"}", "release.json: field \"channel\" is not a plain name"},
      {"{\"version\": \"1.0.0\", \"channel\": \"stable\\nnightly\"}", "release.json: field \"channel\" is not a plain name"},
  };
  for (const auto& [text, want] : bad) {
    auto v = Verify(Bytes(text), Bytes(SignText(text)), *key);
    ASSERT_FALSE(v) << text;
    // Only the beginning is compared, since some messages go on with details of the input or the
    // parser.
    EXPECT_TRUE(v.error().Text().starts_with(want)) << v.error().Text();
  }
  // Unknown keys and absent optional ones are fine.
  EXPECT_TRUE(Verify(Bytes("{\"version\": \"1.0.0\", \"x\": [1]}"), Bytes(SignText("{\"version\": \"1.0.0\", \"x\": [1]}")), *key));
}

// Versions name folders: only what semantic versioning writes passes.
TEST(UpdateVersions, OnlyPlainSemanticVersionsArePlain) {
  // Leading zeros and dashes inside a label are fine, and so is a label together with metadata.
  for (std::string_view ok : {"1.2.3", "0.0.0", "1.02.3", "1.2.3-rc.1", "1.2.3-a-b", "1.2.3+build.7", "1.2.3-rc.1+b-2"})
    EXPECT_TRUE(internal::plainVersion(ok)) << ok;
  // Several of these, such as "v1.2.3" and " 1.2.3", are accepted by Compare; here they fail
  // because the text is used as it stands for a folder name.
  for (std::string_view bad : {"", "v1.2.3", " 1.2.3", "1.2.3 ", "1.2", "1.2.3.4", "1.2.3-", "1.2.3+", "1.2.3-a..b",
                               "1.2.3-a/b", "9.9.9-a/../../x", "1.2.3-a\\b", "1.2.3-\x01", "1.2.3+a:b", ".."})
    EXPECT_FALSE(internal::plainVersion(bad)) << bad;
}

TEST(UpdateKeys, RefuseTextsOfTheWrongKind) {
  EXPECT_EQ(ParseKey("").error().Text(), "this build has no key to verify updates with");
  // The short texts do not hold 32 bytes and the long one holds too many, so the length check has
  // to work in both directions.
  for (std::string_view bad : {"abc", "AAAA", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})
    EXPECT_EQ(ParseKey(bad).error().Text(), "the update key is not a base64 Ed25519 public key") << bad;
  EXPECT_TRUE(ParseKey(BuiltinKey));
  auto kp = GenerateKey();
  ASSERT_TRUE(kp);
  // Base64 turns 32 bytes into 44 characters and 64 bytes into 88, which is how the two halves can
  // be told apart.
  EXPECT_EQ(kp->first.size(), 44u);
  EXPECT_EQ(kp->second.size(), 88u);
  // A public key passed where the private one belongs is caught by its length.
  EXPECT_EQ(Sign(Bytes("x"), kp->first).error().Text(), "the signing key is not a base64 Ed25519 private key");
}

}  // namespace
}  // namespace vorn::update

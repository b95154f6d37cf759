/*
 * Runs Source::Check against a local feed and pins down its results, error texts and request
 * counts. The fixture serves a signed stable document: feed.files holds the standing answers, and
 * responses queued in feed.before for a path are used up ahead of them. Requests add up over a
 * whole test, so a count includes those of the earlier steps. A changed document needs a new
 * signature before Check accepts it.
 */
#include "vorn/update/fixture_test.hpp"

namespace vorn::update {
namespace {

namespace errs = vorn::core::errs;
namespace fs = std::filesystem;

using core::loopback::Response;
using testing::Feed;
using testing::UpdateFixture;

struct SourceFixture : UpdateFixture {
  Feed feed;
  std::string doc;
  // An overriding SetUp replaces the inherited one, so the base has to be called by hand.
  void SetUp() override {
    UpdateFixture::SetUp();
    doc = testing::ReleaseDoc("2.0.0", "stable", feed.URL() + "/files/a.tar.gz", "00");
    feed.Put("/stable/release.json", doc, {{"ETag", "\"v1\""}});
    // The signature covers the exact text served above, so both must come from the same string.
    feed.Put("/stable/release.json.sig", SignText(doc));
  }
  // The base URL ends in a slash and the channel is empty, yet the tests expect requests for
  // "/stable/release.json" with single slashes: Check has to settle both.
  Source Src(std::string cache = {}) {
    return Source{.BaseURL = feed.URL() + "/", .Channel = "", .Key = pub, .Cache = std::move(cache), .Client = nullptr};
  }
  static Response Status(int code) { return Response{.Status = code, .Reason = {}, .Headers = {}, .Body = "x"}; }
};

TEST_F(SourceFixture, CachesByEntityTagAndAnswersNotModifiedFromTheCache) {
  const std::string cache = (dir / "cache").string();
  auto r = Src(cache).Check(Context::Background());
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Version, "2.0.0");
  EXPECT_EQ(testing::ReadText(dir / "cache/stable.json"), doc);
  // The tag is stored with its quotes, so that it can go back unchanged in If-None-Match.
  EXPECT_EQ(testing::ReadText(dir / "cache/stable.etag"), "\"v1\"");

  // The server now answers 304 to the tag: the cached copy is verified against a fresh
  // signature.
  feed.before["/stable/release.json"] = {Response{.Status = 304, .Reason = {}, .Headers = {}, .Body = {}}};
  r = Src(cache).Check(Context::Background());
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(feed.seen.back().Path, "/stable/release.json.sig");
  bool tagged = false;
  // The tag goes out with the document request, which is not the last one, so the whole request
  // log is searched.
  for (const auto& q : feed.seen) tagged = tagged || q.Header("If-None-Match") == "\"v1\"";
  EXPECT_TRUE(tagged);
  EXPECT_EQ(feed.seen.back().Header("If-None-Match"), "");  // the signature is never conditional

  // A response without a tag is used but not cached.
  const std::string newer = testing::ReleaseDoc("2.1.0", "stable", feed.URL() + "/files/b.tar.gz", "00");
  feed.Put("/stable/release.json", newer);
  feed.Put("/stable/release.json.sig", SignText(newer));
  r = Src(cache).Check(Context::Background());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Version, "2.1.0");
  // The old document stays beside its old tag. Storing the newer text alone would pair it with
  // "v1", and a later 304 would then vouch for the wrong copy.
  EXPECT_EQ(testing::ReadText(dir / "cache/stable.json"), doc);

  // Without a cached copy a 304 is an error.
  feed.before["/stable/release.json"] = {Response{.Status = 304, .Reason = {}, .Headers = {}, .Body = {}}};
  EXPECT_EQ(Src().Check(Context::Background()).error().Text(), "not modified");
}

TEST_F(SourceFixture, RetriesTransientAnswersOnly) {
  feed.before["/stable/release.json"] = {Status(503), Status(503)};
  auto r = Src().Check(Context::Background());
  ASSERT_TRUE(r) << r.error().Text();
  // The two queued 503s are used up and the third attempt gets the standing document: 2 + 1 = 3.
  EXPECT_EQ(feed.Count("/stable/release.json"), 3u);

  const std::string url = feed.URL() + "/stable/release.json";
  feed.before["/stable/release.json"] = {Status(503), Status(503), Status(503)};
  EXPECT_EQ(Src().Check(Context::Background()).error().Text(), url + ": 503 Service Unavailable");
  // Three attempts are the limit, 3 + 3 = 6. A fourth would have found the queue empty and
  // succeeded.
  EXPECT_EQ(feed.Count("/stable/release.json"), 6u);

  feed.before["/stable/release.json"] = {Status(403)};
  EXPECT_EQ(Src().Check(Context::Background()).error().Text(), url + ": 403 Forbidden");
  // A 403 is final, so this check adds a single request: 6 + 1 = 7.
  EXPECT_EQ(feed.Count("/stable/release.json"), 7u);

  // A document without its signature is an unsigned release, not a missing one.
  const auto sig = feed.files.find("/stable/release.json.sig");
  ASSERT_NE(sig, feed.files.end());
  // Copied before the erase, which invalidates the iterator; the copy puts the signature back
  // afterwards.
  const auto kept = sig->second;
  feed.files.erase(sig);
  EXPECT_EQ(Src().Check(Context::Background()).error().Text(),
            "the release at " + url + " is not signed: " + url + ".sig is missing, and an unsigned release is never "
            "installed");
  feed.files["/stable/release.json.sig"] = kept;
  // The missing signature did not make Check fetch the document again: 7 + 1 = 8.
  EXPECT_EQ(feed.Count("/stable/release.json"), 8u);

  feed.files.erase("/stable/release.json");
  EXPECT_EQ(Src().Check(Context::Background()).error().Text(), "no stable release at " + url);
  // A missing document is not retried either, 8 + 1 = 9, and the message names the channel that
  // the empty field stands for.
  EXPECT_EQ(feed.Count("/stable/release.json"), 9u);

  // A connection that is refused is worth another attempt; a cancelled caller is not.
  Source gone{.BaseURL = "http://127.0.0.1:1", .Channel = "stable", .Key = pub, .Cache = {}, .Client = nullptr};
  auto f = gone.Check(Context::Background());
  ASSERT_FALSE(f);
  // Only the classification is checked here; the error's text serves as the failure message.
  EXPECT_TRUE(internal::transientCheckError(f.error())) << f.error().Text();
  Context c = Context::Background().WithCancel();
  c.Cancel();
  // The context is cancelled before the call, and its error comes back bare, without the URL that
  // the status errors carry.
  EXPECT_EQ(Src().Check(c).error().Text(), "context canceled");
}

TEST_F(SourceFixture, RefusesWhatIsNotTheSignedDocumentOfThisChannel) {
  // The 1 MiB bound: exactly 1 MiB is read, one byte more is refused.
  feed.Put("/nightly/release.json", std::string(1 << 20, ' '));
  Source n = Src();
  n.Channel = "nightly";
  auto big = n.Check(Context::Background());
  ASSERT_FALSE(big);
  // 1048576 spaces are within the bound but are no release document, so the check still fails.
  // What matters is that it fails for a reason other than size.
  EXPECT_NE(big.error().Text(), "release response exceeds 1 MiB");
  feed.Put("/nightly/release.json", std::string((1 << 20) + 1, ' '));
  EXPECT_EQ(n.Check(Context::Background()).error().Text(), "release response exceeds 1 MiB");

  // A signature by another key, and a stable document signed but served as nightly.
  feed.Put("/stable/release.json.sig", *Sign(testing::Bytes(doc), GenerateKey()->second));
  // The signature is well formed and covers the right document, but its private key belongs to a
  // fresh pair that does not match pub.
  EXPECT_EQ(Src().Check(Context::Background()).error().Text(),
            "the release is not signed, or not by the key this build trusts");
  feed.Put("/nightly/release.json", doc);
  feed.Put("/nightly/release.json.sig", SignText(doc));
  // The signature is valid here, so only comparing the document's own channel with the requested
  // one stops a stable release from being passed off as nightly.
  EXPECT_EQ(n.Check(Context::Background()).error().Text(), "the release is for the stable channel, not nightly");

  // A redirect loop ends after ten hops.
  feed.Put("/loop/release.json", "", {{"Location", "/loop/release.json"}});
  // The status is set on the stored answer after Put; together with the Location header, each
  // reply sends the client back to the same path.
  feed.files["/loop/release.json"].Status = 302;
  Source loop = Src();
  loop.Channel = "loop";
  auto l = loop.Check(Context::Background());
  ASSERT_FALSE(l);
  EXPECT_NE(l.error().Text().find("stopped after 10 redirects"), std::string::npos) << l.error().Text();

  const Source shortKey{.BaseURL = feed.URL(), .Channel = "", .Key = "short", .Cache = {}, .Client = nullptr};
  // A public key is 44 characters of base64, so "short" is refused as a key, with an error
  // distinct from that of a bad signature.
  EXPECT_EQ(shortKey.Check(Context::Background()).error().Text(), "the update key is not a base64 Ed25519 public key");
}

}  // namespace
}  // namespace vorn::update

#include "vorn/update/fixture_test.hpp"

#include <openssl/sha.h>

namespace vorn::update {
namespace {

namespace errs = vorn::core::errs;
namespace fs = std::filesystem;

using core::loopback::Response;
using testing::Feed;
using testing::UpdateFixture;

std::string Sha(const std::string& s) {
  unsigned char md[32];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), md);
  std::string out;
  char b[3];
  for (unsigned char c : md) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

struct DownloadFixture : UpdateFixture {
  Feed feed;
  std::string content = std::string(200000, 'a') + "tail";
  Asset asset;
  void SetUp() override {
    UpdateFixture::SetUp();
    feed.hook = [this](const core::loopback::Request& r) { return serve(r); };
    asset = Asset{.OS = "linux", .Arch = "amd64", .Kind = "tarball", .URL = feed.URL() + "/f/game.tar.gz?x=1#y",
                  .Size = int64_t(content.size()), .SHA256 = "  " + Sha(content) + " "};
    for (char& c : asset.SHA256) c = char(std::toupper(static_cast<unsigned char>(c)));
  }
  bool honourRange = true;
  Response serve(const core::loopback::Request& r) {
    const std::string range = r.Header("Range");
    if (!range.empty() && honourRange) {
      const size_t from = std::stoul(range.substr(6));
      if (from >= content.size()) return Response{.Status = 416, .Reason = {}, .Headers = {}, .Body = {}};
      return Response{.Status = 206, .Reason = {}, .Headers = {}, .Body = content.substr(from)};
    }
    return Response{.Status = 200, .Reason = {}, .Headers = {}, .Body = content};
  }
  errs::Result<std::string> Get(std::vector<std::pair<int64_t, int64_t>>* calls = nullptr) {
    return Download(Context::Background(), nullptr, asset, (dir / "dl").string(), [calls](int64_t d, int64_t t) {
      if (calls) calls->emplace_back(d, t);
    });
  }
};

TEST_F(DownloadFixture, ResumesAPartialFileWithARangeRequest) {
  testing::WriteText(dir / "dl/game.tar.gz.part", content.substr(0, 1000));
  std::vector<std::pair<int64_t, int64_t>> calls;
  auto f = Get(&calls);
  ASSERT_TRUE(f) << f.error().Text();
  EXPECT_EQ(*f, (dir / "dl/game.tar.gz").string());
  EXPECT_EQ(testing::ReadText(*f), content);
  EXPECT_FALSE(fs::exists(dir / "dl/game.tar.gz.part"));
  EXPECT_EQ(feed.seen.back().Header("Range"), "bytes=1000-");
  ASSERT_FALSE(calls.empty());
  EXPECT_GT(calls.front().first, 1000);
  EXPECT_EQ(calls.back().first, int64_t(content.size()));
  EXPECT_EQ(calls.back().second, int64_t(content.size()));

  // Complete and correct: no request at all.
  const size_t before = feed.seen.size();
  calls.clear();
  ASSERT_TRUE(Get(&calls));
  EXPECT_EQ(feed.seen.size(), before);
  EXPECT_TRUE(calls.empty());
}

TEST_F(DownloadFixture, RestartsWhenTheRangeIsIgnoredAndDropsAWrongFile) {
  honourRange = false;
  testing::WriteText(dir / "dl/game.tar.gz.part", "garbage");
  auto f = Get();
  ASSERT_TRUE(f) << f.error().Text();
  EXPECT_EQ(testing::ReadText(*f), content);

  // A complete part file that does not match: deleted, and the next call starts over.
  fs::remove(*f);
  content = "changed on the server";
  honourRange = true;
  auto bad = Get();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "the download does not match the release's checksum");
  EXPECT_FALSE(fs::exists(dir / "dl/game.tar.gz.part"));

  // A part file as long as the file: the server's 416 is reported and the part kept.
  content = std::string(200000, 'a') + "tail";
  testing::WriteText(dir / "dl/game.tar.gz.part", content);
  auto at = Get();
  ASSERT_FALSE(at);
  EXPECT_EQ(at.error().Text(), asset.URL + ": 416 Requested Range Not Satisfiable");
  EXPECT_TRUE(fs::exists(dir / "dl/game.tar.gz.part"));
}

TEST_F(DownloadFixture, RefusesAddressesWithoutAFileNameAndAssetsWithoutASum) {
  for (std::string url : {feed.URL() + "/f/", feed.URL() + "/f/.", feed.URL() + "/f/..?x", feed.URL() + "/f/#.."}) {
    asset.URL = url;
    auto f = Get();
    ASSERT_FALSE(f) << url;
    EXPECT_EQ(f.error().Text(), "the download's address names no file: " + url);
  }
  asset.SHA256.clear();
  EXPECT_EQ(Get().error().Text(), "the download does not match the release's checksum");
  EXPECT_TRUE(feed.seen.empty());
  EXPECT_FALSE(fs::exists(dir / "dl"));
}

TEST_F(UpdateFixture, SumsFiles) {
  testing::WriteText(dir / "empty", "");
  auto [s, err] = Sum((dir / "empty").string());
  EXPECT_FALSE(err);
  EXPECT_EQ(s.SHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(s.Size, 0);
  EXPECT_TRUE(Sum((dir / "missing").string()).second);
}

}  // namespace
}  // namespace vorn::update

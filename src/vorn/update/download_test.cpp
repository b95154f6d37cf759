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
  content = std::string(content.size(), 'c');  // changed on the server
  honourRange = true;
  auto bad = Get();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "the download does not match the release's checksum");
  EXPECT_FALSE(fs::exists(dir / "dl/game.tar.gz.part"));

  // A server that refuses the range of a partial file keeps the part for the next call.
  content = std::string(200000, 'a') + "tail";
  testing::WriteText(dir / "dl/game.tar.gz.part", content.substr(0, 5));
  feed.hook = [](const core::loopback::Request&) { return Response{.Status = 416, .Reason = {}, .Headers = {}, .Body = {}}; };
  auto at = Get();
  ASSERT_FALSE(at);
  EXPECT_EQ(at.error().Text(), asset.URL + ": 416 Requested Range Not Satisfiable");
  EXPECT_EQ(testing::ReadText(dir / "dl/game.tar.gz.part"), content.substr(0, 5));
}

// A download killed after its last byte leaves the whole file as the part: it is checked
// and used without a request (a range from its end would be refused). A part of the
// asset's size or longer that is wrong is fetched again from the start.
TEST_F(DownloadFixture, APartFileOfTheAssetsSizeIsCheckedWithoutARequest) {
  struct Case {
    std::string name, part;
    size_t requests;
    std::string range;
  } cases[] = {
      {"whole and right", content, 0, ""},
      {"whole and wrong", std::string(content.size(), 'b'), 1, ""},
      {"longer", content + "more", 1, ""},
      {"shorter", content.substr(0, 7), 1, "bytes=7-"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "dl");
    testing::WriteText(dir / "dl/game.tar.gz.part", c.part);
    const size_t before = feed.seen.size();
    auto f = Get();
    ASSERT_TRUE(f) << c.name << ": " << f.error().Text();
    EXPECT_EQ(testing::ReadText(*f), content) << c.name;
    EXPECT_FALSE(fs::exists(dir / "dl/game.tar.gz.part")) << c.name;
    ASSERT_EQ(feed.seen.size() - before, c.requests) << c.name;
    if (c.requests) {
      EXPECT_EQ(feed.seen.back().Header("Range"), c.range) << c.name;
    }
  }
}

// A body that goes on far past the asset's size (it ends at 64 MiB, so that a download
// that does not stop fails the test rather than filling the disk).
class EndlessBody final : public update::Body {
 public:
  explicit EndlessBody(int64_t* read) : read_(read) {}
  errs::Result<size_t> Read(std::span<char> buf) override {
    if (*read_ >= (int64_t(64) << 20)) return 0;
    std::fill(buf.begin(), buf.end(), 'a');
    *read_ += int64_t(buf.size());
    return buf.size();
  }

 private:
  int64_t* read_;
};
class EndlessClient final : public Client {
 public:
  int64_t read = 0;
  errs::Result<update::Response> Get(const Context&, const std::string&, std::span<const Header>) override {
    update::Response r;
    r.Status = 200;
    r.StatusText = "200 OK";
    r.Body = std::make_unique<EndlessBody>(&read);
    return r;
  }
};

// The asset's size bounds the download: a longer body is refused as soon as it passes
// the size, a shorter one that ends is refused too, and neither leaves a part to resume.
TEST_F(DownloadFixture, TheAssetsSizeBoundsTheBody) {
  auto endless = std::make_shared<EndlessClient>();
  testing::WriteText(dir / "dl/game.tar.gz.part", content.substr(0, 1000));
  auto f = Download(Context::Background(), endless, asset, (dir / "dl").string(), nullptr);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Text(), "the download is longer than the release's 200004 bytes");
  EXPECT_LE(endless->read, asset.Size + 65536);
  EXPECT_FALSE(fs::exists(dir / "dl/game.tar.gz.part"));
  EXPECT_FALSE(fs::exists(dir / "dl/game.tar.gz"));

  struct Case {
    std::string name, body, err;
  } cases[] = {
      {"one byte more", content + "x", "the download is longer than the release's 200004 bytes"},
      {"one byte less", content.substr(1), "the download ended after 200003 of the release's 200004 bytes"},
      {"right size, wrong bytes", std::string(content.size(), 'b'), "the download does not match the release's checksum"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "dl");
    content = c.body;
    auto g = Get();
    ASSERT_FALSE(g) << c.name;
    EXPECT_EQ(g.error().Text(), c.err) << c.name;
    EXPECT_FALSE(fs::exists(dir / "dl/game.tar.gz.part")) << c.name;
  }
  asset.Size = -1;
  EXPECT_EQ(Get().error().Text(), "the release gives the download a negative size");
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

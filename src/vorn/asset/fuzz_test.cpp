// Feeds truncated, mutated and oversized inputs to every artifact reader and to the meta
// and index readers. Nothing may crash or read out of bounds (run under the sanitizer
// preset too); a refusal must be the reader's coded error; whatever is accepted must
// satisfy the reader's promises and survive a write and a read.
#include <gtest/gtest.h>

#include <functional>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/index.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/asset/try_artifacts.hpp"
#include "vorn/core/strs/mutate_test.hpp"
#include "vorn/render/shader/shader.hpp"

namespace asset = vorn::asset;
namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace sh = vorn::render::shader;
using strs::testing::Rng;

namespace asset_fuzz_test {

using Bytes = std::vector<uint8_t>;

// The table holds zero bytes, so its length has to come from sizeof; a plain C string read would
// stop at the first byte.
const char kBinary[] = "\x00\x01\x02\x04\x08\x10\x20\x40\x7f\x80\xfe\xff\x05\x0a\x20\x21VNTXRGAUMSH";
const char kText[] = "{}[]()=,\"#\\ \n\t+-.eE0123456789abcdef_version pivot id sub settings asset";

// Mutates a copy of b by way of std::string, the type Mutate works on. The generator is taken by
// reference, so successive calls continue one random stream instead of repeating the same
// mutation.
Bytes mutate(const Bytes& b, Rng& r) {
  std::string s(b.begin(), b.end());
  // The minus one drops the literal's terminator but keeps its leading zero byte. A view built
  // from the pointer alone would measure up to that byte and come out empty.
  s = strs::testing::Mutate(std::move(s), r, std::string_view(kBinary, sizeof kBinary - 1));
  return Bytes(s.begin(), s.end());
}

// Runs the reader over every truncation of the seed, n mutations of it (each also with
// its trailing digest made valid again when fix is given) and an oversized copy.
void fuzz(const Bytes& seed, int n, const std::function<void(const Bytes&)>& check,
          const std::function<void(Bytes&)>& fix = nullptr) {
  // Bounds the number of truncations for large seeds: 5000 bytes give a step of 9 and 556
  // prefixes. Below 512 bytes the division gives 0, and the max keeps the loop advancing.
  const size_t step = std::max<size_t>(1, seed.size() / 512);
  // Starts at length 0, so the empty input is covered, and stops short of the whole seed.
  for (size_t len = 0; len < seed.size(); len += step) check(Bytes(seed.begin(), seed.begin() + len));
  // The starting state depends on nothing but the seed's length, so a failing mutation can be
  // reproduced by running the test again.
  Rng r{0x9e3779b97f4a7c15ull ^ seed.size()};
  for (int i = 0; i < n; ++i) {
    Bytes m = mutate(seed, r);
    check(m);
    // The fix callbacks are called with at least 40 bytes, which redigest relies on when it
    // subtracts 32 from the size.
    if (fix && m.size() >= 40) {
      // Works in place, so the raw mutation has to be checked first. Without a repaired digest, a
      // reader that verifies it would refuse most mutations there and its later checks would
      // hardly run.
      fix(m);
      check(m);
    }
  }
  Bytes big = seed;
  // Keeps the seed as an intact prefix and appends filler: 48 bytes become 48 * 3 + 1024 = 1168. A
  // reader is thus tested on trailing bytes after a valid artifact.
  big.resize(seed.size() * 3 + 1024, 0xee);
  check(big);
}

// Returns void so that the checks, which return void too, can write "return coded(...)" to report
// a refusal and leave in one statement.
void coded(const errs::Error& e, std::string_view code) {
  EXPECT_TRUE(errs::Has(e, code)) << e.Text();
}

TEST(Fuzz, TextureArtifacts) {
  Bytes px(4 * 3 * 4, 7);
  const Bytes seed = asset::EncodeTexture({.Width = 4, .Height = 3, .Semantic = asset::SemanticMask, .Pixels = px});
  fuzz(seed, 4000, [](const Bytes& b) {
    auto t = asset::DecodeTexture(b);
    if (!t) return coded(t.error(), "asset.bad_artifact");
    // Asks for at least Width * Height pixels of four bytes, by division because a product of
    // mutated sizes could overflow. For the seed, 48 / 4 / 4 = 3 meets the height of 3. The width
    // must not be zero here.
    EXPECT_GE(uint64_t(t->Pixels.size()) / 4 / uint64_t(t->Width), uint64_t(t->Height));
    EXPECT_LE(t->Format, vorn::gpu::FormatSRGBA8);
    EXPECT_LE(t->Semantic, asset::SemanticCookieMask);
    Bytes again = asset::EncodeTexture(*t);
    EXPECT_TRUE(asset::DecodeTexture(again));
  });
}

TEST(Fuzz, RegionArtifacts) {
  // The rectangle lies inside its page, as the checks below demand: 3 + 30 = 33 and 4 + 20 = 24,
  // both within 64.
  const Bytes seed = asset::EncodeRegion({.Pivot = {0.5f, 0.25f}, .HasPivot = true, .SourceW = 40, .SourceH = 30,
                                          .TrimX = 2, .TrimY = 1, .Page = {1, 2}, .X = 3, .Y = 4, .W = 30, .H = 20,
                                          .PageW = 64, .PageH = 64});
  fuzz(seed, 4000, [](const Bytes& b) {
    auto r = asset::DecodeRegion(b);
    if (!r) return coded(r.error(), "asset.bad_artifact");
    EXPECT_GT(r->W, 0);
    EXPECT_LE(r->X + r->W, r->PageW);
    EXPECT_LE(r->Y + r->H, r->PageH);
    auto again = asset::DecodeRegion(asset::EncodeRegion(*r));
    // A failed ASSERT leaves only this lambda, not the test, so the remaining inputs still run. It
    // also guards the dereference below.
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Page, r->Page);
  });
}

TEST(Fuzz, AudioArtifacts) {
  const Bytes wav(100, 3);
  const Bytes seed = asset::EncodeAudio({.Format = 1, .Rate = 32000, .Channels = 1, .Frames = 50, .Bus = "sfx", .Data = wav});
  fuzz(seed, 4000, [](const Bytes& b) {
    auto a = asset::DecodeAudio(b);
    if (!a) return coded(a.error(), "asset.bad_artifact");
    EXPECT_TRUE(a->Channels == 1 || a->Channels == 2);
    // The fixed fields take 46 bytes and the two variable parts must account for the rest, so
    // accepted input has no unread tail. The seed measures 46 + 3 + 100 = 149 bytes.
    EXPECT_EQ(46 + a->Bus.size() + a->Data.size(), b.size());
  });
}

// Hashes everything before the last 32 bytes and writes the SHA-256 over them. Needs at least 32
// bytes, or the subtraction wraps around.
void redigest(Bytes& b) {
  auto h = sh::Sha256(std::span<const uint8_t>(b).first(b.size() - 32));
  std::copy(h.begin(), h.end(), b.end() - 32);
}

TEST(Fuzz, MaterialArtifacts) {
  // The seed mixes numbers, lists, a string, asset and node references and bare words, so that
  // mutations hit the encoding of many value shapes.
  auto doc = asset::ParseMaterial(
      "material \"x\" version=1 shader=asset(\"0000000000000000000000000000000a\") extra=[1, 2.5, \"s\"] {\n"
      "  blend=opaque\n  variants=[A, B]\n  misc={ a=#01020304 b=node(\"00000000000000000000000000000001\") }\n"
      "  params {\n    F=0.5\n    V=[1, 2, 3]\n    T=asset(\"0000000000000000000000000000000b\")\n    E=Fast\n  }\n}\n",
      "seed");
  ASSERT_TRUE(doc) << doc.error().Text();
  const Bytes seed = asset::EncodeMaterial(*doc);
  fuzz(
      seed, 4000,
      [](const Bytes& b) {
        auto d = asset::DecodeMaterial(b, "fuzz.vnmat");
        if (!d) return coded(d.error(), "asset.bad_artifact");
        // What reads writes back and reads the same.
        const Bytes again = asset::EncodeMaterial(*d);
        auto d2 = asset::DecodeMaterial(again, "fuzz.vnmat");
        ASSERT_TRUE(d2) << d2.error().Text();
        // Compares with the first rewrite, not with b: accepted input need not be laid out as the
        // writer would do it, but the writer's own output must be a fixed point.
        EXPECT_EQ(asset::EncodeMaterial(*d2), again);
      },
      redigest);
}

TEST(Fuzz, ShaderArtifacts) {
  auto builtin = asset::BuiltinShader(asset::BuiltinID(0xc83));
  ASSERT_TRUE(builtin);
  const Bytes seed(builtin->begin(), builtin->end());
  fuzz(
      seed, 1500,
      [](const Bytes& b) {
        auto a = asset::DecodeShader(b);
        if (!a) return coded(a.error(), "asset.bad_artifact");
        // Calls the validation directly, so the decoder is held to accepting nothing that the
        // validation would turn down.
        EXPECT_TRUE(asset::validateShaderArtifact(*a));
        auto again = asset::DecodeShader(asset::EncodeShader(*a));
        EXPECT_TRUE(again) << again.error().Text();
      },
      redigest);
}

TEST(Fuzz, TryBundles) {
  // One texture asset, prepared as the documentation generator would.
  Bytes px(2 * 2 * 4, 255);
  const Bytes art = asset::EncodeTexture({.Width = 2, .Height = 2, .Pixels = px});
  Bytes b = {'V', 'N', 'T', 'B', 1, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 32; ++i) b.push_back(uint8_t(i + 1));
  // Leaves 32 zero bytes at offsets 44 to 75, after the 12 header bytes and the 32 counting bytes.
  // The seal below fills them.
  b.resize(76);
  for (int i = 0; i < 8; ++i) b.push_back(i == 0 ? 1 : 0);
  for (int i = 0; i < 8; ++i) b.push_back(i == 0 ? 2 : 0);
  b.insert(b.end(), {1, 1, 0, 't', 0, 0, 1, 1, 0, 0});
  // Appends the artifact's size as four bytes, lowest first, so 300 would become 44, 1, 0, 0. Its
  // SHA-256 and then its bytes follow.
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(art.size() >> (8 * i)));
  auto h = sh::Sha256(art);
  b.insert(b.end(), h.begin(), h.end());
  b.insert(b.end(), art.begin(), art.end());
  // Writes the bundle's hash into the slot at offset 44. It checks the size itself because fuzz
  // calls it from 40 bytes up, while the slot ends at 76; shorter input stays as it is.
  auto seal = [](Bytes& x) {
    if (x.size() < 76) return;
    auto m = asset::tryArtifactsHash(x);
    std::copy(m.begin(), m.end(), x.begin() + 44);
  };
  seal(b);
  // Proves that the handmade seed is accepted. Otherwise the fuzzing could pass on refusals alone.
  ASSERT_TRUE(asset::DecodeTryArtifacts(b));
  fuzz(
      b, 4000,
      [](const Bytes& x) {
        auto t = asset::DecodeTryArtifacts(x);
        if (!t) {
          EXPECT_FALSE(t.error().Text().empty());
          return;
        }
        for (const auto& a : t->Assets)
          for (const auto& art : a.Artifacts) {
            // Artifact data is a view into the input, so both of its ends must lie within x, and x
            // must outlive the decoded bundle.
            EXPECT_GE(art.Data.data(), x.data());
            EXPECT_LE(art.Data.data() + art.Data.size(), x.data() + x.size());
          }
      },
      seal);
}

// The text counterpart of fuzz: tries each shorter prefix without a step, then n mutations. Each
// mutation starts from the original seed, so damage does not pile up from one round to the next.
void textFuzz(const std::string& seed, int n, const std::function<void(const std::string&)>& check) {
  for (size_t len = 0; len < seed.size(); ++len) check(seed.substr(0, len));
  Rng r{0x2545f4914f6cdd1dull};
  for (int i = 0; i < n; ++i) check(strs::testing::Mutate(seed, r, std::string_view(kText, sizeof kText - 1)));
}

TEST(Fuzz, MetaFiles) {
  const std::string seed =
      "meta version=1 pivot=[0.5, 1] {\n  id=\"0123456789abcdef0123456789abcdef\"\n  importer=\"texture\"\n"
      "  importerVersion=2\n  settings {\n    mips=true\n    role=\"emission-rgb\"\n  }\n"
      "  sub \"walk_0\" id=\"00000000000000000000000000000005\" rect=[0, 0, 16, 16] pivot=[0.25, 0.75] {}\n"
      "  other { x=1 }\n}\n";
  textFuzz(seed, 4000, [](const std::string& text) {
    auto m = asset::ParseSourceMeta(text, "fuzz.meta");
    if (!m) {
      const auto& e = m.error();
      // A refusal may carry either of two codes, or be an error whose text begins with the file
      // name and a colon.
      EXPECT_TRUE(errs::Has(e, "asset.bad_meta") || errs::Has(e, "ids.bad_format") ||
                  e.Text().starts_with("fuzz.meta:"))
          << e.Text();
      return;
    }
    const std::string out = asset::MarshalSourceMeta(*m);
    auto again = asset::ParseSourceMeta(out, "fuzz.meta");
    ASSERT_TRUE(again) << again.error().Text() << "\n" << out;
    // The mutated text may be spaced or ordered differently from the writer's output, so the first
    // output is the reference for the second.
    EXPECT_EQ(asset::MarshalSourceMeta(*again), out);
  });
}

TEST(Fuzz, IndexAndMaterialTexts) {
  const std::string index =
      "index version=1 {\n  asset \"00000000000000000000000000000007\" kind=\"texture\" {\n    name=\"hero\"\n"
      "    deps=[asset(\"00000000000000000000000000000002\")]\n    artifact \"texture\" {\n      path=\"p\"\n"
      "      hash=\"00\"\n      size=4\n    }\n  }\n}\n";
  textFuzz(index, 3000, [](const std::string& text) {
    auto x = asset::ReadIndex(text, "index.vntext");
    // Refusals are not examined here; the test is about what the reader accepts.
    if (!x) return;
    const std::string out = asset::WriteIndex(*x);
    auto again = asset::ReadIndex(out, "index.vntext");
    ASSERT_TRUE(again) << again.error().Text();
    EXPECT_EQ(asset::WriteIndex(*again), out);
  });
  const std::string material = "material version=1 shader=asset(\"0000000000000000000000000000000a\") {\n"
                               "  params {\n    F=0.5\n    V=[1, 2]\n  }\n}\n";
  textFuzz(material, 3000, [](const std::string& text) {
    auto d = asset::ParseMaterial(text, "m.vnmat");
    if (!d) return;
    auto again = asset::ParseMaterial(asset::MarshalMaterial(*d), "m.vnmat");
    // Asks only that the written text parses again, not that a second writing gives the same text.
    EXPECT_TRUE(again) << again.error().Text();
  });
}

}  // namespace asset_fuzz_test

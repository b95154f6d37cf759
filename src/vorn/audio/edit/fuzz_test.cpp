// Seeded mutation fuzzing of the audio edit document reader: damaged documents are
// refused or read; a document that reads must encode and read back to itself.
#include <gtest/gtest.h>

#include <random>

#include "vorn/audio/edit/document.hpp"

namespace vorn::audio::edit {
namespace {

// Takes the corpus entries in turn and applies one to three random edits to each copy. The fixed
// seed makes a failing run repeatable with the same standard library.
TEST(EditFuzz, DamagedDocuments) {
  Document full = *New(Source{"asset-9", "a/b.ogg", std::string(64, 'c'), "vorbis", 44100, 2, 441000});
  full.Selection = Range{10, 20};
  full.Loop = Range{100, 4000};
  full.Intro = Range{0, 100};
  full.BPM = 128;
  full.Operations = {{"gain", {0, 1000}, 1.5}, {"fade_out", {400000, 441000}, 0}, {"reverse", {5, 50}, 0}};
  full.Markers = {{"m1", "drop", 1000, true}, {"m2", "", 2000, false}};
  full.Revision = 42;
  const std::vector<std::string> corpus = {*full.Encode(), *New(full.Source)->Encode(), "null", "[]", "{}"};
  // Fragments that strain the reader: a number too large for a double, a lone surrogate escape, a
  // byte that is not UTF-8, and a key differing only in case.
  const std::string tokens[] = {"{", "}", "[", "]", ",", ":", "\"", "\\u00e9", "1e400", "-0", "null", "\"Trim\"",
                                "\"schema\"", "1.5", "\xff", "\n", "\"\\ud800\""};
  std::mt19937 rng(99);
  auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
  for (int i = 0; i < 4000; ++i) {
    std::string t = corpus[size_t(i) % corpus.size()];
    for (int k = int(pick(1, 3)); k > 0; --k) {
      // May equal the size, so an insert can append; erase and overwrite skip that position.
      size_t at = pick(0, t.size());
      switch (pick(0, 3)) {
        case 0:
          t.insert(at, tokens[pick(0, std::size(tokens) - 1)]);
          break;
        case 1:
          if (at < t.size()) t.erase(at, pick(1, 8));
          break;
        case 2:
          if (at < t.size()) t[at] = char(rng());
          break;
        default:
          // Repeats a stretch of text: "abcdef" cut at 4 and resumed from 2 becomes "abcdcdef".
          t = t.substr(0, at) + t.substr(pick(0, at));
      }
    }
    SCOPED_TRACE(t);
    auto d = Decode(t);
    // Refusal is a valid outcome; only accepted text must survive the round trip.
    if (!d) continue;
    auto again = d->Encode();
    ASSERT_TRUE(again.has_value()) << again.error().Text();
    auto back = Decode(*again);
    ASSERT_TRUE(back.has_value()) << back.error().Text();
    ASSERT_EQ(*back, *d);
  }
}

}  // namespace
}  // namespace vorn::audio::edit

// Random edits of a valid text for fuzz-style tests of readers: replaced, inserted,
// deleted and duplicated bytes, drawn from a fixed seed so that a failure repeats.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::core::strs::testing {

// xorshift64: small, fast and the same on every platform.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return s;
  }
  size_t below(size_t n) { return n ? size_t(next() % n) : 0; }
};

// One to four edits of s; replaced and inserted bytes come from interesting, which should
// hold the reader's own syntax characters.
inline std::string Mutate(std::string s, Rng& r, std::string_view interesting) {
  int edits = 1 + int(r.below(4));
  for (int i = 0; i < edits; ++i) {
    size_t at = r.below(s.size() + 1);
    switch (r.below(5)) {
      case 0:  // replace a byte
        if (at < s.size()) s[at] = interesting[r.below(interesting.size())];
        break;
      case 1:  // insert a byte
        s.insert(s.begin() + std::ptrdiff_t(at), interesting[r.below(interesting.size())]);
        break;
      case 2:  // delete a run
        s.erase(at, r.below(8) + 1);
        break;
      case 3: {  // duplicate a run elsewhere
        size_t from = r.below(s.size() + 1);
        std::string run = s.substr(from, r.below(24));
        s.insert(std::min(at, s.size()), run);
        break;
      }
      default:  // random byte
        if (at < s.size()) s[at] = char(r.below(256));
        break;
    }
  }
  return s;
}

}  // namespace vorn::core::strs::testing

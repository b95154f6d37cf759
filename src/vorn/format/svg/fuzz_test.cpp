// Random and mutated documents through the reader and the rasteriser: whatever the
// input, Render returns either an image of the requested size or an "svg: " error, and
// never reads or writes outside its buffers (the sanitizer build checks the latter).
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/format/svg/internal.hpp"
#include "vorn/format/svg/svg.hpp"

namespace svg = vorn::format::svg;
namespace detail = vorn::format::svg::detail;
namespace strs = vorn::core::strs;

namespace {

// Starting point for the mutations, touching nested transforms, shapes, path commands, a style
// attribute, an entity and a prefixed element. The raw string needs its x delimiter because the
// text itself contains a closing parenthesis followed by a quote, as after scale(1.5, 0.5).
constexpr const char* kSVGSeed = R"x(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32" width="32" height="32">
  <title>seed</title>
  <g transform="translate(16 16) rotate(30) scale(1.5, 0.5)" opacity="0.8" fill="#3a7bd5">
    <circle r="10" stroke="navy" stroke-width="2"/>
    <ellipse cx="-4" cy="-3" rx="3" ry="5" fill="white" fill-opacity="50%"/>
    <path d="M-8 4 Q0 12 8 4 T 12 0 C 1 2 3 4 5 6 S 7 8 9 10 A5 5 0 1 0 -3 -3 h2 v-2 z m1 1 l2 2"
          fill="none" stroke="rgba(10,20,30,0.5)" stroke-linecap="round" fill-rule="evenodd"/>
    <rect x="-12" y="-14" width="24" height="5" rx="2" style="fill: gold; stroke: #000; stroke-width: 1.5px"/>
    <polygon points="-2,-15 0,-19 2,-15"/>
    <polyline points="0 0 4 4 8 0" stroke="red" stroke-linecap="square"/>
    <line x1="-16" y1="15" x2="16" y2="15" stroke="lime"/>
    <text font-family="serif">hi &amp; bye</text>
  </g>
  <svg:rect xmlns:svg="http://www.w3.org/2000/svg" width="4" height="4" transform="skewX(20) matrix(1 0 0 1 2 2)"/>
</svg>
)x";

// Fragments that reach the corners of the reader: numbers at the ends of the range,
// odd path data, transforms, colours and markup.
constexpr const char* kSVGPieces[] = {
    "<g>", "</g>", "<svg>", "</svg>", "<path d='", "'/>", "<rect ", "<circle r='1e308'/>",
    " transform='", "scale(1e308)", "rotate(1e308 1 1)", "matrix(0 0 0 0 0 0)", "skewY(90)",
    "translate(-1e308)", "1e308", "-1e308", "1e-308", "4.9e-324", "1e999", "NaN", "inf",
    "M", "m", "Z", "z", "A", "a", "0 0", "1 1", "1e", ".", "-", "+", ",", " ", "\n",
    "C1 2 3 4 5 6", "A1e-200 1e-200 0 0 1 1e200 -1e200", "L1e200 1e200", "H-1e308", "V1e308",
    " fill='", " stroke='", " stroke-width='", " opacity='", "none", "#fff", "#12345678",
    "rgb(", "rgba(", ")", "%", "px", "style='", ";", ":", "&amp;", "&lt;", "&bogus;", "&#0;",
    "<!DOCTYPE svg>", "<![CDATA[x]]>", "<!--", "-->", "<?pi x?>", "\xff", "\xe2\x82",
    " viewBox='0 0 0 0'", " viewBox='-1e308 -1e308 1e308 1e308'", "stroke-linecap='round'",
    "<desc>", "<metadata>", "<foreignObject>", "xmlns:a='b'", "a:b='c'", "<a:path d='M0 0'/>",
};

// Applies one to six random edits to its own copy of the text. Edits build on one another, so a
// later one may work on a string that an earlier one has emptied.
std::string mutateSVG(std::string s, std::mt19937_64& rng) {
  // Gives an index from 0 to n - 1, and 0 for n = 0, which avoids a division by zero.
  auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
  const int edits = 1 + int(rng() % 6);
  for (int e = 0; e < edits; ++e) {
    // The extra place lets an edit land at the very end. An offset equal to the size is valid for
    // insert, erase and substr; a larger one would throw.
    const size_t at = pick(s.size() + 1);
    switch (rng() % 6) {
      case 0:
        // The new byte can have any value, including zero and bytes that are not valid UTF-8.
        if (!s.empty()) s[pick(s.size())] = char(rng());
        break;
      case 1:
        // Removes up to 29 bytes; erase stops at the end of the string by itself.
        s.erase(at, pick(30));
        break;
      case 2:
        s.insert(at, kSVGPieces[pick(std::size(kSVGPieces))]);
        break;
      case 3: {
        const size_t from = pick(s.size() + 1);
        // Copies up to 79 bytes from one place to another, which tends to produce repeated
        // attributes and unbalanced tags.
        s.insert(at, s.substr(from, pick(80)));
        break;
      }
      case 4:
        // A run of up to 299 equal characters, one of '<', 'g' and '>'; the remainder by 3 keeps
        // the literal's terminator out.
        s.insert(at, std::string(pick(300), "<g>"[rng() % 3]));
        break;
      default:
        // Cuts the text off at a random place, so that tags, quotes and numbers end halfway.
        s.resize(at);
        break;
    }
  }
  return s;
}

// Accepts both outcomes, since random input may be valid or not, and checks what must hold in
// each: an error begins with "svg: ", an image has the requested size. Failures are recorded
// without stopping, so callers look at HasFailure afterwards.
void checkRender(const std::string& doc, int64_t w, int64_t h) {
  auto r = svg::Render(doc, w, h);
  if (!r) {
    EXPECT_TRUE(strs::HasPrefix(r.error().Text(), "svg: ")) << r.error().Text();
    return;
  }
  EXPECT_EQ(r->Image.Width(), w);
  EXPECT_EQ(r->Image.Height(), h);
  for (const auto& name : r->Skipped) EXPECT_FALSE(name.empty());
}

TEST(Fuzz, MutatedDocuments) {
  // The fixed seed repeats the same cases on each run. The engine's output is laid down by the C++
  // standard, and taking remainders avoids the distribution classes, whose results differ between
  // libraries.
  std::mt19937_64 rng(20250114);
  for (int i = 0; i < 1000; ++i) {
    // Each case starts from the unchanged seed document, so damage does not pile up from case to
    // case.
    const std::string doc = mutateSVG(kSVGSeed, rng);
    const int64_t w = 1 + int64_t(rng() % 24), h = 1 + int64_t(rng() % 24);
    // PrintToString escapes unprintable bytes, so a failing document can be copied from the log.
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << testing::PrintToString(doc));
    checkRender(doc, w, h);
    // Stops at the first failing case, whose trace is then the only one in the log.
    if (HasFailure()) return;
  }
}

// Well-formed documents whose attribute values are drawn from plain, extreme and broken
// values, so that most of them get past the XML layer into styles, shapes and filling.
std::string generated(std::mt19937_64& rng) {
  auto pick = [&](auto const& list) { return list[rng() % std::size(list)]; };
  // Mostly plain values, so that shapes get drawn; now and then one from the edges.
  constexpr const char* kPlain[] = {"0", "1", "-2", "3", "7.5", "12", "20", "4px"};
  // These values sit at the edges of the number format: 2e154 is finite but its square, 4e308, is
  // not, so code that squares lengths or radii overflows. 1e-320 is below the normal range.
  constexpr const char* kOdd[] = {"1e308", "-1e308", "1e-320", "2e154", "x", "", "50%",
                                  "1e", ".5.5", "-0", "1e5"};
  // Seven draws in eight are plain.
  auto value = [&]() -> std::string { return rng() % 8 ? pick(kPlain) : pick(kOdd); };
  constexpr const char* kElements[] = {"path", "rect", "circle", "ellipse", "line", "polygon",
                                       "polyline", "g", "svg", "text", "title", "use"};
  constexpr const char* kGeometry[] = {"x", "y", "width", "height", "rx", "ry", "cx", "cy", "r",
                                       "x1", "y1", "x2", "y2"};
  constexpr const char* kPaints[] = {"red", "none", "transparent", "#0008", "rgba(1,2,3,0.5)",
                                     "currentColor", "#abc", "navy"};
  constexpr const char* kTransforms[] = {"rotate(33 4 4)", "scale(1e308)", "scale(0)",
                                         "matrix(1e200 1e200 -1e200 1e200 0 0)", "skewX(90)",
                                         "translate(3) scale(2 0.5)", "scale(-1 1)", "rotate(-5)"};
  // Joins n values with spaces. For n = 0 the result is empty, and an empty odd value leaves fewer
  // numbers than n.
  auto numbers = [&](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + value();
    return out;
  };
  auto pathData = [&] {
    constexpr std::string_view kCommands = "MmLlHhVvCcSsQqTtAaZz";
    std::string d = "M" + numbers(2);
    const int n = int(rng() % 12);
    for (int i = 0; i < n; ++i) {
      const char c = kCommands[rng() % kCommands.size()];
      d += c;
      // The flags are written as proper 0 or 1, because with random values nearly every arc would
      // be refused before its geometry is computed.
      if (c == 'A' || c == 'a') {
        d += numbers(3) + " " + std::to_string(rng() % 2) + " " + std::to_string(rng() % 2) + " " +
             numbers(2);
      } else {
        // Zero to six numbers, whatever the command takes: C with 5 is an error, while L with 4 is
        // two lines.
        d += numbers(int(rng() % 7));
      }
    }
    return d;
  };
  std::string doc = rng() % 2 ? "<svg viewBox='" + numbers(4) + "'>" : "<svg>";
  // Names of the elements still open, innermost last, so that end tags come out in matching order.
  std::vector<std::string> open;
  const int n = 1 + int(rng() % 10);
  for (int i = 0; i < n; ++i) {
    const std::string name = pick(kElements);
    doc += "<" + name;
    // Each geometry attribute at most once: a repeated attribute is an XML error.
    for (const char* g : kGeometry)
      if (rng() % 3 == 0) doc += " " + std::string(g) + "='" + value() + "'";
    if (name == "path") doc += " d='" + pathData() + "'";
    // An odd count is possible and leaves a last coordinate without a partner.
    if (name == "polygon" || name == "polyline") doc += " points='" + numbers(int(rng() % 9)) + "'";
    if (rng() % 2) doc += " fill='" + std::string(pick(kPaints)) + "'";
    if (rng() % 2) doc += " stroke='" + std::string(pick(kPaints)) + "'";
    if (rng() % 2) doc += " stroke-width='" + value() + "'";
    if (rng() % 3 == 0) doc += " stroke-linecap='" + std::string(rng() % 2 ? "round" : "square") + "'";
    if (rng() % 3 == 0) doc += " opacity='" + std::string(rng() % 2 ? "0.5" : value()) + "'";
    if (rng() % 3 == 0) doc += " transform='" + std::string(pick(kTransforms)) + "'";
    // Kept rare because one such element is enough to reject the document: with ten elements the
    // chance is already about 18 in 100.
    if (rng() % 50 == 0) doc += " style='fill: url(#g)'";  // fails the document
    if (rng() % 4 == 0) doc += " fill-rule='evenodd'";
    // Only these two are left open to hold children; everything else closes itself at once.
    if ((name == "g" || name == "svg") && rng() % 2) {
      doc += ">";
      open.push_back(name);
    } else {
      doc += "/>";
    }
    if (!open.empty() && rng() % 3 == 0) {
      doc += "</" + open.back() + ">";
      open.pop_back();
    }
  }
  // Closes what is left from the inside out, so the result is well-formed before the root's end
  // tag is added.
  for (; !open.empty(); open.pop_back()) doc += "</" + open.back() + ">";
  return doc + "</svg>";
}

TEST(Fuzz, GeneratedDocuments) {
  std::mt19937_64 rng(31337);
  for (int i = 0; i < 2000; ++i) {
    const std::string doc = generated(rng);
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << testing::PrintToString(doc));
    checkRender(doc, 1 + int64_t(rng() % 40), 1 + int64_t(rng() % 40));
    if (HasFailure()) return;
  }
}

// Strings up to 59 fragments together with no regard for structure, so this leans on the XML layer
// and its errors. About half the documents also lack the closing root tag.
TEST(Fuzz, PieceSoup) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 1500; ++i) {
    std::string doc = "<svg>";
    const size_t n = rng() % 60;
    for (size_t k = 0; k < n; ++k) doc += kSVGPieces[rng() % std::size(kSVGPieces)];
    if (rng() % 2) doc += "</svg>";
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << testing::PrintToString(doc));
    checkRender(doc, 1 + int64_t(rng() % 16), 1 + int64_t(rng() % 16));
    if (HasFailure()) return;
  }
}

TEST(Fuzz, ValueReaders) {
  // The readers behind attributes, on random text built from their own alphabet.
  constexpr std::string_view kAlphabet = "0123456789.eE+-, \t\nMmLlHhVvCcSsQqTtAaZz()#abcdefrgbx%";
  std::mt19937_64 rng(5);
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    const size_t n = rng() % 50;
    for (size_t k = 0; k < n; ++k) text += kAlphabet[rng() % kAlphabet.size()];
    SCOPED_TRACE(testing::PrintToString(text));
    if (auto p = detail::parsePath(text)) {
      // A move without a segment must not surface as a subpath of one point, so two is the
      // minimum.
      for (const auto& sp : *p) EXPECT_GE(sp.pts.size(), 2u);
    } else {
      // The prefix fits both forms of message, the one that quotes the path and "path data must
      // start with a command".
      EXPECT_TRUE(strs::HasPrefix(p.error().Text(), "svg: path ")) << p.error().Text();
    }
    if (auto t = detail::parseTransform(text); !t) {
      // The message quotes the text without its surrounding white space, so the expected string is
      // trimmed in the same way.
      EXPECT_EQ(t.error().Text(), "svg: bad transform " + strs::Quote(strs::TrimSpace(text)));
    }
    if (auto c = svg::ParseColor(text); !c) {
      EXPECT_EQ(c.error().Text(), "svg: " + strs::Quote(strs::TrimSpace(text)) + " is not a color");
    }
    // The scanner only views the text, which has to outlive it.
    detail::scanner sc{text};
    double v;
    size_t last = 0;
    while (sc.number(v)) {
      // Each number read must move the position forward; a success without progress would keep
      // loops like this one from ending.
      EXPECT_GT(sc.pos, last);
      last = sc.pos;
    }
    if (HasFailure()) return;
  }
}

}  // namespace

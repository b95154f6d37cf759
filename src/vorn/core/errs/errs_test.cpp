/*
 * Pins down the text layout of errors, how Has and As follow causes, the sharing of nodes between
 * handles, and what Join and Panic give back. Most checks compare whole strings, so a change of
 * separator or number format in the error text shows up here.
 */
#include "vorn/core/errs/errs.hpp"

#include <gtest/gtest.h>

namespace errs = vorn::core::errs;
using errs::F;

namespace {

// An error kind of another package that exposes its cause.
class Foreign final : public errs::Node {
 public:
  // Neither coded nor plain, so it proves that the walk relies on Unwrap alone and not on knowing
  // the node's type.
  explicit Foreign(errs::Error c) : c_(std::move(c)) {}
  std::string Text() const override { return "foreign: " + c_.Text(); }
  errs::Error Unwrap() const override { return c_; }

 private:
  errs::Error c_;
};

TEST(ErrorText, Layout) {
  struct Case {
    errs::Error err;
    std::string want;
  };
  // Some rows fix edge cases. A cause with empty text still adds its separator, giving "outer: ".
  // The float 0.1f prints as 0.1, without the extra digits of a widened double, and an error used
  // as a field value prints its full text.
  const Case cases[] = {
      {errs::New("vfs.io", ""), "vfs.io"},
      {errs::New("ids.bad_format", "identifier must be 32 hex characters", F("len", 5)),
       "ids.bad_format: identifier must be 32 hex characters len=5"},
      {errs::New("a.b", "m", F("path", "a b"), F("ok", true)), "a.b: m path=a b ok=true"},
      {errs::New("a.b", "", F("f", 1e6), F("g", 0.1f), F("h", 123456.0), F("u", uint64_t(7))),
       "a.b f=1e+06 g=0.1 h=123456 u=7"},
      {errs::Wrap("outer", "x", errs::New("inner", "y")), "outer: x: inner: y"},
      {errs::Wrap("outer", "", errs::Plain("")), "outer: "},
      {errs::New("e", "", F("cause", errs::New("c", "d"))), "e cause=c: d"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.Text(), c.want);
}

TEST(ErrorHas, WalksChains) {
  errs::Error inner = errs::New("vfs.not_found", "gone");
  // Puts the foreign node between two coded ones: engine.init, then Foreign, then
  // asset.load_failed, then vfs.not_found. Has must pass through it to reach the last two.
  errs::Error mid(std::make_shared<Foreign>(errs::Wrap("asset.load_failed", "", inner)));
  errs::Error outer = errs::Wrap("engine.init", "", mid);
  EXPECT_TRUE(errs::Has(outer, "vfs.not_found"));
  EXPECT_TRUE(errs::Has(outer, "asset.load_failed"));
  EXPECT_FALSE(errs::Has(outer, "vfs"));
  EXPECT_FALSE(errs::Has(errs::Error(), "vfs.io"));
  // A plain error exposes no cause: the walk stops there.
  EXPECT_FALSE(errs::Has(errs::Wrap("a", "", errs::Plain("x")), "x"));
  EXPECT_NE(outer.As<Foreign>(), nullptr);
  // A plain error built with a cause keeps it for the walk, its text given in full.
  errs::Error wrapped = errs::Plain("svg: bad", errs::New("xml.syntax", "x"));
  EXPECT_EQ(wrapped.Text(), "svg: bad");
  EXPECT_TRUE(errs::Has(wrapped, "xml.syntax"));
}

TEST(ErrorWith, AppendsInPlace) {
  errs::Error e = errs::New("c", "m", F("a", 1));
  // Shares the node with e, so the fields added through e must show in its text as well. The
  // repeated key a is appended, not replaced.
  errs::Error alias = e;
  errs::Error& same = e.With(F("b", 2)).With(F("a", 3));
  EXPECT_EQ(&same, &e);
  EXPECT_EQ(alias.Text(), "c: m a=1 b=2 a=3");
}

TEST(ErrorJoin, OnePerLine) {
  EXPECT_FALSE(errs::Join({errs::Error(), errs::Error()}));
  errs::Error one = errs::New("a", "");
  // Equality compares node pointers, so this holds only if Join returns the very same error and
  // not a copy or a one-element Joined.
  EXPECT_EQ(errs::Join({one, errs::Error()}), one);
  EXPECT_EQ(errs::Join({one, errs::New("b", "x")}).Text(), "a\nb: x");
}

TEST(Panic, RecordsThrowSite) {
  try {
    throw errs::Panic("boom");
  } catch (...) {
    EXPECT_EQ(errs::DescribeCurrentException(), "boom");
  }
  // Never thrown, yet it has a stack, because the constructor records it.
  errs::Panic p("x");
  EXPECT_FALSE(p.Stack().empty());
}

}  // namespace

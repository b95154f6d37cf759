/*
 * Checks the volatile bytes a Doc carries beside its text, from attaching them to journaling and
 * validating their history. A test attaches the state first, then edits text and bytes, which
 * share one undo history. ReplaceVolatile takes the revision the caller last saw, so the tests
 * pass Rev() or a deliberately stale number. The journal tests then read the encoded bytes at
 * fixed offsets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/core/digest/sha256.hpp"
#include "vorn/editor/core/code/doc.hpp"

namespace vorn::editor::core::code {
namespace {

namespace errs = vorn::core::errs;

// Several different refusals share this text, so a test expecting it must set up one cause at a
// time.
const std::string kBad = "invalid or oversized volatile recovery journal";

// Reads four bytes, high byte first: 00 00 00 04 gives 4. The uint8_t casts keep a byte of 0x80 or
// more from being sign-extended into the higher bits. The caller must make sure at + 3 is inside
// the string.
uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}

TEST(CodeVolatile, ReplaceUndoRedoAndDirty) {
  Doc d("text");
  EXPECT_EQ(d.ReplaceVolatile(0, std::string("x")).error().Text(), "volatile document state is not attached");
  ASSERT_TRUE(d.AttachVolatile().has_value());
  EXPECT_EQ(d.AttachVolatile().error().Text(), "volatile document state is already attached or unavailable");
  EXPECT_FALSE(d.Dirty());

  EXPECT_EQ(d.ReplaceVolatile(0, std::nullopt).value(), false);  // same (empty) bytes: no step
  EXPECT_EQ(d.Rev(), 0u);
  EXPECT_FALSE(d.CanUndo());
  EXPECT_EQ(d.ReplaceVolatile(5, std::string("v1")).error().Text(), "document changed before volatile edit");
  // This is 4 MiB plus one byte.
  EXPECT_EQ(d.ReplaceVolatile(0, std::string(4194305, 'x')).error().Text(),
            "volatile document state exceeds its size budget");

  // Revision 0 is still accepted here, which shows that the refused edits above did not advance
  // it.
  ASSERT_TRUE(d.ReplaceVolatile(0, std::string("v1")).value());
  EXPECT_TRUE(d.Dirty());  // the text equals the saved text, the volatile bytes do not
  EXPECT_TRUE(d.VolatileDirty());
  const uint64_t rev = d.Rev();
  ASSERT_TRUE(d.Undo());
  // Undo moves the revision forward too; it does not return to the old number.
  EXPECT_EQ(d.Rev(), rev + 1);
  EXPECT_EQ(d.Volatile().first, std::nullopt);
  EXPECT_EQ(d.Bytes(), "text");
  // Neither the volatile step nor its undo moved any text, so offset 3 maps to itself.
  EXPECT_EQ(d.Map(rev - 1, 3), (std::pair<int64_t, bool>{3, true}));
  EXPECT_FALSE(d.Dirty());
  EXPECT_TRUE(d.HasVolatileHistory());
  ASSERT_TRUE(d.Redo());
  EXPECT_EQ(d.Volatile().first, std::optional<std::string>("v1"));
}

TEST(CodeVolatile, EmptyJournalLayout) {
  Doc d("");
  ASSERT_TRUE(d.AttachVolatile().has_value());
  CancelContext ctx;
  auto j = d.EncodeVolatileJournal(&ctx, "");
  ASSERT_TRUE(j.has_value()) << j.error().Text();
  // 73 bytes of content plus a 32-byte digest. The content is 49 bytes up to the text length, then
  // 4 for that length, 4 for the volatile length, 8 more bytes and two 4-byte group counts.
  ASSERT_EQ(j->size(), 105u);
  // The explicit length keeps the trailing zero byte, at which a plain literal conversion would
  // stop.
  EXPECT_EQ(j->substr(0, 8), std::string("VNVJNL1\0", 8));
  const auto tail = vorn::core::digest::Of(std::string_view(*j).substr(0, 73));
  EXPECT_EQ(j->substr(73), std::string(reinterpret_cast<const char*>(tail.data()), 32));
}

TEST(CodeVolatile, JournalRecordsTheHistory) {
  Doc d("a\nb");
  d.GLSL = true;
  ASSERT_TRUE(d.AttachVolatile().has_value());
  // Offset 3 is the end of the text, so typing gives "a\nbc".
  d.SetCursor(3, false);
  d.Type("c");
  ASSERT_TRUE(d.ReplaceVolatile(d.Rev(), std::string("vv")).value());
  d.Undo();  // the volatile step goes to the redo list
  CancelContext ctx;
  // The saved text differs only by CR LF: it still matches, but the checkpoint covers it as passed.
  const std::string saved = "a\r\nb";
  auto j = d.EncodeVolatileJournal(&ctx, saved);
  ASSERT_TRUE(j.has_value()) << j.error().Text();
  EXPECT_EQ((*j)[8], 1);  // GLSL
  const auto cp = vorn::core::digest::Of(saved);
  EXPECT_EQ(j->substr(17, 32), std::string(reinterpret_cast<const char*>(cp.data()), 32));
  // The checkpoint digest starts at 17 and takes 32 bytes, so the text length follows at 49.
  size_t at = 49;
  ASSERT_EQ(be32(*j, at), 4u);
  EXPECT_EQ(j->substr(at + 4, 4), "a\nbc");
  at += 8;
  EXPECT_EQ(be32(*j, at), 0u);  // no volatile bytes now
  // Steps over the volatile length and eight bytes this test does not check, from 57 to 69.
  at += 4 + 8;
  EXPECT_EQ(be32(*j, at), 1u);      // one undo group
  EXPECT_EQ(be32(*j, at + 4), 1u);  // one redo group

  EXPECT_EQ(d.EncodeVolatileJournal(&ctx, "other").error().Text(), "saved text does not match the journal checkpoint");
  ctx.Cancel();
  EXPECT_EQ(d.EncodeVolatileJournal(&ctx, saved).error().Text(), "context canceled");
}

TEST(CodeVolatile, EncodingRefusesBadStates) {
  CancelContext ctx;
  Doc noState("x");
  EXPECT_EQ(noState.EncodeVolatileJournal(&ctx, "x").error().Text(), kBad);
  // 16 MiB plus one byte. The empty saved text would not match either, yet the size refusal is the
  // one reported.
  Doc big(std::string(16777217, 'x'));
  ASSERT_TRUE(big.AttachVolatile().has_value());
  EXPECT_EQ(big.EncodeVolatileJournal(&ctx, "").error().Text(), kBad);
  Doc many("");
  ASSERT_TRUE(many.AttachVolatile().has_value());
  // A history of 1000 groups still encodes; the batch below adds the one that is refused.
  for (int i = 0; i < 1000; ++i) many.Replace(0, 0, "y");
  ASSERT_TRUE(many.EncodeVolatileJournal(&ctx, "").has_value());
  many.ReplaceRanges({{0, 1}}, {"z"});  // a committed batch is not trimmed: 1001 groups
  EXPECT_EQ(many.EncodeVolatileJournal(&ctx, "").error().Text(), kBad);
  Doc open("");
  ASSERT_TRUE(open.AttachVolatile().has_value());
  open.Replace(0, 0, "aa");
  open.ReplaceAll("a", "\r", {});  // replace-all does not normalise: a carriage return gets in
  EXPECT_EQ(open.EncodeVolatileJournal(&ctx, "").error().Text(), kBad);
}

TEST(CodeVolatile, ValidationVisitsEveryState) {
  Doc d("ab");
  ASSERT_TRUE(d.AttachVolatile().has_value());
  d.Replace(2, 0, "c");
  ASSERT_TRUE(d.ReplaceVolatile(d.Rev(), std::string("v")).value());
  d.Replace(0, 1, "");
  d.Undo();
  CancelContext ctx;
  std::vector<std::string> seen;
  // The lambda captures nothing and reaches the vector through the user pointer. A state without
  // volatile bytes is written as "-".
  auto visit = [](void* user, std::string_view text, const VolatileBytes& vol) -> errs::Status {
    static_cast<std::vector<std::string>*>(user)->push_back(std::string(text) + "/" + vol.value_or("-"));
    return {};
  };
  ASSERT_TRUE(d.ValidateVolatileStates(&ctx, visit, &seen).has_value());
  // The current state comes first, then the undo states from newest to oldest, then the redo
  // state.
  EXPECT_EQ(seen, (std::vector<std::string>{"abc/v", "abc/-", "ab/-", "bc/v"}));

  auto failing = [](void*, std::string_view, const VolatileBytes&) -> errs::Status {
    return std::unexpected(errs::New("test.visit", "no good"));
  };
  // The visitor's error gains a prefix, but its code can still be found with Has.
  auto err = d.ValidateVolatileStates(&ctx, failing, nullptr).error();
  EXPECT_EQ(err.Text(), "volatile state validation: test.visit: no good");
  EXPECT_TRUE(errs::Has(err, "test.visit"));

  auto editing = [](void* user, std::string_view, const VolatileBytes&) -> errs::Status {
    // Moving the cursor is enough to count as a change, even with the text untouched.
    static_cast<Doc*>(user)->SetCursor(1, false);
    return {};
  };
  EXPECT_EQ(d.ValidateVolatileStates(&ctx, editing, &d).error().Text(), "document changed during volatile state validation");
  // Cancelled last, because the checks above share this context.
  ctx.Cancel();
  EXPECT_EQ(d.ValidateVolatileStates(&ctx, visit, &seen).error().Text(), "context canceled");
}

}  // namespace
}  // namespace vorn::editor::core::code

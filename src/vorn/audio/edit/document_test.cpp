/*
 * Exercises the edit document through its public calls: New to build one, Validate to judge it,
 * Encode and Decode to move it through JSON. The tests start from one known-good document and then
 * change a field or damage the text. Refusals are compared by their full message text, so
 * rewording an error breaks these tests. Paired cases on either side of a limit pin where it
 * falls.
 */
#include "vorn/audio/edit/document.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace vorn::audio::edit {
namespace {

// 96000 frames at 48000 per second give exactly 2.0 seconds, the duration the first test expects.
// The digest needs 64 hex characters to pass.
Source validSource() {
  return Source{"asset-1", "sounds/a.wav", std::string(64, 'a'), "wav", 48000, 2, 96000};
}

// Dereferences the result unchecked, so validSource must stay acceptable to New. Each call builds
// a new document, which keeps a change made by one case from reaching the next.
Document validDoc() { return *New(validSource()); }

TEST(EditDocument, NewTrimsTheWholeSource) {
  Document d = validDoc();
  EXPECT_EQ(d.Schema, 1);
  EXPECT_EQ(d.Trim, (Range{0, 96000}));
  EXPECT_DOUBLE_EQ(d.DurationSeconds(), 2.0);
  Source bad = validSource();
  // The refusal must come from New itself, before any document exists to call Validate on.
  bad.SampleRate = 7999;
  EXPECT_EQ(New(bad).error().Text(), "unsupported sample rate or channel count");
}

// Applies one change per case to a fresh valid document, so the expected message can only come
// from that change.
TEST(EditDocument, ValidationRulesInOrder) {
  struct Case {
    const char* name;
    std::function<void(Document&)> change;
    const char* msg;  // null: valid
  };
  // Several cases fix less obvious rules. A marker may sit on the trim end (96000) even though a
  // range's end is exclusive. An operation may lie outside the trim as long as it is inside the
  // source. The 4097 markers get distinct IDs so that the count limit is hit and not the duplicate
  // check.
  const Case cases[] = {
      {"schema", [](Document& d) { d.Schema = 2; }, "unsupported audio document schema 2"},
      {"no asset", [](Document& d) { d.Source.AssetID.clear(); }, "audio source needs stable AssetID and source digest"},
      {"digest 63", [](Document& d) { d.Source.SHA256 = std::string(63, 'a'); }, "audio source digest must be a SHA-256 hex string"},
      {"digest g", [](Document& d) { d.Source.SHA256 = std::string(63, 'a') + "g"; }, "audio source digest must be a SHA-256 hex string"},
      {"digest upper", [](Document& d) { d.Source.SHA256 = std::string(64, 'F'); }, nullptr},
      {"bad utf8", [](Document& d) { d.Source.Path = "\xff"; }, "invalid or oversized audio document text"},
      {"frames", [](Document& d) { d.Source.Frames = 0; }, "audio source has invalid frame count"},
      {"trim", [](Document& d) { d.Trim = {10, 10}; }, "invalid audio trim"},
      {"loop outside trim", [](Document& d) { d.Trim = {100, 200}; d.Loop = Range{50, 150}; }, "range outside trimmed audio"},
      {"bpm 999", [](Document& d) { d.BPM = 999; }, nullptr},
      {"bpm 999.5", [](Document& d) { d.BPM = 999.5; }, "invalid BPM"},
      {"bpm -1", [](Document& d) { d.BPM = -1; }, "invalid BPM"},
      {"too many markers", [](Document& d) { for (int i = 0; i < 4097; ++i) d.Markers.push_back({std::to_string(i), "", 0, false}); }, "audio document exceeds operation or marker limit"},
      {"marker at trim end", [](Document& d) { d.Markers.push_back({"m", "", 96000, false}); }, nullptr},
      {"marker past trim", [](Document& d) { d.Trim.End = 1000; d.Markers.push_back({"m", "", 1001, false}); }, "invalid or duplicate marker"},
      {"marker twice", [](Document& d) { d.Markers = {{"m", "", 1, false}, {"m", "", 2, false}}; }, "invalid or duplicate marker"},
      {"marker empty id", [](Document& d) { d.Markers = {{"", "", 1, false}}; }, "invalid or duplicate marker"},
      {"marker text budget", [](Document& d) { d.Markers = {{"m", std::string(262144, 'x'), 1, false}}; }, "invalid or oversized audio document text"},
      {"op outside trim inside source", [](Document& d) { d.Trim = {0, 10}; d.Operations = {{"gain", {50, 60}, 2}}; }, nullptr},
      {"gain 100", [](Document& d) { d.Operations = {{"gain", {0, 10}, 100}}; }, nullptr},
      {"gain 100.5", [](Document& d) { d.Operations = {{"gain", {0, 10}, 100.5}}; }, "invalid gain multiplier"},
      {"fade_in 250", [](Document& d) { d.Operations = {{"fade_in", {0, 10}, 250}}; }, nullptr},
      {"nan value", [](Document& d) { d.Operations = {{"fade_in", {0, 10}, NAN}}; }, "invalid fade_in value"},
      {"op range", [](Document& d) { d.Operations = {{"reverse", {0, 96001}, 0}}; }, "invalid reverse range"},
      {"capital kind", [](Document& d) { d.Operations = {{"Gain", {0, 10}, 1}}; }, "unsupported audio operation \"Gain\""},
  };
  for (const auto& c : cases) {
    Document d = validDoc();
    c.change(d);
    auto st = d.Validate();
    if (c.msg) {
      // Stops the test here on unexpected success, because the next line reads error(), which a
      // successful result does not hold. In the other branch the streamed error() is evaluated
      // only when the expectation fails.
      ASSERT_FALSE(st.has_value()) << c.name;
      EXPECT_EQ(st.error().Text(), c.msg) << c.name;
    } else {
      EXPECT_TRUE(st.has_value()) << c.name << ": " << st.error().Text();
    }
  }
}

TEST(EditDocument, EncodeDecodeRoundTripAndLayout) {
  Document d = validDoc();
  std::string plain = *d.Encode();
  EXPECT_NE(plain.back(), '\n');
  // Unset optional ranges, a zero BPM and empty lists are left out of the text, whereas a zero
  // revision is still written.
  for (const char* k : {"selection", "loop", "intro", "bpm", "operations", "markers"})
    EXPECT_EQ(plain.find(std::string("\"") + k + "\""), std::string::npos) << k;
  EXPECT_NE(plain.find("\"revision\": 0"), std::string::npos);
  EXPECT_EQ(plain.substr(0, 17), "{\n  \"schema\": 1,\n");

  d.Selection = Range{5, 9};
  d.Loop = Range{10, 20};
  d.BPM = 120.5;
  d.Operations = {{"gain", {0, 100}, 0.25}, {"reverse", {0, 100}, 0}};
  d.Markers = {{"a", "<intro> & \xe2\x80\xa8", 7, true}};
  // The largest uint64_t value; it would not survive a reader that passed it through a double or a
  // signed integer.
  d.Revision = 18446744073709551615ull;
  std::string text = *d.Encode();
  EXPECT_NE(text.find("\\u003cintro\\u003e \\u0026 \\u2028"), std::string::npos);
  auto back = Decode(text);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(*back, d);
}

TEST(EditDocument, DecodeRefusals) {
  const std::string good = *validDoc().Encode();
  // Renames the key of the good document in place; 6 is the length of "trim" including its quotes.
  auto withTrim = [&](const std::string& trimKey) {
    std::string t = good;
    t.replace(t.find("\"trim\""), 6, "\"" + trimKey + "\"");
    return t;
  };
  // The two strings differ only by the 1 in the innermost array. Without it the text gets as far
  // as the type error; with it the nesting limit is reported, so it is a value inside the 17th
  // array that trips the limit.
  std::string nested17 = std::string(17, '[') + std::string(17, ']');
  std::string deep = std::string(17, '[') + "1" + std::string(17, ']');
  std::string arr4096 = "[" + std::string(4095 * 2, ' ') + "]";
  {
    // One zero plus 4095 appended ones make 4096 elements. The "array 4097" case cuts the closing
    // bracket off and adds one more.
    std::string a = "[0";
    for (int i = 1; i < 4096; ++i) a += ",0";
    arr4096 = a + "]";
  }
  struct Case {
    const char* name;
    std::string text;
    const char* msg;
  };
  // Key matching ignores case: a lone "Trim" is accepted, but next to "trim" it counts as a
  // duplicate. That case drops the final brace of the good text to append a member. "null" reads
  // as an empty document and fails on schema 0.
  const Case cases[] = {
      {"null", "null", "unsupported audio document schema 0"},
      {"not utf8", "\"\xff\"", "encoded audio document is not UTF-8"},
      {"dup case", good.substr(0, good.size() - 1) + ",\"Trim\":{\"start\":0,\"end\":1}}", "duplicate audio document key \"Trim\""},
      {"lone Trim", withTrim("Trim"), nullptr},
      {"unknown key", withTrim("trimmed"), "json: unknown field \"trimmed\""},
      {"trailing space", good + " \n", nullptr},
      {"second object", good + "{}", "unexpected trailing audio document data"},
      {"17 nested empty", nested17, "json: cannot unmarshal array into field Document of type object"},
      {"depth 17", deep, "audio document nesting limit exceeded"},
      {"array 4096", arr4096, "json: cannot unmarshal array into field Document of type object"},
      {"array 4097", arr4096.substr(0, arr4096.size() - 1) + ",0]", "audio document array limit exceeded"},
      {"fraction in int", "{\"schema\":1.0}", "json: cannot unmarshal number into field Document.schema of type int64"},
      {"negative revision", "{\"revision\":-1}", "json: cannot unmarshal number into field Document.revision of type uint64"},
      {"mismatch", "{\"a\":[}", "unexpected audio document delimiter"},
      {"bad close", "[1}", "invalid audio document container"},
  };
  for (const auto& c : cases) {
    auto d = Decode(c.text);
    if (c.msg) {
      ASSERT_FALSE(d.has_value()) << c.name;
      EXPECT_EQ(d.error().Text(), c.msg) << c.name;
    } else {
      EXPECT_TRUE(d.has_value()) << c.name << ": " << d.error().Text();
    }
  }
}

// Pads with trailing spaces, which Decode accepts, to reach exactly 4194304 bytes; one more space
// must be refused.
TEST(EditDocument, SizeLimitIsExact) {
  std::string good = *validDoc().Encode();
  std::string padded = good + std::string(size_t(kMaxDocumentBytes) - good.size(), ' ');
  EXPECT_TRUE(Decode(padded).has_value());
  EXPECT_EQ(Decode(padded + " ").error().Text(), "encoded audio document exceeds size limit");
}

}  // namespace
}  // namespace vorn::audio::edit

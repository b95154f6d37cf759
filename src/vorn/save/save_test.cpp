/*
 * Checks the save document codec, the typed field access and the slot store, from text in memory
 * up to real files. The document tests encode and decode whole saves and compare exact text, so a
 * change in layout or error wording shows up here. The typed tests write through a Writer and read
 * the same node back through a Reader, with ByID standing on both sides of a node reference. The
 * store tests run against MemFiles, whose clock moves on each write so that the order of slots is
 * predictable. The last test uses the operating system's files and a forked process, because only
 * a real kill can interrupt a write halfway.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "vorn/format/vntext/parser.hpp"
#include "vorn/platform/bootlog.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/save/doc.hpp"
#include "vorn/save/store.hpp"
#include "vorn/save/typed.hpp"

namespace vorn::save {
namespace save_cases {

namespace vntext = format::vntext;
namespace mathx = core::mathx;

// An identifier is 32 hex characters, so one repeated hex digit gives a valid one that is easy to
// spot in output.
std::string hex(char c) { return std::string(32, c); }

TEST(SaveDoc, EncodesTheEnvelopeExactly) {
  Doc d;
  // An empty document still writes its whole meta block with defaults, while destroyed, global,
  // nodes and sections are left out.
  EXPECT_EQ(Encode(d), "save version=1 {\n"
                       "  meta {\n"
                       "    name=\"\"\n"
                       "    game=\"\"\n"
                       "    engine=\"\"\n"
                       "    scene=asset(\"" + std::string(32, '0') + "\")\n"
                       "    date=\"0001-01-01T00:00:00Z\"\n"
                       "    playtime=0\n"
                       "    objects=0\n"
                       "    counter=0\n"
                       "  }\n"
                       "}\n");
  auto back = Decode(Encode(d), "s");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Meta.Date, ZeroTime);
  EXPECT_TRUE(back->Nodes.empty() && back->Sections.empty());

  // The time 1700000000 seconds is 2023-11-14T22:13:20Z, which the date check below expects. The
  // counter is the largest unsigned 64-bit value, to test the edge of the integer range.
  d.Meta = {"slot1", "Game", "0.12.5", *core::ids::ParseAssetID(hex('5')),
            Time{std::chrono::seconds(1700000000)}, 12.5, 3, uint64_t(-1)};
  d.Destroyed = {*core::ids::ParseNodeID(hex('1'))};
  vntext::Node n;
  n.Head = "node";
  n.Label = hex('2');
  n.Fields.push_back({"hp", vntext::Int(3), {}});
  d.Nodes.push_back(n);
  d.Global.push_back({"coins", vntext::Int(7), {}});
  // A section without a body must still be written, as an empty pair of braces.
  d.Sections.push_back({"physics", 2, std::nullopt});
  const std::string text = Encode(d);
  EXPECT_NE(text.find("save version=1 {\n  destroyed=[node(\"" + hex('1') + "\")]\n  meta {\n"), std::string::npos) << text;
  // The counter is written as a signed integer, so the largest unsigned value appears as -1;
  // decoding turns it back into the same unsigned value.
  EXPECT_NE(text.find("    date=\"2023-11-14T22:13:20Z\"\n    playtime=12.5\n    objects=3\n    counter=-1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  node \"" + hex('2') + "\" {\n    hp=3\n  }\n  global {\n    coins=7\n  }\n"
                      "  section \"physics\" version=2 {}\n}\n"),
            std::string::npos)
      << text;
  auto again = Decode(text, "s");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Meta.Counter, uint64_t(-1));
  EXPECT_EQ(again->Meta.Date, d.Meta.Date);
  EXPECT_EQ(Encode(*again), text);
}

TEST(SaveDoc, DecodeRules) {
  // An empty err means the text must decode. A missing version is accepted, and a fractional one
  // loses its fraction before the check: 1.9 counts as 1 and passes, 2.5 counts as 2 and is
  // refused with version=2 in the message.
  const struct {
    std::string text, err;
  } cases[] = {
      {"save { meta { } }", ""},
      {"save version=1.9 { meta { } }", ""},
      {"save version=0 { meta { } }", ""},
      {"save version=2 { meta { } }", "sceneio.version: save was written by a newer engine path=p version=2"},
      {"save version=2.5 { meta { } }", "sceneio.version: save was written by a newer engine path=p version=2"},
      {"save { }", "sceneio.parse: save has no meta block path=p"},
      {"scene { meta { } }", "sceneio.parse: not a save path=p head=scene"},
      {"save { meta { scene=\"x\" } }",
       "sceneio.parse: save names a malformed scene path=p: ids.bad_format: identifier must be 32 hex characters len=1"},
      {"save { destroyed=[\"nope\"] meta { } }",
       "sceneio.parse: save lists a malformed destroyed node path=p: ids.bad_format: identifier must be 32 hex "
       "characters len=4"},
  };
  for (const auto& c : cases) {
    auto d = Decode(c.text, "p");
    EXPECT_EQ(d ? "" : d.error().Text(), c.err) << c.text;
  }
  // Only the start is compared, up to the line number, since the rest of the text comes from the
  // parser.
  EXPECT_TRUE(Decode("save {", "p").error().Text().starts_with("sceneio.parse: cannot parse the save: p:1:"));

  // Wrongly typed values that do not stop decoding are gathered here: a destroyed field that is no
  // list gives none, an unreadable date gives ZeroTime, 3.9 objects become 3, and a node reference
  // used as a name gives its identifier text.
  auto d = Decode("save {\n  destroyed=5\n  meta { scene=\"\" date=\"yesterday\" playtime=12 objects=3.9 name=node(\"" +
                      hex('1') + "\") }\n"
                      "  section \"a\" version=3 x=1 { v=1 }\n  section \"a\" { }\n  other { }\n"
                      "  global { a=1 }\n  global { b=2 }\n}\n",
                  "p");
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_TRUE(d->Meta.Scene.IsZero());
  EXPECT_EQ(d->Meta.Date, ZeroTime);
  EXPECT_EQ(d->Meta.Playtime, 12.0);
  EXPECT_EQ(d->Meta.Objects, 3);
  EXPECT_EQ(d->Meta.Name, hex('1'));
  EXPECT_TRUE(d->Destroyed.empty());
  // The fields of both global blocks end up in one list.
  EXPECT_EQ(d->Global.size(), 2u);
  ASSERT_EQ(d->Sections.size(), 2u);
  // The second section names no version, and 1 is assumed.
  EXPECT_EQ(d->Sections[1].Version, 1);
  // The pointers are compared, which shows that lookup returns the stored section itself and that
  // the first of two equal names wins.
  EXPECT_EQ(d->Section("a"), &d->Sections[0]);
  // The changed number must reach the text, while the section's own attribute x=1 and its body
  // survive unchanged.
  d->Sections[0].Version = 4;
  const std::string out = Encode(*d);
  EXPECT_NE(out.find("  section \"a\" version=4 x=1 {\n    v=1\n  }\n"), std::string::npos) << out;
  // A block with an unknown head is dropped on decoding, so it cannot come back on encoding.
  EXPECT_EQ(out.find("other"), std::string::npos);
}

TEST(SaveDoc, TimesInRFC3339) {
  EXPECT_EQ(FormatTime(ZeroTime), "0001-01-01T00:00:00Z");
  // One hour of offset is taken off and the fraction is dropped: 23:13:20.75+01:00 becomes
  // 22:13:20 UTC, which is 1700000000 seconds.
  EXPECT_EQ(*ParseTime("2023-11-14T23:13:20.75+01:00"), Time{std::chrono::seconds(1700000000)});
  EXPECT_EQ(*ParseTime("0001-01-01T00:00:00Z"), ZeroTime);
  // In order: a day that 2023 lacks, a space instead of T, no zone, and a decimal point without
  // digits.
  for (const char* bad : {"2023-02-29T00:00:00Z", "2023-11-14 23:13:20Z", "2023-11-14T23:13:20", "2023-11-14T23:13:20.Z"})
    EXPECT_FALSE(ParseTime(bad)) << bad;
  EXPECT_TRUE(ParseTime("2024-02-29T00:00:00z"));
}

// Writes a handle as its plain index and reads it back with generation 1, so {7, 1} becomes the
// integer 7 and then {7, 1} again. Index 99 plays the node that cannot be referenced.
struct ByID final : Refs, Resolver {
  std::optional<vntext::Value> RefValue(scene::NodeHandle h) override {
    if (h.Index == 99) return std::nullopt;
    return vntext::Int(h.Index);
  }
  std::optional<scene::NodeHandle> ResolveRef(const vntext::Value& v) override {
    if (v.Kind() != vntext::KindInt) return std::nullopt;
    return scene::NodeHandle{uint32_t(v.Int()), 1};
  }
};

TEST(SaveTyped, WriteAndReadBack) {
  ByID ids;
  vntext::Node root;
  Writer w(&root, &ids);
  EXPECT_TRUE(w.Empty());
  w.Int("n", 2);
  w.Float("f", 2.9);
  w.Int("n", 5);  // replaces in place
  w.String("s", "x");
  w.Asset("a", *core::ids::ParseAssetID(hex('3')));
  w.Color("c", {1, 0.5f, 0, 1});
  w.Vec2("v", {1, 2});
  // The null handle is written as the zero reference without asking ids, which is why a writer
  // without Refs can write it too.
  EXPECT_TRUE(w.Ref("null", {}));
  EXPECT_TRUE(w.Ref("r", {7, 1}));
  EXPECT_FALSE(w.Ref("r", {99, 1}));  // not referable: the old value stays
  // Adding the second block may move the first in memory; kid finds its block again by position,
  // so the later write still lands in the right place.
  Writer kid = w.Block("kid", "");
  Writer two = w.Block("kid", "b");
  kid.Bool("ok", true);  // still valid after a sibling was added
  two.Int("k", 1);
  // The second write of n keeps the field's first position, ahead of f, and only changes its value
  // to 5.
  EXPECT_EQ(root.Fields[0].Name, "n");
  EXPECT_EQ(root.Fields[0].Value.Int(), 5);

  Writer alone(&root, nullptr);
  EXPECT_FALSE(alone.Ref("x", {7, 1}));
  EXPECT_TRUE(alone.Ref("y", {}));

  Reader r(&root, &ids);
  // Numbers convert both ways: the float 2.9 reads as the integer 2, and the integer 5 as 5.0.
  EXPECT_EQ(r.Int("f", 0), 2);
  EXPECT_EQ(r.Float("n", 0), 5.0);
  // An asset reference is not a string, so the default comes back; in the other direction, a
  // string is not accepted as an asset.
  EXPECT_EQ(r.String("a", "def"), "def");
  EXPECT_EQ(r.Value("a")->Kind(), vntext::KindAssetRef);
  EXPECT_EQ(r.Asset("a").String(), hex('3'));
  EXPECT_TRUE(r.Asset("s").IsZero());
  EXPECT_EQ(r.Color("c", {}), (mathx::Color{1, 0.5f, 0, 1}));
  EXPECT_EQ(r.Vec4("c", {}), (mathx::Vec4{1, 0.5f, 0, 1}));
  // The stored list has four elements, and a two-element read refuses it instead of taking the
  // first two.
  EXPECT_EQ(r.Vec2("c", {9, 9}), (mathx::Vec2{9, 9}));
  // Still 7, because the failed write of {99, 1} left the field alone.
  EXPECT_EQ(r.Ref("r")->Index, 7u);
  EXPECT_FALSE(r.Ref("missing"));
  EXPECT_TRUE(r.Block("kid", "").Bool("ok", false));
  EXPECT_EQ(r.Block("kid", "b").Int("k", 0), 1);
  EXPECT_EQ(r.Blocks("kid").size(), 2u);
  EXPECT_FALSE(r.Block("none", ""));
  // A reader without a node must answer with defaults and never dereference its null pointer.
  Reader absent;
  EXPECT_EQ(absent.Int("n", 4), 4);
  EXPECT_FALSE(absent.Has("n"));
  EXPECT_TRUE(absent.Blocks("kid").empty());
  EXPECT_FALSE(Reader(&root, nullptr).Ref("r"));

  auto parsed = *vntext::Parse("x a=1 { v=[1, \"2\"]\n w=[1, 2, 3] }", "t");
  Reader p(&parsed, nullptr);
  // The string "2" is an element of the wrong kind and reads as 0, but the length fits, so the
  // default is not used. The three-element list w does fall back to its default.
  EXPECT_EQ(p.Vec2("v", {}), (mathx::Vec2{1, 0}));
  EXPECT_EQ(p.Vec2("w", {5, 5}), (mathx::Vec2{5, 5}));
  EXPECT_FALSE(p.Has("a"));  // attributes are never seen
}

// A file store in memory.
class MemFiles final : public platform::UserFS {
 public:
  struct File {
    platform::Bytes data;
    std::chrono::system_clock::time_point mod;
  };
  // Keyed by full path; folders exist only as prefixes of these keys.
  std::map<std::string, File> files;
  // Moves forward one second per WriteFile, so two writes never share a time and newest-first
  // order can be tested exactly.
  std::chrono::system_clock::time_point now{std::chrono::seconds(1000)};

  // Lists direct children only. A deeper path such as saves/dir.vnsave/inner gives one directory
  // entry, dir.vnsave, however many files lie below it. A folder without entries is an error, as
  // it cannot be told from a missing one.
  platform::Result<std::vector<platform::UserEntry>> List(const std::string& dir) override {
    std::vector<platform::UserEntry> out;
    std::map<std::string, platform::UserEntry> subdirs;
    for (const auto& [path, f] : files) {
      if (!path.starts_with(dir + "/")) continue;
      std::string rest = path.substr(dir.size() + 1);
      if (auto slash = rest.find('/'); slash != std::string::npos) {
        subdirs[rest.substr(0, slash)] = {rest.substr(0, slash), 0, {}, true};
        continue;
      }
      out.push_back({rest, int64_t(f.data.size()), f.mod, false});
    }
    for (auto& [_, e] : subdirs) out.push_back(e);
    if (out.empty()) return std::unexpected(core::errs::Plain("no such folder"));
    return out;
  }
  platform::Result<platform::Bytes> ReadFile(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return std::unexpected(core::errs::Plain("not found"));
    return it->second.data;
  }
  // erase returns how many keys it removed, so zero means the file was not there.
  platform::Status Remove(const std::string& path) override {
    if (!files.erase(path)) return std::unexpected(core::errs::Plain("not found"));
    return {};
  }
  platform::Result<platform::UserEntry> Stat(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return std::unexpected(core::errs::Plain("not found"));
    return platform::UserEntry{path.substr(path.rfind('/') + 1), int64_t(it->second.data.size()), it->second.mod, false};
  }
  platform::Status WriteFile(const std::string& path, std::span<const uint8_t> data) override {
    now += std::chrono::seconds(1);
    files[path] = {platform::Bytes(data.begin(), data.end()), now};
    return {};
  }
};

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string saveNamed(std::string name) {
  Doc d;
  d.Meta.Name = std::move(name);
  return Encode(d);
}

TEST(SaveStore, SlotNamesAreCheckedBeforeAnyPath) {
  auto fs = std::make_shared<MemFiles>();
  Store st("saves", fs);
  // Sixty-four characters is the longest name allowed; the list below starts with one of 65.
  const std::string ok64(64, 'a');
  EXPECT_EQ(*st.Path(ok64), "saves/" + ok64 + ".vnsave");
  for (std::string bad : {std::string(65, 'a'), std::string(), std::string("a b"), std::string("a.b"),
                          std::string("../x"), std::string("é"), std::string("a/b")}) {
    EXPECT_EQ(st.Path(bad).error().Text(), "platform.config: slot name may use letters, digits, - and _ slot=" + bad);
    EXPECT_FALSE(st.Write(bad, bytes("x"), {}));
    EXPECT_FALSE(st.Exists(bad));
    EXPECT_FALSE(st.Delete(bad));
  }
  // None of the refused calls may have reached the file store.
  EXPECT_TRUE(fs->files.empty());
}

TEST(SaveStore, WriteReadListAndDelete) {
  auto fs = std::make_shared<MemFiles>();
  Store st("saves", fs);
  EXPECT_TRUE(st.List().empty());  // no folder yet
  ASSERT_TRUE(st.Write("one", bytes(saveNamed("first")), bytes("png")));
  EXPECT_TRUE(fs->files.contains("saves/one.png"));
  ASSERT_TRUE(st.Write("one", bytes(saveNamed("again")), {}));  // an old preview goes
  EXPECT_FALSE(fs->files.contains("saves/one.png"));
  ASSERT_TRUE(st.Write("two", bytes(saveNamed("second")), bytes("png")));
  // Put in directly, since Write would refuse the space. Its time is the clock's epoch, which
  // makes it the oldest entry.
  fs->files["saves/two words.vnsave"] = {bytes(saveNamed("spaced")), std::chrono::system_clock::time_point{}};
  fs->files["saves/broken.vnsave"] = {bytes("save {"), std::chrono::system_clock::time_point{std::chrono::seconds(5)}};
  // Neither this file, whose name only contains the extension, nor the directory below may be
  // listed as a slot.
  fs->files["saves/x.vnsave.bak"] = {bytes("x"), {}};
  fs->files["saves/dir.vnsave/inner"] = {bytes("x"), {}};

  EXPECT_EQ(st.Load("one")->Meta.Name, "again");
  EXPECT_TRUE(st.Exists("two"));
  auto list = st.List();
  // The document of two was written at 1004 seconds and that of one at 1003; broken stands at 5
  // and the spaced name at 0.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Slot, "two");  // newest first
  EXPECT_EQ(list[0].Preview, "saves/two.png");
  EXPECT_EQ(list[1].Slot, "one");
  EXPECT_EQ(list[1].Meta.Name, "again");
  EXPECT_EQ(list[2].Slot, "broken");
  // A slot that cannot be decoded stays in the list with its error set and its meta empty.
  EXPECT_TRUE(list[2].Err);
  EXPECT_EQ(list[2].Meta.Name, "");
  EXPECT_EQ(list[3].Slot, "two words");
  // Listing does not apply the slot-name rule but loading does, so this entry can be seen and not
  // opened by name.
  EXPECT_FALSE(st.Load("two words"));

  fs->files["saves/bad.vnsave"] = {bytes("save version=3 { meta { } }"), {}};
  // The path in a decoding error is the file name without its folder.
  EXPECT_EQ(st.Load("bad").error().Text(),
            "sceneio.version: save was written by a newer engine path=bad.vnsave version=3");
  ASSERT_TRUE(st.Delete("two"));
  EXPECT_FALSE(fs->files.contains("saves/two.png"));
  EXPECT_TRUE(st.Delete("never"));
  EXPECT_EQ(st.Read("never").error().Text(), "vfs.io: cannot read the save slot=never: not found");
}

// Writes through the operating system's files are cut off by killing the writer at
// random moments; every time, the slot holds one whole save, the old or the new.
TEST(SaveStore, AKilledWriterNeverLeavesADamagedSlot) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::string dir = ::testing::TempDir() + "vorn-slots-" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  auto fs = std::make_shared<platform::OSFiles>();
  Store st(dir, fs);
  // Two saves of about 1 MB, told apart by their name.
  auto big = [](std::string name) {
    Doc d;
    d.Meta.Name = std::move(name);
    vntext::Node n;
    n.Head = "node";
    n.Fields.push_back({"blob", vntext::String(std::string(1 << 20, 'x')), {}});
    d.Nodes.push_back(std::move(n));
    return bytes(Encode(d));
  };
  const std::vector<uint8_t> a = big("a"), b = big("b");
  // Gives the slot a whole save before the first round, so Load must succeed even when a child
  // dies before finishing any write.
  ASSERT_TRUE(st.Write("slot", a, {}));
  // The seed fixes the delays, but where a kill falls within a write still depends on scheduling.
  std::mt19937 rng(12345);
  for (int round = 0; round < 12; round++) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop, so it cannot go on into the rest of the test; only the
      // signal ends it.
      for (int i = 0;; i++) (void)st.Write("slot", i % 2 ? a : b, {});
    }
    // Waits between 0 and 29,999 microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting until the child is gone ensures that nothing writes to the slot while it is loaded,
    // and leaves no zombie process behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    auto d = st.Load("slot");
    ASSERT_TRUE(d) << "round " << round << ": " << d.error().Text();
    EXPECT_TRUE(d->Meta.Name == "a" || d->Meta.Name == "b") << d->Meta.Name;
    EXPECT_EQ(st.List().size(), 1u);  // half-written temporary files are never listed
  }
  std::filesystem::remove_all(dir);
}

}  // namespace save_cases
}  // namespace vorn::save

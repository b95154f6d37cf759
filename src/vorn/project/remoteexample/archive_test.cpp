/*
 * Builds ZIP archives in memory, many of them deliberately malformed, and checks how preflightZip
 * and extract answer. The fixture saves an archive to a scratch folder and passes its path on. The
 * first test looks at the archive's records alone; the later ones unpack against a manifest made
 * from the expected contents, so entries and declaration can be made to disagree. Expected errors
 * are compared as whole texts, which also fixes the order of the checks.
 */
#include "vorn/project/remoteexample/fixture_test.hpp"

namespace vorn::project::remoteexample {
namespace {

using testing::BuildZip;
using testing::ZipEntry;
using testing::ZipLayout;
namespace fs = std::filesystem;

struct ArchiveCheck : testing::ScratchDir {
  // Calls that leave out the name share one path, so a later archive takes the place of an earlier
  // one.
  std::string Save(const std::string& zip, const std::string& name = "a.zip") {
    const std::string p = (dir / name).string();
    Write(p, zip);
    return p;
  }
  // An empty string means accepted. The defaults of 100 entries and 1 MiB leave room for the small
  // archives, so a row fails for the reason it names.
  std::string Preflight(const std::string& zip, int64_t entries = 100, int64_t size = 1 << 20) {
    auto ok = internal::preflightZip(Save(zip), entries, size);
    return ok ? "" : ok.error().Text();
  }
};

const std::vector<ZipEntry> kTwo = {{"a.png", "aaaa"}, {"b.png", "bbbb"}};

TEST_F(ArchiveCheck, PreflightTable) {
  // The ZIP64 end record and its locator, as a ZIP64 writer puts them in front of the end record.
  std::string zip64(56 + 20, '\0');
  // Only the two signatures are set, at 0 and at 56 where the locator begins; the other bytes stay
  // zero.
  zip64.replace(0, 4, "PK\x06\x06");
  zip64.replace(56, 4, "PK\x06\x07");
  // The last value overrides the stored size, the same slot that "zero stored size" uses further
  // down. In a ZIP header, 0xFFFFFFFF there says that the real size is in a ZIP64 field.
  std::string bigEntry = BuildZip({{"a.png", "aaaa", true, 3 << 8 | 20, 0100644u << 16, 0, std::nullopt, 0xFFFFFFFFu}});
  struct preflightCase {
    std::string name, zip, err;
  };
  // An end record takes at least 22 bytes, so 21 cannot be an archive. "comment past the end" cuts
  // off the last byte, which leaves the announced comment length one larger than what follows. The
  // 101 equal entries exceed the default limit of 100 and are refused for their number, before
  // their repeated name matters.
  const preflightCase cases[] = {
      {"plain", BuildZip(kTwo), ""},
      {"with a comment", BuildZip(kTwo, {.Comment = "hello"}), ""},
      {"21 bytes", std::string(21, 'P'), "invalid archive size"},
      {"data after the end record", BuildZip(kTwo, {.Trailer = "x"}), "ZIP end record missing"},
      {"comment past the end", BuildZip(kTwo, {.Comment = "hello"}).substr(0, BuildZip(kTwo, {.Comment = "hello"}).size() - 1),
       "ZIP end record missing"},
      {"only an end record", BuildZip({}), "invalid ZIP central directory"},
      {"self-extracting", BuildZip(kTwo, {.Prefix = std::string(64, '\x7f'), .AdjustOffsets = true}),
       "self-extracting/prefixed archive rejected"},
      {"prefixed, offsets not adjusted", BuildZip(kTwo, {.Prefix = std::string(64, 'M')}), "invalid ZIP central directory"},
      {"multi-disk", BuildZip(kTwo, {.Disk = 1}), "multi-volume, ZIP64 or excessive ZIP entry count"},
      {"records on this disk differ", BuildZip(kTwo, {.OnDisk = 1}), "multi-volume, ZIP64 or excessive ZIP entry count"},
      {"ZIP64 count marker", BuildZip(kTwo, {.Total = 0xFFFF}), "multi-volume, ZIP64 or excessive ZIP entry count"},
      {"ZIP64 offset marker", BuildZip(kTwo, {.DirOffset = 0xFFFFFFFF}), "multi-volume, ZIP64 or excessive ZIP entry count"},
      {"ZIP64 end record", BuildZip(kTwo, {.BeforeEnd = zip64}), "invalid ZIP central directory"},
      {"ZIP64 entry", bigEntry, "ZIP64 or split entry rejected"},
      {"fewer records claimed", BuildZip(kTwo, {.Total = 1}), "ZIP directory count mismatch"},
      {"more entries than the limit", BuildZip(std::vector<ZipEntry>(101, ZipEntry{"a.png", "a"})),
       "multi-volume, ZIP64 or excessive ZIP entry count"},
  };
  for (const auto& c : cases) EXPECT_EQ(Preflight(c.zip), c.err) << c.name;
  // The size limit is inclusive.
  const std::string z = BuildZip(kTwo);
  EXPECT_EQ(Preflight(z, 100, int64_t(z.size())), "");
  // One byte less than the archive's own size must already refuse it.
  EXPECT_EQ(Preflight(z, 100, int64_t(z.size()) - 1), "invalid archive size");
  // 16,417 announced entries against the default limit of 2 × 8192 + 32.
  EXPECT_EQ(Preflight(BuildZip(kTwo, {.Total = 16417, .OnDisk = 16417}), 16416),
            "multi-volume, ZIP64 or excessive ZIP entry count");
  // An end record that claims fewer entries than the directory holds, past a limit of 1.
  EXPECT_EQ(Preflight(BuildZip(kTwo, {.Total = 1}), 1), "ZIP entry count exceeds limit");
}

// A manifest declaring exactly these files.
Manifest declaring(const std::map<std::string, std::string>& files) {
  // Sizes and hashes come from the given contents, so a row provokes a mismatch simply by putting
  // other bytes into the archive. The entry scene is not among the files of any row, and the rows
  // that succeed show that extract does not ask for it.
  Manifest m;
  m.ExampleID = "x";
  m.EntryScene = "main.vnscene";
  for (const auto& [p, data] : files) m.Files.push_back({p, int64_t(data.size()), testing::Sha(data)});
  return m;
}

// The entries are what the archive holds, declared is what the manifest promises, and an empty err
// means that extraction must succeed.
struct extractCase {
  std::string name;
  std::vector<ZipEntry> entries;
  std::map<std::string, std::string> declared;
  std::string err;
};

TEST_F(ArchiveCheck, HostileEntriesAreRefused) {
  // One MiB of zeros deflates to a tiny fraction of its size, which triggers the ratio check
  // although size and hash match the manifest.
  const std::string zeros(1 << 20, '\0');
  const std::map<std::string, std::string> one = {{"scenes/main.vnscene", "scene"}};
  // The octal numbers shifted by 16 are Unix file modes: 0100644 a regular file, 040755 a folder,
  // 0120777 a symbolic link, 010644 a pipe, 020644 a device. "SCENE" has the same length as
  // "scene", so only the hash can tell them apart. Names collide without regard to case, and a
  // folder "Data/" collides with a file "data".
  const std::vector<extractCase> cases = {
      {"declared files", {{"scenes/main.vnscene", "scene"}}, one, ""},
      {"allowed folder entry", {{"scenes/", "", false, 3 << 8 | 20, 040755u << 16}, {"scenes/main.vnscene", "scene"}}, one, ""},
      {"empty file, stored", {{"scenes/main.vnscene", "scene"}, {"empty.txt", "", false}},
       {{"scenes/main.vnscene", "scene"}, {"empty.txt", ""}}, ""},
      {"symbolic link", {{"scenes/main.vnscene", "../../etc/passwd", false, 3 << 8 | 20, 0120777u << 16}}, one,
       "unsafe archive entry type: scenes/main.vnscene"},
      {"named pipe", {{"scenes/main.vnscene", "", false, 3 << 8 | 20, 010644u << 16}}, one,
       "unsafe archive entry type: scenes/main.vnscene"},
      {"device", {{"scenes/main.vnscene", "", false, 19 << 8 | 20, 020644u << 16}}, one,
       "unsafe archive entry type: scenes/main.vnscene"},
      {"encrypted", {{"scenes/main.vnscene", "scene", true, 3 << 8 | 20, 0100644u << 16, 1}}, one,
       "unsafe archive entry type: scenes/main.vnscene"},
      {"parent name", {{"../main.vnscene", "scene"}}, one, "unsafe path component \"..\""},
      {"absolute name", {{"/etc/main.vnscene", "scene"}}, one, "unsafe package path \"/etc/main.vnscene\""},
      {"backslash name", {{"scenes\\main.vnscene", "scene"}}, one, "unsafe package path \"scenes\\\\main.vnscene\""},
      {"outside the declared tree", {{"scenes/main.vnscene", "scene"}, {"elsewhere/x.png", "x"}}, one,
       "unlisted archive file: elsewhere/x.png"},
      {"case-colliding names", {{"scenes/main.vnscene", "scene"}, {"Scenes/Main.vnscene", "scene"}}, one,
       "duplicate archive entry: Scenes/Main.vnscene"},
      {"folder and file collide", {{"Data/", "", false, 3 << 8 | 20, 040755u << 16}, {"data", "x"}}, {{"Data/x.png", "x"}},
       "duplicate archive entry: data"},
      {"undeclared folder", {{"docs/", "", false, 3 << 8 | 20, 040755u << 16}, {"scenes/main.vnscene", "scene"}}, one,
       "unexpected archive directory: docs"},
      {"folder type without a slash", {{"scenes/main.vnscene", "", false, 3 << 8 | 20, 040755u << 16}}, one,
       "not a regular resource: scenes/main.vnscene"},
      {"DOS folder attribute", {{"scenes/main.vnscene", "", false, 0 << 8 | 20, 0x10}}, one,
       "not a regular resource: scenes/main.vnscene"},
      {"header size lies", {{"scenes/main.vnscene", "scene", true, 3 << 8 | 20, 0100644u << 16, 0, 4u}}, one,
       "file header size mismatch: scenes/main.vnscene"},
      {"compression bomb", {{"big.png", zeros}}, {{"big.png", zeros}}, "excessive compression ratio: big.png"},
      {"zero stored size", {{"a.png", "abc", false, 3 << 8 | 20, 0100644u << 16, 0, std::nullopt, 0u}}, {{"a.png", "abc"}},
       "excessive compression ratio: a.png"},
      {"other content", {{"scenes/main.vnscene", "SCENE"}}, one, "file size or SHA-256 mismatch: scenes/main.vnscene"},
      {"declared file missing", {{"scenes/main.vnscene", "scene"}}, {{"scenes/main.vnscene", "scene"}, {"b.png", "b"}},
       "archive is missing declared files"},
  };
  for (const auto& c : cases) {
    // The index comes from the distance between addresses, so c has to stay a reference into the
    // vector; a copy would give a meaningless number. A folder per row keeps the files of one case
    // out of the next.
    const fs::path out = dir / ("out-" + std::to_string(&c - cases.data()));
    fs::create_directories(out);
    const Limits l = internal::normalizeLimits({});
    auto ok = internal::extract(Context::Background(), Save(BuildZip(c.entries)), out.string(), declaring(c.declared), l);
    EXPECT_EQ(ok ? std::string() : ok.error().Text(), c.err) << c.name;
    if (c.err.empty()) {
      // The files are read back from disk, so a success that wrote nothing or wrote elsewhere
      // would fail.
      for (const auto& [p, data] : c.declared) EXPECT_EQ(Read(out / p), data) << c.name << " " << p;
    }
    // From "out-N/scenes", the link target "../../etc/passwd" leads to "etc" in the scratch
    // folder, so this would catch anything written there.
    EXPECT_FALSE(fs::exists(dir / "etc")) << c.name;
  }
}

TEST_F(ArchiveCheck, TooManyEntriesAndCancellation) {
  std::vector<ZipEntry> many;
  std::map<std::string, std::string> declared;
  // All 40 files are declared although the limit below is 4. The expected success shows that
  // extract applies that limit through the entry count and does not count the manifest's files
  // itself.
  for (int i = 0; i < 40; ++i) {
    many.push_back({"f" + std::to_string(i) + ".png", "x"});
    declared["f" + std::to_string(i) + ".png"] = "x";
  }
  // 2 × 4 + 32 = 40 entries pass; a 41st does not.
  const Limits four = internal::normalizeLimits({0, 0, 0, 0, 4, 0});
  fs::create_directories(dir / "o1");
  EXPECT_TRUE(internal::extract(Context::Background(), Save(BuildZip(many)), (dir / "o1").string(), declaring(declared), four));
  // This entry is not declared either, but the count is checked first, so the error names the
  // count and not an unlisted file.
  many.push_back({"f40.png", "x"});
  fs::create_directories(dir / "o2");
  auto over = internal::extract(Context::Background(), Save(BuildZip(many)), (dir / "o2").string(), declaring(declared), four);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Text(), "multi-volume, ZIP64 or excessive ZIP entry count");

  // Cancelled before the call. Archive and manifest agree, so the context is the only thing that
  // can stop the extraction.
  const Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  fs::create_directories(dir / "o3");
  auto stopped = internal::extract(cancelled, Save(BuildZip(kTwo)), (dir / "o3").string(),
                                   declaring({{"a.png", "aaaa"}, {"b.png", "bbbb"}}), internal::normalizeLimits({}));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().Text(), "context canceled");
}

}  // namespace
}  // namespace vorn::project::remoteexample

/*
 * Exercises the lock file on a real temporary project folder, as the mode, ownership and link
 * rules need a true file system. Tests of the file share a fixture that writes arbitrary lock
 * text, reads back the raw bytes and builds timestamps relative to now. The address form and the
 * time format are tested without it, as they depend on text alone.
 */
#include "vorn/editor/core/document/lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vorn/project/confined/confined.hpp"

namespace vorn::editor::core::document {
namespace {

namespace fs = std::filesystem;

class LockFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vorn-lock-XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so tmpl holds the real folder
    // name afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path lock() const { return root_ / ".vorn" / "editor.lock"; }
  void write(const std::string& text, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(root_ / ".vorn");
    std::ofstream(lock(), std::ios::binary) << text;
    // Set explicitly because the umask shapes the mode of a newly created file, and the reading
    // rules depend on the exact bits.
    fs::permissions(lock(), mode);
  }
  std::string read() const {
    std::ifstream in(lock(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  unsigned mode() const { return unsigned(fs::status(lock()).permissions()) & 0777u; }
  // Gives a time in UTC without a fraction. A negative argument gives a moment in the future.
  static std::string ago(int64_t seconds) {
    LockTime t;
    t.Set = true;
    t.Unix = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
             seconds;
    return FormatLockTime(t);
  }

  // Computed the same way as AcquireLock does it, so it can stand for "this folder" in
  // hand-written locks.
  std::string rootID() const {
    auto dir = project::confined::OpenRoot(root_.string());
    return dir ? project::confined::Identity(dir->Get()) : std::string();
  }

  fs::path root_;
};

TEST_F(LockFile, AcquireWritesFourLinesAndReleaseRemovesOnlyItsOwn) {
  EXPECT_FALSE(ReadLock(root_.string()).second);
  Acquired a = AcquireLock(root_.string());
  ASSERT_FALSE(a.Err);
  EXPECT_FALSE(a.Other.has_value());
  const std::string text = read();
  // Pid, host, time and root. Proxy and token must not be there yet, as the file is still readable
  // by others.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_TRUE(text.starts_with("pid=" + std::to_string(::getpid()) + "\nhost="));
  EXPECT_TRUE(text.ends_with("\nroot=" + rootID() + "\n")) << text;
  EXPECT_EQ(mode(), 0644u);

  auto [info, ok] = ReadLock(root_.string());
  ASSERT_TRUE(ok);
  EXPECT_EQ(info->PID, ::getpid());
  EXPECT_EQ(info->Root, rootID());
  // Another editor took the lock over: ours is left alone.
  write("pid=1\nhost=" + info->Host + "\ntime=" + ago(10) + "\n");
  // The file now names PID 1, so this release must not remove it.
  a.Release();
  EXPECT_TRUE(fs::exists(lock()));
  Acquired b = AcquireLock(root_.string());
  // The hand-written lock has no root line, so it counts for this folder, and ten seconds is well
  // below the age limit.
  ASSERT_TRUE(b.Other.has_value());
  EXPECT_EQ(b.Other->PID, 1);
  b.Release();
  EXPECT_FALSE(fs::exists(lock()));
  // A repeated release finds no lock and must be harmless.
  b.Release();
}

// Each case puts one lock in place and acquires over it. The seven-day case sits on the limit
// itself: the age must be below 7 * 24 * 3600 seconds to be reported, so an equal age already
// counts as stale. The last two cases have no usable PID and so count as no lock at all.
TEST_F(LockFile, OtherHoldersByAgeAndIdentity) {
  const std::string me = std::to_string(::getpid());
  struct Case {
    std::string text;
    bool reported;
  } cases[] = {
      {"pid=1\nhost=h\ntime=" + ago(3600) + "\n", true},
      {"pid=1\nhost=h\ntime=" + ago(-3600) + "\n", true},  // in the future
      {"pid=1\nhost=h\ntime=" + ago(7 * 24 * 3600) + "\n", false},
      {"pid=" + me + "\nhost=h\ntime=" + ago(10) + "\n", false},
      {"pid=1\nhost=h\ntime=" + ago(10) + "\nroot=" + rootID() + "\n", true},
      // Copied along with the project from another folder: its holder is not here.
      {"pid=1\nhost=h\ntime=" + ago(10) + "\nroot=1:2\n", false},
      {"pid=1\nhost=h\ntime=yesterday\n", false},
      {"host=h\ntime=" + ago(10) + "\n", false},
      {"pid=x1\ntime=" + ago(10) + "\n", false},
  };
  for (const auto& c : cases) {
    write(c.text);
    Acquired a = AcquireLock(root_.string());
    ASSERT_FALSE(a.Err);
    EXPECT_EQ(a.Other.has_value(), c.reported) << c.text;
    // The lock is taken over whether or not another holder was reported.
    EXPECT_TRUE(read().starts_with("pid=" + me + "\n")) << "overwritten: " << c.text;
  }
}

TEST_F(LockFile, ReadingRulesAndTheTrustedEndpoint) {
  // One text covers several parsing rules: a line without "=" is skipped, a carriage return before
  // the newline is dropped, unknown keys are ignored, only the first "=" splits a line, and the
  // last pid wins. Mode 0600 is needed for the endpoint to survive the read.
  write("junk\r\npid=12\r\nother=1\nhost=a=b\nproxy=http://127.0.0.1:4000/mcp\ntoken=abc=\npid=13\n", fs::perms(0600));
  auto [info, ok] = ReadLock(root_.string());
  ASSERT_TRUE(ok);
  EXPECT_EQ(info->PID, 13);
  EXPECT_EQ(info->Host, "a=b");
  EXPECT_EQ(info->Proxy, "http://127.0.0.1:4000/mcp");
  EXPECT_EQ(info->Token, "abc=");
  EXPECT_FALSE(info->Time.Set);

  // Readable by others: the endpoint and token are not trusted.
  write("pid=12\nproxy=http://127.0.0.1:4000/mcp\ntoken=t\n", fs::perms(0644));
  EXPECT_EQ(ReadLock(root_.string()).first->Proxy, "");
  EXPECT_EQ(ReadLock(root_.string()).first->Token, "");
  // Another form of address: not trusted either.
  write("pid=12\nproxy=http://evil.example:4000/mcp\ntoken=t\n", fs::perms(0600));
  EXPECT_EQ(ReadLock(root_.string()).first->Token, "");
  // A link in place of the file is not followed.
  fs::path elsewhere = root_ / "elsewhere.lock";
  std::ofstream(elsewhere) << "pid=12\n";
  fs::remove(lock());
  fs::create_symlink(elsewhere, lock());
  EXPECT_FALSE(ReadLock(root_.string()).second);
}

// The cases sit around the edges of the form: a missing path, port 0, a port one above the
// maximum, text between the port and the slash, and a host that merely begins with the same
// digits.
TEST(LockProxyForm, OnlyLoopbackHttpWithAPort) {
  struct Case {
    const char* proxy;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:8080/mcp", true},   {"http://127.0.0.1:1/", true},
      {"http://127.0.0.1:8080", false},      {"https://127.0.0.1:8080/mcp", false},
      {"http://localhost:8080/mcp", false},  {"http://127.0.0.1:0/mcp", false},
      {"http://127.0.0.1:65536/mcp", false}, {"http://127.0.0.1:80@evil/x", false},
      {"http://127.0.0.1:80/a b", false},    {"http://127.0.0.10:80/mcp", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LoopbackProxy(c.proxy), c.ok) << c.proxy;
}

TEST_F(LockFile, SetProxyMakesTheFilePrivateAndKeepsTheTime) {
  write("pid=1\nhost=h\ntime=" + ago(10) + "\n");
  // Succeeds although nothing is written: a lock of another PID is not an error here.
  ASSERT_TRUE(SetLockProxy(root_.string(), "http://127.0.0.1:9000/mcp", "tok").has_value());
  EXPECT_EQ(read().find("proxy="), std::string::npos);  // another holder: untouched

  Acquired a = AcquireLock(root_.string());
  ASSERT_FALSE(a.Err);
  const std::string first = read();
  EXPECT_FALSE(SetLockProxy(root_.string(), "http://example.com/mcp", "tok").has_value());
  ASSERT_TRUE(SetLockProxy(root_.string(), "http://127.0.0.1:9000/mcp", "tok").has_value());
  const std::string second = read();
  // Must match byte for byte. The file is parsed and formatted again on the way, so this also
  // proves that the fraction and the zone offset of the time survive.
  EXPECT_EQ(second, first + "proxy=http://127.0.0.1:9000/mcp\ntoken=tok\n");
  EXPECT_EQ(mode(), 0600u);
  EXPECT_EQ(ReadLock(root_.string()).first->Token, "tok");
}

TEST(LockTimes, FormatAndParseRoundTrip) {
  struct Case {
    const char* text;
  } cases[] = {{"2026-12-17T08:30:00Z"}, {"2026-12-17T09:30:00.5+01:00"}, {"1999-01-02T03:04:05.123456789-07:30"}};
  // Comparing the text again shows that the offset is kept, not only the instant, and that
  // trailing zeros are dropped: half a second prints as ".5", not ".500000000".
  for (const auto& c : cases) {
    LockTime t = ParseLockTime(c.text);
    ASSERT_TRUE(t.Set) << c.text;
    EXPECT_EQ(FormatLockTime(t), c.text);
  }
  EXPECT_EQ(ParseLockTime("2026-12-17T08:30:00Z").Unix, ParseLockTime("2026-12-17T09:30:00+01:00").Unix);
  EXPECT_FALSE(ParseLockTime("2026-13-17T08:30:00Z").Set);
  // Has a space where the "T" belongs and no zone; a time without a zone names no definite
  // instant.
  EXPECT_FALSE(ParseLockTime("2026-12-17 08:30:00").Set);
}

}  // namespace
}  // namespace vorn::editor::core::document

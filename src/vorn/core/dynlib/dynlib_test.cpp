/*
 * Runs Open against the C library and against names that do not exist, checking which file is
 * used, what the error says and whether a filled slot can be called. Each case is one row of a
 * table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vorn/core/dynlib/dynlib.hpp"

namespace dynlib = vorn::core::dynlib;

namespace {

using strlenFn = size_t (*)(const char*);

TEST(DynLib, OpensTheFirstFileThatLoadsAndNamesWhatIsMissing) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    std::vector<const char*> symbols;
    std::string wantErr;  // a part of the error; empty: success
  };
  // The colon in "libvorn-no-such.so:" matters: without it the text would also match inside
  // "libvorn-no-such.so.9", and the second file's message would go unchecked.
  const std::vector<Case> cases = {
      {"first file", {"libc.so.6"}, {"strlen"}, ""},
      {"fallback after a missing file", {"libvorn-no-such.so.9", "libc.so.6"}, {"strlen"}, ""},
      {"no file loads", {"libvorn-no-such.so.9", "libvorn-no-such.so"}, {"strlen"}, "libvorn-no-such.so.9"},
      {"both files named", {"libvorn-no-such.so.9", "libvorn-no-such.so"}, {"strlen"}, "libvorn-no-such.so:"},
      {"missing function", {"libc.so.6"}, {"strlen", "vorn_no_such_function"},
       "libc.so.6 has no function vorn_no_such_function"},
      {"no files", {}, {"strlen"}, "no library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sized before any address is taken, since Open writes through &slots[i] and a reallocation
    // would leave those pointers dangling.
    std::vector<strlenFn> slots(c.symbols.size(), nullptr);
    std::vector<dynlib::Symbol> syms;
    for (size_t i = 0; i < c.symbols.size(); i++) syms.push_back({c.symbols[i], &slots[i]});
    const std::string err = dynlib::Open(c.files, syms);
    if (c.wantErr.empty()) {
      ASSERT_EQ(err, "");
      ASSERT_NE(slots[0], nullptr);
      EXPECT_EQ(slots[0]("vorn"), 4u);
    } else {
      EXPECT_NE(err.find(c.wantErr), std::string::npos) << err;
    }
  }
}

}  // namespace

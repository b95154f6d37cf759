// The web build's standard-library fallbacks (cmake/web/include) against the standard's
// behaviour: compiled with Emscripten's libc++ 14 (which lacks them) and with the host's
// library (where they must step aside), run, and exit 0 when every check holds.
#include <atomic>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <expected>
#include <functional>
#include <memory>
#include <source_location>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// Failed checks add up here across the whole run, and main turns a nonzero count into exit code 1.
static int failures = 0;
// A failed check prints its source text and the run goes on, so one run reports all failures. The
// condition is evaluated once. A comma outside parentheses in it would split the macro's argument.
#define CHECK(c)                                               \
  do {                                                         \
    if (!(c)) {                                                \
      std::printf("FAIL line %d: %s\n", __LINE__, #c);         \
      ++failures;                                              \
    }                                                          \
  } while (0)

// The live count goes up in the three constructors, moves included, and down in the destructor,
// while assignment leaves it alone. A value that a container leaks or destroys twice therefore
// shows as a wrong count.
struct counted {
  static inline int live = 0;
  int v;
  explicit counted(int x) : v(x) { ++live; }
  counted(const counted& o) : v(o.v) { ++live; }
  counted(counted&& o) noexcept : v(o.v) { ++live; }
  counted& operator=(const counted&) = default;
  ~counted() { --live; }
};

// An even number gives its half and an odd one gives an error text: 8 gives 4, 3 gives "odd 3".
static std::expected<int, std::string> half(int x) {
  if (x % 2) return std::unexpected("odd " + std::to_string(x));
  return x / 2;
}

static void expectedChecks() {
  CHECK(*half(8) == 4);
  CHECK(!half(3) && half(3).error() == "odd 3");
#if __cpp_lib_expected >= 202211L  // the monadic operations (not in libstdc++ 12)
  CHECK(half(8).and_then(half).value_or(-1) == 2);
  // The first call succeeds with 3 and the second one fails on it, so the error names 3 and not 6.
  CHECK(half(6).and_then(half).error() == "odd 3");
  CHECK(half(8).transform([](int v) { return std::to_string(v); }).value() == "4");
  CHECK(half(1).or_else([](const std::string&) { return std::expected<int, std::string>(7); }).value() == 7);
#endif
  CHECK(half(3).value_or(-1) == -1);
  CHECK(half(4) == 2 && half(4) != 3);
  // A default-constructed expected<void> holds success, so ok starts out true.
  std::expected<void, std::string> ok, bad = std::unexpected(std::string("no"));
  CHECK(ok && !bad && bad.error() == "no");
  ok = bad;
  CHECK(!ok && ok.error() == "no");
  {
    // The temporary is moved in and destroyed within this statement, which leaves one live object.
    // b holds an error and so adds none.
    std::expected<counted, int> a(counted(1));
    std::expected<counted, int> b = std::unexpected(5);
    CHECK(counted::live == 1);
    a = b;  // the value goes, the error comes
    CHECK(counted::live == 0 && !a && a.error() == 5);
    // a holds an error here, so the value has to be constructed in place, not assigned over. The
    // count reaches 2 until the temporary dies, then settles at 1.
    a = counted(9);
    CHECK(counted::live == 1 && a->v == 9);
    std::expected<std::unique_ptr<int>, int> m = std::make_unique<int>(3);
    auto moved = std::move(m);
    CHECK(**moved == 3);
  }
  CHECK(counted::live == 0);
}

static void functionChecks() {
  auto p = std::make_unique<int>(41);
  // The lambda owns a unique_ptr and so cannot be copied, which std::function would require.
  std::move_only_function<int(int)> f = [p = std::move(p)](int d) { return *p + d; };
  CHECK(f && f(1) == 42);
  std::move_only_function<int(int)> g = std::move(f);
  CHECK(g(2) == 43);
  std::move_only_function<void()> none = nullptr;
  CHECK(!none);
  int (*fp)(int) = nullptr;
  // A null function pointer must give an empty wrapper, not one that holds a null target.
  std::move_only_function<int(int)> fromNull = fp;
  CHECK(!fromNull);
}

static void stopChecks() {
  std::stop_source s;
  int calls = 0;
  {
    std::stop_callback gone(s.get_token(), [&] { calls += 100; });
  }  // destroyed before the request: never called
  std::stop_callback cb(s.get_token(), [&] { ++calls; });
  CHECK(!s.get_token().stop_requested() && s.stop_possible());
  // The first request runs the registered callbacks on this thread before it returns, so calls can
  // be a plain int. The second returns false and runs nothing.
  CHECK(s.request_stop());
  CHECK(!s.request_stop());
  CHECK(calls == 1 && s.get_token().stop_requested());
  std::stop_callback late(s.get_token(), [&] { calls += 10; });
  CHECK(calls == 11);  // registered after the request: runs at once
  CHECK(!std::stop_token().stop_possible());

  std::atomic<int> spins{0};
  {
    // The jthread passes its own stop token to the lambda. The wait below matters: without it the
    // destructor could request the stop before the first pass of the loop, and spins could still
    // be 0.
    std::jthread t([&](std::stop_token st) {
      while (!st.stop_requested()) spins.fetch_add(1);
    });
    while (spins.load() == 0) std::this_thread::yield();
  }  // asks the thread to stop and joins
  CHECK(spins.load() > 0);
}

static void memoryChecks() {
  std::atomic<std::shared_ptr<const int>> a(std::make_shared<const int>(1));
  auto old = a.exchange(std::make_shared<const int>(2));
  CHECK(*old == 1 && *a.load() == 2);
  auto expect = a.load();
  CHECK(a.compare_exchange_strong(expect, std::make_shared<const int>(3)) && *a.load() == 3);
  // The comparison is between pointers, not the integers. old still points to the 1 while a holds
  // the 3, so the exchange fails, nullptr is not stored and old is overwritten with the current
  // pointer.
  CHECK(!a.compare_exchange_strong(old, nullptr) && old == a.load());
  CHECK(std::bit_cast<uint32_t>(1.0f) == 0x3f800000u);
}

static void rangeChecks() {
  std::vector<int> v{1, 3, 5, 8};
  CHECK(std::ranges::find(v, 5) == v.begin() + 2);
  CHECK(std::ranges::find_if(v, [](int x) { return x % 2 == 0; }) == v.begin() + 3);
  CHECK(std::ranges::any_of(v, [](int x) { return x > 7; }) && std::ranges::none_of(v, [](int x) { return x > 8; }));
  CHECK(std::ranges::binary_search(v, 3) && !std::ranges::binary_search(v, 4));
  std::string s = "AbC";
  // Setting bit 0x20 lowers an ASCII letter, as 'A' 0x41 becomes 'a' 0x61. The output overwrites
  // the input in place.
  std::ranges::transform(s, s.begin(), [](char c) { return char(c | 0x20); });
  CHECK(s == "abc" && std::ranges::equal(s, std::string("abc")) && !std::ranges::equal(s, std::string("ab")));
}

static void charsChecks() {
  double d = -1;
  const char num[] = "1.5e3xyz";
  // Parsing stops at the first character that cannot continue the number, here the x after five
  // characters.
  auto r = std::from_chars(num, num + 8, d);
  CHECK(r.ec == std::errc{} && d == 1500.0 && r.ptr == num + 5);
  float f = 2;
  const char blank[] = " 1";
  // from_chars does not skip leading blanks, and a failure leaves the output variable as it was.
  CHECK(std::from_chars(blank, blank + 2, f).ec == std::errc::invalid_argument && f == 2);
  const char huge[] = "1e999";
  CHECK(std::from_chars(huge, huge + 5, d).ec == std::errc::result_out_of_range && d == 1500.0);
  const char bad[] = "x";
  CHECK(std::from_chars(bad, bad + 1, d).ec == std::errc::invalid_argument);
}

// Form 0 is the shortest text that reads back to the same value, 1 is scientific and other numbers
// mean fixed. to_chars writes no terminator, so the string is built from the returned end pointer.
static std::string text(double v, int form) {
  char buf[64];
  const auto r = form == 0   ? std::to_chars(buf, buf + sizeof buf, v)
                 : form == 1 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
                             : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return r.ec == std::errc{} ? std::string(buf, r.ptr) : "error";
}

static void toCharsChecks() {
  // Plain form takes the shorter of fixed and scientific: 1500 beats 1.5e+03, but 1e+22 beats 23
  // digits.
  const struct {
    double v;
    int form;
    const char* want;
  } cases[] = {{0.1, 0, "0.1"},         {1500.0, 0, "1500"},     {1e22, 0, "1e+22"},
               {1.0 / 3, 0, "0.3333333333333333"}, {-2.5e-7, 0, "-2.5e-07"}, {1.5, 1, "1.5e+00"},
               {1e-5, 2, "0.00001"},    {0.0, 0, "0"},           {123456.0, 1, "1.23456e+05"}};
  for (const auto& c : cases) {
    const std::string got = text(c.v, c.form);
    if (got != c.want) std::printf("to_chars(%g, %d) = %s, want %s\n", c.v, c.form, got.c_str(), c.want);
    CHECK(got == c.want);
  }
  char buf[16];
  // This must pick the float overload. Widened to double, the value would need
  // 0.10000000149011612, which is 19 characters and does not fit in buf.
  const auto f = std::to_chars(buf, buf + sizeof buf, 0.1f);
  CHECK(std::string(buf, f.ptr) == "0.1");
  char tiny[3];
  // 1.25 needs four characters and the buffer has three.
  CHECK(std::to_chars(tiny, tiny + 3, 1.25).ec == std::errc::value_too_large);
  auto bytes = std::make_unique_for_overwrite<char[]>(4);
  bytes[3] = 'x';
  CHECK(bytes[3] == 'x');
  CHECK(std::string(strerrordesc_np(ENOENT)) == "No such file or directory");
  void* frames[4];
  CHECK(backtrace(frames, 4) >= 0);
}

// The default argument is evaluated at the call, so the result is the caller's line. The check in
// main relies on the call and __LINE__ sharing one line.
static unsigned where(std::source_location l = std::source_location::current()) { return l.line(); }

int main() {
  expectedChecks();
  functionChecks();
  stopChecks();
  memoryChecks();
  rangeChecks();
  charsChecks();
  toCharsChecks();
  CHECK(where() == __LINE__);
  if (failures) {
    std::printf("%d failure(s)\n", failures);
    return 1;
  }
  std::printf("ok\n");
  return 0;
}

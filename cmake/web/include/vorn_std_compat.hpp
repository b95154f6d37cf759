// Forced into every unit of the web build (before any other header): the pieces of the
// C++23 library the engine uses that libc++ 14 of the web toolchain lacks, each chosen by
// its feature-test macro so a library that has it is used unchanged. <expected>,
// <stop_token> and <source_location> are headers of their own beside this one.
#pragma once
#include <version>
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#ifndef __cpp_lib_bit_cast
// Adds the missing library pieces to std itself, so engine code uses the standard names whichever
// library it is built with. The class types are thin owners: a callable on the heap, a thread
// paired with its stop source, a shared_ptr behind a mutex. The range algorithms forward to the
// iterator versions, and the floating-point conversions go through the C library and a temporary
// buffer. Blocks that test a feature macro before adding a class or bit_cast also define it, so
// later checks see the feature as present.
#define __cpp_lib_bit_cast 201806L

namespace std {

template <class To, class From>
  requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
  // The builtin also works in constant expressions, where memcpy cannot be used.
  return __builtin_bit_cast(To, from);
}

}  // namespace std
#endif

#ifndef __cpp_lib_move_only_function
#define __cpp_lib_move_only_function 202110L

namespace std {

// Left undefined, so a signature other than the plain R(Args...) form below, such as a const or
// noexcept one, does not compile.
template <class Sig>
class move_only_function;

// Hides the callable's type behind a virtual call: base is the interface, holder<F> stores the
// callable, and fn_ owns it. A null fn_ is the empty state. Nothing here copies the callable, so
// move-only captures work.
template <class R, class... Args>
class move_only_function<R(Args...)> {
  struct base {
    virtual ~base() = default;
    virtual R call(Args&&... args) = 0;
  };
  template <class F>
  struct holder final : base {
    F f;
    template <class G>
    explicit holder(G&& g) : f(std::forward<G>(g)) {}
    R call(Args&&... args) override { return std::invoke(f, std::forward<Args>(args)...); }
  };
  unique_ptr<base> fn_;

 public:
  using result_type = R;
  move_only_function() noexcept = default;
  move_only_function(nullptr_t) noexcept {}
  move_only_function(move_only_function&&) noexcept = default;
  move_only_function& operator=(move_only_function&&) noexcept = default;
  move_only_function(const move_only_function&) = delete;
  move_only_function& operator=(const move_only_function&) = delete;
  move_only_function& operator=(nullptr_t) noexcept {
    fn_.reset();
    return *this;
  }
  // Excluding move_only_function itself keeps this template from taking over moves of the wrapper,
  // which would nest one wrapper inside another.
  template <class F>
    requires(!is_same_v<remove_cvref_t<F>, move_only_function> && is_invocable_r_v<R, decay_t<F>&, Args...>)
  move_only_function(F&& f) {
    using D = decay_t<F>;
    // A null function or member pointer yields an empty wrapper, so the bool test tells the truth
    // instead of reporting a target that cannot be called.
    if constexpr (is_pointer_v<D> || is_member_pointer_v<D>) {
      if (f == nullptr) return;
    }
    fn_ = make_unique<holder<D>>(std::forward<F>(f));
  }
  template <class F>
    requires(!is_same_v<remove_cvref_t<F>, move_only_function> && is_invocable_r_v<R, decay_t<F>&, Args...>)
  move_only_function& operator=(F&& f) {
    // The new target is built in a temporary first, so if that throws the old one stays. After the
    // swap the temporary destroys the old target.
    move_only_function(std::forward<F>(f)).swap(*this);
    return *this;
  }
  void swap(move_only_function& o) noexcept { fn_.swap(o.fn_); }
  explicit operator bool() const noexcept { return bool(fn_); }
  // The wrapper must not be empty, as fn_ is not tested here. Being const does not protect the
  // target: a const wrapper still calls it as a non-const object and may change its state.
  R operator()(Args... args) const { return fn_->call(std::forward<Args>(args)...); }
  friend bool operator==(const move_only_function& f, nullptr_t) noexcept { return !f; }
};

}  // namespace std
#endif

#ifndef __cpp_lib_jthread
#define __cpp_lib_jthread 201911L

namespace std {

// A thread that is asked to stop and then joined when its owner goes away. ss_ holds the stop
// state shared with the running function; a default-built or moved-from object has none, so
// request_stop on it returns false.
class jthread {
 public:
  using id = thread::id;
  jthread() noexcept : ss_(nostopstate) {}
  template <class F, class... Args>
    requires(!is_same_v<remove_cvref_t<F>, jthread>)
  explicit jthread(F&& f, Args&&... args) {
    // The token is passed as the first argument only if the callable accepts it there. A callable
    // without that parameter gets no token, so the destructor simply waits for it to finish.
    if constexpr (is_invocable_v<decay_t<F>, stop_token, decay_t<Args>...>)
      t_ = thread(std::forward<F>(f), ss_.get_token(), std::forward<Args>(args)...);
    else
      t_ = thread(std::forward<F>(f), std::forward<Args>(args)...);
  }
  jthread(jthread&& o) noexcept : ss_(std::move(o.ss_)), t_(std::move(o.t_)) { o.ss_ = stop_source(nostopstate); }
  jthread& operator=(jthread&& o) noexcept {
    // The thread still held must end first: assigning over a joinable std::thread calls terminate.
    if (joinable()) {
      request_stop();
      join();
    }
    ss_ = std::move(o.ss_);
    t_ = std::move(o.t_);
    o.ss_ = stop_source(nostopstate);
    return *this;
  }
  ~jthread() {
    // The stop request has to come before the join, or a function that loops until its token is
    // set would never return and the join would hang. After join or detach there is nothing left
    // to do.
    if (joinable()) {
      request_stop();
      join();
    }
  }
  bool joinable() const noexcept { return t_.joinable(); }
  void join() { t_.join(); }
  void detach() { t_.detach(); }
  id get_id() const noexcept { return t_.get_id(); }
  stop_source get_stop_source() noexcept { return ss_; }
  stop_token get_stop_token() const noexcept { return ss_.get_token(); }
  bool request_stop() noexcept { return ss_.request_stop(); }
  static unsigned hardware_concurrency() noexcept { return thread::hardware_concurrency(); }

 private:
  stop_source ss_;
  thread t_;
};

}  // namespace std
#endif

#ifndef __cpp_lib_atomic_shared_ptr
#define __cpp_lib_atomic_shared_ptr 201711L

namespace std {

// Each access copies or swaps the pointer while holding m_. The memory_order arguments are
// accepted but unused, since the mutex already orders accesses to the same object.
template <class T>
struct atomic<shared_ptr<T>> {
  using value_type = shared_ptr<T>;
  static constexpr bool is_always_lock_free = false;
  constexpr atomic() noexcept = default;
  atomic(shared_ptr<T> p) noexcept : p_(std::move(p)) {}
  atomic(const atomic&) = delete;
  void operator=(const atomic&) = delete;
  bool is_lock_free() const noexcept { return false; }
  shared_ptr<T> load(memory_order = memory_order_seq_cst) const noexcept {
    lock_guard<mutex> l(m_);
    return p_;
  }
  operator shared_ptr<T>() const noexcept { return load(); }
  void store(shared_ptr<T> p, memory_order = memory_order_seq_cst) noexcept {
    lock_guard<mutex> l(m_);
    // The swap leaves the old pointer in the parameter, which is destroyed after the lock is
    // released. A destructor it triggers may therefore use this same atomic without deadlock.
    p_.swap(p);
  }
  void operator=(shared_ptr<T> p) noexcept { store(std::move(p)); }
  shared_ptr<T> exchange(shared_ptr<T> p, memory_order = memory_order_seq_cst) noexcept {
    lock_guard<mutex> l(m_);
    p_.swap(p);
    return p;
  }
  bool compare_exchange_strong(shared_ptr<T>& expected, shared_ptr<T> desired,
                               memory_order = memory_order_seq_cst) noexcept {
    lock_guard<mutex> l(m_);
    // On a match the old value leaves through desired; otherwise expected receives the current
    // value, so a caller's retry loop can go round again without a separate load.
    if (p_ == expected) {
      p_.swap(desired);
      return true;
    }
    expected = p_;
    return false;
  }
  bool compare_exchange_weak(shared_ptr<T>& expected, shared_ptr<T> desired,
                             memory_order o = memory_order_seq_cst) noexcept {
    // Never fails spuriously, which the weak form permits but does not require.
    return compare_exchange_strong(expected, std::move(desired), o);
  }

 private:
  mutable mutex m_;
  shared_ptr<T> p_;
};

}  // namespace std
#endif

// The range algorithms the engine calls, over whole ranges (libc++ 14 has the range
// concepts and access, not the algorithms).
#ifndef __cpp_lib_ranges
namespace std::ranges {

namespace compat_detail {
// The result is an iterator into r, or its end when nothing matches, so it is usable only while
// the range's elements live.
struct find_fn {
  template <class R, class T>
  constexpr auto operator()(R&& r, const T& v) const {
    return std::find(std::ranges::begin(r), std::ranges::end(r), v);
  }
};
struct find_if_fn {
  template <class R, class P>
  constexpr auto operator()(R&& r, P p) const {
    // std::ref makes the algorithm call this one p instead of copying it, so a predicate that is
    // costly to copy or keeps state behaves as one object. The other algorithms below do the same.
    return std::find_if(std::ranges::begin(r), std::ranges::end(r), std::ref(p));
  }
};
struct any_of_fn {
  template <class R, class P>
  constexpr bool operator()(R&& r, P p) const {
    return std::any_of(std::ranges::begin(r), std::ranges::end(r), std::ref(p));
  }
};
struct all_of_fn {
  template <class R, class P>
  constexpr bool operator()(R&& r, P p) const {
    return std::all_of(std::ranges::begin(r), std::ranges::end(r), std::ref(p));
  }
};
struct none_of_fn {
  template <class R, class P>
  constexpr bool operator()(R&& r, P p) const {
    return std::none_of(std::ranges::begin(r), std::ranges::end(r), std::ref(p));
  }
};
// Returns just the output iterator past the last element written. The destination needs room for
// the whole range unless out is an inserter.
struct transform_fn {
  template <class R, class O, class F>
  constexpr auto operator()(R&& r, O out, F f) const {
    return std::transform(std::ranges::begin(r), std::ranges::end(r), out, std::ref(f));
  }
};
struct equal_fn {
  template <class R1, class R2>
  constexpr bool operator()(R1&& a, R2&& b) const {
    // Passing both ends of both ranges makes different lengths compare unequal instead of reading
    // past the shorter one.
    return std::equal(std::ranges::begin(a), std::ranges::end(a), std::ranges::begin(b), std::ranges::end(b));
  }
};
// The range must already be sorted by operator<.
struct binary_search_fn {
  template <class R, class T>
  constexpr bool operator()(R&& r, const T& v) const {
    return std::binary_search(std::ranges::begin(r), std::ranges::end(r), v);
  }
};
}  // namespace compat_detail

// These are objects, not function templates, so an unqualified call that finds one does not also
// search the arguments' namespaces and clash with std::find.
inline constexpr compat_detail::find_fn find{};
inline constexpr compat_detail::find_if_fn find_if{};
inline constexpr compat_detail::any_of_fn any_of{};
inline constexpr compat_detail::all_of_fn all_of{};
inline constexpr compat_detail::none_of_fn none_of{};
inline constexpr compat_detail::transform_fn transform{};
inline constexpr compat_detail::equal_fn equal{};
inline constexpr compat_detail::binary_search_fn binary_search{};

}  // namespace std::ranges
#endif

// from_chars of floating-point numbers (libc++ 14 has the integer ones only), on strtod
// in the C locale the web runtime always runs in. Like the standard's: no leading blank
// or plus sign, and "out of range" leaves the value alone.
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 17000
namespace std {

namespace compat_detail {
template <class F>
from_chars_result from_chars_float(const char* first, const char* last, F& value) {
  if (first == last || *first == ' ' || *first == '+' || *first == '\t' || *first == '\n')
    return {first, errc::invalid_argument};
  // strtod needs a terminating zero, which the caller's range need not have, so the text is
  // copied. The end position is then mapped back: for "1.5abc" strtod stops after 3 characters and
  // stop is first + 3.
  std::string text(first, last);
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an older ERANGE would
  // be mistaken for one of this call.
  errno = 0;
  const double d = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return {first, errc::invalid_argument};
  const char* stop = first + (end - text.c_str());
  if (errno == ERANGE) return {stop, errc::result_out_of_range};
  value = static_cast<F>(d);
  return {stop, errc{}};
}
}  // namespace compat_detail

inline from_chars_result from_chars(const char* first, const char* last, double& value, chars_format = chars_format::general) {
  return compat_detail::from_chars_float(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value, chars_format = chars_format::general) {
  return compat_detail::from_chars_float(first, last, value);
}

}  // namespace std
#endif

// std::make_unique_for_overwrite (libc++ 15).
#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {
template <class T>
  requires(!is_array_v<T>)
unique_ptr<T> make_unique_for_overwrite() {
  // Without parentheses, new T leaves a plain type such as int uninitialized, which saves the
  // zeroing. The caller must write the value before reading it; the array form below works the
  // same way.
  return unique_ptr<T>(new T);
}
template <class T>
  requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t n) {
  return unique_ptr<T>(new remove_extent_t<T>[n]);
}
}  // namespace std
#endif

// to_chars of floating-point numbers (libc++ 14 has the integer ones only): the shortest
// text that reads back to the same value, found by trying precisions in turn, in the
// standard's plain (shortest of fixed and scientific), scientific and fixed forms.
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 17000
namespace std {

namespace compat_detail {
// A float is parsed straight to float, because going through double would round twice and could
// land on a neighbouring value.
template <class F>
bool chars_round_trips(const char* text, F v) {
  if constexpr (is_same_v<F, float>)
    return std::strtof(text, nullptr) == v;
  else
    return std::strtod(text, nullptr) == v;
}
// The shortest "%.*e" or "%.*f" text of v.
template <class F>
int chars_shortest(char* buf, size_t size, F v, bool fixed) {
  // In "%.*e" the precision counts digits after the point, so 8 are enough for a float and 16 for
  // a double. Fixed form needs far more, since a tiny double has hundreds of zeros before its
  // first digit.
  const int most = fixed ? 1100 : (is_same_v<F, float> ? 9 : 17);
  int n = 0;
  for (int p = 0; p <= most; ++p) {
    n = std::snprintf(buf, size, fixed ? "%.*f" : "%.*e", p, double(v));
    if (n < 0 || size_t(n) >= size) return -1;
    // The first precision that reads back exactly wins: in fixed form 0.1 fails at p = 0 as "0"
    // and stops at p = 1 as "0.1".
    if (chars_round_trips(buf, v)) break;
  }
  return n;
}
template <class F>
to_chars_result chars_float(char* first, char* last, F v, int form) {
  char sci[1200], fix[1200];
  const char* text = sci;
  int n = 0;
  // NaN and infinities are handled apart. NaN never equals itself, so the round-trip search would
  // run through every precision without a match.
  if (v != v || v == F(1) / F(0) || v == -F(1) / F(0)) {
    n = std::snprintf(sci, sizeof sci, "%s", v != v ? (std::signbit(v) ? "-nan" : "nan") : v > 0 ? "inf" : "-inf");
  } else if (form == 1) {
    n = chars_shortest(sci, sizeof sci, v, false);
  } else if (form == 2) {
    n = chars_shortest(fix, sizeof fix, v, true);
    text = fix;
  } else {
    const int s = chars_shortest(sci, sizeof sci, v, false), f = chars_shortest(fix, sizeof fix, v, true);
    // The plain form takes the shorter text, and fixed on a tie: 100 gives "100" over "1e+02",
    // 10000 gives "10000" as both have 5 characters, and 100000 gives "1e+05" as fixed needs 6.
    if (f >= 0 && (s < 0 || f <= s)) {
      n = f;
      text = fix;
    } else {
      n = s;
    }
  }
  // The length is checked before copying, so a buffer that is too small is left untouched. No
  // terminating zero is written; the returned pointer marks the end.
  if (n < 0 || n > last - first) return {last, errc::value_too_large};
  std::memcpy(first, text, size_t(n));
  return {first + n, errc{}};
}
}  // namespace compat_detail

inline to_chars_result to_chars(char* first, char* last, double v) { return compat_detail::chars_float(first, last, v, 0); }
inline to_chars_result to_chars(char* first, char* last, float v) { return compat_detail::chars_float(first, last, v, 0); }
inline to_chars_result to_chars(char* first, char* last, double v, chars_format f) {
  return compat_detail::chars_float(first, last, v, f == chars_format::scientific ? 1 : f == chars_format::fixed ? 2 : 0);
}
inline to_chars_result to_chars(char* first, char* last, float v, chars_format f) {
  return compat_detail::chars_float(first, last, v, f == chars_format::scientific ? 1 : f == chars_format::fixed ? 2 : 0);
}

}  // namespace std
#endif

// glibc's fixed English descriptions of errors and signals, which the engine prints.
#if !defined(__GLIBC__)
inline const char* strerrordesc_np(int e) { return std::strerror(e); }
// Numbers outside 1 to 31 give a null pointer, which callers have to expect.
inline const char* sigdescr_np(int s) { return s > 0 && s < 32 ? ::strsignal(s) : nullptr; }
#endif

/*
 * Turns a compiled module into its byte stream and back. The field layout is written once, in
 * templates run with either the writer, which appends to a growing buffer, or the reader, which
 * fills a fresh module from a borrowed span. The two classes therefore offer the same method
 * names, and a call in the layout means "put" for one and "get" for the other. The reader keeps
 * its first error instead of returning it from each call, so the layout has no error checks and
 * Decode asks for the result once the body has run.
 */
#include "vorn/script/bytecode/file.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

namespace vorn::script::bytecode {

namespace errs = vorn::core::errs;

// The error lives in a function-local static, built on the first call, so repeated calls return
// the same value; Is relies on that when it compares.
const errs::Error& ErrNotModule() {
  static const errs::Error e = errs::Plain("bytecode: not a Vorn Script module");
  return e;
}
const errs::Error& ErrVersion() {
  static const errs::Error e = errs::Plain("bytecode: unsupported bytecode version");
  return e;
}
const errs::Error& ErrTruncated() {
  static const errs::Error e = errs::Plain("bytecode: module is truncated");
  return e;
}
const errs::Error& ErrTypeRef() {
  static const errs::Error e = errs::Plain("bytecode: malformed type reference");
  return e;
}
const errs::Error& ErrTrailing() {
  static const errs::Error e = errs::Plain("bytecode: trailing bytes after the module");
  return e;
}

// Walks from err through its causes until an empty error ends the chain, so an empty err matches
// nothing. A version failure matches ErrVersion at the second step, since Decode wraps it.
bool Is(const errs::Error& err, const errs::Error& sentinel) {
  for (errs::Error e = err; e; e = e.Unwrap())
    if (e == sentinel) return true;
  return false;
}

namespace detail_file {

// ---- writing ------------------------------------------------------------------------

class writer {
 public:
  writer() { out_.reserve(4096); }

  void u8(uint8_t v) { out_.push_back(v); }
  void boolean(bool v) { out_.push_back(v ? 1 : 0); }
  void u16(uint16_t v) { fixed(v, 2); }
  void u32(uint32_t v) { fixed(v, 4); }
  void i32(int32_t v) { fixed(uint32_t(v), 4); }
  void u64(uint64_t v) { fixed(v, 8); }
  // Stores the bit pattern rather than a converted number, so negative zero and NaN payloads are
  // kept.
  void f64(double v) { fixed(std::bit_cast<uint64_t>(v), 8); }
  // Low seven bits go first, with the top bit set while more follow: 300 gives 0x2C with the top
  // bit, 0xAC, then 300 >> 7 = 0x02.
  void uv(uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(uint8_t(v) | 0x80);
      v >>= 7;
    }
    out_.push_back(uint8_t(v));
  }
  void plain(uint32_t v) { uv(v); }
  void str(const std::string& s) {
    uv(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }
  void typeRef(const abi::TypeRef& t) { str(t.String()); }
  void raw(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }
  // The unnamed size is the reader's minBytes, taken here only so that the shared layout can call
  // both classes alike.
  template <class T, class F>
  void list(const std::vector<T>& v, size_t, F&& each) {
    uv(v.size());
    for (const T& x : v) each(x);
  }
  void strs(const std::vector<std::string>& v) {
    list(v, 1, [&](const std::string& s) { str(s); });
  }
  void code(const std::vector<Instr>& v) {
    uv(v.size());
    for (Instr in : v) u32(in.Word);
  }

  // Moves the buffer out, so it must be the last call on a writer.
  std::vector<uint8_t> take() { return std::move(out_); }

 private:
  // Shifting makes the order independent of the host: 0x0102 with n = 2 is stored as 02 01.
  void fixed(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(uint8_t(v >> (8 * i)));
  }
  std::vector<uint8_t> out_;
};

// ---- reading ------------------------------------------------------------------------

// Holds the input, the position and the first error. Once an error is set, every read
// yields a zero value and consumes nothing, and list loops stop.
class reader {
 public:
  // Keeps only a pointer into the input, which must outlive the reader.
  explicit reader(std::span<const uint8_t> in) : p_(in.data()), n_(in.size()) {}

  bool failed() const { return bool(err_); }
  const errs::Error& err() const { return err_; }
  size_t left() const { return n_ - pos_; }
  void fail(const errs::Error& e) {
    if (!err_) err_ = e;
  }

  void u8(uint8_t& v) { v = uint8_t(fixed(1)); }
  // A nonzero byte reads as true, so a stored 2 would be encoded again as 1.
  void boolean(bool& v) { v = fixed(1) != 0; }
  void u16(uint16_t& v) { v = uint16_t(fixed(2)); }
  void u32(uint32_t& v) { v = uint32_t(fixed(4)); }
  void i32(int32_t& v) { v = int32_t(uint32_t(fixed(4))); }
  void u64(uint64_t& v) { v = fixed(8); }
  void f64(double& v) { v = std::bit_cast<double>(fixed(8)); }
  // A plain varint value (a line-table entry): bounded only by its encoding, since it
  // counts nothing that follows; kept as its low 32 bits.
  void plain(uint32_t& v) { v = uint32_t(uv()); }
  // count() has already held the length to the bytes left, so the copy stays inside the input.
  void str(std::string& s) {
    const size_t n = count();
    if (err_ || n == 0) return s.clear();
    s.assign(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
  }
  void typeRef(abi::TypeRef& t) {
    std::string s;
    str(s);
    if (err_) return;
    auto parsed = abi::Parse(s);
    if (!parsed) return fail(ErrTypeRef());
    t = std::move(*parsed);
  }
  // take() has already moved the position, hence the step back by n. On failure dst keeps its old
  // contents.
  void raw(uint8_t* dst, size_t n) {
    if (!take(n)) return;
    std::memcpy(dst, p_ + pos_ - n, n);
  }
  // A counted list; room is made only for as many elements as the bytes left can hold,
  // each taking at least minBytes.
  template <class T, class F>
  void list(std::vector<T>& v, size_t minBytes, F&& each) {
    const size_t n = count();
    // minBytes limits only the reservation, not the count: a count of 90 with 100 bytes left and
    // minBytes 64 reserves one element, and the loop then grows the vector as elements really
    // arrive. It must not be zero.
    v.reserve(std::min(n, left() / minBytes));
    for (size_t i = 0; i < n && !err_; ++i) each(v.emplace_back());
  }
  void strs(std::vector<std::string>& v) {
    list(v, 1, [&](std::string& s) { str(s); });
  }
  void code(std::vector<Instr>& v) {
    const size_t n = count();
    if (err_) return;
    // Dividing avoids the overflow that n * 4 could have, and the test must precede resize: with
    // 10 bytes left at most 2 instructions are accepted.
    if (n > left() / 4) return fail(ErrTruncated());
    v.resize(n);
    for (Instr& in : v) u32(in.Word);
  }

 private:
  // A varint: at most ten bytes, the tenth only 0 or 1.
  uint64_t uv() {
    if (err_) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
      if (pos_ >= n_) return truncated();
      const uint8_t b = p_[pos_++];
      // The tenth byte is shifted by 63, so just its lowest bit fits in the value. The test also
      // refuses a continuation bit there, which ends the loop.
      if (i == 9 && b > 1) return truncated();
      v |= uint64_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) return v;
    }
    return truncated();
  }
  // A varint that counts what follows: each counted element or byte takes at least one
  // byte, so a count above the bytes left cannot be met.
  size_t count() {
    // The comparison is made on the full 64-bit value, before narrowing to size_t could hide a
    // huge count.
    const uint64_t v = uv();
    if (v > left()) return size_t(truncated());
    return size_t(v);
  }
  bool take(size_t n) {
    if (err_) return false;
    // Comparing with left() cannot overflow as pos_ + n could.
    if (left() < n) {
      truncated();
      return false;
    }
    pos_ += n;
    return true;
  }
  uint64_t fixed(size_t n) {
    if (!take(n)) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(p_[pos_ - n + i]) << (8 * i);
    return v;
  }
  uint64_t truncated() {
    fail(ErrTruncated());
    return 0;
  }

  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  errs::Error err_;
};

// ---- the layout, written once for both directions --------------------------------------
// A is the writer (M a const record) or the reader (M a record being filled).

template <class A, class C>
void konst(A& a, C& c) {
  // The reader needs a uint8_t to fill, so the kind passes through a local and is stored back only
  // when the record is not const. An unknown kind is kept as read.
  uint8_t kind = uint8_t(c.Kind);
  a.u8(kind);
  if constexpr (!std::is_const_v<C>) c.Kind = ConstKind(kind);
  a.u64(c.A);
  a.u64(c.B);
  a.str(c.Str);
}

template <class A, class S>
void script(A& a, S& s) {
  a.str(s.FullName);
  a.strs(s.Former);
  a.boolean(s.Hidden);
  a.u8(s.Pause);
  a.u16(s.Slots);
  a.list(s.HeapSlots, 2, [&](auto& h) { a.u16(h); });
  a.list(s.Fields, 64, [&](auto& f) {
    a.str(f.Name);
    a.strs(f.Former);
    a.str(f.Type);
    a.u16(f.Slot);
    a.u8(f.Slots);
    a.boolean(f.Export);
    a.boolean(f.Persist);
    a.f64(f.Hints.Min);
    a.f64(f.Hints.Max);
    a.f64(f.Hints.Step);
    a.boolean(f.Hints.HasMin);
    a.boolean(f.Hints.HasMax);
    a.str(f.Hints.Unit);
    a.str(f.Hints.Display);
    a.str(f.Hints.Tip);
    a.str(f.Hints.Category);
    a.str(f.Hints.Gizmo);
    a.str(f.Hints.Space);
    a.boolean(f.HasDefault);
    konst(a, f.Default);
  });
  a.i32(s.Ready);
  a.i32(s.FixedUpdate);
  a.i32(s.Update);
  a.i32(s.Reloaded);
  a.list(s.Signals, 3, [&](auto& g) {
    a.str(g.Name);
    a.u8(g.Slots);  // before the parameters in the byte stream
    a.list(g.Params, 2, [&](auto& p) { a.typeRef(p); });
  });
  a.list(s.Events, 5, [&](auto& e) {
    a.str(e.Name);
    a.i32(e.Func);
  });
}

template <class A, class F>
void function(A& a, F& f) {
  a.str(f.Name);
  a.str(f.File);
  a.u8(f.Params);
  a.u8(f.Results);
  a.u8(f.Registers);
  a.i32(f.Script);
  a.boolean(f.Coroutine);
  a.code(f.Code);
  // 18 is the least size of a constant: one kind byte, two eight-byte values and the one-byte
  // length of an empty string.
  a.list(f.Consts, 18, [&](auto& c) { konst(a, c); });
  a.list(f.Lines, 2, [&](auto& l) {
    a.plain(l.PC);
    a.plain(l.Line);
  });
}

// Everything after the magic and the bytecode version.
template <class A, class M>
void body(A& a, M& m) {
  // The order of these calls is the stored format. A reordering would still round-trip, because
  // both directions change together, yet modules already stored would be misread.
  a.u16(m.LangVersion);
  a.str(m.Package);
  // The hashes carry no length prefix, so their array sizes are part of the format too.
  a.raw(m.Hash.data(), m.Hash.size());
  a.raw(m.ABIHash.data(), m.ABIHash.size());
  a.list(m.Imports, 4, [&](auto& h) {
    a.str(h.Module);
    a.str(h.Name);
    a.list(h.Sig.Params, 2, [&](auto& p) { a.typeRef(p); });
    a.typeRef(h.Sig.Result);
  });
  a.list(m.Externs, 4, [&](auto& x) {
    a.str(x.Package);
    a.str(x.Name);
    a.u8(x.Params);
    a.u8(x.Results);
  });
  // 6 is one length byte, one width byte and a four-byte mask.
  a.list(m.Types, 6, [&](auto& t) {
    a.str(t.Elem);
    a.u8(t.Width);
    a.u32(t.Mask);
  });
  a.list(m.Enums, 2, [&](auto& e) {
    a.str(e.Name);
    a.strs(e.Members);
  });
  a.list(m.Structs, 4, [&](auto& s) {
    a.str(s.Name);
    a.u16(s.Slots);
    a.list(s.Fields, 5, [&](auto& f) {
      a.str(f.Name);
      a.str(f.Type);
      a.u16(f.Slot);
      a.u8(f.Slots);
    });
  });
  // When writing, s is deduced const here, and that constness reaches konst through the nested
  // lists.
  a.list(m.Scripts, 32, [&](auto& s) { script(a, s); });
  a.strs(m.ScriptRefs);
  a.list(m.XFields, 5, [&](auto& f) {
    a.u16(f.Ref);
    a.str(f.Name);
    a.str(f.Type);
    a.u8(f.Slots);
  });
  a.list(m.XMethods, 5, [&](auto& x) {
    a.u16(x.Ref);
    a.str(x.Name);
    a.u8(x.Params);
    a.u8(x.Results);
  });
  a.list(m.Connects, 4, [&](auto& c) {
    a.str(c.Source);
    a.str(c.Signal);
    a.str(c.Target);
    a.str(c.Handler);
  });
  a.list(m.Functions, 14, [&](auto& f) { function(a, f); });
}

}  // namespace detail_file

// Magic and version come from m itself, so a module holding other values encodes to bytes that
// Decode refuses.
std::vector<uint8_t> Encode(const Module& m) {
  detail_file::writer w;
  w.raw(m.Magic.data(), m.Magic.size());
  w.u16(m.Version);
  detail_file::body(w, m);
  return w.take();
}

errs::Result<Module> Decode(std::span<const uint8_t> data) {
  detail_file::reader r(data);
  Module m;
  r.raw(m.Magic.data(), m.Magic.size());
  // Input too short for the magic skips this test; later reads do nothing and the truncation is
  // reported below. Thus "VNS" is truncated, while "XXXX" is not a module.
  if (!r.failed() && m.Magic != kMagic) return std::unexpected(ErrNotModule());
  r.u16(m.Version);
  if (!r.failed() && m.Version != kVersion)
    return std::unexpected(errs::Plain(ErrVersion().Text() + ": " + std::to_string(m.Version), ErrVersion()));
  detail_file::body(r, m);
  // Must come before the test for leftover bytes, since a failed read usually leaves input unread
  // and would be reported as trailing.
  if (r.failed()) return std::unexpected(r.err());
  if (r.left() != 0) return std::unexpected(ErrTrailing());
  return m;
}

}  // namespace vorn::script::bytecode

#include "vorn/script/bytecode/file.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

namespace vorn::script::bytecode {

namespace errs = vorn::core::errs;

const errs::Error& ErrNotModule() {
  static const errs::Error e = errs::Plain("bytecode: not an Vorn Script module");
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
  void f64(double v) { fixed(std::bit_cast<uint64_t>(v), 8); }
  void uv(uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(uint8_t(v) | 0x80);
      v >>= 7;
    }
    out_.push_back(uint8_t(v));
  }
  void count(size_t n) { uv(n); }
  void str(std::string_view s) {
    uv(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }
  void strs(const std::vector<std::string>& list) {
    count(list.size());
    for (const auto& s : list) str(s);
  }
  void typeRef(const abi::TypeRef& t) { str(t.String()); }
  void sig(const abi::Signature& s) {
    count(s.Params.size());
    for (const auto& p : s.Params) typeRef(p);
    typeRef(s.Result);
  }
  void konst(const Const& c) {
    u8(uint8_t(c.Kind));
    u64(c.A);
    u64(c.B);
    str(c.Str);
  }
  void bytes(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }

  std::vector<uint8_t> take() { return std::move(out_); }

 private:
  void fixed(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(uint8_t(v >> (8 * i)));
  }
  std::vector<uint8_t> out_;
};

void writeScript(writer& w, const ScriptDef& s) {
  w.str(s.FullName);
  w.strs(s.Former);
  w.boolean(s.Hidden);
  w.u8(s.Pause);
  w.u16(s.Slots);
  w.count(s.HeapSlots.size());
  for (uint16_t h : s.HeapSlots) w.u16(h);
  w.count(s.Fields.size());
  for (const auto& f : s.Fields) {
    w.str(f.Name);
    w.strs(f.Former);
    w.str(f.Type);
    w.u16(f.Slot);
    w.u8(f.Slots);
    w.boolean(f.Export);
    w.boolean(f.Persist);
    w.f64(f.Hints.Min);
    w.f64(f.Hints.Max);
    w.f64(f.Hints.Step);
    w.boolean(f.Hints.HasMin);
    w.boolean(f.Hints.HasMax);
    w.str(f.Hints.Unit);
    w.str(f.Hints.Display);
    w.str(f.Hints.Tip);
    w.str(f.Hints.Category);
    w.str(f.Hints.Gizmo);
    w.str(f.Hints.Space);
    w.boolean(f.HasDefault);
    w.konst(f.Default);
  }
  w.i32(s.Ready);
  w.i32(s.FixedUpdate);
  w.i32(s.Update);
  w.i32(s.Reloaded);
  w.count(s.Signals.size());
  for (const auto& g : s.Signals) {
    w.str(g.Name);
    w.u8(g.Slots);
    w.count(g.Params.size());
    for (const auto& p : g.Params) w.typeRef(p);
  }
  w.count(s.Events.size());
  for (const auto& e : s.Events) {
    w.str(e.Name);
    w.i32(e.Func);
  }
}

void writeFunction(writer& w, const Function& f) {
  w.str(f.Name);
  w.str(f.File);
  w.u8(f.Params);
  w.u8(f.Results);
  w.u8(f.Registers);
  w.i32(f.Script);
  w.boolean(f.Coroutine);
  w.count(f.Code.size());
  for (Instr in : f.Code) w.u32(in.Word);
  w.count(f.Consts.size());
  for (const auto& c : f.Consts) w.konst(c);
  w.count(f.Lines.size());
  for (const auto& l : f.Lines) {
    w.uv(l.PC);
    w.uv(l.Line);
  }
}

// ---- reading ------------------------------------------------------------------------

// Holds the input, the position and the first error. Once an error is set, every read
// returns a zero value and consumes nothing, and table loops stop.
class reader {
 public:
  explicit reader(std::span<const uint8_t> in) : p_(in.data()), n_(in.size()) {}

  bool failed() const { return bool(err_); }
  const errs::Error& err() const { return err_; }
  size_t left() const { return n_ - pos_; }
  void fail(const errs::Error& e) {
    if (!err_) err_ = e;
  }

  uint8_t u8() { return uint8_t(fixed(1)); }
  bool boolean() { return fixed(1) != 0; }
  uint16_t u16() { return uint16_t(fixed(2)); }
  uint32_t u32() { return uint32_t(fixed(4)); }
  int32_t i32() { return int32_t(uint32_t(fixed(4))); }
  uint64_t u64() { return fixed(8); }
  double f64() { return std::bit_cast<double>(fixed(8)); }
  bool raw(uint8_t* dst, size_t n) {
    if (!take(n)) return false;
    std::memcpy(dst, p_ + pos_ - n, n);
    return true;
  }

  // A varint: at most ten bytes, the tenth only 0 or 1. Plain values (line table entries)
  // are read this way with no bound beyond the encoding.
  uint64_t uv() {
    if (err_) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
      if (pos_ >= n_) return truncated();
      const uint8_t b = p_[pos_++];
      if (i == 9 && b > 1) return truncated();
      v |= uint64_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) return v;
    }
    return truncated();
  }
  // A varint that counts what follows: each counted element takes at least one byte, so
  // a count above the bytes left cannot be met.
  size_t count() {
    const uint64_t v = uv();
    if (v > left()) return size_t(truncated());
    return size_t(v);
  }
  std::string str() {
    const size_t n = count();
    if (err_ || n == 0) return {};
    std::string s(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::vector<std::string> strs() {
    const size_t n = count();
    std::vector<std::string> out;
    out.reserve(std::min(n, left()));
    for (size_t i = 0; i < n && !err_; ++i) out.push_back(str());
    return out;
  }
  abi::TypeRef typeRef() {
    const std::string s = str();
    if (err_) return {};
    auto t = abi::Parse(s);
    if (!t) {
      fail(ErrTypeRef());
      return {};
    }
    return std::move(*t);
  }
  Const konst() {
    Const c;
    c.Kind = ConstKind(u8());
    c.A = u64();
    c.B = u64();
    c.Str = str();
    return c;
  }

  size_t pos() const { return pos_; }

 private:
  bool take(size_t n) {
    if (err_) return false;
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

// Room for a counted list without trusting the count beyond what the input can hold:
// each element takes at least minBytes.
template <class T>
void reserveFor(std::vector<T>& v, size_t n, const reader& r, size_t minBytes) {
  v.reserve(std::min(n, r.left() / minBytes));
}

ScriptDef readScript(reader& r) {
  ScriptDef s;
  s.FullName = r.str();
  s.Former = r.strs();
  s.Hidden = r.boolean();
  s.Pause = r.u8();
  s.Slots = r.u16();
  size_t n = r.count();
  reserveFor(s.HeapSlots, n, r, 2);
  for (size_t i = 0; i < n && !r.failed(); ++i) s.HeapSlots.push_back(r.u16());
  n = r.count();
  reserveFor(s.Fields, n, r, 64);
  for (size_t i = 0; i < n && !r.failed(); ++i) {
    FieldDef f;
    f.Name = r.str();
    f.Former = r.strs();
    f.Type = r.str();
    f.Slot = r.u16();
    f.Slots = r.u8();
    f.Export = r.boolean();
    f.Persist = r.boolean();
    f.Hints.Min = r.f64();
    f.Hints.Max = r.f64();
    f.Hints.Step = r.f64();
    f.Hints.HasMin = r.boolean();
    f.Hints.HasMax = r.boolean();
    f.Hints.Unit = r.str();
    f.Hints.Display = r.str();
    f.Hints.Tip = r.str();
    f.Hints.Category = r.str();
    f.Hints.Gizmo = r.str();
    f.Hints.Space = r.str();
    f.HasDefault = r.boolean();
    f.Default = r.konst();
    s.Fields.push_back(std::move(f));
  }
  s.Ready = r.i32();
  s.FixedUpdate = r.i32();
  s.Update = r.i32();
  s.Reloaded = r.i32();
  n = r.count();
  reserveFor(s.Signals, n, r, 3);
  for (size_t i = 0; i < n && !r.failed(); ++i) {
    SignalDef g;
    g.Name = r.str();
    g.Slots = r.u8();
    const size_t np = r.count();
    reserveFor(g.Params, np, r, 2);
    for (size_t j = 0; j < np && !r.failed(); ++j) g.Params.push_back(r.typeRef());
    s.Signals.push_back(std::move(g));
  }
  n = r.count();
  reserveFor(s.Events, n, r, 5);
  for (size_t i = 0; i < n && !r.failed(); ++i) {
    HandlerDef e;
    e.Name = r.str();
    e.Func = r.i32();
    s.Events.push_back(std::move(e));
  }
  return s;
}

Function readFunction(reader& r) {
  Function f;
  f.Name = r.str();
  f.File = r.str();
  f.Params = r.u8();
  f.Results = r.u8();
  f.Registers = r.u8();
  f.Script = r.i32();
  f.Coroutine = r.boolean();
  size_t n = r.count();
  if (!r.failed()) {
    if (n > r.left() / 4) {
      r.fail(ErrTruncated());
    } else {
      f.Code.resize(n);
      for (size_t i = 0; i < n; ++i) f.Code[i].Word = r.u32();
    }
  }
  n = r.count();
  reserveFor(f.Consts, n, r, 18);
  for (size_t i = 0; i < n && !r.failed(); ++i) f.Consts.push_back(r.konst());
  n = r.count();
  reserveFor(f.Lines, n, r, 2);
  for (size_t i = 0; i < n && !r.failed(); ++i) {
    LineEntry l;
    l.PC = uint32_t(r.uv());
    l.Line = uint32_t(r.uv());
    f.Lines.push_back(l);
  }
  return f;
}

}  // namespace detail_file

std::vector<uint8_t> Encode(const Module& m) {
  detail_file::writer w;
  w.bytes(m.Magic.data(), m.Magic.size());
  w.u16(m.Version);
  w.u16(m.LangVersion);
  w.str(m.Package);
  w.bytes(m.Hash.data(), m.Hash.size());
  w.bytes(m.ABIHash.data(), m.ABIHash.size());
  w.count(m.Imports.size());
  for (const auto& h : m.Imports) {
    w.str(h.Module);
    w.str(h.Name);
    w.sig(h.Sig);
  }
  w.count(m.Externs.size());
  for (const auto& x : m.Externs) {
    w.str(x.Package);
    w.str(x.Name);
    w.u8(x.Params);
    w.u8(x.Results);
  }
  w.count(m.Types.size());
  for (const auto& t : m.Types) {
    w.str(t.Elem);
    w.u8(t.Width);
    w.u32(t.Mask);
  }
  w.count(m.Enums.size());
  for (const auto& e : m.Enums) {
    w.str(e.Name);
    w.strs(e.Members);
  }
  w.count(m.Structs.size());
  for (const auto& s : m.Structs) {
    w.str(s.Name);
    w.u16(s.Slots);
    w.count(s.Fields.size());
    for (const auto& f : s.Fields) {
      w.str(f.Name);
      w.str(f.Type);
      w.u16(f.Slot);
      w.u8(f.Slots);
    }
  }
  w.count(m.Scripts.size());
  for (const auto& s : m.Scripts) detail_file::writeScript(w, s);
  w.strs(m.ScriptRefs);
  w.count(m.XFields.size());
  for (const auto& f : m.XFields) {
    w.u16(f.Ref);
    w.str(f.Name);
    w.str(f.Type);
    w.u8(f.Slots);
  }
  w.count(m.XMethods.size());
  for (const auto& x : m.XMethods) {
    w.u16(x.Ref);
    w.str(x.Name);
    w.u8(x.Params);
    w.u8(x.Results);
  }
  w.count(m.Connects.size());
  for (const auto& c : m.Connects) {
    w.str(c.Source);
    w.str(c.Signal);
    w.str(c.Target);
    w.str(c.Handler);
  }
  w.count(m.Functions.size());
  for (const auto& f : m.Functions) detail_file::writeFunction(w, f);
  return w.take();
}

errs::Result<Module> Decode(std::span<const uint8_t> data) {
  detail_file::reader r(data);
  Module m;
  if (r.raw(m.Magic.data(), 4) && m.Magic != kMagic) return std::unexpected(ErrNotModule());
  m.Version = r.u16();
  if (!r.failed() && m.Version != kVersion)
    return std::unexpected(errs::Plain(ErrVersion().Text() + ": " + std::to_string(m.Version), ErrVersion()));
  m.LangVersion = r.u16();
  m.Package = r.str();
  r.raw(m.Hash.data(), m.Hash.size());
  r.raw(m.ABIHash.data(), m.ABIHash.size());

  size_t n = r.count();
  detail_file::reserveFor(m.Imports, n, r, 4);
  for (size_t i = 0; i < n && !r.failed(); ++i) {
    HostImport h;
    h.Module = r.str();
    h.Name = r.str();
    const size_t np = r.count();
    detail_file::reserveFor(h.Sig.Params, np, r, 2);
    for (size_t j = 0; j < np && !r.failed(); ++j) h.Sig.Params.push_back(r.typeRef());
    h.Sig.Result = r.typeRef();
    m.Imports.push_back(std::move(h));
  }
  n = r.count();
  detail_file::reserveFor(m.Externs, n, r, 4);
  for (size_t i = 0; i < n && !r.failed(); ++i) {
    Extern x;
    x.Package = r.str();
    x.Name = r.str();
    x.Params = r.u8();
    x.Results = r.u8();
    m.Externs.push_back(std::move(x));
  }
  n = r.count();
  detail_file::reserveFor(m.Types, n, r, 6);
  for (size_t i = 0; i < n && !r.failed(); ++i) {
    TypeDef t;
    t.Elem = r.str();
    t.Width = r.u8();
    t.Mask = r.u32();
    m.Types.push_back(std::move(t));
  }
  n = r.count();
  detail_file::reserveFor(m.Enums, n, r, 2);
  for (size_t i = 0; i < n && !r.failed(); ++i) {
    EnumDef e;
    e.Name = r.str();
    e.Members = r.strs();
    m.Enums.push_back(std::move(e));
  }
  n = r.count();
  detail_file::reserveFor(m.Structs, n, r, 4);
  for (size_t i = 0; i < n && !r.failed(); ++i) {
    StructDef s;
    s.Name = r.str();
    s.Slots = r.u16();
    const size_t nf = r.count();
    detail_file::reserveFor(s.Fields, nf, r, 5);
    for (size_t j = 0; j < nf && !r.failed(); ++j) {
      StructField f;
      f.Name = r.str();
      f.Type = r.str();
      f.Slot = r.u16();
      f.Slots = r.u8();
      s.Fields.push_back(std::move(f));
    }
    m.Structs.push_back(std::move(s));
  }
  n = r.count();
  detail_file::reserveFor(m.Scripts, n, r, 32);
  for (size_t i = 0; i < n && !r.failed(); ++i) m.Scripts.push_back(detail_file::readScript(r));
  m.ScriptRefs = r.strs();
  n = r.count();
  detail_file::reserveFor(m.XFields, n, r, 5);
  for (size_t i = 0; i < n && !r.failed(); ++i) {
    XFieldDef f;
    f.Ref = r.u16();
    f.Name = r.str();
    f.Type = r.str();
    f.Slots = r.u8();
    m.XFields.push_back(std::move(f));
  }
  n = r.count();
  detail_file::reserveFor(m.XMethods, n, r, 5);
  for (size_t i = 0; i < n && !r.failed(); ++i) {
    XMethodDef x;
    x.Ref = r.u16();
    x.Name = r.str();
    x.Params = r.u8();
    x.Results = r.u8();
    m.XMethods.push_back(std::move(x));
  }
  n = r.count();
  detail_file::reserveFor(m.Connects, n, r, 4);
  for (size_t i = 0; i < n && !r.failed(); ++i) {
    ConnectDef c;
    c.Source = r.str();
    c.Signal = r.str();
    c.Target = r.str();
    c.Handler = r.str();
    m.Connects.push_back(std::move(c));
  }
  n = r.count();
  detail_file::reserveFor(m.Functions, n, r, 14);
  for (size_t i = 0; i < n && !r.failed(); ++i) m.Functions.push_back(detail_file::readFunction(r));

  if (r.failed()) return std::unexpected(r.err());
  if (r.left() != 0) return std::unexpected(ErrTrailing());
  return m;
}

}  // namespace vorn::script::bytecode

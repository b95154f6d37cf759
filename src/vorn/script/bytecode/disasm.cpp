/*
 * Builds the listing of a module as one string: the module line, the tables, the scripts, then the
 * code of the functions. DisassembleSource walks the tables itself and calls disasmFunc for each
 * function; that calls operands for each instruction, which splits the instruction by its format
 * and has operand print the parts. The helpers append to the caller's string. An operand that
 * indexes a table is checked against the table's size before the lookup, so a module with bad
 * indexes can still be listed, with the bare number in place of the name.
 */
#include "vorn/script/bytecode/disasm.hpp"

#include <iterator>
#include <ostream>

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"

namespace vorn::script::bytecode {

namespace detail_disasm {

namespace strs = vorn::core::strs;

// The text after the last "." of a full script name (the whole name without one).
std::string_view lastPart(std::string_view name) {
  // Searching from the end drops the whole package path: "game/enemy.Enemy" gives "Enemy". The
  // result is a view into name and lives no longer than it does.
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::string joinTypes(const std::vector<abi::TypeRef>& ts) {
  std::string out;
  for (size_t i = 0; i < ts.size(); ++i) {
    if (i) out += ", ";
    out += ts[i].String();
  }
  return out;
}

// The text of one operand of the given kind and value in function fi at pc.
void operand(std::string& out, const Module& m, const Function& f, int pc, Operand kind, int64_t n) {
  auto app = std::back_inserter(out);
  // The guard for the table lookups below: n is used as a subscript only after below() has
  // accepted it. A negative n is rejected before the cast to unsigned.
  const bool inRange = n >= 0;
  auto below = [&](size_t size) { return inRange && uint64_t(n) < size; };
  switch (kind) {
    case Operand::None: break;
    case Operand::Reg: fmt::format_to(app, "r{}", n); break;
    case Operand::Int:
    case Operand::Count:
    case Operand::CompField: fmt::format_to(app, "{}", n); break;
    case Operand::Bool: out += n != 0 ? "true" : "false"; break;
    // The remainder keeps the subscript within the four letters whatever n holds: 1 prints .y, and
    // 6 prints .z.
    case Operand::Lane:
      out += '.';
      out += "xyzw"[uint64_t(n) % 4];
      break;
    // Unlike the other tables, a constant out of range is marked, as in k3(?).
    case Operand::Const:
      if (below(f.Consts.size()))
        fmt::format_to(app, "k{}({})", n, f.Consts[size_t(n)].String());
      else
        fmt::format_to(app, "k{}(?)", n);
      break;
    // The offset counts from the next instruction, so the target is pc + 1 + n: an offset of 2 at
    // pc 2 prints -> 5. The target is not checked against the length of the code.
    case Operand::Jump: fmt::format_to(app, "-> {}", int64_t(pc) + 1 + n); break;
    case Operand::Func:
      if (below(m.Functions.size()))
        fmt::format_to(app, "f{}({})", n, m.Functions[size_t(n)].Name);
      else
        fmt::format_to(app, "f{}", n);
      break;
    case Operand::Extern:
      if (below(m.Externs.size()))
        fmt::format_to(app, "x{}({}.{})", n, m.Externs[size_t(n)].Package, m.Externs[size_t(n)].Name);
      else
        fmt::format_to(app, "x{}", n);
      break;
    case Operand::Import:
      if (below(m.Imports.size()))
        fmt::format_to(app, "h{}({}.{})", n, m.Imports[size_t(n)].Module, m.Imports[size_t(n)].Name);
      else
        fmt::format_to(app, "h{}", n);
      break;
    // A raw slot number, not a field index. The field lines of the script map it back: a field
    // listed as slot=3+3 is self[3] to self[5].
    case Operand::Self: fmt::format_to(app, "self[{}]", n); break;
    case Operand::Type: fmt::format_to(app, "t{}", n); break;
    case Operand::Yield: out += YieldName(int(n)); break;
    // Signal numbers count within the script that owns the function. That script must be checked
    // first, because the second test already subscripts m.Scripts with f.Script, which is -1 for a
    // free function.
    case Operand::Signal: {
      const bool own = f.Script >= 0 && size_t(f.Script) < m.Scripts.size();
      if (own && below(m.Scripts[size_t(f.Script)].Signals.size()))
        fmt::format_to(app, "g{}({})", n, m.Scripts[size_t(f.Script)].Signals[size_t(n)].Name);
      else
        fmt::format_to(app, "g{}", n);
      break;
    }
    case Operand::Connect:
      if (below(m.Connects.size())) {
        const ConnectDef& c = m.Connects[size_t(n)];
        fmt::format_to(app, "c{}({}.{} -> {}.{})", n, lastPart(c.Source), c.Signal, lastPart(c.Target), c.Handler);
      } else {
        fmt::format_to(app, "c{}", n);
      }
      break;
    case Operand::ScriptRef:
      if (below(m.ScriptRefs.size()))
        fmt::format_to(app, "s{}({})", n, m.ScriptRefs[size_t(n)]);
      else
        fmt::format_to(app, "s{}", n);
      break;
    // Two lookups in a row: n picks the field entry, whose Ref picks the script name. Both must be
    // in range, or the index prints bare. The prefix f is also used for functions; the opcode
    // tells the two apart.
    case Operand::XField:
      if (below(m.XFields.size()) && m.XFields[size_t(n)].Ref < m.ScriptRefs.size()) {
        const XFieldDef& x = m.XFields[size_t(n)];
        fmt::format_to(app, "f{}({}.{})", n, lastPart(m.ScriptRefs[x.Ref]), x.Name);
      } else {
        fmt::format_to(app, "f{}", n);
      }
      break;
    case Operand::XMethod:
      if (below(m.XMethods.size()) && m.XMethods[size_t(n)].Ref < m.ScriptRefs.size()) {
        const XMethodDef& x = m.XMethods[size_t(n)];
        fmt::format_to(app, "m{}({}.{})", n, lastPart(m.ScriptRefs[x.Ref]), x.Name);
      } else {
        fmt::format_to(app, "m{}", n);
      }
      break;
  }
}

// The operand text of one instruction: A, B and (under ABC) C, the empty ones dropped,
// joined by single spaces.
void operands(std::string& out, const Module& m, const Function& f, int pc, Instr in) {
  // An undefined opcode describes no operands, so its line ends after the name.
  if (!Valid(in.Op())) return;
  const OpInfo& info = Info(in.Op());
  // b is wide enough for all three encodings. Under AsBx it is signed, which lets a jump go
  // backwards.
  int64_t b = in.B();
  if (info.Format == Format::ABx) b = in.Bx();
  if (info.Format == Format::AsBx) b = in.SBx();
  // Outside ABC the third operand is forced to None, so leftover bits of the instruction do not
  // print as C.
  const std::pair<Operand, int64_t> ops[3] = {
      {info.A, in.A()}, {info.B, b}, {info.Format == Format::ABC ? info.C : Operand::None, in.C()}};
  // Tracks what was printed rather than the position, so an unused A leaves no leading space: a
  // jump prints "-> 1".
  bool first = true;
  for (const auto& [kind, value] : ops) {
    if (kind == Operand::None) continue;
    if (!first) out += ' ';
    operand(out, m, f, pc, kind, value);
    first = false;
  }
}

// fi must be a valid index into m.Functions; it is not checked here.
void disasmFunc(std::string& out, const Module& m, size_t fi, const SourceLine& src) {
  auto app = std::back_inserter(out);
  const Function& f = m.Functions[fi];
  fmt::format_to(app, "\nfunc f{} {} params={} results={} regs={}", fi, f.Name, f.Params, f.Results, f.Registers);
  if (f.Script >= 0) fmt::format_to(app, " script={}", f.Script);
  if (f.Coroutine) out += " coroutine";
  out += '\n';
  // 0 stands for no line printed yet, which works because an instruction without a known line also
  // reports 0.
  uint32_t last = 0;
  std::string operandText;
  for (size_t pc = 0; pc < f.Code.size(); ++pc) {
    const uint32_t line = f.Line(int64_t(pc));
    if (line > 0 && line != last) {
      std::string text;
      if (src) text = std::string(strs::TrimSpace(src(f.File, int(line))));
      fmt::format_to(app, "  ; {}:{} {}\n", f.File, line, text);
      last = line;
    }
    const Instr in = f.Code[pc];
    operandText.clear();
    operands(operandText, m, f, int(pc), in);
    // Names are padded to 8 columns; a longer one such as GETSCRIPT pushes its operands right
    // instead of being cut.
    fmt::format_to(app, "  {:04}  {:<8} {}\n", pc, Info(in.Op()).Name, operandText);
  }
}

}  // namespace detail_disasm

void DisassembleSource(std::ostream& w, const Module& m, const SourceLine& src) {
  using detail_disasm::lastPart;
  std::string out;
  auto app = std::back_inserter(out);
  fmt::format_to(app, "module {} bytecode={} lang={}\n", m.Package, m.Version, m.LangVersion);
  // The letters before the indexes match those operand prints, so h0 in a call can be looked up as
  // import h0.
  for (size_t i = 0; i < m.Imports.size(); ++i) {
    const HostImport& h = m.Imports[i];
    fmt::format_to(app, "import h{} {}.{} {}\n", i, h.Module, h.Name, h.Sig.String());
  }
  for (size_t i = 0; i < m.Externs.size(); ++i) {
    const Extern& x = m.Externs[i];
    fmt::format_to(app, "extern x{} {}.{} params={} results={}\n", i, x.Package, x.Name, x.Params, x.Results);
  }
  for (size_t i = 0; i < m.Types.size(); ++i) {
    const TypeDef& t = m.Types[i];
    fmt::format_to(app, "type t{} []{} width={} mask={:#x}\n", i, t.Elem, t.Width, t.Mask);
  }
  for (const EnumDef& e : m.Enums) {
    fmt::format_to(app, "enum {} ", e.Name);
    for (size_t j = 0; j < e.Members.size(); ++j) {
      if (j) out += ' ';
      out += e.Members[j];
    }
    out += '\n';
  }
  for (size_t i = 0; i < m.ScriptRefs.size(); ++i) fmt::format_to(app, "scriptref s{} {}\n", i, m.ScriptRefs[i]);
  // Ref is printed as a number without a lookup, so an entry whose script reference does not exist
  // is still listed.
  for (size_t i = 0; i < m.XFields.size(); ++i) {
    const XFieldDef& x = m.XFields[i];
    fmt::format_to(app, "xfield f{} s{}.{} {} slots={}\n", i, x.Ref, x.Name, x.Type, x.Slots);
  }
  for (size_t i = 0; i < m.XMethods.size(); ++i) {
    const XMethodDef& x = m.XMethods[i];
    fmt::format_to(app, "xmethod m{} s{}.{} params={} results={}\n", i, x.Ref, x.Name, x.Params, x.Results);
  }
  // Full names here; the operand of a CONNECT instruction shortens them to their last part.
  for (size_t i = 0; i < m.Connects.size(); ++i) {
    const ConnectDef& c = m.Connects[i];
    fmt::format_to(app, "connect c{} {}.{} -> {}.{}\n", i, c.Source, c.Signal, c.Target, c.Handler);
  }
  // ready, fixed, update and reloaded are function indexes, with -1 for a function the script does
  // not have.
  for (const ScriptDef& s : m.Scripts) {
    fmt::format_to(app, "script {} slots={} ready={} fixed={} update={} reloaded={}\n", s.FullName, s.Slots, s.Ready,
                   s.FixedUpdate, s.Update, s.Reloaded);
    for (const SignalDef& g : s.Signals)
      fmt::format_to(app, "  signal {}({}) slots={}\n", g.Name, detail_disasm::joinTypes(g.Params), g.Slots);
    for (const HandlerDef& e : s.Events) fmt::format_to(app, "  event {} f{}\n", e.Name, e.Func);
    for (const FieldDef& f : s.Fields) {
      // First slot plus slot count, so 3+3 covers slots 3, 4 and 5.
      fmt::format_to(app, "  field {} {} slot={}+{}", f.Name, f.Type, f.Slot, f.Slots);
      if (f.Export) out += " export";
      if (f.Persist) out += " persist";
      out += '\n';
    }
  }
  for (size_t i = 0; i < m.Functions.size(); ++i) detail_disasm::disasmFunc(out, m, i, src);
  w.write(out.data(), std::streamsize(out.size()));
}

}  // namespace vorn::script::bytecode

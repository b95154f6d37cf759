/*
 * Checks a bytecode module for structural consistency and collects the problems as diagnostics,
 * going on after a failure so that one run can report several. Module() drives the verifier class:
 * header and tables come first, then scripts, then the code of the functions one instruction at a
 * time, with no tracking of what registers hold. Because later checks still run after earlier ones
 * fail, code that follows an index tests its range again before using it. ScriptRoots() compares a
 * script's field types with its list of heap slots through the roots class, and verifier::script()
 * calls it too. Imports() is a separate pass that compares the imports with a host surface and
 * borrows the verifier just to collect messages.
 */
#include "vorn/script/verify/verify.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "vorn/script/abi/table.hpp"

namespace vorn::script::verify {

namespace bc = vorn::script::bytecode;
namespace strs = vorn::core::strs;
using bc::Opcode;
using bc::Operand;

namespace detail_verify {

using bc::kMaxCode;
// The largest register window an import's signature may need; imports() still accepts exactly 255.
constexpr int kMaxWindow = 255;
// GETXF and SETXF name a script field through operand C, so the table is bounded here: 256 entries
// give indices 0 to 255.
constexpr int kMaxXFields = 256;
// A script's own field has depth 0 and a struct at depth 32 is still expanded; one at depth 33 is
// reported. The limit also scales the visit budget in roots.
constexpr int kMaxNesting = 32;

std::string quote(std::string_view s) { return strs::Quote(s); }

// Slots of a value of a host kind when no structure table is asked.
int kindSlots(abi::Kind k) {
  // A struct would fall into the default and count as 1, so a caller has to leave structs out
  // before comparing, as types() does.
  switch (k) {
    case abi::Kind::Void: return 0;
    case abi::Kind::Transform2D:
    case abi::Kind::Transform3D: return 3;
    default: return 1;
  }
}

// Holds a reference to the module and, in structMap_, pointers into it, so the module must outlive
// the verifier and stay unchanged while it works.
class verifier {
 public:
  explicit verifier(const bc::Module& m) : m_(m) {}

  // The result is moved out of out_, so one verifier delivers its diagnostics once.
  std::vector<diag::Diagnostic> run() {
    header();
    types();
    imports();
    unique();
    tables();
    // Scripts are passed by index because a function records its owner as an index, which script()
    // compares with this one.
    for (size_t i = 0; i < m_.Scripts.size(); ++i) script(int(i));
    for (const bc::Function& f : m_.Functions) function(f);
    return std::move(out_);
  }

  // Public because Imports() reports through it as well. Each problem becomes an error with the
  // same code, and the text alone tells them apart.
  void bad(std::string text) {
    diag::Diagnostic d;
    d.Code = "VNS6100";
    d.Severity = diag::Severity::Error;
    d.Message = "module " + m_.Package + ": " + text;
    out_.push_back(std::move(d));
  }
  std::vector<diag::Diagnostic> take() { return std::move(out_); }

 private:
  void header() {
    if (m_.Magic != bc::kMagic)
      bad(fmt::format("bad magic {}", quote(std::string_view(reinterpret_cast<const char*>(m_.Magic.data()), 4))));
    // The bytecode version must match exactly, while the language version below may be older than
    // the supported one but not newer.
    if (m_.Version != bc::kVersion) bad(fmt::format("bytecode version {} is not supported", m_.Version));
    if (m_.Package.empty()) bad("module has no package name");
    if (m_.LangVersion > bc::kLangVersion)
      bad(fmt::format("language version {} is newer than {}", m_.LangVersion, bc::kLangVersion));
  }

  void types() {
    for (size_t i = 0; i < m_.Types.size(); ++i) {
      const bc::TypeDef& t = m_.Types[i];
      // The mask may have no bit at or above the width: with width 3, 0b101 passes and 0b1010
      // fails because 0b1010 >> 3 is 1. Width 32 skips the shift, since shifting a 32-bit integer
      // by 32 is undefined in C++, and the range tests come first so that a negative width is
      // never shifted by.
      if (t.Width < 1 || t.Width > 32 || (t.Width < 32 && (t.Mask >> t.Width) != 0))
        bad(fmt::format("type t{} has width {} and mask {:#x}", i, t.Width, t.Mask));
      auto elem = abi::Parse(t.Elem);
      if (!elem) {
        bad(fmt::format("type t{} has an unparsable element {}", i, quote(t.Elem)));
        // Without a parsed element there is nothing to compare the width with, and reading elem
        // below would be undefined.
        continue;
      }
      // The width of a struct element depends on its layout, which kindSlots() does not look up,
      // so structs are exempt here.
      if (elem->Kind != abi::Kind::Struct && t.Width != kindSlots(elem->Kind))
        bad(fmt::format("type t{} width {} does not match element {} ({} slots)", i, t.Width, t.Elem,
                        kindSlots(elem->Kind)));
    }
  }

  void imports() {
    for (size_t j = 0; j < m_.Imports.size(); ++j) {
      const bc::HostImport& h = m_.Imports[j];
      // Looks through one slice level, so a slice of a struct needs a layout in the module just as
      // the struct itself does.
      auto hostType = [&](const abi::TypeRef& ref) {
        const abi::TypeRef* t = &ref;
        if (t->Kind == abi::Kind::Slice && t->Elem) t = t->Elem.get();
        if (t->Kind == abi::Kind::Struct && !m_.Struct(t->Name))
          bad(fmt::format("import h{} {}.{} uses struct {}, which has no layout in the module", j, h.Module, h.Name,
                          t->Name));
      };
      for (const auto& p : h.Sig.Params) hostType(p);
      hostType(h.Sig.Result);
      if (m_.Window(h.Sig) > kMaxWindow)
        bad(fmt::format("import h{} {}.{} needs more than {} registers", j, h.Module, h.Name, kMaxWindow));
    }
  }

  // Functions, scripts and enums are separate name spaces: the set is cleared between them, so a
  // function and a script may share a name. Enum members are compared within their own enum. A
  // name that occurs three times is reported twice, once for each repeat.
  void unique() {
    // Views into the module: nothing is copied.
    std::unordered_set<std::string_view> seen;
    seen.reserve(m_.Functions.size());
    for (const bc::Function& f : m_.Functions)
      if (!seen.insert(f.Name).second) bad(fmt::format("function {} is defined more than once", f.Name));
    seen.clear();
    for (const bc::ScriptDef& s : m_.Scripts)
      if (!seen.insert(s.FullName).second) bad(fmt::format("script {} is defined more than once", s.FullName));
    seen.clear();
    std::unordered_set<std::string_view> members;
    for (const bc::EnumDef& e : m_.Enums) {
      if (!seen.insert(e.Name).second) bad(fmt::format("enum {} is defined more than once", e.Name));
      members.clear();
      for (const auto& mem : e.Members)
        if (!members.insert(mem).second) bad(fmt::format("enum {} has a duplicate member {}", e.Name, mem));
    }
  }

  void tables() {
    for (size_t i = 0; i < m_.ScriptRefs.size(); ++i)
      if (m_.ScriptRefs[i].empty()) bad(fmt::format("script ref s{} is empty", i));
    if (m_.XFields.size() > size_t(kMaxXFields))
      bad(fmt::format("module references {} script fields, more than {}", m_.XFields.size(), kMaxXFields));
    for (size_t i = 0; i < m_.XFields.size(); ++i) {
      const bc::XFieldDef& f = m_.XFields[i];
      // The reference is an index into ScriptRefs, so with an empty table even index 0 is
      // reported.
      if (f.Ref >= m_.ScriptRefs.size()) bad(fmt::format("xfield f{} refers to missing script ref s{}", i, f.Ref));
      if (f.Name.empty() || f.Slots == 0) bad(fmt::format("xfield f{} is malformed", i));
      if (!abi::Parse(f.Type)) bad(fmt::format("xfield f{} has an unparsable type {}", i, quote(f.Type)));
    }
    for (size_t i = 0; i < m_.XMethods.size(); ++i) {
      const bc::XMethodDef& x = m_.XMethods[i];
      if (x.Ref >= m_.ScriptRefs.size()) bad(fmt::format("xmethod m{} refers to missing script ref s{}", i, x.Ref));
      // CALLR needs a window of Params + 1 registers, so 254 parameters give 255, equal to
      // kMaxWindow, and 255 would go past it.
      if (x.Name.empty() || x.Params == 255) bad(fmt::format("xmethod m{} is malformed", i));
    }
    for (size_t i = 0; i < m_.Connects.size(); ++i) {
      const bc::ConnectDef& c = m_.Connects[i];
      if (c.Source.empty() || c.Signal.empty() || c.Target.empty() || c.Handler.empty())
        bad(fmt::format("connect c{} is malformed", i));
    }
  }

  // Built on first use and then shared by the root checks of the remaining scripts. The map stores
  // addresses of elements of m_.Structs, not copies.
  const StructMap& structs() {
    if (!structsBuilt_) {
      // Of two structures with one name the later wins, as when modules are linked.
      for (const bc::StructDef& s : m_.Structs) structMap_[s.Name] = &s;
      structsBuilt_ = true;
    }
    return structMap_;
  }

  // Must be asked before m_.Functions is indexed. The signed parameter lets -1 arrive as a
  // negative number and be refused.
  bool validFunc(int64_t i) const { return i >= 0 && uint64_t(i) < m_.Functions.size(); }

  void script(int i) {
    const bc::ScriptDef& s = m_.Scripts[size_t(i)];
    if (s.Pause > 2) bad(fmt::format("script {} has an unknown pause mode {}", s.FullName, s.Pause));
    for (uint16_t h : s.HeapSlots)
      if (h >= s.Slots) bad(fmt::format("script {} heap slot {} is out of {}", s.FullName, h, s.Slots));
    // Fields start at slot 1 and follow each other without gaps. Fields of 1 and 3 slots must sit
    // at slots 1 and 2, which leaves expect at 5, so the script must declare 5 slots; a script
    // without fields must declare 1.
    int64_t expect = 1;
    for (const bc::FieldDef& f : s.Fields) {
      if (f.Slots == 0 || f.Slot != expect)
        bad(fmt::format("script {} field {} at slot {}, expected {}", s.FullName, f.Name, f.Slot, expect));
      // Advances from the expected slot, not the recorded one, so one shifted field can cause
      // reports for the fields after it as well.
      expect += f.Slots;
    }
    if (expect != s.Slots) bad(fmt::format("script {} fields occupy {} slots of {}", s.FullName, expect, s.Slots));
    // Not strict: a struct that the module does not define is passed over here. The returned texts
    // already name the script.
    for (std::string& p : ScriptRoots(s, structs(), false)) bad(std::move(p));

    strs::StringSet seen;
    for (const bc::SignalDef& g : s.Signals) {
      if (g.Name.empty() || !seen.insert(g.Name).second)
        bad(fmt::format("script {} has an empty or duplicate signal {}", s.FullName, quote(g.Name)));
      // A lower bound only, since a parameter may take more than one slot, as a transform does
      // with 3.
      if (g.Slots < g.Params.size())
        bad(fmt::format("script {} signal {} has {} params in {} slots", s.FullName, g.Name, g.Params.size(), g.Slots));
      for (const auto& p : g.Params)
        if (p.Kind == abi::Kind::Void) bad(fmt::format("script {} signal {} has a void parameter", s.FullName, g.Name));
    }

    // An index of -1 means the script has no such method. Otherwise the function must belong to
    // this script, take exactly the given parameter count, return nothing and not be a coroutine.
    auto lifecycle = [&](const char* method, int32_t index, int params) {
      if (index == -1) return;
      if (!validFunc(index)) {
        bad(fmt::format("script {} {} refers to missing function {}", s.FullName, method, index));
        return;
      }
      const bc::Function& f = m_.Functions[size_t(index)];
      if (f.Script != i || f.Params != params || f.Results != 0 || f.Coroutine)
        bad(fmt::format("script {} {} refers to {} with the wrong owner, arity or kind", s.FullName, method, f.Name));
    };
    lifecycle("Ready", s.Ready, 0);
    lifecycle("FixedUpdate", s.FixedUpdate, 1);
    lifecycle("Update", s.Update, 1);
    lifecycle("Reloaded", s.Reloaded, 0);

    // The set is reused after clearing, so an event handler may have the same name as a signal.
    seen.clear();
    for (const bc::HandlerDef& e : s.Events) {
      if (e.Name.empty() || !seen.insert(e.Name).second)
        bad(fmt::format("script {} has an empty or duplicate event handler {}", s.FullName, quote(e.Name)));
      // Unlike the lifecycle methods, a handler has no value for "absent": -1 is reported as a
      // missing function.
      if (!validFunc(e.Func)) {
        bad(fmt::format("script {} event {} refers to missing function {}", s.FullName, e.Name, e.Func));
        continue;
      }
      const bc::Function& f = m_.Functions[size_t(e.Func)];
      if (f.Script != i || f.Results != 0 || f.Coroutine)
        bad(fmt::format("script {} event {} refers to {} with the wrong owner, result or kind", s.FullName, e.Name,
                        f.Name));
    }
  }

  // ---- functions -------------------------------------------------------------------

  void badAt(const bc::Function& f, int64_t pc, std::string_view text) {
    bad(fmt::format("{} pc {}: {}", f.Name, pc, text));
  }

  // The script a function belongs to, or nullptr for a package function or a bad index.
  const bc::ScriptDef* ownScript(const bc::Function& f) const {
    if (f.Script < 0 || size_t(f.Script) >= m_.Scripts.size()) return nullptr;
    return &m_.Scripts[size_t(f.Script)];
  }

  void function(const bc::Function& f) {
    if (f.Registers < f.Params || f.Registers < f.Results)
      badAt(f, -1, fmt::format("params {} or results {} exceed {} registers", f.Params, f.Results, f.Registers));
    if (f.Script != -1 && !ownScript(f)) badAt(f, -1, fmt::format("script index {} is out of range", f.Script));
    if (f.Coroutine && (f.Script == -1 || f.Results != 0))
      badAt(f, -1, "a coroutine must be a script method without results");
    // The return is needed because the check of the last instruction calls Code.back(), which is
    // undefined on an empty vector.
    if (f.Code.empty()) {
      badAt(f, -1, "function has no code");
      return;
    }
    if (f.Code.size() > size_t(kMaxCode))
      badAt(f, -1, fmt::format("function has {} instructions, more than {}", f.Code.size(), kMaxCode));
    for (size_t pc = 0; pc < f.Code.size(); ++pc) instruction(f, int64_t(pc), f.Code[pc]);
    // The last instruction must not continue to the next one. The other way out of the code, a
    // jump past either end, is caught by the Jump case in otherOperand().
    const Opcode last = f.Code.back().Op();
    if (last != Opcode::JMP && last != Opcode::RET && last != Opcode::FAULT)
      badAt(f, int64_t(f.Code.size()) - 1, "execution can fall off the end of the function");
    int64_t prev = -1;
    // Entries must strictly increase and lie inside the code: PCs 0, 4, 4 fail at the second 4.
    // Starting prev at -1 admits an entry at 0, an empty table passes, and the loop stops at the
    // first fault to give one report.
    for (const bc::LineEntry& l : f.Lines) {
      if (int64_t(l.PC) <= prev || l.PC >= f.Code.size()) {
        badAt(f, l.PC, "line table is not increasing inside the code");
        break;
      }
      prev = l.PC;
    }
  }

  void instruction(const bc::Function& f, int64_t pc, bc::Instr in) {
    // The opcode indexes kOpTable below, so an invalid one must not get that far.
    if (!bc::Valid(in.Op())) {
      badAt(f, pc, fmt::format("invalid opcode {}", uint8_t(in.Op())));
      return;
    }
    const bc::OpInfo& info = bc::kOpTable[uint8_t(in.Op())];
    // The table's B kind applies to whichever field the format provides: the plain B, the wide Bx,
    // or the signed SBx, which can be negative. C is checked only for the ABC format.
    int64_t b = in.B();
    if (info.Format == bc::Format::ABx) b = in.Bx();
    if (info.Format == bc::Format::AsBx) b = in.SBx();
    operand(f, pc, info.A, in.A());
    operand(f, pc, info.B, b);
    if (info.Format == bc::Format::ABC) operand(f, pc, info.C, in.C());
    // Runs even when an operand above was reported, so special() cannot assume that its indices
    // are in range.
    if (kHasRule[uint8_t(in.Op())]) special(f, pc, in);
  }

  // The opcodes with a rule of their own beyond their operands' kinds.
  static constexpr auto kHasRule = [] {
    std::array<bool, 256> t{};
    // An opcode that gets a case in special() must be listed here too, or that case is never
    // reached.
    for (Opcode op : {Opcode::MOVEN, Opcode::CALL, Opcode::CALLX, Opcode::CALLH, Opcode::RET, Opcode::VEC2,
                      Opcode::VEC3, Opcode::VEC4, Opcode::FAULT, Opcode::START, Opcode::YIELD, Opcode::EMIT,
                      Opcode::CONNECT, Opcode::GETXF, Opcode::SETXF, Opcode::CALLR, Opcode::SELFREF})
      t[uint8_t(op)] = true;
    return t;
  }();

  // Registers and unchecked fields are most operands: they are tested before the switch,
  // whose indirect jump costs more than the whole check.
  void operand(const bc::Function& f, int64_t pc, Operand kind, int64_t n) {
    if (kind == Operand::Reg) {
      if (n >= f.Registers) [[unlikely]]
        badAt(f, pc, fmt::format("register r{} is out of {}", n, f.Registers));
      return;
    }
    if (kind == Operand::None) return;
    otherOperand(f, pc, kind, n);
  }

  void otherOperand(const bc::Function& f, int64_t pc, Operand kind, int64_t n) {
    // Shared range test for indices into module tables. The text must hold exactly one
    // placeholder, for n; fmt::runtime is needed because it arrives as a parameter and cannot be
    // checked at compile time.
    auto check = [&](size_t size, const char* fmtText) {
      if (n < 0 || uint64_t(n) >= size) badAt(f, pc, fmt::format(fmt::runtime(fmtText), n));
    };
    switch (kind) {
      case Operand::None:
      // These kinds have no limit here; where a count matters, as in MOVEN, special() bounds it.
      case Operand::Int:
      case Operand::Count:
      case Operand::CompField: break;
      case Operand::Reg:
        if (n >= f.Registers) badAt(f, pc, fmt::format("register r{} is out of {}", n, f.Registers));
        break;
      case Operand::Bool:
        if (n > 1) badAt(f, pc, fmt::format("bool operand {}", n));
        break;
      case Operand::Lane:
        if (n > 3) badAt(f, pc, fmt::format("lane {} does not exist", n));
        break;
      case Operand::Const:
        if (uint64_t(n) >= f.Consts.size())
          badAt(f, pc, fmt::format("constant k{} is out of {}", n, f.Consts.size()));
        break;
      case Operand::Jump: {
        // Offsets count from the following instruction: at pc 10, an offset of 0 goes to 11, -1
        // back to 10 itself and -11 to 0, while -12 gives -1 and is reported.
        const int64_t target = pc + 1 + n;
        if (target < 0 || uint64_t(target) >= f.Code.size())
          badAt(f, pc, fmt::format("jump target {} is outside the function", target));
        break;
      }
      case Operand::Func: check(m_.Functions.size(), "function f{} does not exist"); break;
      case Operand::Extern: check(m_.Externs.size(), "extern x{} does not exist"); break;
      case Operand::Import: check(m_.Imports.size(), "host import h{} does not exist"); break;
      // The slot belongs to the script that owns the function, so a package function, which has
      // none, may not use this operand.
      case Operand::Self: {
        const bc::ScriptDef* s = ownScript(f);
        if (!s)
          badAt(f, pc, "self field access outside a script method");
        else if (n >= s->Slots)
          badAt(f, pc, fmt::format("self slot {} is out of {}", n, s->Slots));
        break;
      }
      case Operand::Type: check(m_.Types.size(), "type t{} does not exist"); break;
      case Operand::Yield:
        if (n >= bc::kNumYieldKinds) badAt(f, pc, fmt::format("yield kind {} does not exist", n));
        break;
      // Signal indices are local to the owning script, so the same number can be valid in one
      // script and missing in another.
      case Operand::Signal: {
        const bc::ScriptDef* s = ownScript(f);
        if (!s)
          badAt(f, pc, "signal access outside a script method");
        else if (uint64_t(n) >= s->Signals.size())
          badAt(f, pc, fmt::format("signal g{} is out of {}", n, s->Signals.size()));
        break;
      }
      case Operand::Connect: check(m_.Connects.size(), "connect c{} does not exist"); break;
      case Operand::ScriptRef: check(m_.ScriptRefs.size(), "script ref s{} does not exist"); break;
      case Operand::XField: check(m_.XFields.size(), "xfield f{} does not exist"); break;
      case Operand::XMethod: check(m_.XMethods.size(), "xmethod m{} does not exist"); break;
    }
  }

  // Tests the registers from first up to, but not including, first + size. With 10 registers, a
  // window of 2 at r8 fits and one of 3 would need r10. The 64-bit sums cannot wrap for
  // register-sized values.
  void window(const bc::Function& f, int64_t pc, int64_t first, int64_t size) {
    if (first + size > f.Registers)
      badAt(f, pc, fmt::format("window r{}..r{} exceeds {} registers", first, first + size - 1, f.Registers));
  }

  void special(const bc::Function& f, int64_t pc, bc::Instr in) {
    // Decodes the fields for each format at once; a case must read only those its opcode really
    // has, as Bx and the B and C pair are alternatives.
    const int64_t a = in.A(), b = in.B(), c = in.C(), bx = in.Bx();
    switch (in.Op()) {
      case Opcode::MOVEN:
        // C is the count, and both the destination range from A and the source range from B must
        // fit.
        if (a + c > f.Registers || b + c > f.Registers)
          badAt(f, pc, fmt::format("MOVEN of {} registers exceeds {}", c, f.Registers));
        break;
      case Opcode::CALL: {
        if (!validFunc(bx)) break;
        const bc::Function& callee = m_.Functions[size_t(bx)];
        // Arguments and results share the window starting at A, so the larger count decides: 2
        // parameters and 3 results at r5 need r5 to r7.
        window(f, pc, a, std::max<int64_t>(callee.Params, callee.Results));
        // A callee with script -1 is a package function and may be called from anywhere; a method
        // only from its own script.
        if (callee.Script != -1 && callee.Script != f.Script)
          badAt(f, pc, fmt::format("CALL to method {} of another script", callee.Name));
        if (callee.Coroutine) badAt(f, pc, fmt::format("CALL to coroutine {}, use START", callee.Name));
        break;
      }
      case Opcode::CALLX:
        if (size_t(bx) < m_.Externs.size()) {
          const bc::Extern& x = m_.Externs[size_t(bx)];
          window(f, pc, a, std::max<int64_t>(x.Params, x.Results));
        }
        break;
      case Opcode::CALLH:
        if (size_t(bx) < m_.Imports.size()) window(f, pc, a, m_.Window(m_.Imports[size_t(bx)].Sig));
        break;
      case Opcode::RET:
        // The count in the instruction must equal the declared result count exactly, since callers
        // size their window from the declaration.
        if (b != f.Results || a + b > f.Registers)
          badAt(f, pc, fmt::format("RET returns {} slots from r{}, function returns {}", b, a, f.Results));
        break;
      case Opcode::VEC2:
      case Opcode::VEC3:
      case Opcode::VEC4: {
        const int64_t n = in.Op() == Opcode::VEC2 ? 2 : in.Op() == Opcode::VEC3 ? 3 : 4;
        if (b + n > f.Registers)
          badAt(f, pc, fmt::format("vector source r{}..r{} exceeds {} registers", b, b + n - 1, f.Registers));
        break;
      }
      case Opcode::FAULT:
        if (size_t(bx) < f.Consts.size() && f.Consts[size_t(bx)].Kind != bc::ConstKind::String)
          badAt(f, pc, "FAULT message must be a string constant");
        break;
      case Opcode::START: {
        if (!validFunc(bx)) break;
        const bc::Function& target = m_.Functions[size_t(bx)];
        // The test for -1 is separate because two functions without a script would otherwise
        // compare as having the same owner.
        if (!target.Coroutine || f.Script == -1 || target.Script != f.Script)
          badAt(f, pc, fmt::format("START of {}, which is not a coroutine of this script", target.Name));
        // At least one register is required at A even when the coroutine takes no parameters.
        window(f, pc, a, std::max<int64_t>(target.Params, 1));
        break;
      }
      case Opcode::YIELD:
        if (!f.Coroutine) badAt(f, pc, "YIELD outside a coroutine");
        break;
      case Opcode::EMIT:
        // Sized by the signal's slots rather than its parameter count, because a parameter can
        // span several slots.
        if (const bc::ScriptDef* s = ownScript(f); s && size_t(bx) < s->Signals.size())
          window(f, pc, a, s->Signals[size_t(bx)].Slots);
        break;
      case Opcode::CONNECT: window(f, pc, a, 3); break;
      case Opcode::GETXF:
        // The field's slots go to registers from A here, while SETXF takes them from B; in both, C
        // is the field index.
        if (size_t(c) < m_.XFields.size()) window(f, pc, a, m_.XFields[size_t(c)].Slots);
        break;
      case Opcode::SETXF:
        if (size_t(c) < m_.XFields.size()) window(f, pc, b, m_.XFields[size_t(c)].Slots);
        break;
      case Opcode::CALLR:
        if (size_t(bx) < m_.XMethods.size()) {
          const bc::XMethodDef& x = m_.XMethods[size_t(bx)];
          // One register is needed beyond the parameters: 2 parameters and 1 result take 3
          // registers. The cast widens before the addition.
          window(f, pc, a, std::max<int64_t>(int64_t(x.Params) + 1, x.Results));
        }
        break;
      case Opcode::SELFREF:
        if (f.Script == -1) badAt(f, pc, "SELFREF outside a script method");
        break;
      default: break;
    }
  }

  const bc::Module& m_;
  std::vector<diag::Diagnostic> out_;
  StructMap structMap_;
  bool structsBuilt_ = false;
};

// The heap-slot check of one script, walked with an explicit stack.
class roots {
 public:
  // The budget covers the whole script, not one field: 9 slots and 2 fields allow (9 + 2 + 1) * 34
  // = 408 visits. The heap slots go into a set because visit() looks up single slots again and
  // again.
  roots(const bc::ScriptDef& s, const StructMap& structs, bool strict)
      : s_(s), structs_(structs), strict_(strict), heap_(s.HeapSlots.begin(), s.HeapSlots.end()) {
    // A sound layout visits each slot at most once per nesting level; a walk far beyond
    // that comes from structure fields that overlap, and would otherwise take time
    // exponential in the nesting depth.
    budget_ = (uint64_t(s.Slots) + s.Fields.size() + 1) * (kMaxNesting + 2);
  }

  std::vector<std::string> run() {
    for (const bc::FieldDef& f : s_.Fields) {
      auto t = abi::Parse(f.Type);
      if (!t) {
        problem(fmt::format("field {} has an unparsable type {}", f.Name, quote(f.Type)));
        continue;
      }
      stack_.push_back(item{f.Name, std::move(*t), f.Slot, f.Slots, 0, {}});
      while (!stack_.empty()) {
        // Moved out before visiting, because visit() pushes onto the same stack and could
        // invalidate a reference to its last element.
        item it = std::move(stack_.back());
        stack_.pop_back();
        // Running out ends the walk of the whole script, so fields after this one are not
        // examined; the message pushed here keeps the result from looking like success.
        if (++visits_ > budget_) {
          problem(fmt::format("field {} expands to more than {} parts", f.Name, budget_));
          stack_.clear();
          return std::move(out_);
        }
        visit(std::move(it));
      }
    }
    return std::move(out_);
  }

 private:
  // A piece of a field still to be visited. path is the dotted name used in messages, and first is
  // an absolute slot of the script instance, not an offset inside the enclosing struct.
  struct item {
    std::string path;
    abi::TypeRef type;
    int64_t first;
    int64_t slots;
    int depth;
    std::string report;  // when set, the item is only this problem
  };

  void problem(std::string text) { out_.push_back("script " + s_.FullName + " " + text); }

  void visit(item it) {
    // A report item carries no type or slot range, so this test must come before the other members
    // are used.
    if (!it.report.empty()) {
      problem(std::move(it.report));
      return;
    }
    const abi::Kind k = it.type.Kind;
    // A heap value needs its first slot listed as a root; further slots it may have are not
    // examined.
    if (k == abi::Kind::String || k == abi::Kind::Slice) {
      if (!heap_.contains(it.first))
        problem(fmt::format("field {} is a heap value but slot {} is not a GC root", it.path, it.first));
      return;
    }
    if (k == abi::Kind::Struct) {
      auto found = structs_.find(it.type.Name);
      if (found == structs_.end()) {
        // Strict callers want an unknown struct reported. Otherwise its slots go unchecked,
        // including any roots listed there.
        if (strict_) problem(fmt::format("field {} uses struct {}, which is not loaded", it.path, it.type.Name));
        return;
      }
      // Also ends the walk of a struct that contains itself, which would otherwise keep pushing
      // items until the budget ran out.
      if (it.depth > kMaxNesting) {
        problem(fmt::format("field {} nests structs deeper than {}", it.path, kMaxNesting));
        return;
      }
      const bc::StructDef& sd = *found->second;
      // Pushed in reverse so that the fields are visited, and reported, in field order;
      // an unparsable field becomes a report item at its own place in that order.
      for (size_t i = sd.Fields.size(); i-- > 0;) {
        const bc::StructField& sf = sd.Fields[i];
        auto t = abi::Parse(sf.Type);
        if (!t) {
          item bad;
          bad.report = fmt::format("struct {} field {} has an unparsable type {}", sd.Name, sf.Name, quote(sf.Type));
          stack_.push_back(std::move(bad));
          continue;
        }
        // A structure without slots covers no instance slot: nothing inside it can be a
        // root or lie on one, so it is not entered (nested empty structures would
        // otherwise double the walk at every level).
        if (t->Kind == abi::Kind::Struct && sf.Slots == 0) continue;
        // The field's offset is added to the struct's own position: a struct at slot 4 with a
        // field at offset 2 gives slot 6.
        stack_.push_back(item{it.path + "." + sf.Name, std::move(*t), it.first + sf.Slot, sf.Slots, it.depth + 1, {}});
      }
      return;
    }
    // The reverse rule: no slot of a non-heap value may be a root. A value at slot 3 with 3 slots
    // is reported if 4 is in the heap list.
    for (int64_t slot = it.first; slot < it.first + it.slots; ++slot)
      if (heap_.contains(slot))
        problem(fmt::format("field {} is not a heap value but slot {} is a GC root", it.path, slot));
  }

  const bc::ScriptDef& s_;
  const StructMap& structs_;
  bool strict_;
  std::unordered_set<int64_t> heap_;
  std::vector<item> stack_;
  std::vector<std::string> out_;
  uint64_t visits_ = 0;
  uint64_t budget_ = 0;
};

}  // namespace detail_verify

// An empty result means that no check found a problem.
std::vector<diag::Diagnostic> Module(const bc::Module& m) { return detail_verify::verifier(m).run(); }

// Runs none of the checks of Module(). Structs and functions that the host does not know are
// passed over, so an empty result does not prove that the host offers each import.
std::vector<diag::Diagnostic> Imports(const bc::Module& m, const abi::Surface& host) {
  detail_verify::verifier v(m);
  for (size_t j = 0; j < m.Imports.size(); ++j) {
    const bc::HostImport& h = m.Imports[j];
    // The window the module sizes for this call is the one the host fills only when
    // every struct in the signature has the host's own slot count.
    auto layout = [&](const abi::TypeRef& t) {
      if (t.Kind != abi::Kind::Struct) return;
      // Splits at the last dot, so "a.b.C" is looked up as C in "a.b". A name without a dot has no
      // module part to ask the host for and is skipped.
      const size_t dot = t.Name.rfind('.');
      if (dot == std::string::npos) return;
      auto sd = host.Struct(std::string_view(t.Name).substr(0, dot), std::string_view(t.Name).substr(dot + 1));
      if (sd && sd->Slots != m.Slots(t))
        v.bad(fmt::format("import h{} {}.{} uses struct {} in {} slots, the host lays it out in {}", j, h.Module,
                          h.Name, t.Name, m.Slots(t), sd->Slots));
    };
    for (const auto& p : h.Sig.Params) layout(p);
    layout(h.Sig.Result);
    // Modules whose name starts with '#' skip the signature comparison, but the struct layouts
    // above are still compared for them.
    if (!h.Module.starts_with('#')) {
      const abi::Signature* sig = host.Func(h.Module, h.Name);
      if (sig && !sig->Equal(h.Sig))
        v.bad(fmt::format("import h{} {}.{} does not match the host's signature {}", j, h.Module, h.Name,
                          sig->String()));
    }
  }
  return v.take();
}

// The strict flag decides whether a struct missing from the map is a problem. Both the script and
// the map are used by reference during the call, and the returned texts are independent of them.
std::vector<std::string> ScriptRoots(const bc::ScriptDef& s, const StructMap& structs, bool strict) {
  return detail_verify::roots(s, structs, strict).run();
}

}  // namespace vorn::script::verify

// The compiler's private state: the compilation unit of one Compile call with its index
// tables, the state of one function being compiled and the places that assignments
// read and write.
//
// Rules of the register discipline (every emitting operation follows them):
//  1. Registers are reserved only through fn::alloc, at `top`, and released only by
//     setting `top` back to a value saved earlier. A statement releases its temporaries
//     when it ends, a block its locals, a for statement its init variables.
//  2. exprTo(e, dst) leaves e's value in dst.. and releases what it reserved; operand(e)
//     returns a register holding e's value (a local's own register when e names one) and
//     leaves its temporaries to the caller.
//  3. An expression computed straight into a variable's register must read all its
//     operands before its first write there; assign sends the forms that do not (a
//     short-circuit, a non-empty slice literal, a struct literal, an append to another
//     slice) through a temporary.
//  4. Module tables grow only through the unit's operations, in order of first use; an
//     entry is never removed or moved.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/asm/builder.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"

namespace vorn::script::compiler::detail {

namespace bc = vorn::script::bytecode;
using Op = bc::Opcode;

// The unit of one Compile call: the module under construction and the index tables
// through which function bodies refer to host functions, other packages, slice types,
// other scripts and connections.
struct unit {
  unit(checker::Analysis& an, const checker::Package& p, const Options& o, bc::Module& m)
      : a(an), pkg(p), opt(o), mod(m) {}

  checker::Analysis& a;
  const checker::Package& pkg;
  Options opt;  // LangVersion already defaulted
  bc::Module& mod;
  std::unordered_map<const checker::Func*, int> funcs;
  std::unordered_map<const checker::ScriptType*, int> scripts;
  core::strs::StringMap<int> imports;
  core::strs::StringMap<int> externs;
  std::unordered_map<const types::Type*, int> types;
  core::strs::StringMap<int> refs;
  core::strs::StringMap<int> xfields;
  core::strs::StringMap<int> xmethods;
  core::strs::StringMap<int> connects;  // the four texts joined by NUL bytes
  core::strs::StringSet needed;
  std::vector<bc::StructDef> hostDefs;
  std::vector<diag::Diagnostic> diags;
  std::string keyBuf;  // the import key being looked up, reused between calls

  int hostImport(std::string_view module, std::string_view name, const abi::Signature& sig);
  int externOf(const checker::Func* f);
  int xfield(const checker::ScriptType* s, const checker::ScriptField* f);
  int xmethod(const checker::Func* f);
  int typeIndex(types::Type* t, source::Span span);
  void need(types::Type* t);
  int scriptRef(const std::string& fullName);
  int connect(bc::ConnectDef c);
  int index(const checker::Func* f) const;
  types::Type* abiType(const abi::TypeRef& ref);
  int abiSlots(const abi::TypeRef& ref);
  std::vector<int> sigSlots(const std::vector<abi::TypeRef>& refs);

  void script(const checker::ScriptType& s);
  void function(checker::Func& f, int index);
};

// Calls visit once for every struct that the types on the stack reach by value, through
// struct fields and slice elements, those on the stack included; seen holds the
// qualified names visited, so a struct that reaches itself through a slice is seen once.
template <class F>
void forEachStruct(std::vector<types::Type*>& stack, core::strs::StringSet& seen, F&& visit) {
  while (!stack.empty()) {
    types::Type* x = stack.back();
    stack.pop_back();
    if (x == nullptr) continue;
    if (x->Kind == types::Kind::Slice) {
      stack.push_back(x->Elem);
      continue;
    }
    if (x->Kind != types::Kind::Struct || !seen.insert(x->Qualified()).second) continue;
    for (auto it = x->Fields.rbegin(); it != x->Fields.rend(); ++it) stack.push_back(it->Type);
    visit(x);
  }
}

// The package-level helpers of module assembly.
bc::StructDef structDef(const types::Type* t);
bc::Const constValue(const types::Const& c, const types::Type* t);
bool hasErrors(const checker::Analysis& a, const checker::Package& p);
int paramSlots(const checker::Func& f);
// The text of a checker type's host reference ("int", "struct:game/demo.Stats").
std::string typeText(const types::Type* t);
// The nearest float32, with values beyond its range going to the largest float or an
// infinity as the hardware would round them.
float narrowF32(double v);
// The host table's hash, or zeros when the analysis was checked without one.
bc::Hash abiHashOf(const checker::Analysis& a);

// Where an assignable value lives. A lane of a vector (lane >= 0) is described by the
// place of the whole vector plus the lane.
enum pkind : uint8_t {
  placeReg = 0,     // registers reg..reg+n-1
  placeSelf = 1,    // instance slots slot..slot+n-1 of the running script
  placeElem = 2,    // n slots at off inside the width-slot element idx of slice reg
  placeComp = 3,    // component field `field` of the component reg (n slots at off of width)
  placeXField = 5,  // n slots at off inside the width-slot field `field` of script ref reg
};

struct place {
  pkind kind = placeReg;
  int reg = 0;
  int slot = 0;
  int idx = 0;
  int off = 0;
  int width = 0;
  int field = 0;
  int lane = -1;  // 0..3: one lane of the vector at this place
  int n = 0;

  // A whole value in registers: the value can be computed straight into it.
  bool inRegister() const { return kind == placeReg && lane < 0; }
};

// One scalar slot of a multi-slot value.
struct leaf {
  int off = 0;
  types::Type* t = nullptr;
};

// Scalar slots of t in declaration order, from offset off.
void leaves(types::Type* t, int off, std::vector<leaf>& out);
ast::Expr* unparen(ast::Expr* e);
bool isNilLit(ast::Expr* e);
bool logical(ast::Expr* e);
// The other operand of a comparison with the nil literal, or null.
ast::Expr* nilCompareOther(ast::BinaryExpr* e);
bool isFloat(const types::Type* t);
// "#" and the handle's name for a handle, else "#" and the host kind's name: the module
// under which the host binds the methods of values of that kind.
std::string methodModule(const abi::TypeRef& ref);
// The field an element of a literal of type t sets: the one its key names, else the k-th.
const types::Field* elementField(const types::Type* t, const ast::Element* el, size_t k);
// The slot counts of a function's parameters and of a signal's, in order.
std::vector<int> funcSlots(const checker::Func& f);
std::vector<int> signalSlots(const checker::ScriptSignal& s);
int waitKind(ast::YieldKind k);

// An enclosing loop or switch.
struct target {
  vasm::Label brk = 0;
  vasm::Label cont = 0;
  bool loop = false;
};

// The state of compiling one function.
struct fn {
  fn(unit& un, checker::Func& fu);

  unit& u;
  checker::Func& f;
  vasm::Builder b;
  std::vector<int> regs;  // first register of each of f's Locals (by Index); -1 unset
  int top = 0;
  std::vector<target> targets;
  // The destination that the next exprTo fills is a fresh run of registers at the top,
  // read by nothing: a call may then use it as its window.
  int fresh = -1;
  // Stacks shared by the walks of operator chains: each walk pushes its part above what
  // the enclosing walks left and truncates back when done, so no walk allocates.
  std::vector<ast::Expr*> links;
  std::vector<ast::BinaryExpr*> spines;
  std::vector<int> texts;  // the operand registers of string chains

  // ---- registers and statements --------------------------------------------------
  int alloc(int n);
  types::Type* typ(const ast::Expr* e) const;
  void zero(int r, const types::Type* t);
  void line(source::Span sp);
  void declare(ast::Ident* name, ast::Expr* value, types::Type* t);
  types::Type* declType(ast::Ident* name, ast::Expr* value) const;
  void stmts(ast::List<ast::Stmt> list);
  void block(ast::List<ast::Stmt> list);
  void stmt(ast::Stmt* s);
  void assign(ast::AssignStmt* s);
  void incDec(ast::IncDecStmt* s);
  void branch(ast::BranchStmt* s);
  void cond(ast::Expr* e, vasm::Label l);
  void ifStmt(ast::IfStmt* s);
  void forStmt(ast::ForStmt* s);
  void switchStmt(ast::SwitchStmt* s);
  // The register of a local or parameter named by e (parentheses removed), or -1.
  int localReg(ast::Expr* e) const;
  // The first register of e when e is a local or a field of one, at any depth: a value
  // read in place without an instruction; -1 otherwise.
  int regOf(ast::Expr* e) const;
  // Jumps to l when e's truth is `when`; && and || become chains of jumps.
  void jumpIf(ast::Expr* e, bool when, vasm::Label l);
  bool directAssignable(ast::Expr* target, ast::Expr* value) const;

  // ---- expressions ----------------------------------------------------------------
  void exprTo(ast::Expr* e, int dst);
  int operand(ast::Expr* e);
  void loadConst(int dst, const types::Const& c, const types::Type* t);
  void move(int dst, int src, int n);
  bool placeOf(ast::Expr* e, place& p);
  void load(int dst, const place& p);
  void store(int src, const place& p);
  void loadWhole(int dst, const place& p);
  void getContainer(int to, const place& p);
  void putContainer(int from, const place& p);
  void storeWhole(int src, const place& p);
  void selectorTo(ast::SelectorExpr* e, int dst);
  void dataFieldTo(ast::SelectorExpr* e, const checker::Selection& sel, int dst);
  // Reserves registers for e's value at the top and fills them; the call window of a
  // call lands right there.
  int freshTo(ast::Expr* e, int n);
  void callTo(ast::CallExpr* call, int dst, bool want, bool inPlace = false);
  void invoke(Op op, int index, std::span<ast::Expr* const> args, std::span<const int> slots, int results,
              int dst, bool want, bool inPlace = false);
  void convert(ast::CallExpr* call, const types::Type* t, int dst);
  void unaryTo(ast::UnaryExpr* e, int dst);
  void binaryTo(ast::BinaryExpr* e, int dst);
  // Whether e adds two strings.
  bool stringAdd(ast::BinaryExpr* e) const;
  // Whether evaluating e acts on nothing and cannot fault but at the heap limit: a
  // constant, a local, a conversion or arithmetic of such (an integer division only by a
  // constant other than zero).
  bool quietText(ast::Expr* e) const;
  // The left-deep chain of string additions spines[base .. base+n) (outermost first)
  // into dst: its texts evaluated first, then one run of ADDS into one register.
  void stringChain(size_t base, size_t n, int dst);
  // Emits e's operator on the values in l and r into dst.
  void binop(ast::BinaryExpr* e, int dst, int l, int r);
  // e has a constant recorded: it is loaded, never computed.
  bool folded(const ast::Expr* e) const;
  // Pushes the operands of the left-deep chain of e's operator at e onto `links` in
  // evaluation order (a && b && c: a, b, c) and returns where they start; the caller
  // truncates `links` back to that start when done.
  size_t chain(ast::BinaryExpr* e);
  void arith(int dst, token::Kind op, int l, int r, const types::Type* tl, const types::Type* tr);
  void equal(int dst, int l, int r, types::Type* t);
  void eqSlot(int dst, int l, int r, const types::Type* t);
  void compositeTo(ast::CompositeLit* e, int dst);
  bool constLanes(ast::CompositeLit* e, types::Type* t, int dst);
  // CALLH of the host import (module, name, sig) with receiver and arguments.
  void hostCall(std::string_view module, std::string_view name, const abi::Signature& sig, ast::Expr* recv,
                ast::List<ast::Expr> args, int dst, bool want, bool inPlace);

  // ---- coroutines, signals and connections ------------------------------------------
  void startTo(ast::StartExpr* e, int dst, bool inPlace = false);
  void yield(ast::YieldStmt* s);
  void awaitHandle(const types::Type* t, int r);
  void selfOr(ast::Expr* e, int r);
  void asyncCall(ast::CallExpr* x, const checker::Call& c, int dst, bool want, bool inPlace);
  void hostConnect(const checker::Call& c, int dst, bool inPlace);
  // A window of n registers whose first register receives a one-slot result for dst:
  // at dst itself when dst is fresh, else at the top.
  int windowAt(int dst, bool inPlace, int n);
};

}  // namespace vorn::script::compiler::detail

// Expression compilation: constants, places and their loads and stores, selectors,
// calls of script and host functions, conversions, operators by operand type, equality
// of multi-slot values and composite literals.
#include <algorithm>
#include <bit>

#include "vorn/script/compiler/internal.hpp"

namespace vorn::script::compiler::detail {

using token::Kind;
using TK = types::Kind;

// Strips nested parentheses in a loop, so ((x)) and x are seen as the same node by the checks
// below that look at the kind of an expression.
ast::Expr* unparen(ast::Expr* e) {
  while (auto* p = ast::As<ast::ParenExpr>(e)) e = p->X;
  return e;
}

bool isNilLit(ast::Expr* e) {
  auto* l = ast::As<ast::BasicLit>(unparen(e));
  return l != nullptr && l->Kind == Kind::Nil;
}

bool logical(ast::Expr* e) {
  auto* b = ast::As<ast::BinaryExpr>(unparen(e));
  return b != nullptr && (b->Op == Kind::LAnd || b->Op == Kind::LOr);
}

// Splits a type into its single-slot parts, appended to out in field order with their slot
// offsets. The stack replaces recursion, and fields are pushed in reverse so that the first one is
// popped first. With off 2, a field at Slot 1 that is a struct with fields at 0 and 1 gives leaves
// at 3 and 4. A vector stays one leaf, since its lanes share one slot.
void leaves(types::Type* t, int off, std::vector<leaf>& out) {
  std::vector<leaf> stack{leaf{off, t}};
  while (!stack.empty()) {
    const leaf l = stack.back();
    stack.pop_back();
    const TK k = l.t->Kind;
    if (k == TK::Struct || k == TK::Transform2D || k == TK::Transform3D) {
      for (auto it = l.t->Fields.rbegin(); it != l.t->Fields.rend(); ++it) stack.push_back(leaf{l.off + it->Slot, it->Type});
    } else {
      out.push_back(l);
    }
  }
}

// A handle is named by its own type, as in "#vorn/physics.Query"; other receivers are named by
// their kind alone, as in "#NodeRef".
std::string methodModule(const abi::TypeRef& ref) {
  return "#" + (ref.Kind == abi::Kind::Handle ? ref.Name : abi::String(ref.Kind));
}

bool isFloat(const types::Type* t) { return t->Kind == TK::Float || t->Kind == TK::UntypedFloat; }

// ---- values ---------------------------------------------------------------------------

void fn::exprTo(ast::Expr* e, int dst) {
  // fresh is a permission for one use: it says that nothing at or above dst is needed later, so a
  // call may put its window there. It is cleared before anything else is compiled, or a nested
  // expression with the same dst could take it up and overwrite live registers.
  const bool inPlace = fresh == dst;
  fresh = -1;
  if (e == nullptr) return;
  // An expression the checker folded is loaded as one constant, however large its tree is; its
  // operands are never visited.
  if (auto it = u.a.Types.find(e); it != u.a.Types.end() && it->second.Const) {
    loadConst(dst, *it->second.Const, it->second.Type);
    return;
  }
  const int save = top;
  switch (e->Tag()) {
    case ast::NodeTag::SelectorExpr: selectorTo(static_cast<ast::SelectorExpr*>(e), dst); break;
    case ast::NodeTag::BasicLit: b.ABC(Op::LOADNIL, dst, 0, 0); break;  // nil: the only literal without a constant
    case ast::NodeTag::UnaryExpr: unaryTo(static_cast<ast::UnaryExpr*>(e), dst); break;
    case ast::NodeTag::CallExpr: callTo(static_cast<ast::CallExpr*>(e), dst, true, inPlace); break;
    case ast::NodeTag::Ident:
    case ast::NodeTag::IndexExpr: {
      place p;
      if (placeOf(e, p)) load(dst, p);
      break;
    }
    case ast::NodeTag::CompositeLit: compositeTo(static_cast<ast::CompositeLit*>(e), dst); break;
    case ast::NodeTag::BinaryExpr: binaryTo(static_cast<ast::BinaryExpr*>(e), dst); break;
    case ast::NodeTag::StartExpr: startTo(static_cast<ast::StartExpr*>(e), dst, inPlace); break;
    case ast::NodeTag::ParenExpr:
      // Parentheses change nothing about the destination, so the permission cleared above is given
      // again for the inner expression.
      if (inPlace) fresh = dst;
      exprTo(static_cast<ast::ParenExpr*>(e)->X, dst);
      break;
    default: break;
  }
  // Frees the temporaries of this expression. It also raises top again after a call that worked in
  // place: invoke leaves top at the start of its window, which would be below the result just
  // written.
  top = save;
}

// Gives the register a value can be read from. A local, or a field of one, is used where it lies
// without a copy, so the caller must not write to the result. Anything else goes into new
// registers, which stay reserved until the caller sets top back.
int fn::operand(ast::Expr* e) {
  if (int r = regOf(e); r >= 0) return r;
  return freshTo(e, typ(e)->Slots());
}

// Registers just taken from the top have nothing live above them, which is what setting fresh
// requires.
int fn::freshTo(ast::Expr* e, int n) {
  const int r = alloc(n);
  fresh = r;
  exprTo(e, r);
  return r;
}

// Finds the register of a local or of a field path inside one, and emits no code. With a struct
// local at r4, a field at Slot 2 gives r6. The answer is -1 as soon as a step is not a plain
// field, for example a vector lane, which has no register of its own.
int fn::regOf(ast::Expr* e) const {
  e = unparen(e);
  auto* s = ast::As<ast::SelectorExpr>(e);
  if (s == nullptr) return localReg(e);
  auto it = u.a.Selections.find(s);
  if (it == u.a.Selections.end() || it->second.Kind != checker::SelField) return -1;
  const int r = regOf(s->X);
  return r < 0 ? -1 : r + it->second.Field.Slot;
}

// Loads a constant into one slot in the shortest form. LOADNIL serves for a zero vector, a zero
// float and the empty string, so these take no entry in the constant table.
void fn::loadConst(int dst, const types::Const& c, const types::Type* t) {
  if (c.Kind == types::ConstKind::Lanes) {  // a vector constant: all lanes in one word pair
    const bc::Const k = constValue(c, t);
    if (k.A == 0 && k.B == 0)
      b.ABC(Op::LOADNIL, dst, 0, 0);
    else
      b.ABx(Op::LOADK, dst, b.Const(k));
    return;
  }
  // The wanted type counts as well as the constant's kind: an integer constant 1 of type float
  // must be loaded as 1.0, not as the integer 1.
  if (isFloat(t) || c.Kind == types::ConstKind::Float) {
    const float x = narrowF32(c.Float64());
    // Compares bits and not values: -0.0 equals 0 but has its sign bit set, so it goes through
    // LOADK and keeps its sign.
    if (std::bit_cast<uint32_t>(x) != 0)
      b.ABx(Op::LOADK, dst, b.Const(bc::FloatK(x)));
    else
      b.ABC(Op::LOADNIL, dst, 0, 0);
    return;
  }
  switch (c.Kind) {
    case types::ConstKind::Bool: b.ABC(Op::LOADBOOL, dst, c.Bool ? 1 : 0, 0); return;
    case types::ConstKind::String:
      if (c.Str.empty())
        b.ABC(Op::LOADNIL, dst, 0, 0);
      else
        b.ABx(Op::LOADK, dst, b.Const(bc::StringK(c.Str)));
      return;
    default:
      // LOADI carries a signed 16-bit number in the instruction: 32767 fits, while 32768 goes to
      // the constant table.
      if (c.Int >= -32768 && c.Int <= 32767)
        b.AsBx(Op::LOADI, dst, int(c.Int));
      else
        b.ABx(Op::LOADK, dst, b.Const(bc::IntK(c.Int)));
      return;
  }
}

// Emits nothing when source and destination agree. Callers rely on this: a call whose window
// already starts at the destination costs no copy.
void fn::move(int dst, int src, int n) {
  if (dst == src || n == 0) return;
  if (n == 1)
    b.ABC(Op::MOVE, dst, src, 0);
  else
    b.ABC(Op::MOVEN, dst, src, n);
}

// ---- places -----------------------------------------------------------------------------

bool fn::placeOf(ast::Expr* e, place& p) {
  // Describes where a value lives, so that load and store can share the description. The value
  // itself is not read, but a slice, index or object it hangs on is evaluated here into registers
  // that p then refers to. The caller must keep those reserved until it has used p. False means
  // the expression is not a place, such as a call result.
  e = unparen(e);
  if (e == nullptr) return false;
  switch (e->Tag()) {
    case ast::NodeTag::Ident: {
      auto it = u.a.Uses.find(static_cast<ast::Ident*>(e));
      if (it == u.a.Uses.end() || it->second == nullptr) return false;
      const resolver::Object* o = it->second;
      switch (o->Kind) {
        case resolver::ObjVar:
        case resolver::ObjParam: {
          const int r = localReg(e);
          if (r < 0) return false;
          p = place{};
          p.kind = placeReg;
          p.reg = r;
          p.n = o->Type != nullptr ? o->Type->Slots() : 1;
          return true;
        }
        case resolver::ObjField: {
          const auto* sf = o->Data.As<checker::ScriptField>();
          if (sf == nullptr) return false;
          p = place{};
          p.kind = placeSelf;
          // Slot 0 of a script instance holds its node, so declared fields begin at 1: the field
          // with Slot 0 is reached by GETSF with 1.
          p.slot = sf->Slot + 1;
          p.n = sf->Type->Slots();
          return true;
        }
        case resolver::ObjNode:
          p = place{};
          p.kind = placeSelf;
          p.n = 1;
          return true;
        default: return false;
      }
    }
    case ast::NodeTag::IndexExpr: {
      auto* ix = static_cast<ast::IndexExpr*>(e);
      const types::Type* st = typ(ix->X);
      // The slice is evaluated before the index, so their effects happen in source order.
      const int r = operand(ix->X);
      const int j = operand(ix->Index);
      p = place{};
      p.kind = placeElem;
      p.reg = r;
      p.idx = j;
      // width is the size of the whole element and n the size of the part meant. They start equal;
      // selecting a field later lowers n and raises off, while width stays.
      p.width = p.n = st->Elem != nullptr ? st->Elem->Slots() : 1;
      return true;
    }
    case ast::NodeTag::SelectorExpr: {
      auto* s = static_cast<ast::SelectorExpr*>(e);
      auto it = u.a.Selections.find(s);
      if (it == u.a.Selections.end()) return false;
      const checker::Selection& sel = it->second;
      switch (sel.Kind) {
        case checker::SelField: {
          place q;
          if (!placeOf(s->X, q) || q.lane >= 0) return false;
          // Registers and own fields can be addressed slot by slot, so the selection just shifts
          // the start. The other kinds are read and written only as a whole, so the shift is kept
          // in off. For an element of 4 slots, a 2-slot field at Slot 1 gives off 1, n 2, width 4.
          switch (q.kind) {
            case placeReg: q.reg += sel.Field.Slot; break;
            case placeSelf: q.slot += sel.Field.Slot; break;
            default: q.off += sel.Field.Slot; break;  // a part of an element or a field
          }
          q.n = sel.Field.Type->Slots();
          p = q;
          return true;
        }
        case checker::SelLane: {
          place q;
          if (!placeOf(s->X, q) || q.lane >= 0) return false;
          // A lane is no slot of its own: the place stays the one slot of the vector, and lane
          // says which part of it is meant.
          q.lane = sel.Field.Lane;
          q.n = 1;
          p = q;
          return true;
        }
        case checker::SelComponent: {
          const int r = operand(s->X);
          p = place{};
          p.kind = placeComp;
          p.reg = r;
          p.field = sel.Comp != nullptr ? sel.Comp->Index : 0;
          p.width = p.n = typ(e)->Slots();
          return true;
        }
        case checker::SelScriptField: {
          const int r = operand(s->X);
          p = place{};
          p.kind = placeXField;
          p.reg = r;
          p.field = u.xfield(sel.Script, sel.ScriptField);
          p.width = p.n = sel.ScriptField->Type->Slots();
          return true;
        }
        default: return false;
      }
    }
    default: return false;
  }
}

// The whole element, component field or other script's field a place lies in.
void fn::getContainer(int to, const place& p) {
  if (p.kind == placeElem)
    b.ABC(Op::INDEX, to, p.reg, p.idx);
  else if (p.kind == placeComp)
    b.ABC(Op::GETCF, to, p.reg, p.field);
  else
    b.ABC(Op::GETXF, to, p.reg, p.field);
}

// Operand order differs between the instructions: SETINDEX takes the value register last, SETCF
// and SETXF take it second, before the field.
void fn::putContainer(int from, const place& p) {
  if (p.kind == placeElem)
    b.ABC(Op::SETINDEX, p.reg, p.idx, from);
  else if (p.kind == placeComp)
    b.ABC(Op::SETCF, p.reg, from, p.field);
  else
    b.ABC(Op::SETXF, p.reg, from, p.field);
}

void fn::loadWhole(int dst, const place& p) {
  switch (p.kind) {
    case placeReg: move(dst, p.reg, p.n); return;
    case placeSelf:
      // GETSF moves a single slot, so a field of three slots takes three instructions.
      for (int i = 0; i < p.n; ++i) b.ABx(Op::GETSF, dst + i, p.slot + i);
      return;
    default:
      // Only a place that covers its container may be read straight into dst. For a part, the
      // instruction would write width slots where dst has room for n, and so overwrite its
      // neighbours; the temporary below prevents that.
      if (p.off == 0 && p.width == p.n) {
        getContainer(dst, p);
        return;
      }
      const int t = alloc(p.width);
      getContainer(t, p);
      move(dst, t + p.off, p.n);
      return;
  }
}

void fn::storeWhole(int src, const place& p) {
  switch (p.kind) {
    case placeReg: move(p.reg, src, p.n); return;
    case placeSelf:
      for (int i = 0; i < p.n; ++i) b.ABx(Op::SETSF, src + i, p.slot + i);
      return;
    default:
      if (p.off == 0 && p.width == p.n) {
        putContainer(src, p);
        return;
      }
      // A part is written by reading the whole container, changing it and writing it back.
      const int t = alloc(p.width);
      // The slots outside the part must be read first, or the write back would replace them with
      // whatever the temporary held.
      getContainer(t, p);
      move(t + p.off, src, p.n);
      putContainer(t, p);
      return;
  }
}

// Reads a place into dst. A lane outside a register needs its vector in a temporary first, since
// GETL reads only from registers. The temporaries that loadWhole takes are freed here.
void fn::load(int dst, const place& p) {
  const int save = top;
  if (p.lane < 0) {
    loadWhole(dst, p);
  } else if (p.kind == placeReg) {
    b.ABC(Op::GETL, dst, p.reg, p.lane);
  } else {
    const int t = alloc(1);
    loadWhole(t, p);
    b.ABC(Op::GETL, dst, t, p.lane);
  }
  top = save;
}

// Writing a lane reads the vector, changes the lane and writes the vector back. If the vector is
// itself part of an element, both steps work on the whole element: s[i].pos.X = v reads the
// element, copies pos out, sets the lane, then reads the element again, puts pos in and stores it.
void fn::store(int src, const place& p) {
  const int save = top;
  if (p.lane < 0) {
    storeWhole(src, p);
  } else if (p.kind == placeReg) {
    b.ABC(Op::SETL, p.reg, src, p.lane);
  } else {
    const int t = alloc(1);
    loadWhole(t, p);
    b.ABC(Op::SETL, t, src, p.lane);
    storeWhole(t, p);
  }
  top = save;
}

void fn::selectorTo(ast::SelectorExpr* e, int dst) {
  auto it = u.a.Selections.find(e);
  if (it == u.a.Selections.end()) return;
  const checker::Selection& sel = it->second;
  // A field of host data has to be handled first, because placeOf knows no place for it.
  if (sel.Kind == checker::SelData) {
    dataFieldTo(e, sel, dst);
    return;
  }
  if (place p; placeOf(e, p)) {
    load(dst, p);
    return;
  }
  // Here the base is no place, for example the result of a call. The whole value is computed into
  // temporaries and the wanted slots are copied out.
  if (sel.Kind == checker::SelField) {
    const int r = operand(e->X);
    move(dst, r + sel.Field.Slot, sel.Field.Type->Slots());
  } else if (sel.Kind == checker::SelLane) {
    const int r = operand(e->X);
    b.ABC(Op::GETL, dst, r, sel.Field.Lane);
  }
}

void fn::dataFieldTo(ast::SelectorExpr* e, const checker::Selection& sel, int dst) {
  const abi::TypeRef ref = types::ToABI(typ(e->X));
  const int i = u.hostImport(methodModule(ref), "Copy<" + sel.Data->Qualified() + ">",
                             abi::Signature{{ref}, types::ToABI(sel.Data)});
  // The record comes back at the start of the call window; the field is copied from
  // there, before anything else can use those registers.
  const int window = top;
  ast::Expr* const args[] = {e->X};
  const int slots[] = {1};
  // With want false, invoke copies no result, yet the result size still widens the window: a
  // record of 5 slots gets 5 registers although the receiver needs only one.
  invoke(Op::CALLH, i, args, slots, sel.Data->Slots(), 0, false);
  move(dst, window + sel.Field.Slot, sel.Field.Type->Slots());
}

// ---- calls --------------------------------------------------------------------------------

void fn::invoke(Op op, int index, std::span<ast::Expr* const> args, std::span<const int> slots, int results,
                int dst, bool want, bool inPlace) {
  int total = 0;
  for (int s : slots) total += s;
  // Arguments and results share the same registers, so the window is as wide as the larger of the
  // two: one argument slot and a 3-slot result need 3.
  const int w = std::max({total, results, 1});
  // A fresh destination (nothing at or above it is read later) becomes the start of
  // the window: the results are then where they are wanted.
  if (inPlace && want && results > 0 && dst + results <= top) top = dst;
  const int base = top;
  // The whole window is reserved before any argument runs, so that temporaries of an argument land
  // above it. A nested call may still reuse the part not yet written: for f(a, g(x, y), c) with
  // the window at r4 to r6, g can work in r5 and r6, because c is put into r6 afterwards.
  alloc(w);
  int at = base;
  for (size_t j = 0; j < args.size(); ++j) {
    fresh = at;  // the rest of the window is written after this argument
    exprTo(args[j], at);
    at += j < slots.size() ? slots[j] : 1;
    top = base + w;
  }
  b.ABx(op, base, index);
  if (want && results > 0) move(dst, base, results);
  // Frees the window. A result nobody asked for is simply left there and overwritten by the next
  // use of these registers.
  top = base;
}

// Calls a host function through the import table. A receiver is passed as an ordinary first
// argument, so sig must already list its type first; the callers for methods build it that way.
void fn::hostCall(std::string_view module, std::string_view name, const abi::Signature& sig, ast::Expr* recv,
                  ast::List<ast::Expr> args, int dst, bool want, bool inPlace) {
  const std::vector<int> slots = u.sigSlots(sig.Params);
  const int results = u.abiSlots(sig.Result);
  const int i = u.hostImport(module, name, sig);
  std::vector<ast::Expr*> all;
  all.reserve(args.size() + 1);
  if (recv != nullptr) all.push_back(recv);
  all.insert(all.end(), args.begin(), args.end());
  invoke(Op::CALLH, i, all, slots, results, dst, want, inPlace);
}

std::vector<int> funcSlots(const checker::Func& f) {
  std::vector<int> out;
  out.reserve(f.Params.size());
  for (const resolver::Object* p : f.Params) out.push_back(p->Type != nullptr ? p->Type->Slots() : 1);
  return out;
}

void fn::callTo(ast::CallExpr* call, int dst, bool want, bool inPlace) {
  auto it = u.a.Calls.find(call);
  if (it == u.a.Calls.end()) return;
  const checker::Call& c = it->second;
  switch (c.Kind) {
    case checker::CallFunc:
    case checker::CallSelf: {
      const checker::Func* g = c.Func;
      if (g == nullptr) return;
      const std::vector<int> slots = funcSlots(*g);
      const int results = g->Result->Slots();
      const int idx = u.index(g);
      // CALL takes an index into this module's own functions. A function of another package goes
      // through the table of external functions with CALLX.
      if (idx >= 0 && g->Pkg == u.pkg.Path)
        invoke(Op::CALL, idx, call->Args, slots, results, dst, want, inPlace);
      else
        invoke(Op::CALLX, u.externOf(g), call->Args, slots, results, dst, want, inPlace);
      return;
    }
    case checker::CallHost: hostCall(c.Module, c.Name, c.Sig, nullptr, call->Args, dst, want, inPlace); return;
    case checker::CallHostMethod: {
      const abi::TypeRef ref = types::ToABI(typ(c.Recv));
      abi::Signature sig{{ref}, c.Sig.Result};
      // The checker's signature leaves out the receiver, while the import needs it as the first
      // parameter; the parameters are therefore added behind it.
      sig.Params.insert(sig.Params.end(), c.Sig.Params.begin(), c.Sig.Params.end());
      hostCall(methodModule(ref), c.Name, sig, c.Recv, call->Args, dst, want, inPlace);
      return;
    }
    case checker::CallLen: {
      if (call->Args.empty()) return;
      const int r = operand(call->Args[0]);
      b.ABC(typ(call->Args[0])->Kind == TK::String ? Op::LENS : Op::LEN, dst, r, 0);
      return;
    }
    case checker::CallAppend: {
      if (call->Args.empty() || c.Type == nullptr) return;
      // The slice is placed in dst first and the values are then added there one by one, so dst is
      // already written when they are evaluated.
      exprTo(call->Args[0], dst);
      b.ABx(Op::ENSURE, dst, u.typeIndex(c.Type, call->Sp));
      for (size_t i = 1; i < call->Args.size(); ++i) {
        // Each value gives its registers back before the next is evaluated, so a long argument
        // list needs no more registers than its largest value.
        const int save = top;
        const int r = operand(call->Args[i]);
        b.ABC(Op::APPEND, dst, dst, r);
        top = save;
      }
      return;
    }
    case checker::CallConvert: convert(call, c.Type, dst); return;
    case checker::CallGetComponent:
    case checker::CallHasComponent: {
      if (c.Component == nullptr) return;
      const bool get = c.Kind == checker::CallGetComponent;
      // Get and Has differ only in name and result: a reference to the named component, or a bool.
      // The component is part of the import name, as in "Get<engine.SpriteRenderer>", so each
      // component gets an import of its own.
      abi::TypeRef result = get ? abi::TypeRef{abi::Kind::ComponentRef, c.Component->Name, nullptr} : abi::T(abi::Kind::Bool);
      hostCall("#NodeRef", (get ? "Get<" : "Has<") + c.Component->Name + ">",
               abi::Signature{{abi::T(abi::Kind::NodeRef)}, std::move(result)}, c.Recv, {}, dst, want, inPlace);
      return;
    }
    case checker::CallComponentMethod: {
      if (c.Component == nullptr) return;
      abi::Signature sig{{abi::TypeRef{abi::Kind::ComponentRef, c.Component->Name, nullptr}}, c.Sig.Result};
      sig.Params.insert(sig.Params.end(), c.Sig.Params.begin(), c.Sig.Params.end());
      hostCall("#" + c.Component->Name, c.Name, sig, c.Recv, call->Args, dst, want, inPlace);
      return;
    }
    // Signals, connections, coroutines and script references are compiled in coro.cpp.
    default: asyncCall(call, c, dst, want, inPlace); return;
  }
}

void fn::convert(ast::CallExpr* call, const types::Type* t, int dst) {
  if (call->Args.empty() || t == nullptr) return;
  const int r = operand(call->Args[0]);
  const TK s = typ(call->Args[0])->Kind;
  const bool fromInt = s == TK::Int || s == TK::UntypedInt;
  // MOVE stands for a conversion that changes no bits, such as int to int; it becomes a plain
  // copy, or nothing if the value is already in dst. The cases below pick an instruction where the
  // representation changes: int to float is ITOF, bool to string BTOS.
  Op op = Op::MOVE;
  if (t->Kind == TK::Int && s == TK::Float)
    op = Op::FTOI;
  else if (t->Kind == TK::Float && fromInt)
    op = Op::ITOF;
  else if (t->Kind == TK::String && fromInt)
    op = Op::ITOS;
  else if (t->Kind == TK::String && s == TK::Float)
    op = Op::FTOS;
  else if (t->Kind == TK::String && s == TK::Bool)
    op = Op::BTOS;
  if (op == Op::MOVE)
    move(dst, r, 1);
  else
    b.ABC(op, dst, r, 0);
}

// ---- operators ------------------------------------------------------------------------------

void fn::unaryTo(ast::UnaryExpr* e, int dst) {
  const int r = operand(e->X);
  if (e->Op == Kind::Not) {
    b.ABC(Op::NOT, dst, r, 0);
    return;
  }
  // Every operator other than "not" is compiled as a negation, with the instruction chosen by the
  // result type.
  const types::Type* t = typ(e);
  b.ABC(t->IsVector() ? Op::VNEG : isFloat(t) ? Op::NEGF : Op::NEGI, dst, r, 0);
}

// Returns the side to test when == or != has a nil literal on either side, else null. For nil ==
// nil it returns the right literal, which is then loaded and tested like any value.
ast::Expr* nilCompareOther(ast::BinaryExpr* e) {
  if (e->Op != Kind::Eql && e->Op != Kind::Neq) return nullptr;
  return isNilLit(e->X) ? e->Y : isNilLit(e->Y) ? e->X : nullptr;
}

// True if the checker computed the expression. Such a node must stay whole when a chain is taken
// apart, so that it is loaded as one constant.
bool fn::folded(const ast::Expr* e) const {
  auto it = u.a.Types.find(e);
  return it != u.a.Types.end() && it->second.Const != nullptr;
}

// Flattens a left-deep chain of one operator into its operands in evaluation order: a && b && c is
// collected as c, b, a and then reversed. Another operator, a folded part or parentheses end the
// chain and count as one operand. links is used as a stack shared by nested chains, so the caller
// must cut it back to the returned base.
size_t fn::chain(ast::BinaryExpr* e) {
  const size_t base = links.size();
  ast::Expr* x = e;
  for (auto* b = e; b != nullptr && b->Op == e->Op && (b == e || !folded(b)); b = ast::As<ast::BinaryExpr>(x)) {
    links.push_back(b->Y);
    x = b->X;
  }
  links.push_back(x);
  std::reverse(links.begin() + ptrdiff_t(base), links.end());
  return base;
}

// A left-deep chain (a + b + c ...) nests as deep as it is long, so it is compiled in a
// loop, each link into one accumulating temporary.
void fn::binaryTo(ast::BinaryExpr* e, int dst) {
  const Kind op = e->Op;
  // A comparison with nil tests one value with ISNIL; the nil itself is never loaded.
  if (ast::Expr* other = nilCompareOther(e)) {
    const int r = operand(other);
    b.ABC(Op::ISNIL, dst, r, 0);
    if (op == Kind::Neq) b.ABC(Op::NOT, dst, dst, 0);
    return;
  }
  if (op == Kind::LAnd || op == Kind::LOr) {
    // The result is the last operand evaluated: the first false one of &&, the first
    // true one of ||, else the last.
    const size_t base = chain(e), n = links.size() - base;
    const vasm::Label l = b.NewLabel();
    for (size_t k = 0; k < n; ++k) {
      // Each operand overwrites dst, and the jump leaves with the deciding value still in it. For
      // a && b && c with b false, dst holds b's false and c is not run. links is indexed anew each
      // time because compiling an operand may grow the vector and move its contents.
      exprTo(links[base + k], dst);
      if (k + 1 < n) b.Jump(op == Kind::LAnd ? Op::JMPNOT : Op::JMPIF, dst, l);
    }
    b.Mark(l);
    links.resize(base);
    return;
  }
  const size_t base = spines.size();
  spines.push_back(e);
  // Walks down the left sides, whatever their operators, and collects the links from the outermost
  // to the innermost. It stops at nodes that need their own code: a constant, a short-circuit, or
  // a test against nil.
  while (auto* x = ast::As<ast::BinaryExpr>(spines.back()->X)) {
    if (folded(x) || logical(x) || nilCompareOther(x) != nullptr) break;
    spines.push_back(x);
  }
  const size_t n = spines.size() - base;
  const int save = top;
  // Two or more string additions in a row are joined as a group; one alone is an ordinary ADDS
  // below.
  if (n > 1 && std::all_of(spines.begin() + ptrdiff_t(base), spines.end(),
                           [this](ast::BinaryExpr* x) { return stringAdd(x); })) {
    stringChain(base, n, dst);
    spines.resize(base);
    top = save;
    return;
  }
  const int acc = n > 1 ? alloc(1) : -1;
  // Runs from the innermost link outwards: a * b + c - d becomes acc = a * b, acc = acc + c, dst =
  // acc - d. Only the last link writes dst, so in x = a + b + x the final operand still reads the
  // old x.
  for (size_t i = n; i-- > 0;) {
    ast::BinaryExpr* link = spines[base + i];
    const int keep = top;
    const int l = i + 1 == n ? operand(link->X) : acc;
    const int r = operand(link->Y);
    binop(link, i == 0 ? dst : acc, l, r);
    // Frees the operands of this link, which keeps the number of registers the same however long
    // the chain is.
    top = keep;
  }
  spines.resize(base);
  top = save;
}

bool fn::stringAdd(ast::BinaryExpr* e) const {
  if (e->Op != Kind::Add) return false;
  const types::Type* tl = typ(e->X);
  const types::Type* tr = typ(e->Y);
  if (tl->IsVector() || tr->IsVector()) return false;
  // An untyped operand takes the other side's type, as in arith.
  const types::Type* t = tl->IsUntyped() && !tr->IsUntyped() ? tr : tl;
  return t->Kind == TK::String;
}

bool fn::quietText(ast::Expr* e) const {
  e = unparen(e);
  if (e == nullptr) return false;
  // A constant or a value already in a register needs no work that could fail.
  if (folded(e) || regOf(e) >= 0) return true;
  if (auto* call = ast::As<ast::CallExpr>(e)) {
    // A conversion (of a number or a bool to a string, between numbers) never faults
    // but at the heap limit.
    auto it = u.a.Calls.find(call);
    return it != u.a.Calls.end() && it->second.Kind == checker::CallConvert && call->Args.size() == 1 &&
           quietText(call->Args[0]);
  }
  auto* x = ast::As<ast::BinaryExpr>(e);
  if (x == nullptr) return false;
  const TK k = typ(e)->Kind;
  const bool isInt = k == TK::Int || k == TK::UntypedInt;
  // Past this point only int and float arithmetic can qualify, and only if both sides are quiet
  // too. A nested string addition or a comparison does not.
  if (!isInt && !isFloat(typ(e))) return false;
  if (!quietText(x->X) || !quietText(x->Y)) return false;
  switch (x->Op) {
    case Kind::Add:
    case Kind::Sub:
    case Kind::Mul: return true;
    case Kind::Quo:
    case Kind::Rem: {
      // An integer division faults on a zero divisor: only a constant one is known not to.
      if (!isInt) return x->Op == Kind::Quo;
      auto it = u.a.Types.find(x->Y);
      return it != u.a.Types.end() && it->second.Const != nullptr &&
             it->second.Const->Kind == types::ConstKind::Int && it->second.Const->Int != 0;
    }
    default: return false;
  }
}

// The machine joins a run of ADDS words that all write one register, each after the
// first adding a text to it, into one new string: a + b + c + d then makes one string
// instead of three. So texts are evaluated ahead of the additions before them where that
// changes nothing one could see: a quiet text (quietText) acts on nothing and can fault
// only at the heap limit, as the additions it passes. Any other text (a call, an index,
// a division by a variable) runs only after the additions before it, as word by word: a
// fault or the budget in an earlier addition then stops before its effects, and it reads
// any register as the additions left it. The run builds in dst itself when every text after
// the first two is ahead and none of them is dst (dst would change under it); otherwise
// it builds in a temporary that is moved to dst.
void fn::stringChain(size_t base, size_t n, int dst) {
  constexpr size_t kGroup = 8;  // texts the machine joins in one step at most
  // n additions join n + 1 texts.
  const size_t count = n + 1;
  // Text k in evaluation order: the innermost link's left side, then each right side.
  auto text = [&](size_t k) { return k == 0 ? spines[base + n - 1]->X : spines[base + n - k]->Y; };
  auto ahead = [&](size_t k) { return quietText(text(k)); };
  // Up to kGroup texts fit into one flush, so dst is first written when all of them have been
  // evaluated. With more, an earlier flush would write dst while texts are still to come.
  bool inPlace = count <= kGroup;
  // The first two texts may be dst itself, because the first ADDS reads both before it writes. A
  // later one may not: its register would by then hold the partial sum.
  for (size_t k = 2; inPlace && k < count; k++) inPlace = ahead(k) && regOf(text(k)) != dst;
  const int acc = inPlace ? dst : alloc(1);
  const int keep = top;
  // texts is shared with string chains nested in the operands, so this chain uses only the entries
  // from tbase on.
  const size_t tbase = texts.size();
  bool started = false;
  // The additions of the texts evaluated so far.
  auto flush = [&] {
    size_t j = tbase;
    // The first flush needs two texts to start from. It has them, because no flush happens before
    // the third text.
    if (!started) {
      b.ABC(Op::ADDS, acc, texts[tbase], texts[tbase + 1]);
      j += 2;
      started = true;
    }
    for (; j < texts.size(); j++) b.ABC(Op::ADDS, acc, acc, texts[j]);
    texts.resize(tbase);
    // The registers of the added texts are free again. acc was taken before keep was noted, so it
    // survives.
    top = keep;
  };
  for (size_t k = 0; k < count; k++) {
    const size_t held = texts.size() - tbase;
    // Once the run has started, acc counts as one of the joined texts, which leaves room for 7
    // more. Ten quiet texts give a flush of 8 (7 ADDS) and one of 2 (2 ADDS). For a + b + f() + c,
    // a and b are added before f runs, then f() and c are added together.
    if (k >= 2 && (!ahead(k) || held == (started ? kGroup - 1 : kGroup))) flush();
    texts.push_back(operand(text(k)));
  }
  flush();
  move(dst, acc, 1);
}

void fn::binop(ast::BinaryExpr* e, int dst, int l, int r) {
  const Kind op = e->Op;
  types::Type* tx = typ(e->X);
  types::Type* ty = typ(e->Y);
  switch (op) {
    case Kind::Eql:
    case Kind::Neq:
      equal(dst, l, r, tx);
      if (op == Kind::Neq) b.ABC(Op::NOT, dst, dst, 0);
      return;
    case Kind::Lss:
    case Kind::Leq:
    case Kind::Gtr:
    case Kind::Geq: {
      // Two instructions per type cover all four comparisons. By now both sides have been
      // evaluated in source order, so swapping the registers does not change the order of effects.
      const bool lt = op == Kind::Lss || op == Kind::Gtr;
      Op code = lt ? Op::LTI : Op::LEI;
      if (isFloat(tx))
        code = lt ? Op::LTF : Op::LEF;
      else if (tx->Kind == TK::String)
        code = lt ? Op::LTS : Op::LES;
      // x > y is y < x, x >= y is y <= x
      if (op == Kind::Lss || op == Kind::Leq)
        b.ABC(code, dst, l, r);
      else
        b.ABC(code, dst, r, l);
      return;
    }
    default: arith(dst, op, l, r, tx, ty); return;
  }
}

// Picks the instruction by operand type: vector first, then string, then float or int. An operator
// the type does not have, such as a remainder of floats, emits nothing.
void fn::arith(int dst, Kind op, int l, int r, const types::Type* tl, const types::Type* tr) {
  if (tl->IsVector() || tr->IsVector()) {
    switch (op) {
      case Kind::Add: b.ABC(Op::VADD, dst, l, r); return;
      case Kind::Sub: b.ABC(Op::VSUB, dst, l, r); return;
      case Kind::Mul:
        if (tl->IsVector())
          b.ABC(Op::VMULS, dst, l, r);
        else
          b.ABC(Op::VMULS, dst, r, l);  // the vector always comes first
        return;
      case Kind::Quo: b.ABC(Op::VDIVS, dst, l, r); return;
      default: return;
    }
  }
  // An untyped operand takes the other side's type.
  const types::Type* t = tl->IsUntyped() && !tr->IsUntyped() ? tr : tl;
  if (t->Kind == TK::String) {
    if (op == Kind::Add) b.ABC(Op::ADDS, dst, l, r);
    return;
  }
  const bool f = isFloat(t);
  switch (op) {
    case Kind::Add: b.ABC(f ? Op::ADDF : Op::ADDI, dst, l, r); return;
    case Kind::Sub: b.ABC(f ? Op::SUBF : Op::SUBI, dst, l, r); return;
    case Kind::Mul: b.ABC(f ? Op::MULF : Op::MULI, dst, l, r); return;
    case Kind::Quo: b.ABC(f ? Op::DIVF : Op::DIVI, dst, l, r); return;
    case Kind::Rem:
      if (!f) b.ABC(Op::MODI, dst, l, r);
      return;
    default: return;
  }
}

void fn::equal(int dst, int l, int r, types::Type* t) {
  // A struct takes the long way even with a single slot, since the type of its field decides the
  // comparison: one float field needs EQF and not EQ.
  if (t->Slots() <= 1 && t->Kind != TK::Struct) {
    eqSlot(dst, l, r, t);
    return;
  }
  const int save = top;
  const int tmp = alloc(1);
  const vasm::Label lfalse = b.NewLabel(), lend = b.NewLabel();
  std::vector<leaf> parts;
  leaves(t, 0, parts);
  // Stops at the first part that differs. For a struct of an int and a string this is EQ on the
  // first slot, then EQS on the second. The results go to tmp, so dst may be one of the compared
  // registers. A struct without fields compares equal, as the loop has nothing to test.
  for (const leaf& x : parts) {
    eqSlot(tmp, l + x.off, r + x.off, x.t);
    b.Jump(Op::JMPNOT, tmp, lfalse);
  }
  b.ABC(Op::LOADBOOL, dst, 1, 0);
  b.Jump(Op::JMP, 0, lend);
  b.Mark(lfalse);
  b.ABC(Op::LOADBOOL, dst, 0, 0);
  b.Mark(lend);
  top = save;
}

// Compares one slot. Floats, strings and vectors have their own instruction; all other kinds use
// EQ.
void fn::eqSlot(int dst, int l, int r, const types::Type* t) {
  Op op = Op::EQ;
  if (isFloat(t))
    op = Op::EQF;
  else if (t->Kind == TK::String)
    op = Op::EQS;
  else if (t->IsVector())
    op = Op::EQV;
  b.ABC(op, dst, l, r);
}

// ---- composite literals ------------------------------------------------------------------------

const types::Field* elementField(const types::Type* t, const ast::Element* el, size_t k) {
  // An element with a key names its field; without one, its position decides. The result is null
  // when the position is past the last field, and callers check for that.
  if (el->Key != nullptr) return t->Field(el->Key->Name);
  return k < t->Fields.size() ? &t->Fields[k] : nullptr;
}

// A vector literal whose lanes are all constants is loaded as one constant.
bool fn::constLanes(ast::CompositeLit* e, types::Type* t, int dst) {
  types::Const c;
  c.Kind = types::ConstKind::Lanes;
  c.N = int(t->Fields.size());
  for (size_t k = 0; k < e->Elems.size(); ++k) {
    const ast::Element* el = e->Elems[k];
    const types::Field* f = elementField(t, el, k);
    auto it = u.a.Types.find(el->Value);
    // Nothing has been emitted when this gives up, so the caller can still compile the lanes one
    // by one.
    if (f == nullptr || f->Lane < 0 || f->Lane > 3 || it == u.a.Types.end() || !it->second.Const) return false;
    const types::Const& v = *it->second.Const;
    if (v.Kind != types::ConstKind::Int && v.Kind != types::ConstKind::Float) return false;
    // Integer constants count as floats here, so Vec2{1, 0.5} is still a single constant.
    c.Lanes[size_t(f->Lane)] = v.Float64();
  }
  loadConst(dst, c, t);
  return true;
}

void fn::compositeTo(ast::CompositeLit* e, int dst) {
  auto it = u.a.Composites.find(e);
  if (it == u.a.Composites.end() || it->second == nullptr) return;
  types::Type* t = it->second;
  if (t->Kind == TK::Slice) {
    // The slice is created in dst before its elements are evaluated and grows there, so an empty
    // literal still gives a new slice.
    b.ABx(Op::NEWSLICE, dst, u.typeIndex(t, e->Sp));
    for (const ast::Element* el : e->Elems) {
      const int save = top;
      const int r = operand(el->Value);
      b.ABC(Op::APPEND, dst, dst, r);
      top = save;
    }
    return;
  }
  if (t->IsVector()) {
    if (constLanes(e, t, dst)) return;
    const int m = int(t->Fields.size());
    // The lanes are computed as separate floats in m neighbouring registers, then packed into one
    // slot by the VEC instruction at the end.
    const int base = alloc(m);
    std::vector<int> lanes(e->Elems.size(), -1);
    unsigned set = 0;
    for (size_t k = 0; k < e->Elems.size(); ++k) {
      const types::Field* f = elementField(t, e->Elems[k], k);
      const int lane = f != nullptr ? f->Lane : int(k);
      if (lane >= 0 && lane < m) {
        lanes[k] = lane;
        // One bit per lane that an element sets. For Vec3{Y: f()} the mask is 0b010, so lanes 0
        // and 2 are zeroed.
        set |= 1u << lane;
      }
    }
    // Lanes that an element computes need no zero first.
    for (int i = 0; i < m; ++i)
      if ((set & (1u << i)) == 0) b.ABC(Op::LOADNIL, base + i, 0, 0);
    // Elements run in the order written, not in lane order: with {Y: f(), X: g()}, f runs first.
    for (size_t k = 0; k < e->Elems.size(); ++k)
      if (lanes[k] >= 0) exprTo(e->Elems[k]->Value, base + lanes[k]);
    b.ABC(m == 2 ? Op::VEC2 : m == 3 ? Op::VEC3 : Op::VEC4, dst, base, 0);
    return;
  }
  // A struct or a transform: slots no element names stay zero. The destination is never
  // a register the elements read (see assign), so named slots need no zero first.
  const int n = t->Slots();
  // Tracks slots, not fields, because a field can span several. With fields of 1, 3 and 1 slots
  // and only the middle one given, slots 1 to 3 are named and slots 0 and 4 are zeroed.
  std::vector<bool> named(size_t(std::max(n, 0)), false);
  for (size_t k = 0; k < e->Elems.size(); ++k)
    if (const types::Field* f = elementField(t, e->Elems[k], k))
      for (int i = 0, w = f->Type->Slots(); i < w && f->Slot + i < n; ++i) named[size_t(f->Slot + i)] = true;
  for (int i = 0; i < n; ++i)
    if (!named[size_t(i)]) b.ABC(Op::LOADNIL, dst + i, 0, 0);
  // Elements are written straight into their slots, nested literals included. fresh is not set
  // here: a call working in place could spread its window over neighbouring slots that are already
  // zeroed or filled.
  for (size_t k = 0; k < e->Elems.size(); ++k)
    if (const types::Field* f = elementField(t, e->Elems[k], k)) exprTo(e->Elems[k]->Value, dst + f->Slot);
}

}  // namespace vorn::script::compiler::detail

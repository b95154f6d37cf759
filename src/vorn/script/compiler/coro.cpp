// Coroutine, signal and connection code: start expressions, yields (with the poll loop
// that waits for an engine handle), Emit and Connect on script signals, Connect on
// engine signals, the Connection and Coroutine methods, GetScript and method calls
// through a script reference.
#include "vorn/script/compiler/internal.hpp"

namespace vorn::script::compiler::detail {

std::vector<int> signalSlots(const checker::ScriptSignal& s) {
  std::vector<int> out;
  out.reserve(s.Params.size());
  for (const types::Type* t : s.Params) out.push_back(t->Slots());
  return out;
}

// The yield operand of a yield statement's kind: the statement kinds and the first six
// yield kinds share their numbers; anything else waits for the next frame.
int waitKind(ast::YieldKind k) {
  switch (k) {
    case ast::YieldKind::Wait:
    case ast::YieldKind::Frames:
    case ast::YieldKind::Fixed:
    case ast::YieldKind::Await:
    case ast::YieldKind::WaitUnscaled: return int(k);
    default: return int(bc::YieldKind::Next);
  }
}

void fn::startTo(ast::StartExpr* e, int dst, bool inPlace) {
  auto it = u.a.Starts.find(e);
  if (it == u.a.Starts.end() || it->second == nullptr) return;
  const checker::Func& m = *it->second;
  const int idx = u.index(&m);
  if (idx < 0) return;
  const std::vector<int> slots = funcSlots(m);
  invoke(Op::START, idx, e->Args, slots, 1, dst, true, inPlace);
}

void fn::yield(ast::YieldStmt* s) {
  const int k = waitKind(s->Kind);
  if (s->Value == nullptr || s->Kind == ast::YieldKind::Next) {
    b.ABC(Op::YIELD, 0, 0, k);
    return;
  }
  const int save = top;
  const int r = operand(s->Value);
  const types::Type* t = typ(s->Value);
  if (s->Kind == ast::YieldKind::Await && t->Kind == types::Kind::Handle)
    awaitHandle(t, r);
  else
    b.ABC(Op::YIELD, r, 0, k);
  top = save;
}

// A handle that is done already still costs one frame; an unfinished one suspends the
// coroutine until the engine completes it.
void fn::awaitHandle(const types::Type* t, int r) {
  const int i = u.hostImport("#" + t->Handle, "Done",
                             abi::Signature{{abi::TypeRef{abi::Kind::Handle, t->Handle, nullptr}}, abi::T(abi::Kind::Bool)});
  const int c = alloc(1);
  move(c, r, 1);
  b.ABx(Op::CALLH, c, i);
  const vasm::Label l1 = b.NewLabel(), l2 = b.NewLabel();
  b.Jump(Op::JMPNOT, c, l1);
  b.ABC(Op::YIELD, 0, 0, int(bc::YieldKind::Next));
  b.Jump(Op::JMP, 0, l2);
  b.Mark(l1);
  b.ABC(Op::YIELD, r, 0, int(bc::YieldKind::Handle));
  b.Mark(l2);
}

int fn::windowAt(int dst, bool inPlace, int n) {
  if (inPlace && dst >= 0 && dst < top) top = dst;
  return alloc(n);
}

void fn::selfOr(ast::Expr* e, int r) {
  if (e != nullptr)
    exprTo(e, r);
  else
    b.ABC(Op::SELFREF, r, 0, 0);
}

void fn::asyncCall(ast::CallExpr* x, const checker::Call& c, int dst, bool want, bool inPlace) {
  // An unwanted value still needs a register when an instruction writes it; a
  // connection that nobody keeps is left in its window.
  if (!want) {
    const bool writes = c.Kind == checker::CallConnected || c.Kind == checker::CallRunning ||
                        c.Kind == checker::CallGetScript;
    dst = writes ? alloc(1) : -1;
  }
  switch (c.Kind) {
    case checker::CallEmit: {
      if (c.Signal == nullptr) return;
      const std::vector<int> slots = signalSlots(*c.Signal);
      invoke(Op::EMIT, c.Signal->Index, x->Args, slots, 0, 0, false);
      return;
    }
    case checker::CallConnect: {
      if (c.Signal == nullptr || c.Signal->Script == nullptr || c.Handler == nullptr || c.Handler->Script == nullptr)
        return;
      const int i = u.connect(bc::ConnectDef{c.Signal->Script->FullName, c.Signal->Name, c.Handler->Script->FullName,
                                             c.Handler->Name});
      const int s = windowAt(dst, inPlace, 3);
      selfOr(c.Recv, s + 1);         // the instance that owns the signal
      selfOr(c.HandlerRecv, s + 2);  // the instance that handles it
      b.ABx(Op::CONNECT, s, i);
      if (dst >= 0) move(dst, s, 1);
      top = s;
      return;
    }
    case checker::CallDisconnect:
    case checker::CallConnected:
    case checker::CallStop:
    case checker::CallRunning: {
      const int save = top;
      const int r = operand(c.Recv);
      switch (c.Kind) {
        case checker::CallDisconnect: b.ABC(Op::DISCONNECT, r, 0, 0); break;
        case checker::CallConnected: b.ABC(Op::CONNECTED, dst, r, 0); break;
        case checker::CallStop: b.ABC(Op::COSTOP, r, 0, 0); break;
        default: b.ABC(Op::CORUN, dst, r, 0); break;
      }
      top = save;
      return;
    }
    case checker::CallGetScript:
      exprTo(c.Recv, dst);
      b.ABx(Op::GETSCRIPT, dst, u.scriptRef(c.Target));
      return;
    case checker::CallScriptMethod: {
      if (c.Func == nullptr) return;
      std::vector<ast::Expr*> args{c.Recv};
      args.insert(args.end(), x->Args.begin(), x->Args.end());
      std::vector<int> slots{1};
      for (int s : funcSlots(*c.Func)) slots.push_back(s);
      invoke(Op::CALLR, u.xmethod(c.Func), args, slots, c.Func->Result->Slots(), dst, want, inPlace);
      return;
    }
    case checker::CallHostConnect: hostConnect(c, dst, inPlace); return;
    default: return;
  }
}

void fn::hostConnect(const checker::Call& c, int dst, bool inPlace) {
  if (c.Host == nullptr || c.Handler == nullptr) return;
  const bool comp = c.Host->Comp != nullptr;
  const int i = u.hostImport("#signal", comp ? "ConnectComponent" : "ConnectHandle",
                             abi::ConnectSig(comp ? abi::Kind::ComponentRef : abi::Kind::Handle));
  const int s = windowAt(dst, inPlace, 4);
  exprTo(c.Recv, s);
  selfOr(c.HandlerRecv, s + 1);
  loadConst(s + 2, *types::IntConst(c.Host->Index), types::Int);
  loadConst(s + 3, *types::StringConst(c.Handler->Name), types::String);
  b.ABx(Op::CALLH, s, i);
  if (dst >= 0) move(dst, s, 1);
  top = s;
}

}  // namespace vorn::script::compiler::detail

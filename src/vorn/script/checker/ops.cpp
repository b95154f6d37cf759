// Operators, assignability and composite literals: unary and binary expressions with
// vector arithmetic, bringing untyped constants and nil to a type, the one assignability
// rule, and literals of slices, structs, vectors and transforms.
#include <limits>

#include "vorn/script/checker/internal.hpp"
#include "vorn/script/lexer/lexer.hpp"

namespace vorn::script::checker::detail {

namespace ops_detail {

// These kinds have no settled type yet and get one through coerce. Nil is among them although it
// is no number, so match has to handle it apart from the two untyped number kinds.
bool isLoose(const types::Type* t) {
  return t->Kind == types::Kind::UntypedInt || t->Kind == types::Kind::UntypedFloat || t->Kind == types::Kind::Nil;
}

// The kinds whose literals composite hands to compositeFields, which pairs elements with t->Fields
// by key or by position. Slices are not listed because composite deals with them before it asks.
bool hasFields(const types::Type* t) {
  return t->Kind == types::Kind::Struct || t->IsVector() || t->Kind == types::Kind::Transform2D ||
         t->Kind == types::Kind::Transform3D;
}

// The integer literal whose value is 2^63, which only unary minus may take.
bool isMinIntLiteral(const ast::Expr* e) {
  // A parenthesised literal is a different node and does not match, so only the direct form
  // -9223372036854775808 takes the special path in unary.
  auto* lit = ast::As<ast::BasicLit>(e);
  if (lit == nullptr || lit->Kind != token::Kind::Int) return false;
  auto v = lexer::ParseInt(lit->Raw);
  return v && *v == (uint64_t(1) << 63);
}

}  // namespace ops_detail

// The result keeps the operand's type, so a negated untyped constant stays untyped and can still
// be brought to a type later by coerce.
Operand Checker::unary(ast::UnaryExpr* u) {
  // 2^63 is one more than the largest int64_t, so there would be no int64_t to hold the literal
  // before it is negated. Minus and literal are therefore folded in one step, before value would
  // look at the literal.
  if (u->Op == token::Kind::Sub && ops_detail::isMinIntLiteral(u->X)) {
    Operand x;
    x.mode = modeValue;
    x.Type = types::UntypedInt;
    x.Const = types::IntConst(std::numeric_limits<int64_t>::min());
    // This path skips value, so the literal's own entry has to be recorded by hand. It carries the
    // constant already negated.
    record(u->X, x);
    return x;
  }
  Operand x = value(u->X);
  if (x.invalid()) return {};
  types::Type* t = x.Type;
  bool ok = (u->Op == token::Kind::Sub && (t->IsVector() || t->IsNumeric())) ||
            (u->Op == token::Kind::Not && t == types::Bool);
  if (!ok) {
    errorf("VNS2004", u->Span(), "operator %s is not defined on %s", token::String(u->Op), t->Name);
    return {};
  }
  Operand r;
  r.mode = modeValue;
  r.Type = t;
  if (x.Const && !t->IsVector()) {
    Folded f = foldUnary(u->Op, *x.Const);
    if (!f) {
      errorf("VNS2012", u->Span(), "constant %s", f.error());
      return {};
    }
    r.Const = *f;
  }
  return r;
}

// Checks a binary expression and the left-deep chain of binary expressions below it in
// a loop: a + b + c + ... nests on the left as deep as the chain is long.
Operand Checker::binary(ast::BinaryExpr* b) {
  // Holds the nodes from the outermost to the innermost: for a + b + c it is [(a + b) + c, a + b]
  // and leftmost ends as a. Walking it backwards checks the operands in source order without
  // recursing on the left side.
  std::vector<ast::BinaryExpr*> spine;
  ast::Expr* leftmost = b;
  while (auto* bb = ast::As<ast::BinaryExpr>(leftmost)) {
    spine.push_back(bb);
    leftmost = bb->X;
  }
  Operand left = value(leftmost);
  for (size_t i = spine.size(); i-- > 0;) {
    ast::BinaryExpr* n = spine[i];
    // The right operand is checked even when the left one is invalid, so its own mistakes are
    // still reported. binop is then skipped and the invalid result is carried up the chain, which
    // avoids a follow-up error at each operator.
    Operand right = value(n->Y);
    Operand res;
    // n->X goes along with left so that coerce can record the left node again once the operator
    // has settled its type.
    if (!left.invalid() && !right.invalid()) res = binop(n->Sp, n->Op, n->X, n->Y, left, right);
    if (i > 0) record(n, res);  // the outermost is recorded by expr
    left = std::move(res);
  }
  return left;
}

// Returns the empty operand, which callers see as invalid, so a plain return of this call both
// reports the error and stops further checks on the expression.
Operand Checker::badOp(source::Span sp, token::Kind op, const Operand& x, const Operand& y) {
  errorf("VNS2004", sp, "operator %s is not defined on %s and %s", token::String(op), x.Type->Name, y.Type->Name);
  return {};
}

Operand Checker::mismatch(source::Span sp, const Operand& x, const Operand& y) {
  errorf("VNS2003", sp, "mismatched types %s and %s", x.Type->Name, y.Type->Name);
  return {};
}

// x and y are references because match and coerce settle the types of loose operands in place.
// fold and the error messages afterwards read those settled types.
Operand Checker::binop(source::Span sp, token::Kind op, ast::Expr* xe, ast::Expr* ye, Operand& x, Operand& y) {
  using K = token::Kind;
  switch (op) {
    case K::Eql:
    case K::Neq: {
      if (!match(x, y, xe, ye)) return mismatch(sp, x, y);
      // match accepts nil with nil and leaves both as Nil, so that pair arrives here and must be
      // refused. A nil beside a reference has already taken the reference's type.
      if (x.Type == types::Nil || !x.Type->Comparable()) {
        errorf("VNS2004", sp, "values of type %s cannot be compared", x.Type->Name);
        return {};
      }
      return fold(sp, op, types::Bool, x, y);
    }
    case K::Lss:
    case K::Leq:
    case K::Gtr:
    case K::Geq:
      if (!match(x, y, xe, ye)) return mismatch(sp, x, y);
      if (!x.Type->Ordered()) return badOp(sp, op, x, y);
      return fold(sp, op, types::Bool, x, y);
    case K::LAnd:
    case K::LOr:
      // Bool has no loose form, so match is not needed here: both sides must already be exactly
      // Bool.
      if (x.Type != types::Bool || y.Type != types::Bool) return badOp(sp, op, x, y);
      return fold(sp, op, types::Bool, x, y);
    case K::Add:
    case K::Sub:
    case K::Mul:
    case K::Quo:
    case K::Rem: {
      // Vectors branch off before match, which would insist on equal types, while a vector times a
      // Float mixes two.
      if (x.Type->IsVector() || y.Type->IsVector()) return vectorOp(sp, op, xe, ye, x, y);
      if (!match(x, y, xe, ye)) return mismatch(sp, x, y);
      types::Type* t = x.Type;
      bool ok = (op == K::Add && t == types::String) || (op != K::Rem && t->IsNumeric()) ||
                (op == K::Rem && t->IsInteger());
      if (!ok) return badOp(sp, op, x, y);
      // Catches n / 0 with a non-constant n, which fold would let through because it gives up when
      // one side has no constant. Two constants are left to fold, which reports the same code from
      // the folding error.
      if ((op == K::Quo || op == K::Rem) && t->IsInteger() && !x.Const && y.Const &&
          y.Const->Kind == types::ConstKind::Int && y.Const->Int == 0) {
        errorf("VNS2011", ye->Span(), "integer division by zero");
        return {};
      }
      return fold(sp, op, t, x, y);
    }
    default:
      return badOp(sp, op, x, y);
  }
}

// The result type is passed separately because comparisons yield Bool whatever they compare. The
// operands must be matched already: the Float flag for foldBinary is read from x alone and stands
// for both.
Operand Checker::fold(source::Span sp, token::Kind op, types::Type* result, const Operand& x, const Operand& y) {
  Operand r;
  r.mode = modeValue;
  r.Type = result;
  if (!x.Const || !y.Const) return r;
  Folded f = foldBinary(op, *x.Const, *y.Const, x.Type == types::Float);
  if (!f) {
    // The code depends on the exact text of the folding error, so rewording it in foldBinary would
    // turn a division by zero into VNS2012.
    errorf(f.error() == "division by zero" ? "VNS2011" : "VNS2012", sp, "constant %s", f.error());
    return {};
  }
  r.Const = *f;
  return r;
}

// Scalars go through coerce to Float. The constant 2 in v * 2 is therefore recorded as Float,
// while an Int variable is refused, since coerce converts nothing but nil and untyped constants.
// The result carries no constant, even when both operands are literals.
Operand Checker::vectorOp(source::Span sp, token::Kind op, ast::Expr* xe, ast::Expr* ye, Operand& x, Operand& y) {
  using K = token::Kind;
  Operand r;
  r.mode = modeValue;
  switch (op) {
    case K::Add:
    case K::Sub:
      if (x.Type->IsVector() && x.Type == y.Type) {
        r.Type = x.Type;
        return r;
      }
      break;
    case K::Mul:
      // The scalar may stand on either side, so a failure here still tries the swapped form below.
      // A vector times a vector fails both tests, because coerce cannot make a vector a Float, and
      // ends in badOp.
      if (x.Type->IsVector() && coerce(ye, y, types::Float)) {
        r.Type = x.Type;
        return r;
      }
      if (y.Type->IsVector() && coerce(xe, x, types::Float)) {
        r.Type = y.Type;
        return r;
      }
      break;
    case K::Quo:
      // Division is not symmetric: 2 / v has its vector on the right and falls through to badOp.
      if (x.Type->IsVector() && coerce(ye, y, types::Float)) {
        r.Type = x.Type;
        return r;
      }
      break;
    default:
      break;
  }
  return badOp(sp, op, x, y);
}

// Brings both operands to one type, changing loose ones in place. Types are compared by pointer,
// so two settled operands must share the same type object. With two untyped numbers, 1 + 2 stays
// UntypedInt, while 1 + 2.5 turns both sides into UntypedFloat.
bool Checker::match(Operand& x, Operand& y, ast::Expr* xe, ast::Expr* ye) {
  using ops_detail::isLoose;
  bool lx = isLoose(x.Type), ly = isLoose(y.Type);
  if (!lx && !ly) return x.Type == y.Type;
  if (lx && !ly) return coerce(xe, x, y.Type);
  if (!lx && ly) return coerce(ye, y, x.Type);
  // Both sides are loose from here on. Nil pairs with nothing but nil and has to be sorted out
  // before the number rules below.
  if (x.Type == types::Nil || y.Type == types::Nil) return x.Type == y.Type;
  if (x.Type == types::UntypedInt && y.Type == types::UntypedInt) return true;
  return coerce(xe, x, types::UntypedFloat) && coerce(ye, y, types::UntypedFloat);
}

// The implicit conversions are nil to a reference type and an untyped constant to a type that can
// represent it. A failure leaves x untouched, so the caller can still name the original type in
// its message. After a conversion, e is recorded again with the new type.
bool Checker::coerce(ast::Expr* e, Operand& x, types::Type* target) {
  if (x.Type == target) return true;
  if (x.Type == types::Nil) {
    if (!target->IsRef()) return false;
    x.Type = target;
  } else {
    if (!x.Const || !x.Type->IsUntyped()) return false;
    auto r = types::Represent(x.Const, target);
    if (!r) return false;
    x.Type = target;
    // Represent hands back the constant in its converted form, which later folding and the
    // recorded entry must use instead of the original.
    x.Const = *r;
  }
  record(e, x);
  return true;
}

std::string Named::text() const {
  if (qual.empty()) return std::string(name);
  std::string out(qual);
  out += '.';
  out += name;
  return out;
}

// assign calls this only once it has an error to print, so a successful check builds no string.
// The word must bring its own trailing space: "field " and "x" give "field x".
std::string Context::text() const { return std::string(word) + what.text(); }

// Returns true only when x has the target type afterwards, whether it had it before or coerce gave
// it. Invalid operands and targets fail without a message, so one mistake does not produce a
// second report.
bool Checker::assign(ast::Expr* e, types::Type* target, const Context& context, Operand& x) {
  if (x.invalid() || target == nullptr || target == types::Invalid || x.Type == types::Invalid) return false;
  if (coerce(e, x, target)) return true;
  std::string what;
  if (x.Type == types::Nil) {
    what = "nil";
  } else if (x.Type->IsUntyped() && x.Const) {
    // coerce drops the reason for its refusal, so Represent is asked again to obtain the error
    // text.
    auto r = types::Represent(x.Const, target);
    what = "constant " + x.Const->String() + " (" + (r ? std::string("mismatched types") : r.error()) + ")";
  } else {
    what = "value of type " + x.Type->Name;
  }
  errorf("VNS2003", e->Span(), "cannot use %s as %s in %s", what, target->Name, context.text());
  return false;
}

Operand Checker::composite(ast::CompositeLit* lit) {
  types::Type* t = typeExpr(lit->Type);
  if (t == types::Invalid) {
    // Without a usable type there is nothing to match the elements against, but they are still
    // checked so that mistakes inside them are reported.
    for (ast::Element* el : lit->Elems) expr(el->Value);
    return {};
  }
  // laneConst later looks the literal up here to learn its type.
  a_.Composites[lit] = t;
  if (t->Kind == types::Kind::Slice) {
    for (ast::Element* el : lit->Elems) {
      if (el->Key != nullptr) errorf("VNS2028", el->Key->Span(), "slice literal elements cannot have keys");
      Operand v = value(el->Value);
      // The outcome is ignored on purpose of the result type: a bad element is reported, yet the
      // literal keeps its type and the expression around it can be checked normally.
      assign(el->Value, t->Elem, "slice literal", v);
    }
  } else if (ops_detail::hasFields(t)) {
    compositeFields(lit, t);
  } else {
    errorf("VNS2028", lit->Type != nullptr ? lit->Type->Span() : lit->Span(),
           "cannot construct %s with a composite literal", t->Name);
    return {};
  }
  Operand r;
  r.mode = modeValue;
  r.Type = t;
  return r;
}

void Checker::compositeFields(ast::CompositeLit* lit, types::Type* t) {
  // An empty literal is accepted for each of these types, and the next line needs at least one
  // element.
  if (lit->Elems.empty()) return;
  // The first element sets the form for the whole literal; later ones that differ are reported one
  // by one in the loop.
  bool keyed = lit->Elems[0]->Key != nullptr;
  // The loop still runs after a wrong count, so values that do have a field are type-checked and
  // surplus ones are skipped by the index test.
  if (!keyed && lit->Elems.size() != t->Fields.size())
    errorf("VNS2028", lit->Span(), "%s literal needs %d values, got %d", t->Name, t->Fields.size(), lit->Elems.size());
  // The package comparison applies to structs alone, so field names of vectors and transforms skip
  // the export test below.
  bool foreign = t->Kind == types::Kind::Struct && t->Pkg != st_.rp->Path;
  core::strs::StringSet given;
  for (size_t i = 0; i < lit->Elems.size(); ++i) {
    ast::Element* el = lit->Elems[i];
    // Checked before the key is examined, so mistakes inside the value are reported even when the
    // element is then skipped.
    Operand v = value(el->Value);
    if ((el->Key != nullptr) != keyed) {
      errorf("VNS2028", el->Span(), "mixture of keyed and positional values");
      continue;
    }
    const types::Field* f = nullptr;
    if (!keyed) {
      if (i >= t->Fields.size()) continue;
      f = &t->Fields[i];
    } else {
      std::string_view key = el->Key->Name;
      f = t->Field(key);
      if (f == nullptr) {
        errorf("VNS2008", el->Key->Span(), "%s has no field %s", t->Name, key);
        continue;
      }
      if (!given.emplace(key).second) {
        errorf("VNS2028", el->Key->Span(), "duplicate field %s", key);
        continue;
      }
      if (foreign && !abi::Exported(key)) {
        errorf("VNS2009", el->Key->Span(), "field %s of %s is not exported", key, t->Name);
        continue;
      }
    }
    assign(el->Value, f->Type, Context("field ", Named{{}, f->Name}), v);
  }
}

}  // namespace vorn::script::checker::detail

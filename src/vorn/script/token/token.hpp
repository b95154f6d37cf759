// The vocabulary of Vorn Script: token kinds with their printed texts, the class tests
// the lexer and parser use, binary operator precedence, and the token record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::script::token {

// The kind of a token. The numeric values are fixed: the class tests are range tests on
// them, and values without a text (40, 65, 66) only mark the boundaries between classes.
enum class Kind : uint8_t {
  Illegal = 0,
  Eof = 1,
  Ident = 2,
  Int = 3,
  Float = 4,
  String = 5,

  // operators and punctuation
  Add = 6,         // +
  Sub = 7,         // -
  Mul = 8,         // *
  Quo = 9,         // /
  Rem = 10,        // %
  Eql = 11,        // ==
  Neq = 12,        // !=
  Lss = 13,        // <
  Leq = 14,        // <=
  Gtr = 15,        // >
  Geq = 16,        // >=
  LAnd = 17,       // &&
  LOr = 18,        // ||
  Not = 19,        // !
  Assign = 20,     // =
  Define = 21,     // :=
  AddAssign = 22,  // +=
  SubAssign = 23,  // -=
  MulAssign = 24,  // *=
  QuoAssign = 25,  // /=
  RemAssign = 26,  // %=
  Inc = 27,        // ++
  Dec = 28,        // --
  Period = 29,     // .
  Comma = 30,      // ,
  Semicolon = 31,  // ; (also the separator inserted at line ends)
  Colon = 32,      // :
  LParen = 33,     // (
  RParen = 34,     // )
  LBrack = 35,     // [
  RBrack = 36,     // ]
  LBrace = 37,     // {
  RBrace = 38,     // }
  At = 39,         // @

  OperatorEnd = 40,

  // keywords
  Package = 41,
  Import = 42,
  Script = 43,
  Type = 44,
  Struct = 45,
  Enum = 46,
  Var = 47,
  Const = 48,
  Func = 49,
  Return = 50,
  If = 51,
  Else = 52,
  For = 53,
  Switch = 54,
  Case = 55,
  Default = 56,
  Break = 57,
  Continue = 58,
  True = 59,
  False = 60,
  Nil = 61,
  Yield = 62,
  Signal = 63,
  Coroutine = 64,

  KeywordEnd = 65,
  ReservedBegin = 66,

  // reserved for a future version of the language; never delivered as tokens
  Await = 67,
  Select = 68,
  Go = 69,
  Chan = 70,
  Defer = 71,
  Interface = 72,
  Map = 73,
};

inline constexpr int kNumKinds = 74;

// The kind's text; "token(N)" for the boundary values and values of 74 or more.
std::string String(Kind k);
// The kind's text as a view of static storage; empty for kinds without a text.
std::string_view Text(Kind k);

constexpr bool IsLiteral(Kind k) { return k >= Kind::Int && k <= Kind::String; }
constexpr bool IsOperator(Kind k) { return uint8_t(k) > 5 && uint8_t(k) < 40; }
constexpr bool IsKeyword(Kind k) { return uint8_t(k) > 40 && uint8_t(k) <= 64; }
constexpr bool IsReserved(Kind k) { return uint8_t(k) > 66 && uint8_t(k) < 74; }
// "=" and the five compound assignments; ":=" is a declaration, not an assignment.
constexpr bool IsAssign(Kind k) {
  return k == Kind::Assign || (k >= Kind::AddAssign && k <= Kind::RemAssign);
}
// The binary operator a compound assignment applies; Illegal for every other kind.
constexpr Kind AssignOp(Kind k) {
  switch (k) {
    case Kind::AddAssign: return Kind::Add;
    case Kind::SubAssign: return Kind::Sub;
    case Kind::MulAssign: return Kind::Mul;
    case Kind::QuoAssign: return Kind::Quo;
    case Kind::RemAssign: return Kind::Rem;
    default: return Kind::Illegal;
  }
}
// Binary precedence, higher binds tighter; 0 for kinds that are not binary operators.
constexpr int Precedence(Kind k) {
  switch (k) {
    case Kind::Mul: case Kind::Quo: case Kind::Rem: return 5;
    case Kind::Add: case Kind::Sub: return 4;
    case Kind::Eql: case Kind::Neq: case Kind::Lss: case Kind::Leq: case Kind::Gtr: case Kind::Geq:
      return 3;
    case Kind::LAnd: return 2;
    case Kind::LOr: return 1;
    default: return 0;
  }
}

// The keyword or reserved-word kind of exactly this word (case-sensitive); Ident for any
// other word.
Kind Lookup(std::string_view word);

// One token of a source file. Text views the interned word (identifiers and keywords),
// static storage (operators) or the source text itself (literals, rejected text), so
// the tokens are valid while the source text and the interner live.
struct Token {
  token::Kind Kind = token::Kind::Illegal;
  uint32_t Start = 0;  // byte offset of the first byte
  uint32_t End = 0;    // byte offset just past the last byte
  std::string_view Text;
  std::string Value;   // decoded contents of a string literal; empty otherwise

  // A separator the lexer inserted at a line end rather than one written in the source.
  bool IsAuto() const { return Kind == token::Kind::Semicolon && Text == "\n"; }
};

}  // namespace vorn::script::token

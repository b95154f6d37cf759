// Source positions and the diagnostic of the text format: the error every lexing and
// parsing failure of a vntext document produces.
#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/errs/errs.hpp"

namespace vorn::format::vntext {

// A 1-based line and byte column. Columns count bytes, so a multi-byte UTF-8 character
// advances the column by its length. The zero position marks things made in memory.
struct Pos {
  int64_t Line = 0;
  int64_t Col = 0;

  friend bool operator==(const Pos&, const Pos&) = default;
};

// The format's error: the document's name (in practice its path), where the problem is
// and what it is. It is an error kind of its own, so it travels as an errs::Error and
// callers find it again with err.As<Diag>().
class Diag final : public core::errs::Node {
 public:
  Diag(std::string name, vntext::Pos pos, std::string msg)
      : Name(std::move(name)), Pos(pos), Msg(std::move(msg)) {}

  // "name:line:col: msg".
  std::string Text() const override;
  int64_t Line() const { return Pos.Line; }

  std::string Name;
  vntext::Pos Pos;
  std::string Msg;
};

// An error holding a new Diag.
core::errs::Error NewDiag(std::string name, Pos pos, std::string msg);

}  // namespace vorn::format::vntext

/*
 * Makes a reading failure into a shared error node and formats its position and message on demand.
 */
#include "vorn/format/vntext/diag.hpp"

#include <fmt/format.h>

namespace vorn::format::vntext {

std::string Diag::Text() const { return fmt::format("{}:{}:{}: {}", Name, Pos.Line, Pos.Col, Msg); }

core::errs::Error NewDiag(std::string name, vntext::Pos pos, std::string msg) {
  // The Diag owns both strings, so the error can outlive the parsed source.
  return core::errs::Error(std::make_shared<Diag>(std::move(name), pos, std::move(msg)));
}

}  // namespace vorn::format::vntext

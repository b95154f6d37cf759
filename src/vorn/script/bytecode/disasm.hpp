// The listing of a compiled module for people: its tables, its scripts and every
// function's instructions with operands resolved to names, interleaved with the source
// lines they came from. It reads any module, also an unverified one: an index outside
// its table prints bare, an undefined opcode prints its "OP" name.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "vorn/script/bytecode/module.hpp"

namespace vorn::script::bytecode {

// The text of 1-based line number line of the file at path; empty when unknown.
using SourceLine = std::function<std::string(std::string_view path, int line)>;

// Builds the whole listing and hands it to w in a single write. Without a source-line
// function the line comments carry only the file and line.
void DisassembleSource(std::ostream& w, const Module& m, const SourceLine& src = nullptr);

}  // namespace vorn::script::bytecode

// The gate between a compiled module and the machine. Module checks the whole record
// against the instruction set and against the module's own tables and returns every
// problem it finds; the machine refuses a module with any problem and then executes it
// without checking operands, windows or jump targets again. What a sound module
// guarantees:
//   1. every opcode is defined; every register operand and every run of registers an
//      instruction reads or writes (a MOVEN copy, a call, host-call, signal, connection,
//      cross-script field or vector window, a RET range) lies inside the frame;
//   2. every index into the function's constants and the module's tables is in range;
//   3. execution never leaves the code: jump targets lie inside the function and the last
//      instruction is JMP, RET or FAULT;
//   4. RET returns exactly the function's result slots;
//   5. CALL never enters a coroutine or another script's method, START only starts
//      coroutines of the caller's own script, YIELD stands only in coroutines, and self
//      slots, signals and SELFREF appear only in script methods;
//   6. FAULT messages are string constants; host-call windows are below 256 registers and
//      every struct in a host signature has a layout in the module;
//   7. script instances pack their fields from slot 1, their heap slots agree with the
//      field types, and life-cycle and event methods exist with the right shape;
//   8. slice types are 1 to 32 slots wide with masks inside the width;
//   9. line tables increase strictly inside the code.
// Imports adds what only the host table can tell: that each host call's window, sized
// from the module's own tables, is the window the host function will really use.
#pragma once

#include <string>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/diag/diag.hpp"

namespace vorn::script::abi {
class Surface;
}

namespace vorn::script::verify {

// Structures by name, for the heap-slot check.
using StructMap = core::strs::StringMap<const bytecode::StructDef*>;

// Every problem of the module, in the order found, as VNS6100 errors with no span and
// the message "module <package>: <problem>"; empty when the module may run.
std::vector<diag::Diagnostic> Module(const bytecode::Module& m);

// The problems of the module's host imports against the host interface table: a struct
// in a host signature that the host lays out in another number of slots than the
// module, and a host function the table knows under another signature. Reported like
// Module's problems; empty when every import's window is the host's.
std::vector<diag::Diagnostic> Imports(const bytecode::Module& m, const abi::Surface& host);

// Whether the script's heap slots agree with its field types. Strict: a field of a
// structure missing from structs is a problem; lenient: it is skipped. Each problem is
// "script <full name> <problem>"; empty when they agree.
std::vector<std::string> ScriptRoots(const bytecode::ScriptDef& s, const StructMap& structs, bool strict);

}  // namespace vorn::script::verify

// The module file: one compiled module as a plain byte stream ("VNSB", the bytecode and
// language versions, the package path, two hashes and eleven counted tables) with
// little-endian fixed-width numbers and LEB128 varints. Decode checks only the shape of
// the input; everything else is the verifier's job.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/bytecode/module.hpp"

namespace vorn::script::bytecode {

// The five ways Decode fails, each a fixed value compared by identity (through Is).
// "bytecode: not a Vorn Script module": the first four bytes are not the magic.
const core::errs::Error& ErrNotModule();
// "bytecode: unsupported bytecode version"; Decode returns it wrapped with the version
// read ("...: 6").
const core::errs::Error& ErrVersion();
// "bytecode: module is truncated": a read runs past the end, a count or length is larger
// than the bytes left, or a varint is malformed.
const core::errs::Error& ErrTruncated();
// "bytecode: malformed type reference": a host signature's or signal parameter's type
// reference does not parse.
const core::errs::Error& ErrTypeRef();
// "bytecode: trailing bytes after the module".
const core::errs::Error& ErrTrailing();

// Whether err or one of its causes is the given error value.
bool Is(const core::errs::Error& err, const core::errs::Error& sentinel);

// The module's bytes, every field written as it stands (nothing is checked).
std::vector<uint8_t> Encode(const Module& m);
// A new module that shares no memory with data, or the first failure; never a partial
// module.
core::errs::Result<Module> Decode(std::span<const uint8_t> data);
inline core::errs::Result<Module> Decode(std::string_view data) {
  return Decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

}  // namespace vorn::script::bytecode

// Field and value hashing for state digests: a record's fields and a value's parts go
// into a Hasher as fixed words, so equal values give equal byte streams on any machine.
#pragma once

#include "vorn/core/curve/curve.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::schema {

// Writes every field of the record at rec, whatever its flags: the file name, then the
// value read through the field's accessor.
void HashFields(core::rewind::Hasher& h, const TypeDescriptor& t, const void* rec);
// Writes the kind as a word, then the part the kind names.
void HashValue(core::rewind::Hasher& h, const Value& v);
void hashCurve(core::rewind::Hasher& h, const core::curve::Curve& c);

}  // namespace vorn::schema

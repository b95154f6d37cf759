// Field values between the text format and the registry: one text value read as the
// schema value of a field, one schema value written as text, colours between linear
// floats and sRGB bytes, and curves as inline structures.
#pragma once

#include <cstdint>

#include "vorn/core/curve/curve.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene::sceneio {

// The value of field f written as v: a schema value of f's kind. The reading is lenient
// about kinds: a text value of the wrong kind mostly reads as the zero of the field's
// kind. It is strict about size: a number the field's width cannot hold (an integer out
// of its range, a float beyond single precision for a 32-bit field) is refused with
// "schema.bad_value" naming the field, never cut to its low bits. Fails with
// "sceneio.parse" for a kind that has no text form, an enumeration identifier the field
// does not have or a nested record type that is not registered; with the identifier
// parser's error for a malformed asset or node reference; with ReadCurve's error for a
// malformed curve. Asset references are not checked against any asset.
core::errs::Result<schema::Value> ReadValue(const schema::Registry& reg, const schema::FieldDescriptor& f,
                                            const format::vntext::Value& v);

// A curve written as the structure { ease=… pre=… post=… keys=[[t, v, in, out, interp,
// tangent], …] } (every member optional), repaired with Fix. Fails with "sceneio.parse"
// when v is no structure or a member is malformed.
core::errs::Result<core::curve::Curve> ReadCurve(const format::vntext::Value& v);
// The structure ReadCurve reads: members left out at their defaults, every key with all
// six elements; the default curve is the empty structure.
format::vntext::Value CurveValue(const core::curve::Curve& c);

// The text form of v, chosen by v's kind, with f supplying enumeration names, element
// kinds and nested record types. Never fails: an enum value without a name is written as
// its number, a structure of unknown type as {}, an invalid value as false.
format::vntext::Value WriteValue(const schema::Registry& reg, const schema::FieldDescriptor& f,
                                 const schema::Value& v);

// Linear floats to the colour literal's bytes (red highest): red, green and blue clamped,
// sRGB-encoded, clamped; alpha clamped; each the integer part of c·255 + 0.5.
uint32_t packColor(float r, float g, float b, float a);
// The literal's bytes to linear floats; alpha is taken as it is.
core::mathx::Color unpackColor(uint32_t c);

}  // namespace vorn::scene::sceneio

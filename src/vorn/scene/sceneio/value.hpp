// Field values read from the text format: one text value turned into the schema value of
// a registered field, as scenes, presets, saves and data documents store them.
#pragma once

#include "vorn/core/curve/curve.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene::sceneio {

// The value of field f written as v: a schema value of f's kind. The reading is lenient:
// a text value of the wrong kind mostly reads as the zero of the field's kind, numbers
// are taken with AsInt and AsFloat, and integers are kept whole (the field's setter
// refuses one its storage cannot hold). Fails with "sceneio.parse" for a kind that has
// no text form, an enumeration identifier the field does not have or a nested record type
// that is not registered; with the identifier parser's error for a malformed asset or
// node reference; with ReadCurve's error for a malformed curve. Asset references are
// not checked against any asset.
core::errs::Result<schema::Value> ReadValue(const schema::Registry& reg, const schema::FieldDescriptor& f,
                                            const format::vntext::Value& v);

// A curve written as the structure { ease=… pre=… post=… keys=[[t, v, in, out, interp,
// tangent], …] } (every member optional), repaired with Fix. Fails with "sceneio.parse"
// when v is no structure or a member is malformed.
core::errs::Result<core::curve::Curve> ReadCurve(const format::vntext::Value& v);

}  // namespace vorn::scene::sceneio

// The field codec: the serialised fields of a registered record as the body fields of a
// vntext block, and back. It serves project sections whose module gives no codec of its
// own. Nine field kinds are supported; a type with a serialised field of any other kind
// cannot use it.
#pragma once

#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::engine::module {

// Whether every serialised field of the type has a kind the codec supports.
core::errs::Status codecFits(const schema::TypeDescriptor& t);
// Appends one body field per serialised field of the record at rec, in field order.
void encodeFields(const schema::TypeDescriptor& t, const void* rec, format::vntext::Node& n);
// Stores the block's body fields into the record at rec. The first failure ends it;
// fields stored before stay, fields the block does not name keep their values.
core::errs::Status decodeFields(const schema::TypeDescriptor& t, void* rec, const format::vntext::Node& n);

// A field value as its text-format value.
format::vntext::Value toText(const schema::FieldDescriptor& f, const schema::Value& v);
// A text-format value as a value of the field's kind; the error's text is the reason.
core::errs::Result<schema::Value> fromText(const schema::FieldDescriptor& f, const format::vntext::Value& v);
// A list of exactly n numbers, each rounded to 32-bit precision.
core::errs::Result<std::vector<float>> numbers(size_t n, const format::vntext::Value& v);

}  // namespace vorn::engine::module

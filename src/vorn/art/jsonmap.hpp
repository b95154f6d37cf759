// The one strict JSON mapping of the art package, shared by the archive manifest, palette
// files, operation batches and the sheet's frame list:
//  - a value is parsed with its nesting depth capped before the parser sees it, and
//    whatever follows the first value is reported so that readers refuse it;
//  - an object's keys must all be known: a key matches a field exactly, else without
//    regard to letter case; unknown keys are refused at every depth;
//  - integers are checked against their field's range; a JSON null leaves a field unset;
//  - the writer escapes "<", ">", "&", U+2028 and U+2029 and writes invalid UTF-8 as
//    U+FFFD, compact or indented by two spaces.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vorn/art/art.hpp"

namespace vorn::art::jsonmap {

using Value = nlohmann::ordered_json;
using core::errs::Result;
using core::errs::Status;

inline constexpr size_t kMaxDepth = 64;

struct Parsed {
  std::shared_ptr<const Value> Root;
  bool Trailing = false;  // something other than white space follows the value
};
// One JSON value from the start of the text. The error reads "json: ..." (the caller
// prefixes its own context).
Result<Parsed> Parse(std::string_view text, size_t maxDepth = kMaxDepth);

// An object read strictly against its known keys.
class Object {
 public:
  static Result<Object> Of(const Value& v, std::initializer_list<std::string_view> keys);
  // The field's value; null when absent or JSON null.
  const Value* Get(std::string_view key) const;

 private:
  std::vector<std::pair<std::string_view, const Value*>> fields_;
};

Status Int(const Object& o, std::string_view key, int64_t lo, int64_t hi, int64_t& out);
Status Int(const Object& o, std::string_view key, int64_t& out);
Status U64(const Object& o, std::string_view key, uint64_t& out);
Status U8(const Object& o, std::string_view key, uint8_t& out);
Status Str(const Object& o, std::string_view key, std::string& out);
Status Bool(const Object& o, std::string_view key, bool& out);
Status ColorOf(const Object& o, std::string_view key, art::Color& out);
Status PointOf(const Object& o, std::string_view key, art::Point& out);
Status RectOf(const Object& o, std::string_view key, art::Rect& out);
// A JSON array (or null, which reads as nothing) of elements read by read(value, out).
Status Array(const Object& o, std::string_view key, const std::function<Status(const Value&)>& read);
// A value that must be an array; null counts as absent (the bool is false then).
Result<bool> IsArray(const Value& v, std::string_view what);
core::errs::Error TypeError(const Value& v, std::string_view field, std::string_view type);

// The record readers shared by the manifest and the batches.
Status ReadSwatch(const Value& v, art::Swatch& out);
Status ReadLayer(const Value& v, art::Layer& out);
Status ReadTag(const Value& v, art::Tag& out);
Status ReadSlice(const Value& v, art::Slice& out);
Status ReadPaint(const Value& v, art::Paint& out);

// A JSON text writer.
class Writer {
 public:
  explicit Writer(bool indent = false) : indent_(indent) {}
  Writer& BeginObject() { return open('{'); }
  Writer& EndObject() { return close('}'); }
  Writer& BeginArray() { return open('['); }
  Writer& EndArray() { return close(']'); }
  Writer& Key(std::string_view k);
  Writer& String(std::string_view s);
  Writer& Int(int64_t v);
  Writer& Uint(uint64_t v);
  Writer& Bool(bool v);
  Writer& Null();
  // Text that is already JSON (a nested value written elsewhere).
  Writer& Raw(std::string_view json);
  Writer& Field(std::string_view k, std::string_view v) { return Key(k).String(v); }
  Writer& Field(std::string_view k, const char* v) { return Key(k).String(v); }
  Writer& Field(std::string_view k, int64_t v) { return Key(k).Int(v); }
  Writer& Field(std::string_view k, bool v) { return Key(k).Bool(v); }
  Writer& Color(std::string_view k, const art::Color& c);
  Writer& Point(std::string_view k, const art::Point& p);
  Writer& Rect(std::string_view k, const art::Rect& r);
  const std::string& Text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  Writer& open(char c);
  Writer& close(char c);
  void value();  // the separator before a value
  void newline(size_t depth);
  bool indent_;
  std::string out_;
  std::vector<int64_t> counts_;  // members written at each open level
  bool afterKey_ = false;
};

// The record writers shared by the manifest, summaries and batches (keys in field order,
// empty optional keys left out).
void WriteSwatch(Writer& w, const art::Swatch& s);
void WriteLayer(Writer& w, const art::Layer& l);
void WriteFrame(Writer& w, const art::Frame& f);
void WriteCel(Writer& w, const art::Cel& c);
void WriteTag(Writer& w, const art::Tag& t);
void WriteSlice(Writer& w, const art::Slice& s);
void WritePaint(Writer& w, const art::Paint& p);
// The Info record as an object (the manifest's "document").
void WriteInfo(Writer& w, const art::Info& info);

}  // namespace vorn::art::jsonmap

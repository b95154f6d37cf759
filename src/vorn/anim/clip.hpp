// Animation clips as plain data: tracks of timed keys that drive node properties, and
// named events at times. The clip text document and the binary clip artifact read and
// write these records; the sampler evaluates them. Nothing here does input or output or
// keeps state of its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/curve/curve.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::format::vntext {
struct Node;
class Value;
}  // namespace vorn::format::vntext

namespace vorn::anim {

using core::ids::AssetID;

enum LoopMode : uint8_t { LoopOnce = 0, LoopLoop = 1, LoopPingPong = 2 };
enum Authority : uint8_t { AuthorityPresentation = 0, AuthoritySimulation = 1 };
enum OnEnd : uint8_t { OnEndHold = 0, OnEndRestore = 1 };
enum Mode : uint8_t { ModeGameplay = 0, ModePresentation = 1, ModePreview = 2 };

// The type registry's value kinds, by number; a track stores the kind of its property.
enum Kind : uint8_t {
  KindInvalid = 0,
  KindBool = 1,
  KindInt32 = 2,
  KindInt64 = 3,
  KindFloat32 = 4,
  KindFloat64 = 5,
  KindVec2 = 6,
  KindColor = 7,
  KindRect = 8,
  KindString = 9,
  KindEnum = 10,
  KindAssetRef = 11,
  KindNodeRef = 12,
  KindList = 13,
  KindStruct = 14,
  KindVec3 = 15,
  KindVec4 = 16,
  KindQuat = 17,
  KindCurve = 18,
};

// How a kind's values are stored, blended and written.
enum valueClass : uint8_t { classNone, classLanes, classInt, classDiscrete, classQuat, classAsset };

std::string_view String(LoopMode v);
std::string_view String(Authority v);
std::string_view String(OnEnd v);
std::string_view String(Mode v);
// The registry name of a kind, "unknown" above 18.
std::string_view KindName(uint8_t kind);

template <class T>
using Parsed = core::curve::Parsed<T>;
Parsed<LoopMode> ParseLoop(std::string_view s);
Parsed<Mode> ParseMode(std::string_view s);
// An animatable kind by its registry name.
Parsed<uint8_t> ParseKind(std::string_view s);

valueClass classOf(uint8_t kind);
int lanesOf(uint8_t kind);
bool Supported(uint8_t kind);
// Kinds whose values blend numerically; the others switch at the blend's midpoint.
bool Interpolates(uint8_t kind);
int LaneCount(uint8_t kind);

// The value of one key; only the member of the kind's class is meaningful.
struct Value {
  std::array<float, 4> L{};
  int64_t I = 0;
  AssetID A{};

  bool Truth() const { return I != 0; }
  friend bool operator==(const Value&, const Value&) = default;
};
Value Bool(bool b);
Value Lanes(std::array<float, 4> l);
Value Asset(AssetID id);

struct Key {
  float T = 0;
  anim::Value V;
  std::array<float, 4> In{};
  std::array<float, 4> Out{};
  core::curve::Interp Interp = core::curve::Interp::Bezier;
  core::curve::Tangent Tangent = core::curve::Tangent::Auto;
  friend bool operator==(const Key&, const Key&) = default;
};

struct Track {
  std::string Target;
  std::string Property;
  uint8_t Kind = 0;
  bool Numeric = false;
  anim::Authority Authority = AuthorityPresentation;
  anim::OnEnd OnEnd = OnEndHold;
  bool Root = false;
  std::vector<Key> Keys;

  // Recomputes the tangents of the keys that are not free (lane tracks only).
  void smooth();
  friend bool operator==(const Track&, const Track&) = default;
};

struct Event {
  float T = 0;
  std::string Name;
  int32_t ID = -1;
  float Payload = 0;
  anim::Mode Mode = ModeGameplay;
  friend bool operator==(const Event&, const Event&) = default;
};

enum ProblemKind : uint8_t {
  ProblemLength = 0,
  ProblemTrackKind = 1,
  ProblemNoKeys = 2,
  ProblemKeyTime = 3,
  ProblemEventTime = 4,
  ProblemEventName = 5,
  ProblemRoot = 6,
};

struct Problem {
  ProblemKind Kind{};
  int Track = -1;
  int Event = -1;
  float T = 0;
  friend bool operator==(const Problem&, const Problem&) = default;
};

struct LocalTime {
  int64_t Cycle = 0;
  float T = 0;
};

struct Clip {
  float Length = 0;
  float FPS = 0;
  LoopMode Loop = LoopOnce;
  std::vector<Track> Tracks;
  std::vector<Event> Events;

  // Sorts and de-duplicates keys (the last of equal times wins), drops NaN key times,
  // recomputes tangents and sorts events, all with NaN ordered first.
  void Fix();
  // A play time as a loop cycle and a time inside the clip under a loop mode.
  LocalTime Local(LoopMode m, double t) const;
  std::vector<Problem>& Check(std::vector<Problem>& out) const;
  friend bool operator==(const Clip&, const Clip&) = default;
};

// ---- the clip text document ("anim") ----

core::errs::Result<Clip> Decode(const format::vntext::Node* doc);
format::vntext::Node Encode(const Clip& c);
std::string FlipbookText(const std::vector<AssetID>& sprites);
// The text-format value of a key value, as the key writer prints it.
format::vntext::Value ValueText(uint8_t kind, const Value& v);
format::vntext::Value writeValue(uint8_t kind, const Value& v);
bool readValue(uint8_t kind, const format::vntext::Value& in, Value& out);
bool readLanes(int lanes, const format::vntext::Value& in, std::array<float, 4>& out);

// The strict name check shared by the clip and controller readers.
core::errs::Status strict(const format::vntext::Node& n, std::initializer_list<std::string_view> attrs,
                          std::initializer_list<std::string_view> fields,
                          std::initializer_list<std::string_view> blocks);
core::errs::Error textErr(const format::vntext::Node* n, std::string text);
// An optional enumeration attribute read by name: -1 on error (err set).
core::errs::Result<int> attrName(const format::vntext::Node& n, std::string_view attr,
                                 std::initializer_list<std::string_view> names);
// The bare word or string of a value, empty for any other kind.
std::string_view wordOf(const format::vntext::Value* v);
// The number of a value: its integer or float. The identifier NaN, which is how the
// writer spells a float that is not a number, gives that NaN, so the range checks see
// and refuse it; any other value gives otherwise.
float numberOf(const format::vntext::Value* v, float otherwise);

// ---- the clip artifact ("VNAN") ----

std::vector<uint8_t> Marshal(const Clip& c);
core::errs::Result<Clip> Unmarshal(std::span<const uint8_t> b);

}  // namespace vorn::anim

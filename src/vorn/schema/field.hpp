// The description of one field of a registered type: its file name, value kind, flags,
// limits, editor hints and the two accessors through which generic code reads and
// writes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::schema {

class Registry;
struct NativeType;
struct FieldDescriptor;
struct TypeDescriptor;

// A field's flag bits.
struct FieldFlags {
  uint32_t Bits = 0;

  // True when every bit of mask is set (an empty mask gives true).
  constexpr bool Has(FieldFlags mask) const { return (Bits & mask.Bits) == mask.Bits; }

  friend constexpr FieldFlags operator|(FieldFlags a, FieldFlags b) { return {a.Bits | b.Bits}; }
  friend constexpr FieldFlags operator&(FieldFlags a, FieldFlags b) { return {a.Bits & b.Bits}; }
  friend constexpr FieldFlags operator~(FieldFlags a) { return {~a.Bits}; }
  constexpr FieldFlags& operator|=(FieldFlags o) { Bits |= o.Bits; return *this; }
  constexpr FieldFlags& operator&=(FieldFlags o) { Bits &= o.Bits; return *this; }
  friend constexpr bool operator==(FieldFlags, FieldFlags) = default;
};

inline constexpr FieldFlags FlagSerialized{0x001};  // written to and read from documents
inline constexpr FieldFlags FlagEditor{0x002};      // shown in the editor
inline constexpr FieldFlags FlagReadOnly{0x004};
inline constexpr FieldFlags FlagTransient{0x008};   // run-time state
inline constexpr FieldFlags FlagScript{0x010};      // visible to scripts
inline constexpr FieldFlags FlagReplicated{0x020};  // recorded only
inline constexpr FieldFlags FlagLiveTune{0x040};
inline constexpr FieldFlags FlagPersist{0x080};     // saved with the game
inline constexpr FieldFlags FlagOmitEmpty{0x100};   // left out of documents when empty
// What a tag without options gives.
inline constexpr FieldFlags FlagsDefault = FlagSerialized | FlagEditor | FlagScript;

// One named value of an enumeration.
struct EnumValue {
  std::string Name;
  int64_t Value = 0;
  friend bool operator==(const EnumValue&, const EnumValue&) = default;
};

// Where the editor takes the entries of a choice list: a list inside a project section.
struct HintSource {
  std::string Section;  // such as "physics"
  std::string List;     // such as "layers"
  friend bool operator==(const HintSource&, const HintSource&) = default;
};

struct EditorHints {
  std::string DisplayName;  // label instead of the humanised file name
  std::string Tooltip;      // the documentation text when the tag gives none
  std::string Category;     // inspector group
  double Step = 0;          // drag and increment step
  std::string Unit;         // shown beside the value
  bool Hidden = false;
  bool MinMaxPair = false;  // edited as a lower and upper bound pair
  std::vector<std::string> Flags;  // free editor flag words
  std::string Gizmo;        // "vector", "point", "radius" or empty
  std::string GizmoSpace;   // "local", "world" or empty
  HintSource Choices;       // the integer value picks one entry of a project list
  HintSource Bitset;        // the integer bits select entries of a project list
  bool Runtime = false;     // run-time state, shown read-only
};

// Reads the field of the record at rec into out; never fails.
using GetFn = void (*)(const FieldDescriptor& f, const void* rec, Value& out);
// Writes v into the field of the record at rec.
using SetFn = core::errs::Status (*)(const FieldDescriptor& f, void* rec, const Value& v);

namespace detail {

// A value computed on first use and kept; safe to fill from several threads at once (the
// loser of a race drops its copy). Copying a descriptor does not copy what was computed.
template <class T>
class Lazy {
 public:
  Lazy() = default;
  Lazy(const Lazy&) noexcept {}
  Lazy& operator=(const Lazy&) noexcept {
    delete p_.exchange(nullptr);
    return *this;
  }
  ~Lazy() { delete p_.load(); }

  template <class Make>
  const T& Get(Make make) const {
    T* p = p_.load(std::memory_order_acquire);
    if (p) return *p;
    T* made = new T(make());
    if (p_.compare_exchange_strong(p, made, std::memory_order_acq_rel)) return *made;
    delete made;
    return *p;
  }

 private:
  mutable std::atomic<T*> p_{nullptr};
};

// The message keys of one field.
struct FieldKeys {
  std::string label;  // label key
  std::string doc;    // documentation key
};

}  // namespace detail

struct FieldDescriptor {
  FieldID ID = 0;
  std::string Name;                 // the file name
  std::vector<std::string> Former;  // earlier file names readers still accept
  schema::Kind Kind{};
  schema::Kind Elem{};              // element kind of a list; Invalid otherwise
  TypeID Struct = 0;                // record type of a struct field or list of records
  std::vector<EnumValue> Enum;      // declaration order
  std::string EnumName;             // such as "animation.LoopOverride"
  std::string AssetKind;            // such as "texture"
  std::string Component;            // for a script's node reference: the component it needs
  FieldFlags Flags;
  size_t Offset = 0;                // byte position in the registered record
  size_t Size = 0;                  // byte size of the field's storage
  bool Fast = false;                // plain data (IsPOD)
  bool Direct = false;              // reference whose storage is exactly its identifier
  bool Unsigned = false;            // enum over an unsigned 8-, 16- or 32-bit integer
  double Min = 0, Max = 0;
  bool HasMin = false, HasMax = false;
  EditorHints Hints;
  std::string Doc;
  Value Default;                    // script-declared fields only
  bool HasDefault = false;

  // The accessors. Plain function pointers: what they need (offset, name, element kind,
  // nested type) they read from the descriptor they are called through.
  GetFn getter = nullptr;
  SetFn setter = nullptr;
  const Registry* reg = nullptr;       // nested record lookups
  const NativeType* native = nullptr;  // the field's native type (native fields only)
  // The record type of a struct field or list of records, resolved when the field is
  // built (native fields; a registered record type never changes after that).
  const TypeDescriptor* nested = nullptr;
  Value fallback;                      // what a script property reads when unset

  void Get(const void* rec, Value& out) const { getter(*this, rec, out); }
  core::errs::Status Set(void* rec, const Value& v) const { return setter(*this, rec, v); }

  // The name of the first enum entry with value v.
  std::optional<std::string_view> EnumNameOf(int64_t v) const;
  // The value of the first enum entry named exactly name.
  std::optional<int64_t> EnumValueOf(std::string_view name) const;

  // Filled by the label functions on first use.
  detail::Lazy<std::string> labelEn;
  detail::Lazy<detail::FieldKeys> labelKeys;
  detail::Lazy<std::vector<std::string>> enumKeys;
};

// Whether the gizmo hints suit a field of kind k ("schema.bad_field" without fields).
core::errs::Status ValidGizmo(schema::Kind k, std::string_view gizmo, std::string_view space);

// ---- tags -----------------------------------------------------------------------

// What one tag says about its field.
struct ParsedTag {
  bool Skip = false;
  std::string Name;
  std::vector<std::string> Former;
  FieldFlags Flags;
  std::string AssetKind;
  double Min = 0, Max = 0;
  bool HasMin = false, HasMax = false;
  std::string Doc;
  EditorHints Hints;
};

// The default file name: the declared name with its leading capitals lowered, the last
// of a longer run kept when a word follows (UVMin gives uvMin, ID gives id).
std::string lowerFirst(std::string_view declared);

// Reads a field's tag text. typeName and declared only serve the default name and the
// error fields.
core::errs::Result<ParsedTag> parseTag(std::string_view typeName, std::string_view declared,
                                       std::string_view tag);

}  // namespace vorn::schema

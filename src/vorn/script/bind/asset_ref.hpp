// Typed asset references as scripts carry them: only the 128-bit identity crosses, in
// one value (Hi in word A, Lo in word B); what a reference caches about its asset stays
// on the host side and comes back empty.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "vorn/schema/native.hpp"
#include "vorn/script/bind/pack.hpp"
#include "vorn/script/bind/value_codec.hpp"

namespace vorn::script::bind {

// A typed asset reference: a standard-layout record that begins with its identity `ID`
// and speaks the type registry's asset-reference protocol (AssetKind, AssetRefID,
// SetAssetRefID); its zero value holds no asset and no cached state.
template <class R>
concept TypedAssetRef = schema::AssetRef<R> && std::is_standard_layout_v<R> &&
                        std::is_default_constructible_v<R> && requires(R r) {
                          { r.ID } -> std::same_as<core::ids::AssetID&>;
                        };

// Whether an asset kind is one of the engine's own, which cross without registration:
// "texture", "scene", "prefab", "mesh", "material", "shader". References of other kinds
// cross once registered with AssetRefType.
bool BuiltinAssetKind(std::string_view kind);

template <class R>
  requires TypedAssetRef<R>
struct ValueCodec<R> {
  static abi::TypeRef Ref() { return abi::TypeRef{abi::Kind::AssetRef, std::string(R{}.AssetKind()), nullptr}; }
  static constexpr int64_t Slots = 1;
  // A fresh reference: the identity set, nothing resolved.
  static R Get(vm::Machine*, std::span<const vm::Value> w) {
    R r{};
    r.SetAssetRefID(AssetOf(w[0]));
    return r;
  }
  static void Put(vm::Machine*, std::span<vm::Value> w, const R& r) { w[0] = AssetValue(r.AssetRefID()); }
};

}  // namespace vorn::script::bind

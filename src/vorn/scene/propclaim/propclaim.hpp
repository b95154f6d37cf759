// Property claims: which owner (animation, gameplay, root motion, tweens) drives which
// property of which node, so that the others can step back. Owners renew their claims in
// passes (Begin, Claim…, End releases what was not renewed); Held tells whether another
// owner holds an overlapping claim; the revision changes whenever claims are added or
// released, so readers keep their answers until it moves.
//
// Every operation takes the table by pointer and accepts an absent one (then doing
// nothing or answering the neutral value). One table per world, under "scene.claims".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/scene/fwd.hpp"
#include "vorn/scene/propref/propref.hpp"

namespace vorn::scene::propclaim {

// An owner id: a position in the owner list; 0 is no owner, so at most 255 owners.
using Owner = uint8_t;

inline constexpr std::string_view ServiceID = "scene.claims";

struct entry {
  Owner owner;
  propref::Ref ref;  // a full copy of the claimed reference
  uint32_t mark;     // the owner's pass in which it was last claimed
};

// What a caller keeps to renew one claim without a lookup; valid while the table's
// revision is the one it was filled at (any addition or release invalidates it, as
// entries may move).
struct Slot {
  uint64_t rev;
  entry* ent;
};

class Table {
 public:
  Table();

  // Internal records.
  struct owner {
    std::string name;
    uint32_t mark;  // the owner's current pass; each Begin or Drop adds 1
    int64_t held;   // claims the owner holds
    int64_t seen;   // of those, renewed or made since its pass began
  };
  struct key {
    NodeHandle node;
    uint64_t prop;  // the reference's Hash: all lanes of a property share a key
    friend bool operator==(const key&, const key&) = default;
  };
  struct keyHash {
    size_t operator()(const key& k) const noexcept {
      return size_t((uint64_t(k.node.Gen) << 32 | k.node.Index) * 0x9E3779B97F4A7C15ull ^ k.prop);
    }
  };

 private:
  friend Owner Register(Table*, std::string_view);
  friend std::string_view Name(const Table*, Owner);
  friend uint64_t Revision(const Table*);
  friend void Begin(Table*, Owner);
  friend void ClaimAt(Table*, Owner, NodeHandle, uint64_t, const propref::Ref&, Slot*);
  friend void End(Table*, Owner);
  friend std::pair<Owner, bool> HeldKey(const Table*, NodeHandle, uint64_t, const propref::Ref&, Owner);

  owner& of(Owner o);

  std::vector<owner> owners_;  // position 0 is a placeholder
  std::unordered_map<key, std::vector<entry>, keyHash> m_;
  uint64_t rev_ = 0;
  int64_t total_ = 0;
};

// The id of the owner of this name, registering it when new; 0 once 255 owners exist.
Owner Register(Table* t, std::string_view name);
// The owner's name; "" for 0 or an unknown id.
std::string_view Name(const Table* t, Owner o);
uint64_t Revision(const Table* t);
// Starts the owner's next claim pass.
void Begin(Table* t, Owner o);
void Claim(Table* t, Owner o, NodeHandle h, const propref::Ref& ref);
// Records or renews o's claim; with a valid slot the claim is renewed without a lookup.
void ClaimAt(Table* t, Owner o, NodeHandle h, uint64_t prop, const propref::Ref& ref, Slot* slot);
// Releases o's claims not renewed in its current pass.
void End(Table* t, Owner o);
// Releases all of o's claims.
void Drop(Table* t, Owner o);
// The first owner other than o holding a claim that overlaps ref; (0, false) when none.
std::pair<Owner, bool> Held(const Table* t, NodeHandle h, const propref::Ref& ref, Owner o);
std::pair<Owner, bool> HeldKey(const Table* t, NodeHandle h, uint64_t prop, const propref::Ref& ref, Owner o);

// The table a world holds under "scene.claims", for any world type offering
// ServiceAny(id) (an optional service value with As<T>()) and SetView(id, value).
template <class World>
std::shared_ptr<Table> Of(const World* w) {
  if (!w) return nullptr;
  auto v = w->ServiceAny(ServiceID);
  return v ? v->template As<Table>() : nullptr;
}
// The world's table, made and stored as a view when it has none.
template <class World>
std::shared_ptr<Table> Ensure(World* w) {
  if (auto t = Of(static_cast<const World*>(w))) return t;
  auto t = std::make_shared<Table>();
  w->SetView(ServiceID, t);
  return t;
}

}  // namespace vorn::scene::propclaim

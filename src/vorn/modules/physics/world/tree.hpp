// The dynamic AABB tree of the broadphase and the open-addressing map of pair keys.
// Node ids, the reuse of freed nodes and every slot of the maps are part of the world's
// state image, so each rule here is behaviour, not an implementation choice.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "vorn/core/mathx/bounds.hpp"
#include "vorn/modules/physics/world/math.hpp"

namespace vorn::modules::physics::world {

using core::mathx::AABB2;

// Touching boxes overlap.
inline bool boxOverlap(const AABB2& a, const AABB2& b) {
  return a.Min.X <= b.Max.X && a.Max.X >= b.Min.X && a.Min.Y <= b.Max.Y && a.Max.Y >= b.Min.Y;
}
inline AABB2 boxUnion(const AABB2& a, const AABB2& b) {
  return {{a.Min.X < b.Min.X ? a.Min.X : b.Min.X, a.Min.Y < b.Min.Y ? a.Min.Y : b.Min.Y},
          {a.Max.X > b.Max.X ? a.Max.X : b.Max.X, a.Max.Y > b.Max.Y ? a.Max.Y : b.Max.Y}};
}
inline float boxPerimeter(const AABB2& a) { return 2.0f * ((a.Max.X - a.Min.X) + (a.Max.Y - a.Min.Y)); }
inline AABB2 boxWiden(const AABB2& a, float m) { return {{a.Min.X - m, a.Min.Y - m}, {a.Max.X + m, a.Max.Y + m}}; }
inline bool boxContains(const AABB2& outer, const AABB2& inner) {
  return outer.Min.X <= inner.Min.X && outer.Min.Y <= inner.Min.Y && inner.Max.X <= outer.Max.X &&
         inner.Max.Y <= outer.Max.Y;
}

struct treeNode {
  AABB2 box;
  int32_t parent;
  int32_t child1;
  int32_t child2;
  int32_t height;
  int32_t data;

  bool leaf() const { return child1 == -1; }
};

// What a walk needs of an inner node, in one record: both children's boxes and ids, a
// leaf's id stored as ~id. Kept beside the nodes (not part of the state image): the walks
// then read one record per inner node instead of chasing each child, and test both
// children at once.
struct walkNode {
  float minX[2], minY[2], maxX[2], maxY[2];
  int32_t child[2];

  bool overlaps(int k, const AABB2& b) const {
    return minX[k] <= b.Max.X && maxX[k] >= b.Min.X && minY[k] <= b.Max.Y && maxY[k] >= b.Min.Y;
  }
};

// The same four floats, bit for bit (so -0 and 0 differ, and a NaN equals itself).
inline bool sameBits(const AABB2& a, const AABB2& b) { return std::memcmp(&a, &b, sizeof(AABB2)) == 0; }

inline Vec2 boxCentre(const AABB2& b) { return {(b.Min.X + b.Max.X) * 0.5f, (b.Min.Y + b.Max.Y) * 0.5f}; }
inline Vec2 boxHalf(const AABB2& b) { return {(b.Max.X - b.Min.X) * 0.5f, (b.Max.Y - b.Min.Y) * 0.5f}; }

struct nodePair {
  int32_t a, b;
};

struct tree {
  std::vector<treeNode> nodes;
  // Indexed like nodes; only inner nodes' records are meaningful.
  std::vector<walkNode> walk;
  // Indexed like nodes: 1 for an inner node whose children differ in height by more than
  // one (one that balance would rotate), with their number; not part of the state image.
  std::vector<uint8_t> skew;
  int64_t skewed = 0;
  int32_t root = -1;
  int32_t free = -1;
  int64_t count = 0;
  std::vector<int32_t> stack;
  std::vector<nodePair> pairStack;

  void init(size_t nodeRoom, size_t stackRoom);
  int32_t create(const AABB2& box, int32_t data);
  void destroy(int32_t id);
  void move(int32_t id, const AABB2& box);
  const AABB2& fat(int32_t id) const { return nodes[size_t(id)].box; }
  void setData(int32_t id, int32_t v) { nodes[size_t(id)].data = v; }
  void cloneInto(tree& dst) const;
  // Links, heights, boxes and the node count agree; the free list holds only free nodes.
  // Balance is not checked: the rotations keep a node's children close in height only
  // when both were close before, and a leaf set beside a tall subtree breaks that.
  bool Validate() const;

  // Calls fn(id) for every leaf whose box overlaps box; fn answers whether to go on.
  // Children are tested before they are pushed: the box is fixed, so the leaves reached
  // and their order are those of testing each node when it is taken off the stack.
  template <class F>
  void query(const AABB2& box, F&& fn) {
    using fnType = std::remove_reference_t<F>;
    boxWalk(box, [](void* c, int32_t id) { return (*static_cast<fnType*>(c))(id); }, ctxOf(fn));
  }
  using boxLeafFn = bool (*)(void* ctx, int32_t id);
  void boxWalk(const AABB2& box, boxLeafFn fn, void* ctx);

  // Calls fn(a, b) once for every unordered pair of distinct leaves whose boxes overlap,
  // in no fixed order: one walk of the tree against itself, cheaper than a query per leaf
  // when most leaves are asked about.
  template <class F>
  void selfPairs(F&& fn) {
    using fnType = std::remove_reference_t<F>;
    pairWalk([](void* c, int32_t a, int32_t b) { (*static_cast<fnType*>(c))(a, b); }, ctxOf(fn));
  }
  using pairFn = void (*)(void* ctx, int32_t a, int32_t b);
  void pairWalk(pairFn fn, void* ctx);

  // Walks the leaves the segment from p1 to p1 + t·(p2 − p1) may cross. fn(id, p1, p2, t)
  // returns 0 to stop, a positive new t to clip the walk, or a negative value to go on; a
  // clip never raises t.
  template <class F>
  void raycast(Vec2 p1, Vec2 p2, float t, F&& fn) {
    using fnType = std::remove_reference_t<F>;
    rayWalk(p1, p2, t, [](void* c, int32_t id, Vec2 a, Vec2 b, float tt) { return (*static_cast<fnType*>(c))(id, a, b, tt); },
            ctxOf(fn));
  }
  using rayLeafFn = float (*)(void* ctx, int32_t id, Vec2 p1, Vec2 p2, float t);
  void rayWalk(Vec2 p1, Vec2 p2, float t, rayLeafFn fn, void* ctx);

 private:
  template <class F>
  static void* ctxOf(F& fn) {
    return const_cast<void*>(static_cast<const void*>(&fn));
  }
  int32_t walkId(int32_t id) const { return nodes[size_t(id)].leaf() ? ~id : id; }
  // Fills the walk record of inner node i from its children.
  void setWalk(int32_t i) {
    const treeNode& n = nodes[size_t(i)];
    const AABB2& b1 = nodes[size_t(n.child1)].box;
    const AABB2& b2 = nodes[size_t(n.child2)].box;
    walk[size_t(i)] = walkNode{{b1.Min.X, b2.Min.X}, {b1.Min.Y, b2.Min.Y}, {b1.Max.X, b2.Max.X}, {b1.Max.Y, b2.Max.Y},
                               {walkId(n.child1), walkId(n.child2)}};
  }
  // The walk stack with room for the deepest walk: a depth-first walk holds at most the
  // root's height plus one entries (each level leaves one sibling behind). It grows only
  // with the tree, so walks of a warm tree allocate nothing.
  int32_t* walkStack() {
    const size_t need = size_t(nodes[size_t(root)].height) + 2;
    if (stack.size() < need) stack.resize(need < 64 ? 64 : need);
    return stack.data();
  }
  int32_t alloc();
  void release(int32_t id);
  void insertLeaf(int32_t leaf);
  void removeLeaf(int32_t leaf);
  void refit(int32_t i, bool placed);
  // The first of i and its ancestors that balance would rotate, or -1.
  int32_t rotatingAncestor(int32_t i) const;
  // Sets the skew mark of node i from its children's heights.
  void setSkew(int32_t i) {
    const treeNode& n = nodes[size_t(i)];
    const int32_t d = n.leaf() ? 0 : nodes[size_t(n.child2)].height - nodes[size_t(n.child1)].height;
    const uint8_t s = d > 1 || d < -1;
    skewed += int64_t(s) - int64_t(skew[size_t(i)]);
    skew[size_t(i)] = s;
  }
  int32_t balance(int32_t a);
  void replaceChild(int32_t parent, int32_t from, int32_t to);
};

struct pairMap {
  std::vector<uint64_t> keys;
  std::vector<int32_t> vals;
  std::vector<uint64_t> spareK;
  std::vector<int32_t> spareV;
  int64_t live = 0;
  int64_t used = 0;
  uint64_t shift = 60;

  static constexpr uint64_t kDeleted = ~uint64_t(0);

  // 16 slots, doubled until three quarters of them hold `entries`.
  void init(int64_t entries);
  size_t slot(uint64_t key) const {
    if (shift >= 64) return 0;
    return size_t((key * 0x9E3779B97F4A7C15ull) >> shift);
  }
  bool get(uint64_t key, int32_t& val) const {
    const size_t mask = keys.size() - 1;
    for (size_t i = slot(key);; i = (i + 1) & mask) {
      const uint64_t k = keys[i];
      if (k == key) {
        val = vals[i];
        return true;
      }
      if (k == 0) return false;
    }
  }
  bool has(uint64_t key) const {
    int32_t v;
    return get(key, v);
  }
  void put(uint64_t key, int32_t val);
  bool del(uint64_t key);
  void rehash();
  void cloneInto(pairMap& dst) const;
  // live and used match the slots, the length is a power of two of at least 16, and
  // every present key is found from its home slot.
  bool Validate() const;
};

// (min + 1)·2^32 + (max + 1).
inline uint64_t pairKeyU(uint32_t a, uint32_t b) {
  const uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
  return ((uint64_t(lo) + 1) << 32) + (uint64_t(hi) + 1);
}
inline uint64_t pairKey(int32_t a, int32_t b) { return pairKeyU(uint32_t(a), uint32_t(b)); }

}  // namespace vorn::modules::physics::world

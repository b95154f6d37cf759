// The broadphase tree against the plain form of its algorithm: every insert walks the
// cost descent, every change refits and balances up to the root, nothing is skipped. The
// engine's tree stops its refit walks early; the state image holds every node, so the two
// must agree node for node after every change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "vorn/modules/physics/world/tree.hpp"

namespace vorn::modules::physics::world {
namespace {

struct plainTree {
  std::vector<treeNode> nodes;
  int32_t root = -1, free = -1;
  int64_t count = 0;

  treeNode& at(int32_t i) { return nodes[size_t(i)]; }
  int32_t alloc() {
    int32_t id = free;
    if (id == -1) {
      id = int32_t(nodes.size());
      nodes.push_back({});
    } else {
      free = at(id).parent;
    }
    at(id) = treeNode{{}, -1, -1, -1, 0, 0};
    count++;
    return id;
  }
  void release(int32_t id) {
    at(id) = treeNode{{}, free, -1, -1, -1, 0};
    free = id;
    count--;
  }
  void relink(int32_t parent, int32_t from, int32_t to) {
    if (parent == -1)
      root = to;
    else if (at(parent).child1 == from)
      at(parent).child1 = to;
    else
      at(parent).child2 = to;
  }
  int32_t create(const AABB2& b) {
    const int32_t id = alloc();
    at(id).box = b;
    insertLeaf(id);
    return id;
  }
  void destroy(int32_t id) {
    removeLeaf(id);
    release(id);
  }
  void move(int32_t id, const AABB2& b) {
    removeLeaf(id);
    at(id).box = b;
    insertLeaf(id);
  }
  void insertLeaf(int32_t leaf) {
    if (root == -1) {
      root = leaf;
      at(leaf).parent = -1;
      return;
    }
    const AABB2 L = at(leaf).box;
    int32_t n = root;
    while (!at(n).leaf()) {
      const float combined = boxPerimeter(boxUnion(at(n).box, L));
      const float cost = 2 * combined, inherit = 2 * (combined - boxPerimeter(at(n).box));
      auto costOf = [&](int32_t c) {
        const float grown = boxPerimeter(boxUnion(L, at(c).box));
        return at(c).leaf() ? grown + inherit : grown - boxPerimeter(at(c).box) + inherit;
      };
      const float c1 = costOf(at(n).child1), c2 = costOf(at(n).child2);
      if (c1 > cost && c2 > cost) break;
      n = c1 < c2 ? at(n).child1 : at(n).child2;
    }
    const int32_t s = n, old = at(s).parent, p = alloc();
    at(p) = treeNode{boxUnion(L, at(s).box), old, s, leaf, at(s).height + 1, -1};
    relink(old, s, p);
    at(s).parent = p;
    at(leaf).parent = p;
    refit(p);
  }
  void removeLeaf(int32_t leaf) {
    if (leaf == root) {
      root = -1;
      return;
    }
    const int32_t p = at(leaf).parent, g = at(p).parent;
    const int32_t s = at(p).child1 == leaf ? at(p).child2 : at(p).child1;
    relink(g, p, s);
    at(s).parent = g;
    release(p);
    if (g != -1) refit(g);
  }
  void refit(int32_t i) {
    for (; i != -1; i = at(i).parent) {
      i = balance(i);
      treeNode& n = at(i);
      n.height = 1 + std::max(at(n.child1).height, at(n.child2).height);
      n.box = boxUnion(at(n.child1).box, at(n.child2).box);
    }
  }
  // Lifts child `up` of a over a; of up's children, `keep` stays with it and `give` goes
  // to a in the place up left.
  int32_t rotate(int32_t ia, int32_t up, bool upWasChild2) {
    treeNode& a = at(ia);
    treeNode& u = at(up);
    const int32_t other = upWasChild2 ? a.child1 : a.child2;
    const bool firstTaller = at(u.child1).height > at(u.child2).height;
    const int32_t keep = firstTaller ? u.child1 : u.child2, give = firstTaller ? u.child2 : u.child1;
    u.child1 = ia;
    u.parent = a.parent;
    a.parent = up;
    relink(u.parent, ia, up);
    u.child2 = keep;
    (upWasChild2 ? a.child2 : a.child1) = give;
    at(give).parent = ia;
    a.box = boxUnion(at(other).box, at(give).box);
    u.box = boxUnion(a.box, at(keep).box);
    a.height = 1 + std::max(at(other).height, at(give).height);
    u.height = 1 + std::max(a.height, at(keep).height);
    return up;
  }
  int32_t balance(int32_t ia) {
    const treeNode& a = at(ia);
    if (a.leaf() || a.height < 2) return ia;
    const int32_t bal = at(a.child2).height - at(a.child1).height;
    if (bal > 1) return rotate(ia, a.child2, true);
    if (bal < -1) return rotate(ia, a.child1, false);
    return ia;
  }
};

bool sameNodes(const tree& t, const plainTree& p) {
  return t.root == p.root && t.free == p.free && t.count == p.count && t.nodes.size() == p.nodes.size() &&
         std::memcmp(t.nodes.data(), p.nodes.data(), sizeof(treeNode) * p.nodes.size()) == 0;
}

int32_t widestImbalance(const tree& t) {
  int32_t widest = 0;
  for (const treeNode& n : t.nodes)
    if (n.height > 0) widest = std::max(widest, std::abs(t.nodes[size_t(n.child1)].height - t.nodes[size_t(n.child2)].height));
  return widest;
}

// A crowd of boxes jostling in place, while every fourth leaf falls away from it in
// growing steps, as bodies do that drop off the edge of the ground: a leaf set far from
// the crowd becomes the sibling of a tall subtree, and the rotation that follows leaves a
// node whose children differ by two levels. Checked after every change.
TEST(PhysicsTree, RandomChangesFollowThePlainAlgorithmNodeForNode) {
  int32_t widest = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    tree t;
    t.init(16, 16);
    plainTree plain;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-20, 20), size(0.1f, 3), jostle(-0.5f, 0.5f);
    std::vector<int32_t> live;
    for (int i = 0; i < 2000; ++i) {
      const uint32_t op = rng() % 10;
      if (live.size() < 8 || op < 2) {
        const Vec2 p{pos(rng), pos(rng)};
        const AABB2 box{p, {p.X + size(rng), p.Y + size(rng)}};
        const int32_t id = t.create(box, 0);
        ASSERT_EQ(id, plain.create(box));
        live.push_back(id);
      } else if (op < 9) {
        const size_t k = rng() % live.size();
        const AABB2 b = t.fat(live[k]);
        const float dx = jostle(rng), dy = k % 4 == 0 ? -2.0f * float(1 + seed % 5) : 3 * jostle(rng);
        const AABB2 moved{{b.Min.X + dx, b.Min.Y + dy}, {b.Max.X + dx, b.Max.Y + dy}};
        t.move(live[k], moved);
        plain.move(live[k], moved);
      } else {
        const size_t k = rng() % live.size();
        t.destroy(live[k]);
        plain.destroy(live[k]);
        live.erase(live.begin() + long(k));
      }
      ASSERT_TRUE(t.Validate()) << "change " << i;
      ASSERT_TRUE(sameNodes(t, plain)) << "change " << i;
      widest = std::max(widest, widestImbalance(t));
    }
  }
  EXPECT_GE(widest, 2) << "the changes reach a node the rotations leave out of balance";
}

}  // namespace
}  // namespace vorn::modules::physics::world

/*
 * Keeps callers' boxes at the leaves of a binary tree, answers box, pair and ray walks over it,
 * and maps 64-bit keys to ints by open addressing. A change relinks one leaf, then climbs the
 * parent links, rotating uneven nodes and renewing boxes, heights, walk records and skew marks.
 * The walks descend through the walk records, which must therefore agree with the nodes. Box and
 * ray walks share one scratch stack written from its base, so a callback must neither start
 * another of them on the same tree nor change the tree. The map needs init before use.
 */
#include "vorn/modules/physics/world/tree.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vorn::modules::physics::world {

void tree::init(size_t nodeRoom, size_t stackRoom) {
  nodes.clear();
  nodes.reserve(nodeRoom);
  walk.clear();
  walk.reserve(nodeRoom);
  skew.clear();
  skew.reserve(nodeRoom);
  skewed = 0;
  stack.clear();
  stack.reserve(stackRoom);
  pairStack.clear();
  pairStack.reserve(4 * stackRoom);
  root = -1;
  free = -1;
  count = 0;
}

// Takes the id released last, or grows nodes, walk and skew together so that one id indexes all
// three. Growth may move the arrays, so no reference into them may be held across this call.
int32_t tree::alloc() {
  int32_t id;
  if (free == -1) {
    id = int32_t(nodes.size());
    nodes.push_back({});
    walk.push_back({});
    skew.push_back(0);
  } else {
    id = free;
    free = nodes[size_t(id)].parent;
  }
  nodes[size_t(id)] = treeNode{{}, -1, -1, -1, 0, 0};
  count++;
  return id;
}

void tree::release(int32_t id) {
  // Takes the node's mark out of the total first, so skewed counts nodes in use only. A free node
  // has height -1 and keeps the next free id in parent.
  skewed -= skew[size_t(id)];
  skew[size_t(id)] = 0;
  nodes[size_t(id)] = treeNode{{}, free, -1, -1, -1, 0};
  free = id;
  count--;
}

int32_t tree::create(const AABB2& box, int32_t data) {
  const int32_t id = alloc();
  nodes[size_t(id)].box = box;
  nodes[size_t(id)].data = data;
  insertLeaf(id);
  return id;
}

// removeLeaf frees the parent before the leaf is freed, so the next create gets the leaf's id back
// and the parent's id serves as its new inner node.
void tree::destroy(int32_t id) {
  removeLeaf(id);
  release(id);
}

// The id survives the move. The inner node freed by the removal heads the free list, so the
// insertion takes that same id again.
void tree::move(int32_t id, const AABB2& box) {
  removeLeaf(id);
  nodes[size_t(id)].box = box;
  insertLeaf(id);
}

// Changes only the downward link, or root when parent is -1; the caller sets the parent field of
// to. Any from that is not child1 is taken to be child2.
void tree::replaceChild(int32_t parent, int32_t from, int32_t to) {
  if (parent == -1) {
    root = to;
    return;
  }
  treeNode& p = nodes[size_t(parent)];
  if (p.child1 == from)
    p.child1 = to;
  else
    p.child2 = to;
}

void tree::insertLeaf(int32_t leaf) {
  if (root == -1) {
    root = leaf;
    nodes[size_t(leaf)].parent = -1;
    return;
  }
  const AABB2 L = nodes[size_t(leaf)].box;
  int32_t i = root;
  while (!nodes[size_t(i)].leaf()) {
    const treeNode& n = nodes[size_t(i)];
    const float combined = boxPerimeter(boxUnion(n.box, L));
    // Stopping here costs twice the joined perimeter; going down charges this node's growth to
    // either child. With node (0,0)-(4,2) and leaf (5,0)-(6,2), combined is 16, cost 32 and
    // inherit 2 * (16 - 12) = 8. Leaf children (0,0)-(1,2) and (3,0)-(4,2) then cost 16 + 8 = 24
    // and 10 + 8 = 18, so the descent takes the second.
    const float cost = 2.0f * combined;
    const float inherit = 2.0f * (combined - boxPerimeter(n.box));
    auto childCost = [&](int32_t c) {
      const treeNode& cn = nodes[size_t(c)];
      // A leaf child would get a new parent around both boxes, so it pays the whole joined
      // perimeter; an inner child pays only for its growth.
      if (cn.leaf()) return boxPerimeter(boxUnion(L, cn.box)) + inherit;
      return boxPerimeter(boxUnion(L, cn.box)) - boxPerimeter(cn.box) + inherit;
    };
    const float cost1 = childCost(n.child1);
    const float cost2 = childCost(n.child2);
    // Both children must cost strictly more to stop here. When the two cost the same, the descent
    // goes to child2, and node ids and layout depend on that choice.
    if (cost1 > cost && cost2 > cost) break;
    i = cost1 < cost2 ? n.child1 : n.child2;
  }
  const int32_t s = i;
  const int32_t oldParent = nodes[size_t(s)].parent;
  // From here on the sibling is known by its id only, since alloc may move the node array.
  const int32_t p = alloc();
  {
    treeNode& pn = nodes[size_t(p)];
    const treeNode& sn = nodes[size_t(s)];
    pn.parent = oldParent;
    pn.data = -1;
    pn.box = boxUnion(L, sn.box);
    pn.height = sn.height + 1;
    pn.child1 = s;
    pn.child2 = leaf;
  }
  replaceChild(oldParent, s, p);
  nodes[size_t(s)].parent = p;
  nodes[size_t(leaf)].parent = p;
  // The new parent already holds its height and joined box, so refit would see no change in it;
  // placed makes the climb reach the old parent, whose box, height and walk record do not yet know
  // of p.
  refit(p, true);
}

// Puts the sibling in the parent's place and frees the parent. The leaf itself stays allocated
// with a stale parent link, for the caller to release or insert again.
void tree::removeLeaf(int32_t leaf) {
  if (leaf == root) {
    root = -1;
    return;
  }
  const int32_t p = nodes[size_t(leaf)].parent;
  const int32_t g = nodes[size_t(p)].parent;
  const int32_t s = nodes[size_t(p)].child1 == leaf ? nodes[size_t(p)].child2 : nodes[size_t(p)].child1;
  // The sibling becomes the root with its own box and height unchanged, so nothing needs
  // refitting.
  if (g == -1) {
    root = s;
    nodes[size_t(s)].parent = -1;
    release(p);
    return;
  }
  replaceChild(g, p, s);
  nodes[size_t(s)].parent = g;
  release(p);
  refit(g, false);
}

// Balances and refits from node i up. Above a node that kept its place, box and height,
// an ancestor gets its box and height again and keeps them; only a rotation changes it.
// The rotations do not keep every node within one level of balance (a leaf set beside a
// tall subtree can leave a node whose children differ by two or more), so the walk goes
// on past such a node only to find the next ancestor that balance would rotate, and
// refits from there. A node just placed in its parent (placed) always passes the change on.
void tree::refit(int32_t i, bool placed) {
  while (i != -1) {
    // A rotation may put another node in this place, so the rest of the step works on top, not on
    // i.
    const int32_t top = balance(i);
    treeNode& n = nodes[size_t(top)];
    const treeNode& c1 = nodes[size_t(n.child1)];
    const treeNode& c2 = nodes[size_t(n.child2)];
    const int32_t height = 1 + std::max(c1.height, c2.height);
    const AABB2 box = boxUnion(c1.box, c2.box);
    // Compared before the new values are written. Bits are compared, not floats, so a change from
    // 0 to -0 still travels up to the ancestors.
    const bool same = !placed && top == i && height == n.height && sameBits(box, n.box);
    placed = false;
    n.height = height;
    n.box = box;
    setWalk(top);
    setSkew(top);
    i = same ? rotatingAncestor(n.parent) : n.parent;
  }
}

int32_t tree::rotatingAncestor(int32_t i) const {
  if (skewed == 0) return -1;
  for (; i != -1; i = nodes[size_t(i)].parent)
    if (skew[size_t(i)]) return i;
  return -1;
}

// Returns the id that now stands in a's place. The taller child is lifted over a and takes a as
// its child1; its taller child stays with it as child2 and the other fills the slot left in a.
// With b at height 0 and c at 2, whose children are f at 1 and g at 0, a gets g and height 1, and
// c ends at 2 where a stood at 3.
int32_t tree::balance(int32_t ia) {
  treeNode* N = nodes.data();
  treeNode& a = N[ia];
  if (a.leaf() || a.height < 2) return ia;
  const int32_t ib = a.child1, ic = a.child2;
  treeNode& b = N[ib];
  treeNode& c = N[ic];
  const int32_t bal = c.height - b.height;
  if (bal > 1) {
    const int32_t iF = c.child1, iG = c.child2;
    treeNode& f = N[iF];
    treeNode& g = N[iG];
    c.child1 = ia;
    // c must take over a's parent before a.parent is overwritten; a parent of -1 makes c the root.
    c.parent = a.parent;
    a.parent = ic;
    replaceChild(c.parent, ia, ic);
    // On equal heights g stays with c and f goes to a.
    if (f.height > g.height) {
      c.child2 = iF;
      a.child2 = iG;
      g.parent = ia;
      // a is finished first because c's box and height are built from it.
      a.box = boxUnion(b.box, g.box);
      c.box = boxUnion(a.box, f.box);
      a.height = 1 + std::max(b.height, g.height);
      c.height = 1 + std::max(a.height, f.height);
    } else {
      c.child2 = iG;
      a.child2 = iF;
      f.parent = ia;
      a.box = boxUnion(b.box, f.box);
      c.box = boxUnion(a.box, g.box);
      a.height = 1 + std::max(b.height, f.height);
      c.height = 1 + std::max(a.height, g.height);
    }
    // refit goes on from c, so a's record and mark must be set here. a can still be uneven: with b
    // at 0 and both f and g at 2, its children end at 0 and 2.
    setWalk(ia);
    setSkew(ia);
    return ic;
  }
  // The mirrored case, except that a again becomes child1 of the lifted node; the moved grandchild
  // goes into a.child1.
  if (bal < -1) {
    const int32_t iD = b.child1, iE = b.child2;
    treeNode& d = N[iD];
    treeNode& e = N[iE];
    b.child1 = ia;
    b.parent = a.parent;
    a.parent = ib;
    replaceChild(b.parent, ia, ib);
    if (d.height > e.height) {
      b.child2 = iD;
      a.child1 = iE;
      e.parent = ia;
      a.box = boxUnion(c.box, e.box);
      b.box = boxUnion(a.box, d.box);
      a.height = 1 + std::max(c.height, e.height);
      b.height = 1 + std::max(a.height, d.height);
    } else {
      b.child2 = iE;
      a.child1 = iD;
      d.parent = ia;
      a.box = boxUnion(c.box, d.box);
      b.box = boxUnion(a.box, e.box);
      a.height = 1 + std::max(c.height, d.height);
      b.height = 1 + std::max(a.height, e.height);
    }
    setWalk(ia);
    setSkew(ia);
    return ib;
  }
  return ia;
}

namespace {
// Loads two adjacent floats into lanes 0 and 1 and zeroes lanes 2 and 3.
inline __m128 twoLanes(const float* f) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(f))); }
}  // namespace

void tree::boxWalk(const AABB2& box, boxLeafFn fn, void* ctx) {
  // The root's box is in no walk record, so it is tested here from its node.
  if (root == -1 || !boxOverlap(nodes[size_t(root)].box, box)) return;
  const __m128 bMinX = _mm_set1_ps(box.Min.X), bMinY = _mm_set1_ps(box.Min.Y);
  const __m128 bMaxX = _mm_set1_ps(box.Max.X), bMaxY = _mm_set1_ps(box.Max.Y);
  const walkNode* W = walk.data();
  int32_t* base = walkStack();
  int32_t* sp = base;
  *sp++ = walkId(root);
  while (sp != base) {
    const int32_t e = *--sp;
    if (e < 0) {
      // A negative entry is a leaf: id 0 is stored as -1 and id 5 as -6. A false answer ends the
      // whole walk.
      if (!fn(ctx, ~e)) break;
      continue;
    }
    const walkNode& n = W[e];
    // Lane k is child k; the same comparisons as boxOverlap.
    const __m128 x = _mm_and_ps(_mm_cmple_ps(twoLanes(n.minX), bMaxX), _mm_cmpge_ps(twoLanes(n.maxX), bMinX));
    const __m128 y = _mm_and_ps(_mm_cmple_ps(twoLanes(n.minY), bMaxY), _mm_cmpge_ps(twoLanes(n.maxY), bMinY));
    // The upper lanes compare zeros, not boxes, and are masked off. Child 1 is pushed last and so
    // is walked first.
    const int pass = _mm_movemask_ps(_mm_and_ps(x, y)) & 3;
    if (pass & 1) *sp++ = n.child[0];
    if (pass & 2) *sp++ = n.child[1];
  }
}

// A stack entry (x, x) stands for the pairs within inner node x, (x, y) for the pairs
// across two subtrees whose boxes overlap; ids are walk ids (~id for leaves).
void tree::pairWalk(pairFn fn, void* ctx) {
  if (root == -1 || nodes[size_t(root)].leaf()) return;
  const treeNode* N = nodes.data();
  const walkNode* W = walk.data();
  if (pairStack.size() < 64) pairStack.resize(64);
  size_t top = 0;
  auto push = [&](int32_t x, int32_t y) {
    // The stack's size serves as its capacity. It can move here, which is why the loop copies each
    // entry out before pushing more.
    if (top == pairStack.size()) pairStack.resize(2 * top);
    pairStack[top++] = {x, y};
  };
  auto meet = [&](int32_t x, int32_t y) {
    // The sign bit survives the and only when both ids are leaves; such a pair is reported at once
    // and never reaches the stack.
    if ((x & y) < 0)
      fn(ctx, ~x, ~y);
    else
      push(x, y);
  };
  push(root, root);
  while (top != 0) {
    const nodePair e = pairStack[--top];
    // Two leaves meet only at their lowest common ancestor, where the two child subtrees are set
    // against each other, so a pair is reported once.
    if (e.a == e.b) {
      const walkNode& R = W[e.a];
      if (R.child[0] >= 0) push(R.child[0], R.child[0]);
      if (R.child[1] >= 0) push(R.child[1], R.child[1]);
      if (R.minX[0] <= R.maxX[1] && R.maxX[0] >= R.minX[1] && R.minY[0] <= R.maxY[1] && R.maxY[0] >= R.minY[1])
        meet(R.child[0], R.child[1]);
      continue;
    }
    // As pairs of leaves are never pushed, exactly one side is a leaf here.
    if ((e.a | e.b) < 0) {
      const int32_t leaf = e.a < 0 ? e.a : e.b, inner = e.a < 0 ? e.b : e.a;
      const AABB2& b = N[~leaf].box;
      const walkNode& R = W[inner];
      if (R.overlaps(0, b)) meet(leaf, R.child[0]);
      if (R.overlaps(1, b)) meet(leaf, R.child[1]);
      continue;
    }
    // Lane 2i + j holds child i of a against child j of b.
    const walkNode& A = W[e.a];
    const walkNode& B = W[e.b];
    // ai gives a0 a0 a1 a1 and bj gives b0 b1 b0 b1, so all four lanes are real comparisons and
    // need no mask. Lane 2, for example, is child 1 of a against child 0 of b.
    auto ai = [](const float* f) {
      const __m128 v = twoLanes(f);
      return _mm_unpacklo_ps(v, v);
    };
    auto bj = [](const float* f) {
      const __m128 v = twoLanes(f);
      return _mm_movelh_ps(v, v);
    };
    const __m128 x = _mm_and_ps(_mm_cmple_ps(ai(A.minX), bj(B.maxX)), _mm_cmpge_ps(ai(A.maxX), bj(B.minX)));
    const __m128 y = _mm_and_ps(_mm_cmple_ps(ai(A.minY), bj(B.maxY)), _mm_cmpge_ps(ai(A.maxY), bj(B.minY)));
    int pass = _mm_movemask_ps(_mm_and_ps(x, y));
    while (pass != 0) {
      const int k = __builtin_ctz(unsigned(pass));
      pass &= pass - 1;
      meet(A.child[k >> 1], B.child[k & 1]);
    }
  }
}

// A node is taken when its box overlaps the box of the clipped segment and the ray's line
// passes within its half extents. The nodes taken, their order and the float operations
// of both tests are those of testing each node as it comes off a depth-first stack, but
// children are tested before they are pushed, both at once in vector lanes: the line test
// does not depend on t, and the box test is repeated when a node comes off the stack only
// if a clip happened since it was pushed (t only falls, so a node refused earlier would be
// refused later too).
void tree::rayWalk(Vec2 p1, Vec2 p2, float t, rayLeafFn fn, void* ctx) {
  if (root == -1) return;
  const Vec2 r = p2.Sub(p1);
  float len;
  const Vec2 d = normalizeLen(r, len);
  // Without a length there is no direction to test along, so the walk visits nothing, not even a
  // leaf that holds p1.
  if (len == 0) return;
  const Vec2 v{-d.Y, d.X};
  const Vec2 av{v.X < 0 ? -v.X : v.X, v.Y < 0 ? -v.Y : v.Y};
  // t is a fraction of the way from p1 to p2, not a distance: from (0,0) to (10,4) with t 0.5 the
  // box is (0,0)-(5,2).
  auto segBox = [&](float tt) {
    const Vec2 e = p1.Add(r.Scale(tt));
    return AABB2{{p1.X < e.X ? p1.X : e.X, p1.Y < e.Y ? p1.Y : e.Y}, {p1.X > e.X ? p1.X : e.X, p1.Y > e.Y ? p1.Y : e.Y}};
  };
  AABB2 sb = segBox(t);
  {
    const AABB2& b = nodes[size_t(root)].box;
    if (!boxOverlap(b, sb)) return;
    const Vec2 c = boxCentre(b), h = boxHalf(b);
    // The distance of the box centre from the ray's line, against the reach of the box along the
    // normal. For a ray along x from the origin, a box centred at (5,3) with half extents of 1
    // gives 3 - 1 > 0 and is refused; a box that just touches the line is taken.
    float sep = v.Dot(p1.Sub(c));
    if (sep < 0) sep = -sep;
    if (sep - (av.X * h.X + av.Y * h.Y) > 0) return;
  }
  const __m128 vx = _mm_set1_ps(v.X), vy = _mm_set1_ps(v.Y), ax = _mm_set1_ps(av.X), ay = _mm_set1_ps(av.Y);
  const __m128 px = _mm_set1_ps(p1.X), py = _mm_set1_ps(p1.Y), zero = _mm_setzero_ps();
  const __m128 signBit = _mm_set1_ps(-0.0f), halfV = _mm_set1_ps(0.5f);
  __m128 sMinX = _mm_set1_ps(sb.Min.X), sMinY = _mm_set1_ps(sb.Min.Y);
  __m128 sMaxX = _mm_set1_ps(sb.Max.X), sMaxY = _mm_set1_ps(sb.Max.Y);
  const treeNode* N = nodes.data();
  const walkNode* W = walk.data();
  int32_t* base = walkStack();
  int32_t* sp = base;
  *sp++ = walkId(root);
  // Entries below this depth were pushed before the latest clip.
  ptrdiff_t clipped = 0;
  while (sp != base) {
    const int32_t e = *--sp;
    const ptrdiff_t depth = sp - base;
    if (depth < clipped) {
      // What lies below is older still, and whatever is pushed next is tested against the current
      // box. If a clip leaves 3 entries, taking off the one at depth 2 lowers clipped to 2, so
      // children pushed at 2 and 3 are not tested again.
      clipped = depth;
      if (!boxOverlap(N[e < 0 ? ~e : e].box, sb)) continue;
    }
    if (e < 0) {
      const float res = fn(ctx, ~e, p1, p2, t);
      if (res == 0) break;
      if (res > 0) {
        t = res;
        // The scalar box serves the repeated tests and the four vectors serve the lanes, so both
        // must follow the new t.
        sb = segBox(t);
        sMinX = _mm_set1_ps(sb.Min.X);
        sMinY = _mm_set1_ps(sb.Min.Y);
        sMaxX = _mm_set1_ps(sb.Max.X);
        sMaxY = _mm_set1_ps(sb.Max.Y);
        clipped = sp - base;
      }
      continue;
    }
    const walkNode& n = W[e];
    // Lane k is child k: the box test, then |v·(p1 − c)| − (|v|·h) > 0 refuses, with the
    // centre c and half extents h of boxCentre and boxHalf.
    const __m128 minX = twoLanes(n.minX), minY = twoLanes(n.minY), maxX = twoLanes(n.maxX), maxY = twoLanes(n.maxY);
    __m128 in = _mm_and_ps(_mm_cmple_ps(minX, sMaxX), _mm_cmpge_ps(maxX, sMinX));
    in = _mm_and_ps(in, _mm_and_ps(_mm_cmple_ps(minY, sMaxY), _mm_cmpge_ps(maxY, sMinY)));
    const __m128 cx = _mm_mul_ps(_mm_add_ps(minX, maxX), halfV), cy = _mm_mul_ps(_mm_add_ps(minY, maxY), halfV);
    const __m128 hx = _mm_mul_ps(_mm_sub_ps(maxX, minX), halfV), hy = _mm_mul_ps(_mm_sub_ps(maxY, minY), halfV);
    const __m128 dx = _mm_sub_ps(px, cx), dy = _mm_sub_ps(py, cy);
    const __m128 sep = _mm_andnot_ps(signBit, _mm_add_ps(_mm_mul_ps(vx, dx), _mm_mul_ps(vy, dy)));
    const __m128 reach = _mm_add_ps(_mm_mul_ps(ax, hx), _mm_mul_ps(ay, hy));
    const __m128 out = _mm_cmpgt_ps(_mm_sub_ps(sep, reach), zero);
    // Lanes are dropped where out is true rather than kept where a reverse comparison holds, so a
    // NaN is treated as in the scalar root test.
    const int pass = _mm_movemask_ps(_mm_andnot_ps(out, in)) & 3;
    if (pass & 1) *sp++ = n.child[0];
    if (pass & 2) *sp++ = n.child[1];
  }
}

// Ids, free list and marks are copied as they are, so both trees hand out the same ids afterwards.
// The scratch stacks carry nothing between walks and are not copied.
void tree::cloneInto(tree& dst) const {
  dst.nodes.assign(nodes.begin(), nodes.end());
  dst.walk.assign(walk.begin(), walk.end());
  dst.skew.assign(skew.begin(), skew.end());
  dst.skewed = skewed;
  dst.root = root;
  dst.free = free;
  dst.count = count;
  if (dst.stack.capacity() == 0) dst.stack.reserve(std::max<size_t>(stack.capacity(), 256));
}

bool tree::Validate() const {
  if (walk.size() != nodes.size() || skew.size() != nodes.size()) return false;
  int64_t used = 0, skews = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const treeNode& n = nodes[i];
    skews += skew[i];
    if (n.height < 0) {
      if (skew[i] != 0) return false;
      continue;
    }
    used++;
    // Only the root may lack a parent, which also rules out a second detached tree.
    if (n.parent == -1) {
      if (root != int32_t(i)) return false;
    } else {
      const treeNode& p = nodes[size_t(n.parent)];
      if (p.child1 != int32_t(i) && p.child2 != int32_t(i)) return false;
    }
    if (n.leaf()) {
      if (n.child2 != -1 || n.height != 0 || skew[i] != 0) return false;
      continue;
    }
    const treeNode& c1 = nodes[size_t(n.child1)];
    const treeNode& c2 = nodes[size_t(n.child2)];
    if (c1.parent != int32_t(i) || c2.parent != int32_t(i)) return false;
    if (n.height != 1 + std::max(c1.height, c2.height)) return false;
    if (skew[i] != uint8_t(c1.height - c2.height > 1 || c2.height - c1.height > 1)) return false;
    if (!(boxUnion(c1.box, c2.box) == n.box)) return false;
    walkNode w = walk[i];
    // Compared as bits: a record is a copy, whatever its values.
    const int32_t c[2] = {n.child1, n.child2};
    for (int k = 0; k < 2; ++k) {
      const AABB2& b = nodes[size_t(c[k])].box;
      const float want[4] = {b.Min.X, b.Min.Y, b.Max.X, b.Max.Y};
      const float have[4] = {w.minX[k], w.minY[k], w.maxX[k], w.maxY[k]};
      if (std::memcmp(want, have, sizeof want) != 0) return false;
    }
    if (w.child[0] != walkId(n.child1) || w.child[1] != walkId(n.child2)) return false;
  }
  if (used != count || skews != skewed) return false;
  int64_t freeCount = 0;
  for (int32_t f = free; f != -1; f = nodes[size_t(f)].parent) {
    if (nodes[size_t(f)].height != -1) return false;
    // The bound ends the loop should the free list run in a circle.
    if (++freeCount > int64_t(nodes.size())) return false;
  }
  return freeCount + used == int64_t(nodes.size());
}

// ---- pair map ---------------------------------------------------------------------

void pairMap::init(int64_t entries) {
  // The length stays a power of two, as slot and the probe mask require: 12 entries fit 16 slots
  // (48 < 48 fails), 13 need 32.
  size_t n = 16;
  while (3 * int64_t(n) < 4 * entries) n *= 2;
  keys.assign(n, 0);
  vals.assign(n, 0);
  spareK.clear();
  spareV.clear();
  live = used = 0;
  // Keeps the top bits of the hash product as the slot: 16 slots give shift 60 and slots 0 to 15.
  shift = 64 - uint64_t(__builtin_ctzll(n));
}

// Keys 0 and kDeleted mark empty and deleted slots and must not be passed in.
void pairMap::put(uint64_t key, int32_t val) {
  // Probes end only at their key or at an empty slot, so some slots must stay empty. With 16
  // slots, a put that finds 11 used rehashes first, even if it would only overwrite a value.
  if (3 * int64_t(keys.size()) <= 4 * (used + 1)) rehash();
  const size_t mask = keys.size() - 1;
  size_t firstDeleted = SIZE_MAX;
  for (size_t i = slot(key);; i = (i + 1) & mask) {
    const uint64_t k = keys[i];
    if (k == key) {
      vals[i] = val;
      return;
    }
    if (k == 0) {
      // A deleted slot is reused only once an empty one proves the key absent, since the key may
      // lie further along. It already counts in used, so only live rises.
      if (firstDeleted != SIZE_MAX) {
        keys[firstDeleted] = key;
        vals[firstDeleted] = val;
      } else {
        keys[i] = key;
        vals[i] = val;
        used++;
      }
      live++;
      return;
    }
    if (k == kDeleted && firstDeleted == SIZE_MAX) firstDeleted = i;
  }
}

bool pairMap::del(uint64_t key) {
  const size_t mask = keys.size() - 1;
  for (size_t i = slot(key);; i = (i + 1) & mask) {
    const uint64_t k = keys[i];
    if (k == key) {
      // Emptying the slot would cut off keys that were probed past it, so it is marked instead and
      // stays counted in used.
      keys[i] = kDeleted;
      live--;
      return true;
    }
    if (k == 0) return false;
  }
}

void pairMap::rehash() {
  const size_t len = keys.size();
  // Doubles when live keys fill about half the slots, otherwise only sheds deleted marks: of 16
  // slots, 7 live keys give 32 and 6 stay at 16.
  const size_t newLen = int64_t(len) <= 2 * live + 2 ? len * 2 : len;
  std::vector<uint64_t> oldK;
  std::vector<int32_t> oldV;
  if (newLen == len && spareK.size() == len && spareV.size() == len) {
    oldK.swap(keys);
    oldV.swap(vals);
    keys.swap(spareK);
    vals.swap(spareV);
    // Only keys need clearing, as a value is read only after its key has matched.
    std::fill(keys.begin(), keys.end(), 0);
  } else {
    oldK.swap(keys);
    oldV.swap(vals);
    keys.assign(newLen, 0);
    vals.assign(newLen, 0);
  }
  // Set before the keys go back in, because put finds their slots through it.
  shift = 64 - uint64_t(__builtin_ctzll(newLen));
  live = used = 0;
  for (size_t i = 0; i < oldK.size(); ++i) {
    const uint64_t k = oldK[i];
    if (k != 0 && k != kDeleted) put(k, oldV[i]);
  }
  // The old arrays are kept for the next rehash at the same length, which then allocates nothing.
  spareK.swap(oldK);
  spareV.swap(oldV);
}

void pairMap::cloneInto(pairMap& dst) const {
  dst.keys.assign(keys.begin(), keys.end());
  dst.vals.assign(vals.begin(), vals.end());
  dst.live = live;
  dst.used = used;
  dst.shift = shift;
}

bool pairMap::Validate() const {
  const size_t n = keys.size();
  if (n < 16 || (n & (n - 1)) != 0 || vals.size() != n) return false;
  if (shift != 64 - uint64_t(__builtin_ctzll(n))) return false;
  int64_t l = 0, u = 0;
  for (size_t i = 0; i < n; ++i) {
    if (keys[i] == 0) continue;
    u++;
    if (keys[i] == kDeleted) continue;
    l++;
    int32_t v;
    // Fails if an empty slot cuts a key off from its home slot, or if an earlier copy of it holds
    // another value.
    if (!get(keys[i], v) || v != vals[i]) return false;
  }
  return l == live && u == used && 4 * used < 3 * int64_t(n) + 4;
}

}  // namespace vorn::modules::physics::world

#include "physics/CollisionTree.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Every query leaves this tolerance in the planes it visited.
constexpr float kQueryTolerance = 0.001f;
// How far past a crossed plane the sweep probes whether the sphere entered the solid.
constexpr float kCrossingProbe = 0.002f;

[[noreturn]] void ThrowFormatError() {
    throw std::runtime_error(kCollisionTreeFormatError);
}

// The text of a tree file, read as a stream of its words would be: tags are words between
// whitespace, numbers are read where they stand. Parsing from memory with from_chars keeps a
// stage's trees to a few milliseconds.
class TreeText {
  public:
    explicit TreeText(std::string_view text) : text_(text) {}

    std::string_view Word() {
        SkipSpace();
        const size_t start = pos_;
        while (pos_ < text_.size() && !IsSpace(text_[pos_])) {
            ++pos_;
        }
        return text_.substr(start, pos_ - start);
    }

    // Requires the next word to be `tag`.
    void Expect(std::string_view tag) {
        if (Word() != tag) {
            ThrowFormatError();
        }
    }

    // A finite float; anything else is a formatting error.
    float Number() {
        SkipSpace();
        const char* first = text_.data() + pos_;
        const char* last = text_.data() + text_.size();
        if (first < last && *first == '+') {
            ++first;
        }
        float value = 0.0f;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error != std::errc() || !std::isfinite(value)) {
            ThrowFormatError();
        }
        pos_ = static_cast<size_t>(end - text_.data());
        return value;
    }

  private:
    static bool IsSpace(char c) {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
    }
    void SkipSpace() {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) {
            ++pos_;
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

std::unique_ptr<CollisionTreeNode> ReadNode(TreeText& in, int depth) {
    if (depth > kMaxCollisionTreeDepth) {
        ThrowFormatError();
    }
    in.Expect("<BEGIN_NODE>");
    in.Expect("<LEAF>");
    const std::string_view flag = in.Word();
    if (flag == "TRUE") {
        in.Expect("<CLASSIFICATION>");
        const std::string_view keyword = in.Word();
        int classification = CollisionTreeNode::kInterior;
        if (keyword == "OUTSIDE") {
            classification = CollisionTreeNode::kOutsideLeaf;
        } else if (keyword == "INSIDE") {
            classification = CollisionTreeNode::kInsideLeaf;
        } else {
            ThrowFormatError();
        }
        auto leaf = CollisionTreeNode::MakeLeaf(classification);
        in.Expect("<END_NODE>");
        return leaf;
    }
    if (flag != "FALSE") {
        ThrowFormatError();
    }
    in.Expect("<BEGIN_PLANE>");
    auto node = std::make_unique<CollisionTreeNode>();
    Plane& plane = node->plane;
    plane.a = in.Number();
    plane.b = in.Number();
    plane.c = in.Number();
    plane.d = in.Number();
    plane.tolerance = in.Number();
    in.Expect("<OUTSIDE>");
    node->outside = ReadNode(in, depth + 1);
    in.Expect("<INSIDE>");
    node->inside = ReadNode(in, depth + 1);
    in.Expect("<END_NODE>");
    return node;
}

// One node per line, its children on the lines after it: compact and still readable.
void WriteNode(std::ostream& out, const CollisionTreeNode& node) {
    if (node.IsLeaf()) {
        out << "<BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> "
            << (node.classification == CollisionTreeNode::kInsideLeaf ? "INSIDE" : "OUTSIDE")
            << " <END_NODE>\n";
        return;
    }
    const Plane& p = node.plane;
    out << "<BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> " << p.a << ' ' << p.b << ' ' << p.c << ' '
        << p.d << ' ' << p.tolerance << "\n<OUTSIDE> ";
    WriteNode(out, *node.outside);
    out << "<INSIDE> ";
    WriteNode(out, *node.inside);
    out << "<END_NODE>\n";
}

// A child reached through a link ends the descent when it is a leaf (or missing).
bool EndsDescent(const CollisionTreeNode* child) {
    return child == nullptr || child->IsLeaf();
}

// Classifies p against the node's plane as the tree at `scale` with the tolerance `radius`. d
// itself is scaled in a copy and never written, so it is restored exactly.
int LeafRootAnswer(const CollisionTreeNode* root) {
    return root != nullptr && root->classification == CollisionTreeNode::kInsideLeaf ? 2 : 1;
}

// Relative allowance for rounding in the box test below: far above the few units in the last
// place that evaluating a plane at a point, or a point along the motion, can be off by in float.
constexpr float kRoundingAllowance = 1e-5f;
constexpr float kAbsoluteAllowance = 1e-30f;
// The sweep probes no further along the motion than 1 + kCrossingProbe; the box covers a little
// more.
constexpr float kProbeReach = 1.01f;

// Four lanes of float arithmetic (loads from 16-byte aligned lanes), each lane computing exactly
// what the scalar code computes (IEEE single operations, no contraction), and lane masks.
#if defined(__SSE2__)
struct F4 {
    __m128 v;
};
struct M4 {
    __m128 v;
};
inline F4 Load(const float* p) {
    return {_mm_load_ps(p)};
}
inline F4 Splat(float x) {
    return {_mm_set1_ps(x)};
}
inline F4 operator+(F4 x, F4 y) {
    return {_mm_add_ps(x.v, y.v)};
}
inline F4 operator-(F4 x, F4 y) {
    return {_mm_sub_ps(x.v, y.v)};
}
inline F4 operator*(F4 x, F4 y) {
    return {_mm_mul_ps(x.v, y.v)};
}
inline F4 Abs(F4 x) {
    return {_mm_andnot_ps(_mm_set1_ps(-0.0f), x.v)};
}
inline F4 Negate(F4 x) {
    return {_mm_xor_ps(_mm_set1_ps(-0.0f), x.v)};
}
inline M4 LoadMask(const int32_t* p) {
    return {_mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(p)))};
}
inline M4 AllLanes() {
    return {_mm_castsi128_ps(_mm_set1_epi32(-1))};
}
inline M4 Less(F4 x, F4 y) {
    return {_mm_cmplt_ps(x.v, y.v)};
}
inline M4 LessEqual(F4 x, F4 y) {
    return {_mm_cmple_ps(x.v, y.v)};
}
inline M4 operator|(M4 x, M4 y) {
    return {_mm_or_ps(x.v, y.v)};
}
inline M4 operator&(M4 x, M4 y) {
    return {_mm_and_ps(x.v, y.v)};
}
// x and not y.
inline M4 AndNot(M4 x, M4 y) {
    return {_mm_andnot_ps(y.v, x.v)};
}
inline unsigned Bits(M4 m) {
    return static_cast<unsigned>(_mm_movemask_ps(m.v));
}
#else
struct F4 {
    float v[4];
};
struct M4 {
    bool v[4];
};
inline F4 Load(const float* p) {
    return {{p[0], p[1], p[2], p[3]}};
}
inline F4 Splat(float x) {
    return {{x, x, x, x}};
}
template <typename Op>
inline F4 Lanes(F4 x, F4 y, Op op) {
    return {{op(x.v[0], y.v[0]), op(x.v[1], y.v[1]), op(x.v[2], y.v[2]), op(x.v[3], y.v[3])}};
}
inline F4 operator+(F4 x, F4 y) {
    return Lanes(x, y, [](float p, float q) { return p + q; });
}
inline F4 operator-(F4 x, F4 y) {
    return Lanes(x, y, [](float p, float q) { return p - q; });
}
inline F4 operator*(F4 x, F4 y) {
    return Lanes(x, y, [](float p, float q) { return p * q; });
}
inline F4 Abs(F4 x) {
    return {{std::fabs(x.v[0]), std::fabs(x.v[1]), std::fabs(x.v[2]), std::fabs(x.v[3])}};
}
inline F4 Negate(F4 x) {
    return {{-x.v[0], -x.v[1], -x.v[2], -x.v[3]}};
}
inline M4 LoadMask(const int32_t* p) {
    return {{p[0] != 0, p[1] != 0, p[2] != 0, p[3] != 0}};
}
inline M4 AllLanes() {
    return {{true, true, true, true}};
}
template <typename Op>
inline M4 Compare(F4 x, F4 y, Op op) {
    return {{op(x.v[0], y.v[0]), op(x.v[1], y.v[1]), op(x.v[2], y.v[2]), op(x.v[3], y.v[3])}};
}
inline M4 Less(F4 x, F4 y) {
    return Compare(x, y, [](float p, float q) { return p < q; });
}
inline M4 LessEqual(F4 x, F4 y) {
    return Compare(x, y, [](float p, float q) { return p <= q; });
}
inline M4 operator|(M4 x, M4 y) {
    return {{x.v[0] || y.v[0], x.v[1] || y.v[1], x.v[2] || y.v[2], x.v[3] || y.v[3]}};
}
inline M4 operator&(M4 x, M4 y) {
    return {{x.v[0] && y.v[0], x.v[1] && y.v[1], x.v[2] && y.v[2], x.v[3] && y.v[3]}};
}
inline M4 AndNot(M4 x, M4 y) {
    return {{x.v[0] && !y.v[0], x.v[1] && !y.v[1], x.v[2] && !y.v[2], x.v[3] && !y.v[3]}};
}
inline unsigned Bits(M4 m) {
    return (m.v[0] ? 1u : 0u) | (m.v[1] ? 2u : 0u) | (m.v[2] ? 4u : 0u) | (m.v[3] ? 8u : 0u);
}
#endif

// The number of lanes from `lane` on before the first set bit of the four `stops`; 4 - lane when
// none is set.
inline int Passes(unsigned stops, unsigned lane) {
    return std::countr_zero((stops >> lane) | (16u >> lane));
}

// Four consecutive entries of a flat tree, each field a lane of four, so a run of four planes
// is read with aligned loads from one place.
struct alignas(16) PlaneBlock {
    float a[4], b[4], c[4];
    float d[4];  // d · scale, for the scale of the last query
    float absA[4], absB[4], absC[4];
    float absD[4];              // |d · scale|
    int32_t insideEnds[4];      // -1 when the inside child ends the descent, else 0
    int32_t outsideSubtree[4];  // -1 when the outside child is interior, else 0
    int32_t pending[4];         // -1 while the node's tolerance is not the query's
    float unscaledD[4];
};

}  // namespace

// The interior nodes of a tree in walk order: every node is followed by its inside subtree, then
// its outside subtree, so a descent that goes inside steps to the next entry, and the long
// inside-going chains of near-convex trees are read four planes at a time. The planes are copied
// exactly, so the queries compute the same values in the same order as on the nodes.
struct CollisionTreeFlat {
    int count = 0;
    std::vector<PlaneBlock> blocks;    // entry i is lane i % 4 of block i / 4
    std::vector<Vector3D> unitNormal;  // normalized((a, b, c))
    std::vector<int32_t> outside;      // the outside child's entry; -1 when it ends the descent
    std::vector<CollisionTreeNode*> node;
    uint32_t scaleBits = 0;  // the scale d was multiplied by
    bool scaled = false;
    // The reaches worked out so far (collisionTreeReach), by scale and radius class.
    struct Reach {
        uint32_t scaleBits;
        uint32_t radiusBits;
        float reach;
    };
    std::vector<Reach> reaches;

    explicit CollisionTreeFlat(CollisionTreeNode& root);
    void ScaleTo(float scale);
};

CollisionTreeFlat::CollisionTreeFlat(CollisionTreeNode& root) {
    std::vector<CollisionTreeNode*> order;
    std::vector<std::pair<CollisionTreeNode*, int32_t>> stack;  // node, parent whose outside it is
    stack.emplace_back(&root, -1);
    while (!stack.empty()) {
        const auto [n, parent] = stack.back();
        stack.pop_back();
        const int32_t entry = count++;
        if (parent >= 0) {
            outside[static_cast<size_t>(parent)] = entry;
        }
        node.push_back(n);
        outside.push_back(-1);
        unitNormal.push_back(normalized(n->plane.Normal()));
        // Last in, first out: the inside child is the next entry.
        if (!EndsDescent(n->outside.get())) {
            stack.emplace_back(n->outside.get(), entry);
        }
        if (!EndsDescent(n->inside.get())) {
            stack.emplace_back(n->inside.get(), -1);
        }
    }
    blocks.resize(static_cast<size_t>((count + 3) / 4));
    for (size_t e = 0; e < blocks.size() * 4; ++e) {
        PlaneBlock& block = blocks[e / 4];
        const size_t l = e % 4;
        if (e >= static_cast<size_t>(count)) {
            // Past the last entry: a plane no walk goes beyond.
            block.a[l] = block.b[l] = block.c[l] = block.unscaledD[l] = 0.0f;
            block.absA[l] = block.absB[l] = block.absC[l] = 0.0f;
            block.insideEnds[l] = -1;
            block.outsideSubtree[l] = 0;
            block.pending[l] = 0;
            continue;
        }
        const CollisionTreeNode& n = *node[e];
        const Plane& p = n.plane;
        block.a[l] = p.a;
        block.b[l] = p.b;
        block.c[l] = p.c;
        block.unscaledD[l] = p.d;
        block.absA[l] = std::fabs(p.a);
        block.absB[l] = std::fabs(p.b);
        block.absC[l] = std::fabs(p.c);
        block.insideEnds[l] = EndsDescent(n.inside.get()) ? -1 : 0;
        block.outsideSubtree[l] = EndsDescent(n.outside.get()) ? 0 : -1;
        block.pending[l] = p.tolerance != kQueryTolerance ? -1 : 0;
    }
    node.resize(blocks.size() * 4, nullptr);
    outside.resize(blocks.size() * 4, -1);
    unitNormal.resize(blocks.size() * 4);
}

void CollisionTreeFlat::ScaleTo(float scale) {
    const uint32_t bits = std::bit_cast<uint32_t>(scale);
    if (scaled && bits == scaleBits) {
        return;
    }
    for (PlaneBlock& block : blocks) {
        for (int l = 0; l < 4; ++l) {
            block.d[l] = block.unscaledD[l] * scale;
            block.absD[l] = std::fabs(block.d[l]);
        }
    }
    scaleBits = bits;
    scaled = true;
}

namespace {

// The flat copy of the tree below an interior node, built on first use, with d at `scale`.
CollisionTreeFlat& FlatOf(CollisionTreeNode& root, float scale) {
    if (!root.flat) {
        root.flat = std::make_shared<CollisionTreeFlat>(root);
    }
    root.flat->ScaleTo(scale);
    return *root.flat;
}

// What one query reads of the flat tree.
struct Planes {
    PlaneBlock* blocks;
    const int32_t* outside;
    CollisionTreeNode* const* node;
    const Vector3D* unitNormal;

    explicit Planes(CollisionTreeFlat& t)
        : blocks(t.blocks.data()),
          outside(t.outside.data()),
          node(t.node.data()),
          unitNormal(t.unitNormal.data()) {}

    const PlaneBlock& Block(int i) const { return blocks[i >> 2]; }
    static int Lane(int i) { return i & 3; }
    float A(int i) const { return Block(i).a[Lane(i)]; }
    float B(int i) const { return Block(i).b[Lane(i)]; }
    float C(int i) const { return Block(i).c[Lane(i)]; }
    float D(int i) const { return Block(i).d[Lane(i)]; }
    bool InsideEnds(int i) const { return Block(i).insideEnds[Lane(i)] != 0; }
    // The inside child's entry, -1 when it ends the descent.
    int32_t Inside(int i) const { return InsideEnds(i) ? -1 : i + 1; }

    // Leaves the query tolerance in the node of entry i, as every query does in the nodes it
    // visits. The runs of four stop at an entry still pending, so only single steps write.
    void Visit(int i) const {
        int32_t& pending = blocks[i >> 2].pending[Lane(i)];
        if (pending != 0) {
            node[i]->plane.tolerance = kQueryTolerance;
            pending = 0;
        }
    }

    // classifyPoint against entry i's plane at the scale, with the tolerance `radius`, computed
    // with the same operations; leaves the query tolerance in the node.
    int Classify(int i, const Vector3D& p, float radius) const {
        Visit(i);
        const float s = A(i) * p.x + B(i) * p.y + C(i) * p.z + D(i);
        if (std::fabs(s) < radius) {
            return 0;
        }
        return s > 0 ? 1 : -1;
    }
};

// The descent of p from entry i down the inside-going chain, four entries at once, while every
// plane sends it inside to an interior child; returns the first entry that does not.
[[gnu::noinline]] int PointChain(const PlaneBlock* blocks, int i, const Vector3D& p, float radius) {
    const F4 px = Splat(p.x), py = Splat(p.y), pz = Splat(p.z);
    const F4 r = Splat(radius), zero = Splat(0.0f);
    for (;;) {
        const PlaneBlock& k = blocks[i >> 2];
        const unsigned lane = static_cast<unsigned>(i & 3);
        const F4 s = ((Load(k.a) * px + Load(k.b) * py) + Load(k.c) * pz) + Load(k.d);
        const M4 out = AndNot(Less(zero, s), Less(Abs(s), r));
        const M4 stops = out | LoadMask(k.insideEnds) | LoadMask(k.pending);
        const int passes = Passes(Bits(stops), lane);
        i += passes;
        if (passes != 4 - static_cast<int>(lane)) {
            return i;
        }
    }
}

// descendPoint from entry i.
int DescendFrom(const Planes& t, int i, const Vector3D& p, float radius) {
    for (;;) {
        i = PointChain(t.blocks, i, p, radius);
        const bool outside = t.Classify(i, p, radius) == 1;
        const int32_t child = outside ? t.outside[i] : t.Inside(i);
        if (child < 0) {
            return outside ? 1 : 2;
        }
        i = child;
    }
}

// The query box with the per-axis terms every plane test uses.
struct ReachBox {
    float cx, cy, cz;  // centre
    float hx, hy, hz;  // half-extents
    float mx, my, mz;  // |centre| + half-extent, the largest magnitude of a coordinate in the box
};

ReachBox ToReachBox(const QueryBox& query) {
    const Vector3D& c = query.center;
    const Vector3D& h = query.half;
    return ReachBox{c.x,
                    c.y,
                    c.z,
                    h.x,
                    h.y,
                    h.z,
                    std::fabs(c.x) + h.x,
                    std::fabs(c.y) + h.y,
                    std::fabs(c.z) + h.z};
}

// One plane of the box test: whether some point of the box may be sent to the outside child and
// whether some may be sent to the inside child. At each plane the exact values of the plane over
// the box lie in s ± spread; widening that by the rounding allowance bounds the float value
// classifyPoint computes at any of its points, so a side is ruled out only when no point of the
// box can be sent there. Leaves the query tolerance in the node.
struct BoxSides {
    bool mayOutside;
    bool mayInside;
};
BoxSides SidesOfBox(const Planes& t, int i, const ReachBox& box, float radius) {
    t.Visit(i);
    const PlaneBlock& k = t.Block(i);
    const int l = Planes::Lane(i);
    const float s = k.a[l] * box.cx + k.b[l] * box.cy + k.c[l] * box.cz + k.d[l];
    const float spread = k.absA[l] * box.hx + k.absB[l] * box.hy + k.absC[l] * box.hz;
    const float magnitude =
        k.absA[l] * box.mx + k.absB[l] * box.my + k.absC[l] * box.mz + k.absD[l];
    const float margin = magnitude * kRoundingAllowance + kAbsoluteAllowance;
    const float lo = s - spread - margin;
    const float hi = s + spread + margin;
    // classifyPoint sends a point outside exactly when its value v has v > 0 and v >= radius,
    // and inside otherwise. Written so that a NaN keeps both sides open.
    return BoxSides{!(hi <= 0.0f || hi < radius), !(lo > 0.0f && lo >= radius)};
}

// The box test of four entries at a time, as SidesOfBox computes it per lane.
struct BoxLanes {
    F4 cx, cy, cz, hx, hy, hz, mx, my, mz, r;

    BoxLanes(const ReachBox& box, float radius)
        : cx(Splat(box.cx)),
          cy(Splat(box.cy)),
          cz(Splat(box.cz)),
          hx(Splat(box.hx)),
          hy(Splat(box.hy)),
          hz(Splat(box.hz)),
          mx(Splat(box.mx)),
          my(Splat(box.my)),
          mz(Splat(box.mz)),
          r(Splat(radius)) {}
};

// The box walk from entry i down the inside-going chain while every plane lets it pass straight
// on: the box may lie inside, the inside child is interior, the node is not pending, and the box
// cannot lie outside or (except while recording the two-sided planes) the outside child is a
// leaf. Returns the first entry that does not, where the walk has to decide.
template <bool kRecording>
[[gnu::noinline]] int BoxChain(const PlaneBlock* blocks, int i, const BoxLanes& L) {
    for (;;) {
        const PlaneBlock& k = blocks[i >> 2];
        const unsigned lane = static_cast<unsigned>(i & 3);
        const F4 qa = Load(k.absA), qb = Load(k.absB), qc = Load(k.absC);
        const F4 s = ((Load(k.a) * L.cx + Load(k.b) * L.cy) + Load(k.c) * L.cz) + Load(k.d);
        const F4 spread = (qa * L.hx + qb * L.hy) + qc * L.hz;
        const F4 magnitude = ((qa * L.mx + qb * L.my) + qc * L.mz) + Load(k.absD);
        const F4 margin = magnitude * Splat(kRoundingAllowance) + Splat(kAbsoluteAllowance);
        const F4 lo = (s - spread) - margin;
        const F4 hi = (s + spread) + margin;
        const F4 zero = Splat(0.0f);
        const M4 notOutside = LessEqual(hi, zero) | Less(hi, L.r);
        const M4 notInside = Less(zero, lo) & LessEqual(L.r, lo);
        const M4 mayOutside =
            AndNot(kRecording ? AllLanes() : LoadMask(k.outsideSubtree), notOutside);
        const M4 stops = notInside | LoadMask(k.insideEnds) | LoadMask(k.pending) | mayOutside;
        const int passes = Passes(Bits(stops), lane);
        i += passes;
        if (passes != 4 - static_cast<int>(lane)) {
            return i;
        }
    }
}

// Whether any point of the box can descend from entry i to an inside leaf as descendPoint
// descends with `radius` at the scale. Every side that cannot be ruled out is searched, so a
// false answer is a proof. When `path` is given, also records the inside-going path from i: the
// entries where the box lay on both sides (each one's outside subtree a leaf or ruled out) and
// where the walk stopped: where it ended, or where an outside subtree may reach the solid. Like
// the other queries it leaves the query tolerance in the nodes it visits.
template <bool kRecording>
bool ReachFrom(const Planes& t, int i, const ReachBox& box, const BoxLanes& lanes, float radius,
               BoxPath* path) {
    for (;;) {
        i = BoxChain<kRecording>(t.blocks, i, lanes);
        if constexpr (kRecording) {
            path->endEntry = i;
        }
        const BoxSides sides = SidesOfBox(t, i, box, radius);
        if (sides.mayInside && t.InsideEnds(i)) {
            return true;
        }
        const int32_t outside = t.outside[i];
        if (sides.mayOutside && outside >= 0) {
            if (!sides.mayInside) {
                i = outside;
                continue;
            }
            if (ReachFrom<false>(t, outside, box, lanes, radius, nullptr)) {
                return true;
            }
        }
        if (!sides.mayInside) {
            return false;
        }
        if constexpr (kRecording) {
            if (sides.mayOutside) {
                path->bothSides.push_back(i);
            }
        }
        i = i + 1;
    }
}

// The full sweep, without the early rejection.
SweepHit SweepAll(CollisionTreeNode* root, float scale, const MovingSphere& sphere);

// One sweep: the sphere, the tree and what was found so far.
class Sweep {
  public:
    Sweep(CollisionTreeNode* root, float scale, const MovingSphere& sphere)
        : t_(FlatOf(*root, scale)), sphere_(sphere), end_(sphere.center + sphere.motion) {}

    SweepHit Run() {
        Visit(0, 0.0f, 1.0f);
        SweepHit result;
        if (found_ && hit_.fraction != 0.0f) {
            result = hit_;
        }
        return result;
    }

  private:
    static constexpr int kBlocked = 3;

    // The start of an interval, the sphere's centre and the end of its motion, and its radius.
    struct ChainLanes {
        F4 sx, sy, sz, qx, qy, qz, ex, ey, ez, r;
    };
    // The descent from the start of an interval down the inside-going chain from entry i while
    // every plane lets it pass straight on: the start lies inside the plane, the whole path stays
    // beyond the radius on one side of it (so the contact fraction is 0 and nothing is crossed),
    // the inside child is interior and the node is not pending. Returns the first entry that
    // does not.
    [[gnu::noinline]] static int Chain(const PlaneBlock* blocks, int i, const ChainLanes& l) {
        for (;;) {
            const PlaneBlock& k = blocks[i >> 2];
            const unsigned lane = static_cast<unsigned>(i & 3);
            const F4 pa = Load(k.a), pb = Load(k.b), pc = Load(k.c);
            const F4 ds = Load(k.d);
            const F4 s = ((pa * l.sx + pb * l.sy) + pc * l.sz) + ds;
            const M4 outside = AndNot(Less(Splat(0.0f), s), Less(Abs(s), l.r));
            const F4 A = (pa * l.qx + pb * l.qy) + pc * l.qz;
            const F4 B = (pa * l.ex + pb * l.ey) + pc * l.ez;
            const F4 K = Negate(ds);
            const F4 above = K + l.r;
            const F4 below = K - l.r;
            const M4 away = (Less(above, A) & Less(above, B)) | (Less(A, below) & Less(B, below));
            const M4 stops =
                AndNot(AllLanes(), away) | outside | LoadMask(k.insideEnds) | LoadMask(k.pending);
            const int passes = Passes(Bits(stops), lane);
            i += passes;
            if (passes != 4 - static_cast<int>(lane)) {
                return i;
            }
        }
    }

    // Visits an interior entry over the interval [f1, f2] of the motion; returns the leaf code
    // reached (1 outside, 2 inside) or kBlocked, and sets found_ when the search is over.
    // A path that crosses no plane of the interval goes on to the near child with the same
    // interval, so that descent is a loop over one start point.
    int Visit(int first, float f1, float f2) {
        const float r = sphere_.radius;
        const Vector3D& P = sphere_.center;
        const Vector3D& V = sphere_.motion;
        const Vector3D start = P + V * f1;
        const ChainLanes lanes{Splat(start.x), Splat(start.y), Splat(start.z), Splat(P.x),
                               Splat(P.y),     Splat(P.z),     Splat(end_.x),  Splat(end_.y),
                               Splat(end_.z),  Splat(r)};
        const Planes& t = t_;
        int i = first;
        for (;;) {
            i = Chain(t.blocks, i, lanes);
            const int side1 = t.Classify(i, start, r);
            const bool nearIsOutside = side1 == 1;
            const int32_t nearChild = nearIsOutside ? t.outside[i] : t.Inside(i);
            const int32_t farChild = nearIsOutside ? t.Inside(i) : t.outside[i];
            float L = 0.0f;
            const float touch = ContactFraction(i, L);
            const int side2 = touch != 0.0f ? t.Classify(i, end_, r) : side1;

            // The far side is reached when the end lies on it and the contact falls inside this
            // interval. The interval test holds for entering the inside as well: without it a plane
            // met only after the interval ends would stop the search at that later time and let the
            // sphere pass through a nearer surface.
            const bool farIsOutside = !nearIsOutside;
            const bool endsOnFarSide = farIsOutside ? side2 == 1 : side2 == 0 || side2 == -1;
            // The node classifies the centre as outside only once it is the radius in front of the
            // plane. Going in, that ends at the first touch; going out, it begins when the sphere
            // has left the plane, the radius later on the other side. Splitting an outward path at
            // the first touch would probe a point still behind the plane (a false hit on the plane
            // being left) and end the near side's search early (tunnelling through what lies behind
            // it). The exit is the touch plus the sphere's width over the normal part of the
            // motion, L, which the contact fraction worked out already.
            const float t1 =
                farIsOutside && touch != 0.0f ? (L != 0.0f ? touch + 2.0f * r / L : touch) : touch;
            const bool crosses = endsOnFarSide && f1 < t1 && t1 <= f2;
            if (!crosses) {
                if (nearChild < 0) {
                    return nearIsOutside ? 1 : 2;
                }
                i = nearChild;
                continue;
            }

            if (nearChild >= 0) {
                Visit(nearChild, f1, t1);
                if (found_) {
                    return kBlocked;
                }
            }
            const Vector3D probe = P + V * (t1 + kCrossingProbe);
            const int probeClass = DescendFrom(t, 0, probe, r);
            if (probeClass == 2) {
                found_ = true;
                hit_.node = t.node[i];
                hit_.fraction = t1;
                return kBlocked;
            }
            if (probeClass != StartClass()) {
                return kBlocked;
            }
            if (farChild < 0) {
                return farIsOutside ? 1 : 2;
            }
            return Visit(farChild, t1, f2);
        }
    }

    // planeContactFraction with the end of the motion computed once per sweep and the plane's
    // unit normal once per tree: the same operations on the same values. Sets L, the length of
    // the motion's part along the normal, when the path comes within the radius of the plane.
    float ContactFraction(int i, float& L) const {
        const Planes& t = t_;
        const Vector3D n(t.A(i), t.B(i), t.C(i));
        const Vector3D& Q = sphere_.center;
        const Vector3D& D = sphere_.motion;
        const float r = sphere_.radius;
        const float K = -t.D(i);
        const float A = dot(n, Q);
        const float B = dot(n, end_);
        if (A > K + r && B > K + r) {
            return 0;
        }
        if (A < K - r && B < K - r) {
            return 0;
        }
        const float N = dot(n, D);
        const float t0 = N != 0.0f ? (K - A) / N : 0.0f;
        // length(project(n, D)), with project's normalisation of n done once per tree.
        const Vector3D& unit = t.unitNormal[i];
        L = length(unit * dot(unit, D));
        return L != 0.0f ? t0 - r / L : t0;
    }

    // Where the descent sends the sphere's centre, worked out when a probe first needs it: most
    // sweeps cross no plane and probe nothing.
    int StartClass() {
        if (startClass_ == 0) {
            startClass_ = DescendFrom(t_, 0, sphere_.center, sphere_.radius);
        }
        return startClass_;
    }

    Planes t_;
    const MovingSphere& sphere_;
    Vector3D end_;
    int startClass_ = 0;  // 0 until StartClass works it out
    bool found_ = false;
    SweepHit hit_;
};

}  // namespace

Plane::Plane(const Vector3D& n, const Vector3D& q, float tolerance0)
    : a(n.x), b(n.y), c(n.z), d(-dot(n, q)), tolerance(tolerance0) {}

std::unique_ptr<CollisionTreeNode> CollisionTreeNode::MakeLeaf(int classification) {
    auto leaf = std::make_unique<CollisionTreeNode>();
    leaf->classification = classification;
    return leaf;
}

std::unique_ptr<CollisionTreeNode> CollisionTreeNode::MakeInterior(
    const Plane& plane, std::unique_ptr<CollisionTreeNode> out,
    std::unique_ptr<CollisionTreeNode> in) {
    auto node = std::make_unique<CollisionTreeNode>();
    node->plane = plane;
    node->outside = std::move(out);
    node->inside = std::move(in);
    return node;
}

std::unique_ptr<CollisionTreeNode> LoadCollisionTree(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error(kCollisionTreeOpenError);
    }
    return ReadCollisionTree(in);
}

std::unique_ptr<CollisionTreeNode> ReadCollisionTree(std::istream& in) {
    // A stream that fails while being read (a folder opened as a file, say) reads as empty,
    // which is malformed.
    std::string text;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
    }
    TreeText reader(text);
    return ReadNode(reader, 1);
}

void WriteCollisionTree(std::ostream& out, const CollisionTreeNode& root) {
    const auto oldPrecision = out.precision(std::numeric_limits<float>::max_digits10);
    WriteNode(out, root);
    out.precision(oldPrecision);
}

std::unique_ptr<CollisionTreeNode> CopyCollisionTree(const CollisionTreeNode* root) {
    if (root == nullptr) {
        return nullptr;
    }
    auto copy = std::make_unique<CollisionTreeNode>();
    copy->classification = root->classification;
    if (!root->IsLeaf()) {
        copy->plane = root->plane;
        copy->outside = CopyCollisionTree(root->outside.get());
        copy->inside = CopyCollisionTree(root->inside.get());
    }
    return copy;
}

int CountCollisionTreeNodes(const CollisionTreeNode* root) {
    if (root == nullptr) {
        return 0;
    }
    return 1 + CountCollisionTreeNodes(root->outside.get()) +
           CountCollisionTreeNodes(root->inside.get());
}

int CollisionTreeDepth(const CollisionTreeNode* root) {
    if (root == nullptr) {
        return 0;
    }
    const int outside = CollisionTreeDepth(root->outside.get());
    const int inside = CollisionTreeDepth(root->inside.get());
    return 1 + (outside > inside ? outside : inside);
}

int classifyPoint(const Plane& plane, const Vector3D& p) {
    const float s = plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
    if (std::fabs(s) < plane.tolerance) {
        return 0;
    }
    return s > 0 ? 1 : -1;
}

int descendPoint(CollisionTreeNode* root, const Vector3D& p, float radius, float scale) {
    if (EndsDescent(root)) {
        return LeafRootAnswer(root);
    }
    return DescendFrom(Planes(FlatOf(*root, scale)), 0, p, radius);
}

float planeContactFraction(const MovingSphere& sphere, const Plane& plane, float scale) {
    const Vector3D n = plane.Normal();
    const Vector3D& Q = sphere.center;
    const Vector3D& D = sphere.motion;
    const float r = sphere.radius;
    const float K = -plane.d * scale;
    const float A = dot(n, Q);
    const float B = dot(n, Q + D);
    const float N = dot(n, D);
    if (A > K + r && B > K + r) {
        return 0;
    }
    if (A < K - r && B < K - r) {
        return 0;
    }
    const float t0 = N != 0.0f ? (K - A) / N : 0.0f;
    const float L = length(project(n, D));
    return L != 0.0f ? t0 - r / L : t0;
}

namespace {

SweepHit SweepAll(CollisionTreeNode* root, float scale, const MovingSphere& sphere) {
    if (EndsDescent(root)) {
        return SweepHit{};
    }
    return Sweep(root, scale, sphere).Run();
}

}  // namespace

namespace {

// The reach of a tree: its cells are clipped out of a cube around the origin in double
// precision, each plane's half-space widened past the rounding of the float value the descent
// computes, and the farthest corner of a cell that ends in an inside child is the reach.
constexpr double kReachCube = kCollisionTreeReachCube;
// Far above the rounding of a·x + b·y + c·z + d in float (a few units in the last place of the
// sum of the terms' magnitudes).
constexpr double kReachRounding = 1e-6;
constexpr double kReachPad = 1e-9;
// Cells with more corners than this are replaced by their bounding boxes, which keeps every
// clip cheap at the price of a looser reach.
constexpr size_t kReachCellCorners = 64;
// The part of a reach found for another radius that a new search starts from.
constexpr double kReachFloor = 0.95;

struct Point3 {
    double x, y, z;
};

// A convex cell: its corners, and its faces as loops of corner numbers.
struct Cell {
    std::vector<Point3> corners;
    std::vector<int> loops;      // the faces' corner numbers, one face after another
    std::vector<int> loopStart;  // where each face begins in loops, and the end of the last

    void Clear() {
        corners.clear();
        loops.clear();
        loopStart.assign(1, 0);
    }
    double Farthest() const {
        double far = 0.0;
        for (const Point3& p : corners) {
            far = std::max(far, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
        }
        return far;
    }
};

// The box lo..hi as a cell.
void MakeBox(Cell& cell, const Point3& lo, const Point3& hi) {
    cell.Clear();
    for (int i = 0; i < 8; ++i) {
        cell.corners.push_back(
            Point3{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    }
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        cell.loops.insert(cell.loops.end(), f, f + 4);
        cell.loopStart.push_back(static_cast<int>(cell.loops.size()));
    }
}

enum class ClipResult { kEmpty, kWhole, kPart };

// Scratch space of the clipping, kept between calls.
struct ClipScratch {
    std::vector<double> distance;
    std::vector<int> renumber;
    std::vector<std::pair<uint64_t, int>> edgePoints;  // edge (low, high corner) -> new corner
    std::vector<std::pair<double, int>> around;
};

// The part of `cell` where n·x <= c, into `out` when it is neither all nor none of the cell.
ClipResult ClipCell(const Cell& cell, const double (&n)[3], double c, Cell& out,
                    ClipScratch& scratch) {
    const size_t count = cell.corners.size();
    scratch.distance.resize(count);
    bool anyIn = false;
    bool anyOut = false;
    for (size_t k = 0; k < count; ++k) {
        const Point3& p = cell.corners[k];
        const double d = n[0] * p.x + n[1] * p.y + n[2] * p.z - c;
        scratch.distance[k] = d;
        (d <= 0.0 ? anyIn : anyOut) = true;
    }
    if (!anyOut) {
        return ClipResult::kWhole;
    }
    if (!anyIn) {
        return ClipResult::kEmpty;
    }
    out.Clear();
    scratch.renumber.assign(count, -1);
    scratch.edgePoints.clear();
    auto keep = [&](int k) {
        int& at = scratch.renumber[static_cast<size_t>(k)];
        if (at < 0) {
            at = static_cast<int>(out.corners.size());
            out.corners.push_back(cell.corners[static_cast<size_t>(k)]);
        }
        return at;
    };
    // The point where the edge crosses the plane, one corner per edge for both faces.
    auto cross = [&](int p, int q) {
        const int low = std::min(p, q);
        const int high = std::max(p, q);
        const uint64_t key = (static_cast<uint64_t>(low) << 32) | static_cast<uint32_t>(high);
        for (const auto& [k, at] : scratch.edgePoints) {
            if (k == key) {
                return at;
            }
        }
        const Point3& a = cell.corners[static_cast<size_t>(low)];
        const Point3& b = cell.corners[static_cast<size_t>(high)];
        const double da = scratch.distance[static_cast<size_t>(low)];
        const double db = scratch.distance[static_cast<size_t>(high)];
        const double f = da / (da - db);
        const int at = static_cast<int>(out.corners.size());
        out.corners.push_back(
            Point3{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f});
        scratch.edgePoints.emplace_back(key, at);
        return at;
    };
    for (size_t face = 0; face + 1 < cell.loopStart.size(); ++face) {
        const int first = cell.loopStart[face];
        const int end = cell.loopStart[face + 1];
        const size_t begin = out.loops.size();
        for (int k = first; k < end; ++k) {
            const int p = cell.loops[static_cast<size_t>(k)];
            const int q = cell.loops[static_cast<size_t>(k + 1 < end ? k + 1 : first)];
            const bool pIn = scratch.distance[static_cast<size_t>(p)] <= 0.0;
            const bool qIn = scratch.distance[static_cast<size_t>(q)] <= 0.0;
            if (pIn) {
                out.loops.push_back(keep(p));
            }
            if (pIn != qIn) {
                out.loops.push_back(cross(p, q));
            }
        }
        if (out.loops.size() - begin >= 3) {
            out.loopStart.push_back(static_cast<int>(out.loops.size()));
        } else {
            out.loops.resize(begin);
        }
    }
    // The new face along the plane: the crossing points in order of angle about their centre.
    if (scratch.edgePoints.size() >= 3) {
        Point3 centre{0, 0, 0};
        for (const auto& [key, at] : scratch.edgePoints) {
            const Point3& p = out.corners[static_cast<size_t>(at)];
            centre.x += p.x;
            centre.y += p.y;
            centre.z += p.z;
        }
        const double m = static_cast<double>(scratch.edgePoints.size());
        centre = Point3{centre.x / m, centre.y / m, centre.z / m};
        const Point3 axis = std::fabs(n[0]) < 0.5 ? Point3{1, 0, 0} : Point3{0, 1, 0};
        const Point3 u{n[1] * axis.z - n[2] * axis.y, n[2] * axis.x - n[0] * axis.z,
                       n[0] * axis.y - n[1] * axis.x};
        const Point3 v{n[1] * u.z - n[2] * u.y, n[2] * u.x - n[0] * u.z, n[0] * u.y - n[1] * u.x};
        scratch.around.clear();
        for (const auto& [key, at] : scratch.edgePoints) {
            const Point3& p = out.corners[static_cast<size_t>(at)];
            const Point3 d{p.x - centre.x, p.y - centre.y, p.z - centre.z};
            scratch.around.emplace_back(
                std::atan2(d.x * v.x + d.y * v.y + d.z * v.z, d.x * u.x + d.y * u.y + d.z * u.z),
                at);
        }
        std::sort(scratch.around.begin(), scratch.around.end());
        for (const auto& [angle, at] : scratch.around) {
            out.loops.push_back(at);
        }
        out.loopStart.push_back(static_cast<int>(out.loops.size()));
    }
    return ClipResult::kPart;
}

// The search for the reach over the flat tree at its current scale, with `radius`.
class ReachSearch {
  public:
    // `floor`: the least reach to answer. Cells that lie within it are not searched, so a floor
    // near the true reach saves most of the search.
    ReachSearch(const Planes& t, float radius, double floor)
        : t_(t), radius_(radius), reach_(floor) {}

    // The reach within the cube (at least the floor), or infinity when a cell that ends inside
    // meets the cube's boundary.
    double Run() {
        cells_.resize(1);
        const double L = kReachCube;
        MakeBox(cells_[0], Point3{-L, -L, -L}, Point3{L, L, L});
        Visit(0, 0, cells_[0].Farthest());
        return unbounded_ ? std::numeric_limits<double>::infinity() : reach_;
    }

  private:
    // Entry i with the cell of the points that may arrive there; `far` bounds its corners.
    void Visit(int i, size_t depth, double far) {
        if (unbounded_ || far <= reach_) {
            return;  // nothing here lies beyond the reach found so far
        }
        if (cells_.size() <= depth + 1) {
            cells_.resize(depth + 2);
        }
        const Cell& cell = cells_[depth];
        const double n[3] = {t_.A(i), t_.B(i), t_.C(i)};
        const double d = t_.D(i);
        const double r = radius_;
        // The float value of the plane at a point of the cell lies within `slack` of the exact.
        const double slack =
            kReachRounding *
                ((std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2])) * far + std::fabs(d)) +
            kReachPad;
        // Inside: the value is below the radius (or at most 0 for radius 0).
        Arrive(i, depth, cell, n, r - d + slack, true, far);
        // Outside: the value is at least the radius and above 0. An outside child that ends the
        // descent answers outside.
        if (t_.outside[i] >= 0) {
            const double away[3] = {-n[0], -n[1], -n[2]};
            Arrive(i, depth, cells_[depth], away, d - r + slack, false, far);
        }
    }

    void Arrive(int i, size_t depth, const Cell& cell, const double (&n)[3], double c, bool inside,
                double far) {
        Cell& part = cells_[depth + 1];
        const ClipResult clipped = ClipCell(cell, n, c, part, scratch_);
        if (clipped == ClipResult::kEmpty) {
            return;
        }
        if (clipped == ClipResult::kWhole) {
            part = cell;
        } else {
            if (part.corners.size() > kReachCellCorners) {
                // A cell of many corners gives way to its bounding box, which holds it.
                Point3 lo = part.corners[0];
                Point3 hi = lo;
                for (const Point3& p : part.corners) {
                    lo = Point3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                    hi = Point3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
                }
                MakeBox(part, lo, hi);
            }
            far = part.Farthest();
        }
        if (!inside) {
            Visit(t_.outside[i], depth + 1, far);
        } else if (t_.InsideEnds(i)) {
            if (far >= kReachCube * 0.999) {
                unbounded_ = true;
            }
            reach_ = std::max(reach_, far);
        } else {
            Visit(i + 1, depth + 1, far);
        }
    }

    const Planes& t_;
    float radius_;
    std::vector<Cell> cells_;  // the cell at each depth of the search
    ClipScratch scratch_;
    double reach_;
    bool unbounded_ = false;
};

}  // namespace

float collisionTreeReach(CollisionTreeNode* root, float scale, float radius) {
    const float infinite = std::numeric_limits<float>::infinity();
    if (EndsDescent(root) || !(radius >= 0.0f) || !std::isfinite(radius) || !std::isfinite(scale)) {
        return infinite;
    }
    CollisionTreeFlat& flat = FlatOf(*root, scale);
    const uint32_t scaleBits = std::bit_cast<uint32_t>(scale);
    const uint32_t radiusBits = std::bit_cast<uint32_t>(radius);
    for (const CollisionTreeFlat::Reach& r : flat.reaches) {
        if (r.scaleBits == scaleBits && r.radiusBits == radiusBits) {
            return r.reach;
        }
    }
    // The floor: most of a reach found for another radius at this scale, so that the search
    // passes over everything within it.
    const Planes t(flat);
    double floor = 0.0;
    for (const CollisionTreeFlat::Reach& r : flat.reaches) {
        if (r.scaleBits == scaleBits && std::isfinite(r.reach)) {
            floor = std::max(floor, static_cast<double>(r.reach) * kReachFloor);
        }
    }
    const double found = ReachSearch(t, radius, floor).Run();
    // Rounded up to a float, and a little more.
    const float reach =
        std::isfinite(found) ? static_cast<float>(found * (1.0 + 1e-6) + 1e-6) : infinite;
    flat.reaches.push_back({scaleBits, radiusBits, reach});
    return reach;
}

bool sweepQueryBox(const MovingSphere& sphere, QueryBox& box) {
    // A hit is recorded only where a probe P + V·f, 0 < f <= 1 + kCrossingProbe, descends to an
    // inside leaf; the box holds every such probe as float arithmetic computes it.
    const Vector3D& P = sphere.center;
    const Vector3D end = P + sphere.motion * kProbeReach;
    // Plain comparisons: a NaN that slips through fails the finiteness test below.
    auto low = [](float a, float b) { return a < b ? a : b; };
    auto high = [](float a, float b) { return a < b ? b : a; };
    const Vector3D lo(low(P.x, end.x), low(P.y, end.y), low(P.z, end.z));
    const Vector3D hi(high(P.x, end.x), high(P.y, end.y), high(P.z, end.z));
    const Vector3D center = (lo + hi) * 0.5f;
    const Vector3D& V = sphere.motion;
    const Vector3D slack(
        (std::fabs(P.x) + std::fabs(V.x)) * kRoundingAllowance + kAbsoluteAllowance,
        (std::fabs(P.y) + std::fabs(V.y)) * kRoundingAllowance + kAbsoluteAllowance,
        (std::fabs(P.z) + std::fabs(V.z)) * kRoundingAllowance + kAbsoluteAllowance);
    const Vector3D half = (hi - lo) * 0.5f + slack;
    box.center = center;
    box.half = half;
    return std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(center.z) &&
           std::isfinite(half.x) && std::isfinite(half.y) && std::isfinite(half.z);
}

bool boxMayReachInside(CollisionTreeNode* root, const QueryBox& query, float radius, float scale) {
    if (EndsDescent(root)) {
        return false;
    }
    const ReachBox box = ToReachBox(query);
    return ReachFrom<false>(Planes(FlatOf(*root, scale)), 0, box, BoxLanes(box, radius), radius,
                            nullptr);
}

bool boxMayReachInsideRecording(CollisionTreeNode* root, const QueryBox& query, float radius,
                                float scale, BoxPath& path) {
    path.root = root;
    path.end = root;
    path.endEntry = -1;
    path.bothSides.clear();
    if (EndsDescent(root)) {
        return false;
    }
    const Planes t(FlatOf(*root, scale));
    const ReachBox box = ToReachBox(query);
    const bool may = ReachFrom<true>(t, 0, box, BoxLanes(box, radius), radius, &path);
    path.end = t.node[path.endEntry];
    return may;
}

bool boxMayReachInsideAlong(const BoxPath& path, const QueryBox& query, float radius, float scale) {
    if (path.endEntry < 0) {
        return false;
    }
    const Planes t(FlatOf(*path.root, scale));
    const ReachBox box = ToReachBox(query);
    // The path's planes where the outer box lay on both sides: a box that lies wholly on the
    // outside of one goes nowhere but into an outside subtree that cannot reach the solid.
    for (const int32_t entry : path.bothSides) {
        if (!SidesOfBox(t, entry, box, radius).mayInside) {
            return false;
        }
    }
    return ReachFrom<false>(t, path.endEntry, box, BoxLanes(box, radius), radius, nullptr);
}

bool sweepMayHit(CollisionTreeNode* root, float scale, const MovingSphere& sphere) {
    if (EndsDescent(root)) {
        return false;
    }
    QueryBox box;
    // A NaN anywhere leaves the box test unable to rule anything out.
    if (!sweepQueryBox(sphere, box)) {
        return true;
    }
    return boxMayReachInside(root, box, sphere.radius, scale);
}

SweepHit sweepSphereExhaustive(CollisionTreeNode* root, float scale, const MovingSphere& sphere) {
    return SweepAll(root, scale, sphere);
}

SweepHit sweepSphere(CollisionTreeNode* root, float scale, const MovingSphere& sphere) {
    if (!sweepMayHit(root, scale, sphere)) {
        return SweepHit{};
    }
    return SweepAll(root, scale, sphere);
}

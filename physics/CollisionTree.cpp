#include "physics/CollisionTree.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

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

// Classifies p against the node's plane as the tree at `scale` with the tolerance `radius`, then
// leaves the query tolerance in the node. d itself is scaled in a copy and never written, so it
// is restored exactly.
int ClassifyAtScale(CollisionTreeNode& node, const Vector3D& p, float radius, float scale) {
    // classifyPoint on the scaled copy, computed in place with the same operations.
    Plane& plane = node.plane;
    const float s = plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d * scale;
    plane.tolerance = kQueryTolerance;
    if (std::fabs(s) < radius) {
        return 0;
    }
    return s > 0 ? 1 : -1;
}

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

// The query box with the per-axis terms every plane test uses, held by value so that the
// tolerance written into each visited node cannot force them to be reloaded.
struct ReachBox {
    float cx, cy, cz;  // centre
    float hx, hy, hz;  // half-extents
    float mx, my, mz;  // |centre| + half-extent, the largest magnitude of a coordinate in the box
};

// Whether any point of the box (centre c, half-extents h) can descend from `node` to an inside
// leaf as descendPoint descends with `radius` at `scale`. At each plane the exact values of the
// plane over the box lie in s ± spread; widening that by the rounding allowance bounds the float
// value classifyPoint computes at any of its points, so a side is ruled out only when no point of
// the box can be sent there. Every side that cannot be ruled out is searched, so a false answer
// is a proof. Like the other queries it leaves the query tolerance in the nodes it visits.
bool BoxMayReachInside(CollisionTreeNode* node, const ReachBox& box, float radius, float scale) {
    const float cx = box.cx, cy = box.cy, cz = box.cz;
    const float hx = box.hx, hy = box.hy, hz = box.hz;
    const float mx = box.mx, my = box.my, mz = box.mz;
    for (;;) {
        Plane& p = node->plane;
        p.tolerance = kQueryTolerance;
        const float pa = p.a, pb = p.b, pc = p.c;
        const float d = p.d * scale;
        const float s = pa * cx + pb * cy + pc * cz + d;
        const float spread = std::fabs(pa) * hx + std::fabs(pb) * hy + std::fabs(pc) * hz;
        const float magnitude =
            std::fabs(pa) * mx + std::fabs(pb) * my + std::fabs(pc) * mz + std::fabs(d);
        const float margin = magnitude * kRoundingAllowance + kAbsoluteAllowance;
        const float lo = s - spread - margin;
        const float hi = s + spread + margin;
        // classifyPoint sends a point outside exactly when its value v has v > 0 and v >= radius,
        // and inside otherwise. Written so that a NaN keeps both sides open.
        const bool mayOutside = !(hi <= 0.0f || hi < radius);
        const bool mayInside = !(lo > 0.0f && lo >= radius);
        CollisionTreeNode* outside = node->outside.get();
        CollisionTreeNode* inside = node->inside.get();
        if (mayInside && EndsDescent(inside)) {
            return true;
        }
        if (mayOutside && !EndsDescent(outside)) {
            if (!mayInside) {
                node = outside;
                continue;
            }
            if (BoxMayReachInside(outside, box, radius, scale)) {
                return true;
            }
        }
        if (!mayInside) {
            return false;
        }
        node = inside;
    }
}

// One plane of the box test: whether some point of the box may be sent to the outside child and
// whether some may be sent to the inside child, as BoxMayReachInside decides it.
struct BoxSides {
    bool mayOutside;
    bool mayInside;
};
BoxSides SidesOfBox(Plane& p, const ReachBox& box, float radius, float scale) {
    p.tolerance = kQueryTolerance;
    const float pa = p.a, pb = p.b, pc = p.c;
    const float d = p.d * scale;
    const float s = pa * box.cx + pb * box.cy + pc * box.cz + d;
    const float spread = std::fabs(pa) * box.hx + std::fabs(pb) * box.hy + std::fabs(pc) * box.hz;
    const float magnitude =
        std::fabs(pa) * box.mx + std::fabs(pb) * box.my + std::fabs(pc) * box.mz + std::fabs(d);
    const float margin = magnitude * kRoundingAllowance + kAbsoluteAllowance;
    const float lo = s - spread - margin;
    const float hi = s + spread + margin;
    return BoxSides{!(hi <= 0.0f || hi < radius), !(lo > 0.0f && lo >= radius)};
}

// BoxMayReachInside from an interior node along its inside-going path, also giving the nodes of
// that path where the box lay on both sides (each one's outside subtree a leaf or ruled out) and
// where the walk stopped: where it ended, or where an outside subtree may reach the solid.
bool BoxMayReachInsideRecording(CollisionTreeNode* node, const ReachBox& box, float radius,
                                float scale, BoxPath& path) {
    for (;;) {
        path.end = node;
        const BoxSides sides = SidesOfBox(node->plane, box, radius, scale);
        CollisionTreeNode* outside = node->outside.get();
        CollisionTreeNode* inside = node->inside.get();
        if (sides.mayInside && EndsDescent(inside)) {
            return true;
        }
        if (sides.mayOutside && !EndsDescent(outside)) {
            if (!sides.mayInside) {
                node = outside;
                continue;
            }
            if (BoxMayReachInside(outside, box, radius, scale)) {
                return true;
            }
        }
        if (!sides.mayInside) {
            return false;
        }
        if (sides.mayOutside) {
            path.bothSides.push_back(node);
        }
        node = inside;
    }
}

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

// The full sweep, without the early rejection.
SweepHit SweepAll(CollisionTreeNode* root, float scale, const MovingSphere& sphere);

// One sweep: the sphere, the tree and what was found so far.
class Sweep {
  public:
    Sweep(CollisionTreeNode* root, float scale, const MovingSphere& sphere)
        : root_(root), scale_(scale), sphere_(sphere), end_(sphere.center + sphere.motion) {
        startClass_ = descendPoint(root_, sphere_.center, sphere_.radius, scale_);
    }

    SweepHit Run() {
        Visit(*root_, 0.0f, 1.0f);
        SweepHit result;
        if (found_ && hit_.fraction != 0.0f) {
            result = hit_;
        }
        return result;
    }

  private:
    static constexpr int kBlocked = 3;

    int LeafCode(const CollisionTreeNode& node, const CollisionTreeNode* child) const {
        return child == node.outside.get() ? 1 : 2;
    }

    // Visits an interior node over the interval [f1, f2] of the motion; returns the leaf code
    // reached (1 outside, 2 inside) or kBlocked, and sets found_ when the search is over.
    // A path that crosses no plane of the interval goes on to the near child with the same
    // interval, so that descent is a loop over one start point.
    int Visit(CollisionTreeNode& first, float f1, float f2) {
        const float r = sphere_.radius;
        const Vector3D& P = sphere_.center;
        const Vector3D& V = sphere_.motion;
        const Vector3D start = P + V * f1;
        CollisionTreeNode* current = &first;
        for (;;) {
            CollisionTreeNode& node = *current;
            const int side1 = ClassifyAtScale(node, start, r, scale_);
            CollisionTreeNode* nearChild = side1 == 1 ? node.outside.get() : node.inside.get();
            CollisionTreeNode* farChild = side1 == 1 ? node.inside.get() : node.outside.get();
            const float touch = ContactFraction(node.plane);
            const int side2 = touch != 0.0f ? ClassifyAtScale(node, end_, r, scale_) : side1;

            // The far side is reached when the end lies on it and the contact falls inside this
            // interval. The interval test holds for entering the inside as well: without it a plane
            // met only after the interval ends would stop the search at that later time and let the
            // sphere pass through a nearer surface.
            const bool farIsOutside = farChild == node.outside.get();
            const bool endsOnFarSide = farIsOutside ? side2 == 1 : side2 == 0 || side2 == -1;
            // The node classifies the centre as outside only once it is the radius in front of the
            // plane. Going in, that ends at the first touch; going out, it begins when the sphere
            // has left the plane, the radius later on the other side. Splitting an outward path at
            // the first touch would probe a point still behind the plane (a false hit on the plane
            // being left) and end the near side's search early (tunnelling through what lies behind
            // it).
            const float t = farIsOutside && touch != 0.0f ? PlaneExitFraction(touch, node) : touch;
            const bool crosses = endsOnFarSide && f1 < t && t <= f2;
            if (!crosses) {
                if (EndsDescent(nearChild)) {
                    return LeafCode(node, nearChild);
                }
                current = nearChild;
                continue;
            }

            if (!EndsDescent(nearChild)) {
                Visit(*nearChild, f1, t);
                if (found_) {
                    return kBlocked;
                }
            }
            const Vector3D probe = P + V * (t + kCrossingProbe);
            const int probeClass = descendPoint(root_, probe, r, scale_);
            if (probeClass == 2) {
                found_ = true;
                hit_.node = &node;
                hit_.fraction = t;
                return kBlocked;
            }
            if (probeClass != startClass_) {
                return kBlocked;
            }
            if (EndsDescent(farChild)) {
                return LeafCode(node, farChild);
            }
            return Visit(*farChild, t, f2);
        }
    }

    // planeContactFraction with the end of the motion computed once per sweep: the same
    // operations on the same values.
    float ContactFraction(const Plane& plane) const {
        const Vector3D n = plane.Normal();
        const Vector3D& Q = sphere_.center;
        const Vector3D& D = sphere_.motion;
        const float r = sphere_.radius;
        const float K = -plane.d * scale_;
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
        const float L = length(project(n, D));
        return L != 0.0f ? t0 - r / L : t0;
    }

    // The fraction at which the centre is the radius in front of the node's plane, moving
    // outwards, from the first-touch fraction `touch` (the radius behind it).
    float PlaneExitFraction(float touch, const CollisionTreeNode& node) const {
        const float L = length(project(node.plane.Normal(), sphere_.motion));
        return L != 0.0f ? touch + 2.0f * sphere_.radius / L : touch;
    }

    CollisionTreeNode* root_;
    float scale_;
    const MovingSphere& sphere_;
    Vector3D end_;
    int startClass_ = 1;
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
    CollisionTreeNode* node = root;
    for (;;) {
        const bool outside = ClassifyAtScale(*node, p, radius, scale) == 1;
        CollisionTreeNode* child = outside ? node->outside.get() : node->inside.get();
        if (EndsDescent(child)) {
            return outside ? 1 : 2;
        }
        node = child;
    }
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

bool sweepQueryBox(const MovingSphere& sphere, QueryBox& box) {
    // A hit is recorded only where a probe P + V·f, 0 < f <= 1 + kCrossingProbe, descends to an
    // inside leaf; the box holds every such probe as float arithmetic computes it.
    const Vector3D& P = sphere.center;
    const Vector3D end = P + sphere.motion * kProbeReach;
    const Vector3D lo(std::fmin(P.x, end.x), std::fmin(P.y, end.y), std::fmin(P.z, end.z));
    const Vector3D hi(std::fmax(P.x, end.x), std::fmax(P.y, end.y), std::fmax(P.z, end.z));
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
    const Vector3D& c = query.center;
    const Vector3D& h = query.half;
    const ReachBox box{c.x,
                       c.y,
                       c.z,
                       h.x,
                       h.y,
                       h.z,
                       std::fabs(c.x) + h.x,
                       std::fabs(c.y) + h.y,
                       std::fabs(c.z) + h.z};
    return BoxMayReachInside(root, box, radius, scale);
}

bool boxMayReachInsideRecording(CollisionTreeNode* root, const QueryBox& box, float radius,
                                float scale, BoxPath& path) {
    path.end = root;
    path.bothSides.clear();
    if (EndsDescent(root)) {
        return false;
    }
    return BoxMayReachInsideRecording(root, ToReachBox(box), radius, scale, path);
}

bool boxMayReachInsideAlong(const BoxPath& path, const QueryBox& query, float radius, float scale) {
    const ReachBox box = ToReachBox(query);
    // The path's planes where the outer box lay on both sides: a box that lies wholly on the
    // outside of one goes nowhere but into an outside subtree that cannot reach the solid.
    for (CollisionTreeNode* node : path.bothSides) {
        if (!SidesOfBox(node->plane, box, radius, scale).mayInside) {
            return false;
        }
    }
    if (EndsDescent(path.end)) {
        return false;
    }
    return BoxMayReachInside(path.end, box, radius, scale);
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

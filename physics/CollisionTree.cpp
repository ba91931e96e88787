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
    node.plane.tolerance = radius;
    Plane scaled = node.plane;
    scaled.d = node.plane.d * scale;
    const int side = classifyPoint(scaled, p);
    node.plane.tolerance = kQueryTolerance;
    return side;
}

int LeafRootAnswer(const CollisionTreeNode* root) {
    return root != nullptr && root->classification == CollisionTreeNode::kInsideLeaf ? 2 : 1;
}

// One sweep: the sphere, the tree and what was found so far.
class Sweep {
  public:
    Sweep(CollisionTreeNode* root, float scale, const MovingSphere& sphere)
        : root_(root), scale_(scale), sphere_(sphere) {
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
    int Visit(CollisionTreeNode& node, float f1, float f2) {
        const float r = sphere_.radius;
        const Vector3D& P = sphere_.center;
        const Vector3D& V = sphere_.motion;
        const int side1 = ClassifyAtScale(node, P + V * f1, r, scale_);
        CollisionTreeNode* nearChild = side1 == 1 ? node.outside.get() : node.inside.get();
        CollisionTreeNode* farChild = side1 == 1 ? node.inside.get() : node.outside.get();
        const float t = planeContactFraction(sphere_, node.plane, scale_);
        const int side2 = t != 0.0f ? ClassifyAtScale(node, P + V, r, scale_) : side1;

        // The far side is reached when the end lies on it and the contact falls inside this
        // interval. The interval test holds for entering the inside as well: without it a plane
        // met only after the interval ends would stop the search at that later time and let the
        // sphere pass through a nearer surface.
        const bool farIsOutside = farChild == node.outside.get();
        const bool endsOnFarSide = farIsOutside ? side2 == 1 : side2 == 0 || side2 == -1;
        const bool crosses = endsOnFarSide && f1 < t && t <= f2;
        if (!crosses) {
            if (EndsDescent(nearChild)) {
                return LeafCode(node, nearChild);
            }
            return Visit(*nearChild, f1, f2);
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

    CollisionTreeNode* root_;
    float scale_;
    const MovingSphere& sphere_;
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

SweepHit sweepSphere(CollisionTreeNode* root, float scale, const MovingSphere& sphere) {
    if (EndsDescent(root)) {
        return SweepHit{};
    }
    return Sweep(root, scale, sphere).Run();
}

#include "physics/CollisionTreeBuilder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

namespace {

struct D3 {
    double x = 0;
    double y = 0;
    double z = 0;
};

D3 operator+(const D3& a, const D3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
D3 operator-(const D3& a, const D3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 operator*(const D3& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(const D3& a, const D3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 Cross(const D3& a, const D3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const D3& a) {
    return std::sqrt(Dot(a, a));
}

// Points closer to a plane than this (in mesh units) lie on it.
constexpr double kOnPlane = 1e-7;
// A face whose doubled area is below this has no plane.
constexpr double kDegenerate = 1e-14;
// Cutting a piece costs this many pieces of imbalance when a face plane is chosen.
constexpr long kSpanningCost = 3;
// Face planes tried per split; cells are small by then, so a sample is enough.
constexpr std::size_t kFaceCandidates = 48;

// A convex piece of one mesh face, with that face's outward plane n·x + d = 0.
struct Fragment {
    std::vector<D3> points;
    D3 normal;
    double d = 0;
};

// The part of the polygon where n·x + d <= 0.
std::vector<D3> ClipBelow(const std::vector<D3>& points, const D3& n, double d) {
    std::vector<D3> out;
    const std::size_t count = points.size();
    for (std::size_t i = 0; i < count; ++i) {
        const D3& a = points[i];
        const D3& b = points[(i + 1) % count];
        const double sa = Dot(n, a) + d;
        const double sb = Dot(n, b) + d;
        if (sa <= 0) {
            out.push_back(a);
        }
        if ((sa < 0 && sb > 0) || (sa > 0 && sb < 0)) {
            out.push_back(a + (b - a) * (sa / (sa - sb)));
        }
    }
    if (out.size() < 3) {
        out.clear();
    }
    return out;
}

Plane ToPlane(const D3& n, double d) {
    return Plane(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z),
                 static_cast<float>(d), 0.0001f);
}

class Builder {
  public:
    // Splits the pieces by one of their own planes and recurses on both sides until a side
    // holds no piece: an empty side in front of a face is outside, one behind it is inside.
    // Only face planes are ever used, so every plane a sweep can touch is part of the surface
    // and its normal is the surface's normal there.
    std::unique_ptr<CollisionTreeNode> Build(std::vector<Fragment> fragments) {
        return FaceSplit(std::move(fragments));
    }

  private:
    static void Keep(const Fragment& source, std::vector<D3> points, std::vector<Fragment>& to) {
        if (!points.empty()) {
            to.push_back(Fragment{std::move(points), source.normal, source.d});
        }
    }

    enum class Side { kFront, kBack, kSpanning, kCoplanarSame, kCoplanarOpposite };

    static Side Classify(const Fragment& f, const D3& n, double d) {
        bool front = false;
        bool back = false;
        for (const D3& p : f.points) {
            const double s = Dot(n, p) + d;
            front = front || s > kOnPlane;
            back = back || s < -kOnPlane;
        }
        if (front && back) {
            return Side::kSpanning;
        }
        if (front) {
            return Side::kFront;
        }
        if (back) {
            return Side::kBack;
        }
        return Dot(f.normal, n) > 0 ? Side::kCoplanarSame : Side::kCoplanarOpposite;
    }

    std::unique_ptr<CollisionTreeNode> FaceSplit(std::vector<Fragment> fragments) {
        // Score a sample of the pieces' planes: balance first, few pieces cut.
        std::size_t best = 0;
        long bestScore = -1;
        const std::size_t step = std::max<std::size_t>(1, fragments.size() / kFaceCandidates);
        for (std::size_t i = 0; i < fragments.size(); i += step) {
            long front = 0;
            long back = 0;
            long spanning = 0;
            for (const Fragment& f : fragments) {
                switch (Classify(f, fragments[i].normal, fragments[i].d)) {
                    case Side::kFront:
                    case Side::kCoplanarOpposite:
                        ++front;
                        break;
                    case Side::kBack:
                        ++back;
                        break;
                    case Side::kSpanning:
                        ++spanning;
                        break;
                    case Side::kCoplanarSame:
                        break;
                }
            }
            const long score = std::labs(front - back) + kSpanningCost * spanning;
            if (bestScore < 0 || score < bestScore) {
                bestScore = score;
                best = i;
            }
        }
        const D3 n = fragments[best].normal;
        const double d = fragments[best].d;
        std::vector<Fragment> front;
        std::vector<Fragment> back;
        for (const Fragment& f : fragments) {
            switch (Classify(f, n, d)) {
                case Side::kFront:
                case Side::kCoplanarOpposite:
                    front.push_back(f);
                    break;
                case Side::kBack:
                    back.push_back(f);
                    break;
                case Side::kSpanning:
                    Keep(f, ClipBelow(f.points, n * -1.0, -d), front);
                    Keep(f, ClipBelow(f.points, n, d), back);
                    break;
                case Side::kCoplanarSame:
                    break;  // this plane is the node: the piece is accounted for
            }
        }
        fragments.clear();
        auto outside = front.empty() ? CollisionTreeNode::MakeLeaf(CollisionTreeNode::kOutsideLeaf)
                                     : FaceSplit(std::move(front));
        auto inside = back.empty() ? CollisionTreeNode::MakeLeaf(CollisionTreeNode::kInsideLeaf)
                                   : FaceSplit(std::move(back));
        return CollisionTreeNode::MakeInterior(ToPlane(n, d), std::move(outside),
                                               std::move(inside));
    }
};

using Key = std::tuple<float, float, float>;

// Faces that have an area, as welded vertex ids.
std::vector<std::array<int, 3>> WeldedFaces(const MeshPositions& positions,
                                            const MeshTriangles& faces) {
    std::map<Key, int> ids;
    std::vector<int> idOf(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const auto& p = positions[i];
        idOf[i] = ids.emplace(Key(p[0], p[1], p[2]), static_cast<int>(ids.size())).first->second;
    }
    std::vector<std::array<int, 3>> welded;
    for (const auto& f : faces) {
        for (uint32_t index : f) {
            if (index >= positions.size()) {
                throw CollisionTreeBuildError("a face names a vertex the mesh does not have");
            }
        }
        const auto& a = positions[f[0]];
        const auto& b = positions[f[1]];
        const auto& c = positions[f[2]];
        const D3 pa{a[0], a[1], a[2]};
        const D3 ab = D3{b[0], b[1], b[2]} - pa;
        const D3 ac = D3{c[0], c[1], c[2]} - pa;
        if (Length(Cross(ab, ac)) < kDegenerate) {
            continue;
        }
        welded.push_back({idOf[f[0]], idOf[f[1]], idOf[f[2]]});
    }
    return welded;
}

}  // namespace

void CheckClosedMesh(const MeshPositions& positions, const MeshTriangles& faces) {
    const auto welded = WeldedFaces(positions, faces);
    if (welded.empty()) {
        throw CollisionTreeBuildError("the mesh has no triangles");
    }
    std::map<std::pair<int, int>, int> edges;
    for (const auto& f : welded) {
        for (int i = 0; i < 3; ++i) {
            ++edges[{f[i], f[(i + 1) % 3]}];
        }
    }
    for (const auto& [edge, uses] : edges) {
        const auto reverse = edges.find({edge.second, edge.first});
        if (uses != 1 || reverse == edges.end() || reverse->second != 1) {
            throw CollisionTreeBuildError(
                "the mesh is not closed: an edge is not shared by exactly two faces of opposite "
                "winding");
        }
    }
}

std::unique_ptr<CollisionTreeNode> BuildCollisionTree(const MeshPositions& positions,
                                                      const MeshTriangles& faces) {
    CheckClosedMesh(positions, faces);
    std::vector<Fragment> fragments;
    double volume = 0;
    for (const auto& f : faces) {
        std::vector<D3> points;
        for (uint32_t index : f) {
            const auto& p = positions[index];
            points.push_back({p[0], p[1], p[2]});
        }
        const D3 n = Cross(points[1] - points[0], points[2] - points[0]);
        const double length = Length(n);
        if (length < kDegenerate) {
            continue;
        }
        volume += Dot(points[0], Cross(points[1], points[2]));
        Fragment fragment;
        fragment.normal = n * (1.0 / length);
        fragment.d = -Dot(fragment.normal, points[0]);
        fragment.points = std::move(points);
        fragments.push_back(std::move(fragment));
    }
    // The winding gives outward normals when the enclosed volume is positive.
    if (volume < 0) {
        for (Fragment& f : fragments) {
            f.normal = f.normal * -1.0;
            f.d = -f.d;
            std::reverse(f.points.begin(), f.points.end());
        }
    }
    Builder builder;
    auto root = builder.Build(std::move(fragments));
    if (CollisionTreeDepth(root.get()) > kMaxCollisionTreeDepth) {
        throw CollisionTreeBuildError("the tree is deeper than a tree file may be");
    }
    return root;
}

#pragma once
// Rays from the origin against the triangles of a mesh, for checks of shapes built from it.
#include <cmath>

#include "math/Vector3D.h"

// The distance along the unit direction dir at which the ray from the origin crosses face f of
// the mesh, or a negative value when it misses; slack widens the triangle's edges.
template <typename Mesh, typename Face>
float RayFromOriginHitsFace(const Mesh& mesh, const Face& f, const Vector3D& dir, float slack) {
    const auto& pa = mesh.positions[f[0]];
    const auto& pb = mesh.positions[f[1]];
    const auto& pc = mesh.positions[f[2]];
    const Vector3D a(pa[0], pa[1], pa[2]);
    const Vector3D e1 = Vector3D(pb[0], pb[1], pb[2]) - a;
    const Vector3D e2 = Vector3D(pc[0], pc[1], pc[2]) - a;
    const Vector3D h = cross(dir, e2);
    const float det = dot(e1, h);
    if (std::fabs(det) < 1e-12f) {
        return -1.0f;
    }
    const Vector3D s = Vector3D() - a;
    const float u = dot(s, h) / det;
    const Vector3D q = cross(s, e1);
    const float v = dot(dir, q) / det;
    const float t = dot(e2, q) / det;
    const bool inside = u >= -slack && v >= -slack && u + v <= 1 + slack;
    return inside && t > 0 ? t : -1.0f;
}

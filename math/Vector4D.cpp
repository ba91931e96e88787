/*
 * Measures and normalises the xyz part while w passes through unscaled: (3, 0, 4, 2) becomes (0.6,
 * 0, 0.8, 2).
 */
#include "math/Vector4D.h"

#include "math/Scalar.h"

constinit const Vector4D Vector4D::ZERO{};

float axisLength(const Vector4D& r) {
    return floatSqrt(r.x * r.x + r.y * r.y + r.z * r.z);
}

Vector4D normalizedAxis(const Vector4D& r) {
    const float n = axisLength(r);
    if (n == 0.0f) {
        return Vector4D();
    }
    return Vector4D(r.x / n, r.y / n, r.z / n, r.w);
}

/*
 * Times small vector, quaternion and matrix functions one call at a time. Each benchmark builds
 * fixed inputs before its loop, then passes them through DoNotOptimize in every iteration, so that
 * the compiler must treat them as changed and can't compute the answer once or ahead of time. The
 * result goes through DoNotOptimize as well, since an unused result would let the call be dropped.
 * The benchmarks share no state and can run in any order.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "math/Matrix3x3.h"
#include "math/Quaternion.h"
#include "math/Scalar.h"
#include "math/Vector3D.h"
#include "math/Vector4D.h"

// The operations the physics and agent steps run per body and per frame.

namespace {

void BM_Rotate(benchmark::State& state) {
    Vector3D v(0.0f, -3.0f, 0.0f);
    // The length of (1, 2, 3), as 1 + 4 + 9 = 14; dividing by it makes the axis a unit vector.
    const float n = std::sqrt(14.0f);
    const Vector4D r(1.0f / n, 2.0f / n, 3.0f / n, 0.7f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        Vector3D out = rotate(v, r);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Rotate);

void BM_QuaternionProductToMatrix(benchmark::State& state) {
    Quaternion p = fromAxisAngle(Vector4D(0.0f, 1.0f, 0.0f, 0.3f));
    Quaternion q = fromAxisAngle(Vector4D(0.0f, 0.0f, 1.0f, 1.1f));
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(q);
        Matrix3x3 m = toMatrix(p * q);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_QuaternionProductToMatrix);

void BM_FromMatrix(benchmark::State& state) {
    // The axis is already of unit length (0.36 + 0.64 = 1), so the matrix is a proper rotation for
    // fromMatrix to convert back.
    Matrix3x3 m = toMatrix(fromAxisAngle(Vector4D(0.6f, 0.0f, 0.8f, 1.3f)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(m);
        Quaternion q = fromMatrix(m);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_FromMatrix);

void BM_Normalized(benchmark::State& state) {
    Vector3D v(3.0f, -4.0f, 12.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        Vector3D out = normalized(v);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Normalized);

void BM_AngleBetween(benchmark::State& state) {
    Vector3D a(1.0f, 2.0f, 3.0f);
    Vector3D b(-2.0f, 0.5f, 1.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(angleBetween(a, b));
    }
}
BENCHMARK(BM_AngleBetween);

void BM_SphericalRoundTrip(benchmark::State& state) {
    Vector3D p(4.0f, 1.5f, -2.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        // Both conversions are timed as one figure.
        Vector3D out = fromSpherical(toSpherical(p));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_SphericalRoundTrip);

void BM_Powi(benchmark::State& state) {
    float base = 37.5f;
    int n = -2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(powi(base, n));
    }
}
BENCHMARK(BM_Powi);

}  // namespace

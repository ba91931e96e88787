#pragma once
#include <cmath>

// Float helpers of the math library. Each is evaluated in double precision and rounded once to
// float, so results do not depend on which float overloads the C library happens to provide.

inline float floatSin(float a) {
    return static_cast<float>(std::sin(static_cast<double>(a)));
}
inline float floatCos(float a) {
    return static_cast<float>(std::cos(static_cast<double>(a)));
}
inline float floatSqrt(float a) {
    return static_cast<float>(std::sqrt(static_cast<double>(a)));
}
inline float floatAbs(float a) {
    return static_cast<float>(std::fabs(static_cast<double>(a)));
}
inline float floatAsin(float a) {
    return static_cast<float>(std::asin(static_cast<double>(a)));
}
inline float floatAcos(float a) {
    return static_cast<float>(std::acos(static_cast<double>(a)));
}
inline float floatAtan2(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

// b raised to the integer n by binary exponentiation; negative n gives 1 / b^|n|, n = 0 gives 1.
// The magnitude of n is taken in unsigned arithmetic, so the most negative int is handled too.
float powi(float b, int n);

/*
 * Computes integer powers by repeated squaring: n = 5, binary 101, multiplies b and b^4 into the
 * result.
 */
#include "math/Scalar.h"

float powi(float b, int n) {
    unsigned int e = n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
    float result = 1.0f;
    float base = b;
    while (e != 0u) {
        if ((e & 1u) != 0u) {
            result *= base;
        }
        e >>= 1u;
        base *= base;
    }
    return n < 0 ? 1.0f / result : result;
}

// MulDiv: scaling by a fraction without overflowing in between.
#include <cstdint>
#include <cstdlib>

#include "platform/api/kernel.h"

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) {
        return -1;
    }
    long long p = static_cast<long long>(number) * numerator;
    long long d = denominator;
    // Rounded half away from zero.
    bool negative = (p < 0) != (d < 0);
    long long q = (std::llabs(p) + std::llabs(d) / 2) / std::llabs(d);
    long long r = negative ? -q : q;
    if (r > INT32_MAX || r < INT32_MIN) {
        return -1;
    }
    return static_cast<int>(r);
}

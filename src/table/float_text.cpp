// Float cells: texts that read back to the same float.
#include "table/float_text.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace keel {

namespace {

bool ReadsBackAs(const char* text, float value) {
    double back = strtod(text, nullptr);
    return back >= -FLT_MAX && back <= FLT_MAX && static_cast<float>(back) == value;
}

}  // namespace

void FormatFloat(float value, char* out, size_t size) {
    double wide = static_cast<double>(value);
    if (std::isfinite(value)) {
        for (int digits = 6; digits <= 9; ++digits) {
            std::snprintf(out, size, "%.*g", digits, wide);
            if (ReadsBackAs(out, value)) return;
        }
    }
    std::snprintf(out, size, std::isfinite(value) ? "%.17g" : "%g", wide);
}

}  // namespace keel

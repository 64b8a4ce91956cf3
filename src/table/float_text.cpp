// Float cells: texts that read back to the same float, in the "C" locale
// whatever the host set.
#include "table/float_text.h"

#include <cfloat>
#include <cmath>

#include "platform/number_text.h"

namespace keel {

namespace {

bool ReadsBackAs(const char* text, float value) {
    double back = 0;
    ReadDoubleText(text, &back, nullptr);
    return back >= -FLT_MAX && back <= FLT_MAX && static_cast<float>(back) == value;
}

}  // namespace

void FormatFloat(float value, char* out, size_t size) {
    double wide = static_cast<double>(value);
    if (std::isfinite(value)) {
        for (int digits = 6; digits <= 9; ++digits) {
            FormatDoubleText(wide, digits, out, size);
            if (ReadsBackAs(out, value)) return;
        }
    }
    FormatDoubleText(wide, 17, out, size);
}

}  // namespace keel

// The small convex polygon. Products and sums that may leave the int32 range
// wrap modulo 2^32, as 32-bit arithmetic does, instead of being undefined.
#include "keel/platform/small_polygon.h"

#include <cstring>

namespace keel {

namespace {

// Answers geometric queries about a polygon of up to eight vertices and edits its vertices in
// place. The methods that walk the vertices bound their loops by Vertices, so a damaged count
// cannot lead outside x and y. Coordinate arithmetic is done in uint32_t and brought back through
// Wrap, except in Center, which sums in 64 bits.
int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

// The sign tells on which side of the first vector the second lies: (1,0) with (0,1) gives 1,
// swapped they give -1.
int32_t Cross(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return Wrap(uint32_t(ax) * uint32_t(by) - uint32_t(bx) * uint32_t(ay));
}

int32_t SquaredDistance(int32_t dx, int32_t dy) {
    return Wrap(uint32_t(dx) * uint32_t(dx) + uint32_t(dy) * uint32_t(dy));
}

// Even directions follow one axis and odd ones are diagonals, which move the full distance on both
// axes.
const int32_t kStepX[8] = {0, -1, -1, -1, 0, 1, 1, 1};
const int32_t kStepY[8] = {1, 1, 0, -1, -1, -1, 0, 1};

}  // namespace

// The count that may be read: 0..8 whatever the field holds.
static int32_t Vertices(const SmallPolygon& p) {
    return p.count < 0 ? 0 : (p.count > SMALL_POLYGON_MAX_VERTICES ? SMALL_POLYGON_MAX_VERTICES : p.count);
}

void SmallPolygon::Clear() { memset(this, 0, sizeof *this); }

bool SmallPolygon::Contains(int px, int py) const {
    int32_t n = Vertices(*this);
    // With fewer than three vertices there is no area to test, and every point counts as inside.
    if (n < 3) return true;
    int32_t sign = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t j = (i + 1) % n;
        int32_t c = Cross(Wrap(uint32_t(x[i]) - uint32_t(px)), Wrap(uint32_t(y[i]) - uint32_t(py)),
                          Wrap(uint32_t(x[j]) - uint32_t(px)), Wrap(uint32_t(y[j]) - uint32_t(py)));
        // The point lies on the line through this edge, or the edge has no length; neither decides
        // a side, so boundary points count as inside.
        if (c == 0) continue;
        int32_t s = c > 0 ? 1 : -1;
        // The first nonzero side sets the expected one, so both winding orders work. For the
        // square (0,0), (4,0), (4,4), (0,4) and the point (5,1), the first edge gives 4 and the
        // second -4, so the point is outside.
        if (sign == 0) sign = s;
        if (s != sign) return false;
    }
    return true;
}

int SmallPolygon::NearestVertex(int px, int py) const {
    int32_t n = Vertices(*this);
    int best = 0;
    int32_t bestDistance = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t d = SquaredDistance(Wrap(uint32_t(x[i]) - uint32_t(px)), Wrap(uint32_t(y[i]) - uint32_t(py)));
        // The strict comparison keeps the lowest index on a tie; an empty polygon also gives 0.
        if (i == 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

bool SmallPolygon::GetVertex(int i, int* px, int* py) const {
    if (i < 0 || i >= Vertices(*this)) return false;
    if (px != nullptr) *px = x[i];
    if (py != nullptr) *py = y[i];
    return true;
}

bool SmallPolygon::RemoveVertex(int i) {
    int32_t n = Vertices(*this);
    // A triangle is refused, so a removal never leaves fewer than three vertices.
    if (n < 4 || i < 0 || i >= n) return false;
    for (int32_t j = i; j + 1 < n; ++j) {
        x[j] = x[j + 1];
        y[j] = y[j + 1];
    }
    count = n - 1;
    return true;
}

void SmallPolygon::RotateStart(int k) {
    int32_t n = Vertices(*this);
    // A negative k counts from the end: with five vertices, -1 makes vertex 4 the first.
    if (k < 0) k += n;
    if (k <= 0 || k >= n) return;
    int32_t oldX[SMALL_POLYGON_MAX_VERTICES];
    int32_t oldY[SMALL_POLYGON_MAX_VERTICES];
    // The loop below overwrites slots it still has to read from, hence the copies.
    memcpy(oldX, x, sizeof oldX);
    memcpy(oldY, y, sizeof oldY);
    for (int32_t j = 0; j < n; ++j) {
        x[j] = oldX[(k + j) % n];
        y[j] = oldY[(k + j) % n];
    }
}

void SmallPolygon::Center(int* cx, int* cy) const {
    int32_t n = Vertices(*this);
    int64_t sumX = 0;
    int64_t sumY = 0;
    for (int32_t i = 0; i < n; ++i) {
        sumX += x[i];
        sumY += y[i];
    }
    if (cx != nullptr) *cx = n > 0 ? static_cast<int>(sumX / n) : 0;
    if (cy != nullptr) *cy = n > 0 ? static_cast<int>(sumY / n) : 0;
}

bool SmallPolygon::Move(int direction, int distance) {
    if (direction < 0 || direction > 7) return false;
    int32_t n = Vertices(*this);
    for (int32_t i = 0; i < n; ++i) {
        // A step of -1 becomes 2^32 - 1, and its wrapped product with 5 adds up to a move by -5.
        x[i] = Wrap(uint32_t(x[i]) + uint32_t(kStepX[direction]) * uint32_t(distance));
        y[i] = Wrap(uint32_t(y[i]) + uint32_t(kStepY[direction]) * uint32_t(distance));
    }
    return true;
}

int SmallPolygon::IndexOfMaxX() const {
    int32_t n = Vertices(*this);
    int best = 0;
    for (int32_t i = 1; i < n; ++i)
        if (x[i] > x[best]) best = i;
    return best;
}

}  // namespace keel

// keel small convex polygon.
//
// A plain value of at most eight integer vertices (copy it byte for byte):
// a point-in-polygon test for convex shapes in either winding, the nearest
// vertex, vertex removal that never goes below a triangle, re-numbering from
// another start vertex, the vertex average, and moving the whole shape one
// step in one of eight compass directions. Callers fill count, x and y
// directly; entries at index count and above carry no meaning, and a count
// outside 0..8 is read as the nearest of those bounds.
//
// Threads: a value; no shared state.
// Ownership: nothing is allocated.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

enum : int32_t { SMALL_POLYGON_MAX_VERTICES = 8 };

struct KEEL_API SmallPolygon {
    int32_t count;
    int32_t x[SMALL_POLYGON_MAX_VERTICES];
    int32_t y[SMALL_POLYGON_MAX_VERTICES];

    // All fields zero.
    void Clear();
    int32_t GetCount() const { return count; }
    // Whether the point lies inside or on the boundary of the convex shape;
    // true for every point when there are fewer than three vertices.
    bool Contains(int px, int py) const;
    // The index of the vertex nearest to the point (the first on ties); 0
    // for an empty polygon.
    int NearestVertex(int px, int py) const;
    // False when i is not a vertex index.
    bool GetVertex(int i, int* px, int* py) const;
    // Removes vertex i; false (nothing changes) below four vertices or for a
    // bad index.
    bool RemoveVertex(int i);
    // Makes vertex k vertex 0, keeping the cyclic order; negative k counts
    // from the end; k above count or below -count changes nothing.
    void RotateStart(int k);
    // The vertex average, truncated toward zero; (0, 0) when empty.
    void Center(int* cx, int* cy) const;
    // Moves every vertex by distance in direction 0..7: 0 (0,+d), 1 (-d,+d),
    // 2 (-d,0), 3 (-d,-d), 4 (0,-d), 5 (+d,-d), 6 (+d,0), 7 (+d,+d); false
    // for another direction.
    bool Move(int direction, int distance);
    // The index of the vertex with the greatest x (the first on ties); 0 for
    // fewer than two vertices.
    int IndexOfMaxX() const;
};

static_assert(sizeof(SmallPolygon) == 68, "SmallPolygon is 68 bytes");

}  // namespace keel

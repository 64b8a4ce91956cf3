// The small convex polygon.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>

#include "keel/platform/small_polygon.h"

namespace {

// Checks containment, vertex lookup, editing and movement of a polygon whose public arrays and
// count the tests fill and read directly. Make builds each shape by clearing it and appending
// vertices in list order, so the indexes expected later are positions in that list. It does no
// bounds check, so a list must fit the arrays; the longest here has eight vertices. Tests that
// modify a polygon work on a copy of kSquare or on a fresh one.
keel::SmallPolygon Make(std::initializer_list<std::pair<int, int>> vertices) {
    keel::SmallPolygon p;
    p.Clear();
    for (const auto& v : vertices) {
        p.x[p.count] = v.first;
        p.y[p.count] = v.second;
        ++p.count;
    }
    return p;
}

// Indexes 0 to 3 are (0,0), (10,0), (10,10), (0,10); changing this order changes nearly every
// expected index below.
const keel::SmallPolygon kSquare = Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
const keel::SmallPolygon kSquareClockwise = Make({{0, 0}, {0, 10}, {10, 10}, {10, 0}});

TEST(SmallPolygonTest, ContainsInsideAndBoundaryInEitherWinding) {
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {
        {5, 5, true},     // centre
        {0, 5, true},     // on an edge
        {10, 10, true},   // a corner
        {11, 5, false},   // right of it
        {5, -1, false},   // below
        {-3, 13, false},  // beyond a corner diagonally
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(c.inside, kSquare.Contains(c.x, c.y));
        EXPECT_EQ(c.inside, kSquareClockwise.Contains(c.x, c.y));
    }
    keel::SmallPolygon segment = Make({{0, 0}, {10, 0}});
    EXPECT_TRUE(segment.Contains(50, 50));  // fewer than three vertices contain everything
    keel::SmallPolygon empty = Make({});
    EXPECT_TRUE(empty.Contains(1, 2));
}

TEST(SmallPolygonTest, VertexAccessAndNearest) {
    keel::SmallPolygon p = kSquare;
    int x = -1, y = -1;
    EXPECT_TRUE(p.GetVertex(3, &x, &y));
    EXPECT_EQ(0, x);
    EXPECT_EQ(10, y);
    EXPECT_TRUE(p.GetVertex(0, &x, &y));
    EXPECT_FALSE(p.GetVertex(4, &x, &y));
    EXPECT_FALSE(p.GetVertex(-1, &x, &y));
    // Squared distance to (10,10) is 1 + 4 = 5, against 65 for the next nearest, (10,0).
    EXPECT_EQ(2, p.NearestVertex(9, 8));
    EXPECT_EQ(0, p.NearestVertex(5, 5));  // all four tie: the first
    EXPECT_EQ(1, p.NearestVertex(100, -100));
    EXPECT_EQ(1, p.IndexOfMaxX());  // (10,0) before (10,10)
    EXPECT_EQ(0, Make({{5, 5}}).IndexOfMaxX());
    // An empty polygon also gives 0, so the result alone does not prove that a vertex exists.
    EXPECT_EQ(0, Make({}).IndexOfMaxX());
}

TEST(SmallPolygonTest, RemoveVertexKeepsATriangle) {
    keel::SmallPolygon p = kSquare;
    EXPECT_FALSE(p.RemoveVertex(4));
    EXPECT_FALSE(p.RemoveVertex(-1));
    EXPECT_TRUE(p.RemoveVertex(1));
    EXPECT_EQ(3, p.GetCount());
    int x, y;
    // Removing (10,0) moved the later vertices down one place, so index 1 now holds (10,10).
    p.GetVertex(1, &x, &y);
    EXPECT_EQ(10, x);
    EXPECT_EQ(10, y);
    keel::SmallPolygon before = p;
    EXPECT_FALSE(p.RemoveVertex(0));
    // The comparison covers the whole object, so a refused removal may not disturb even the slots
    // past count.
    EXPECT_EQ(0, memcmp(&before, &p, sizeof p));
    keel::SmallPolygon full = Make({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}});
    EXPECT_TRUE(full.RemoveVertex(7));
    EXPECT_EQ(7, full.GetCount());
}

TEST(SmallPolygonTest, RotateStartRenumbersCyclically) {
    struct Case {
        int k;
        int firstX, firstY;
    } cases[] = {
        {-1, 0, 10}, {1, 10, 0}, {2, 10, 10}, {0, 0, 0}, {4, 0, 0}, {5, 0, 0}, {-4, 0, 0}, {-9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        keel::SmallPolygon p = kSquare;
        // Only -1 wraps backwards, to vertex 3. The offsets 4, 5, -4 and -9 leave the start alone
        // instead of being reduced modulo 4, which would turn 5 into 1.
        p.RotateStart(c.k);
        EXPECT_EQ(c.firstX, p.x[0]);
        EXPECT_EQ(c.firstY, p.y[0]);
        EXPECT_TRUE(p.Contains(5, 5));
        EXPECT_FALSE(p.Contains(11, 5));
    }
    keel::SmallPolygon p = kSquare;
    p.RotateStart(-1);
    // The old vertices 3, 0, 1, 2 in that order: the cycle and its winding are kept.
    const int xs[] = {0, 0, 10, 10};
    const int ys[] = {10, 0, 0, 10};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(xs[i], p.x[i]);
        EXPECT_EQ(ys[i], p.y[i]);
    }
}

TEST(SmallPolygonTest, CenterTruncatesTowardZero) {
    int cx = -1, cy = -1;
    Make({{0, 0}, {3, 0}, {0, 3}}).Center(&cx, &cy);
    EXPECT_EQ(1, cx);
    EXPECT_EQ(1, cy);
    Make({{0, 0}, {-3, 0}, {0, -3}}).Center(&cx, &cy);
    EXPECT_EQ(-1, cx);
    EXPECT_EQ(-1, cy);
    // With no vertices there is nothing to divide by; the outputs are set to 0 rather than left at
    // -1.
    Make({}).Center(&cx, &cy);
    EXPECT_EQ(0, cx);
    EXPECT_EQ(0, cy);
    // Large coordinates do not overflow the sum.
    Make({{2000000000, 0}, {2000000000, 0}, {2000000000, 0}}).Center(&cx, &cy);
    // The sum, 6000000000, does not fit in 32 bits although the average does.
    EXPECT_EQ(2000000000, cx);
}

TEST(SmallPolygonTest, MoveFollowsTheCompass) {
    // Direction 0 is +y, 2 is -x, 4 is -y and 6 is +x. Odd directions are diagonals that move the
    // full distance on both axes.
    const int dx[8] = {0, -2, -2, -2, 0, 2, 2, 2};
    const int dy[8] = {2, 2, 0, -2, -2, -2, 0, 2};
    for (int direction = 0; direction < 8; ++direction) {
        SCOPED_TRACE(direction);
        keel::SmallPolygon p = kSquare;
        ASSERT_TRUE(p.Move(direction, 2));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(kSquare.x[i] + dx[direction], p.x[i]);
            EXPECT_EQ(kSquare.y[i] + dy[direction], p.y[i]);
        }
    }
    keel::SmallPolygon p = kSquare;
    EXPECT_FALSE(p.Move(8, 1));
    EXPECT_FALSE(p.Move(-1, 1));
    EXPECT_EQ(0, memcmp(&kSquare, &p, sizeof p));
}

TEST(SmallPolygonTest, CountOutsideItsRangeIsClamped) {
    keel::SmallPolygon p = Make({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}});
    p.count = 1000;
    // A count of 1000 is treated as 8, so the search ends at the last real vertex.
    EXPECT_EQ(7, p.IndexOfMaxX());
    EXPECT_FALSE(p.GetVertex(8, nullptr, nullptr));
    p.count = -4;
    EXPECT_FALSE(p.GetVertex(0, nullptr, nullptr));
    // A negative count acts as 0, which falls under the rule for fewer than three vertices.
    EXPECT_TRUE(p.Contains(100, 100));
    p.Clear();
    EXPECT_EQ(0, p.GetCount());
}

}  // namespace

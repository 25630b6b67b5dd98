#include <gtest/gtest.h>

#include "editor/EditorTypes.h"

namespace {

struct RectCase {
  Rect a, b;
  bool meets;
  Rect intersection;
  Rect unionRect;
};

const RectCase kCases[] = {
    // overlapping
    {{0, 0, 10, 10}, {5, 5, 15, 15}, true, {5, 5, 10, 10}, {0, 0, 15, 15}},
    // a's right edge on b's left edge: meets (zero-width intersection)
    {{0, 0, 10, 10}, {10, 0, 20, 10}, true, {10, 0, 10, 10}, {0, 0, 20, 10}},
    // a's left edge on b's right edge: does not meet
    {{10, 0, 20, 10}, {0, 0, 10, 10}, false, {}, {0, 0, 20, 10}},
    // the same along y
    {{0, 0, 10, 10}, {0, 10, 10, 20}, true, {0, 10, 10, 10}, {0, 0, 10, 20}},
    {{0, 10, 10, 20}, {0, 0, 10, 10}, false, {}, {0, 0, 10, 20}},
    // apart
    {{0, 0, 5, 5}, {20, 20, 30, 30}, false, {}, {0, 0, 30, 30}},
    // an empty rectangle meets nothing and vanishes in a union
    {{}, {0, 0, 10, 10}, false, {}, {0, 0, 10, 10}},
    {{0, 0, 10, 10}, {}, false, {}, {0, 0, 10, 10}},
    // zero width away from the origin is not empty
    {{5, 5, 5, 9}, {0, 0, 10, 10}, true, {5, 5, 5, 9}, {0, 0, 10, 10}},
    {{5, 5, 5, 9}, {20, 0, 30, 4}, false, {}, {5, 0, 30, 9}},
    // containment
    {{0, 0, 369, 100}, {25, 31, 68, 74}, true, {25, 31, 68, 74}, {0, 0, 369, 100}},
};

TEST(Rect, MeetsIntersectionAndUnionFollowTheEdgeRules) {
  for (const RectCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "a=(" << c.a.left << "," << c.a.top << "," << c.a.right << ","
                                    << c.a.bottom << ") b=(" << c.b.left << "," << c.b.top << "," << c.b.right
                                    << "," << c.b.bottom << ")");
    EXPECT_EQ(c.a.Meets(c.b), c.meets);
    EXPECT_EQ(c.a.Intersect(c.b), c.intersection);
    EXPECT_EQ(c.a.Union(c.b), c.unionRect);
  }
}

TEST(Rect, EmptyOnlyWhenAllFourAreZero) {
  EXPECT_TRUE(Rect().Empty());
  EXPECT_FALSE(Rect(5, 5, 5, 9).Empty());
  EXPECT_FALSE(Rect(0, 0, 0, 1).Empty());
}

}  // namespace

// Steepest-descent flooding: neighbour choice, direction codes, basin numbering, plateau
// draining, and the invariants of the two passes on seeded random planes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "watershed/Watershed.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Labels = std::vector<int32_t>;

struct Flooded {
    int basins;
    Labels arrows;  // after FloodBasins
    Labels labels;  // after ResolveArrows
};

Flooded Flood(const Bytes& plane, int32_t width, int32_t height, float percent = 5.0f) {
    Flooded f;
    f.labels.assign(plane.size(), LABEL_UNSEEN);
    f.basins = FloodBasins(plane.data(), f.labels.data(), width, height, percent);
    f.arrows = f.labels;
    EXPECT_EQ(ResolveArrows(plane.data(), f.labels.data(), width, height, percent), 0);
    return f;
}

TEST(DirectionCode, RoundTripsThroughNeighborFromCode) {
    struct Case {
        int32_t dx, dy, code;
    };
    const Case cases[] = {{-1, 0, DIR_W}, {-1, -1, DIR_NW}, {0, -1, DIR_N}, {1, -1, DIR_NE},
                          {1, 0, DIR_E},  {1, 1, DIR_SE},   {0, 1, DIR_S},  {-1, 1, DIR_SW}};
    for (const Case& c : cases) {
        EXPECT_EQ(DirectionCode(5, 7, 5 + c.dx, 7 + c.dy), c.code);
        int32_t nx = 0, ny = 0;
        NeighborFromCode(5, 7, c.code, &nx, &ny);
        EXPECT_EQ(nx, 5 + c.dx);
        EXPECT_EQ(ny, 7 + c.dy);
    }
}

struct SteepCase {
    const char* name;
    Bytes plane;  // 3 x 3, the pixel asked about is the centre
    int32_t expected;
};

TEST(SteepestNeighbor, LastOfEquallyLowNeighboursInDescentOrderWins) {
    const SteepCase cases[] = {
        {"W and E tie, E comes later", {5, 5, 5, 2, 5, 2, 5, 5, 5}, 5},
        {"N and S tie, S comes later", {5, 2, 5, 5, 5, 5, 5, 2, 5}, 7},
        {"NW and SE tie", {1, 5, 5, 5, 5, 5, 5, 5, 1}, 8},
        {"all eight lower and equal: SW", {3, 3, 3, 3, 9, 3, 3, 3, 3}, 6},
        {"strictly lowest wins over later", {5, 5, 5, 1, 5, 2, 5, 5, 2}, 3},
        {"equal neighbours count too", {7, 7, 7, 7, 7, 7, 7, 7, 7}, 6},
        {"all higher: none", {9, 9, 9, 9, 4, 9, 9, 9, 9}, kNoNeighbor},
    };
    for (const SteepCase& c : cases) {
        EXPECT_EQ(SteepestNeighbor(c.plane.data(), 3, 3, 1, 1), c.expected) << c.name;
    }
    // At a corner only the three existing neighbours count.
    const Bytes corner = {4, 3, 3, 3};
    EXPECT_EQ(SteepestNeighbor(corner.data(), 2, 2, 0, 0), 2);  // E, SE, S: S is last
}

TEST(FloodBasins, WEqualLowestNeighboursGiveEastArrow) {
    const Bytes plane = {
        9, 9, 9, 9, 9, 9, 2, 5, 2, 9, 9, 9, 9, 9, 9,
    };
    const Flooded f = Flood(plane, 5, 3);
    EXPECT_EQ(f.arrows[7], DIR_E);
    EXPECT_EQ(f.labels[7], f.labels[8]);
}

TEST(FloodBasins, ConstantPlaneIsOneBasin) {
    const Flooded f = Flood(Bytes(12, 7), 4, 3);
    EXPECT_EQ(f.basins, 1);
    EXPECT_EQ(f.arrows, Labels(12, 1));
    EXPECT_EQ(f.labels, Labels(12, 1));
}

TEST(FloodBasins, TwoSinglePixelMinimaNumberedInPixelOrder) {
    // All values distinct: every pixel descends straight to its lowest neighbour.
    const Bytes plane = {
        20, 12, 14, 13, 21, 11, 1, 15, 2, 10, 22, 16, 17, 18, 23,
    };
    const Flooded f = Flood(plane, 5, 3);
    EXPECT_EQ(f.basins, 2);
    EXPECT_EQ(f.arrows, (Labels{
                            DIR_SE,
                            DIR_S,
                            DIR_SW,
                            DIR_S,
                            DIR_SW,
                            DIR_E,
                            1,
                            DIR_W,
                            2,
                            DIR_W,
                            DIR_NE,
                            DIR_N,
                            DIR_NW,
                            DIR_N,
                            DIR_NW,
                        }));
    EXPECT_EQ(f.labels, (Labels{
                            1,
                            1,
                            1,
                            2,
                            2,
                            1,
                            1,
                            1,
                            2,
                            2,
                            1,
                            1,
                            1,
                            2,
                            2,
                        }));
}

TEST(FloodBasins, PlateauMinimumNumberedByItsFirstPixel) {
    // The flat pair of 2s is met at pixel 6, before the deeper single 0 at pixel 16.
    const Bytes plane = {
        9, 9, 9, 9, 9, 9, 2, 2, 9, 9, 9, 9, 9, 9, 9, 9, 0, 9,
    };
    const Flooded f = Flood(plane, 6, 3);
    EXPECT_EQ(f.basins, 2);
    EXPECT_EQ(f.arrows[6], 1);
    EXPECT_EQ(f.arrows[7], 1);
    EXPECT_EQ(f.arrows[16], 2);
    for (int p : {0, 1, 2, 8, 12, 13, 14}) EXPECT_EQ(f.labels[p], 1) << p;
    for (int p : {9, 10, 11, 15, 17}) EXPECT_EQ(f.labels[p], 2) << p;
}

// The unsmoothed gradient of a constant image: the 255 frame is one plateau whose pixels
// all see a lower pixel, the 0 inside is one minimum plateau.
TEST(FloodBasins, GradientFramePointsInwards) {
    const Bytes plane = {
        255, 255, 255, 255, 255, 255, 0,   0,   0,   255, 255, 0,   0,
        0,   255, 255, 0,   0,   0,   255, 255, 255, 255, 255, 255,
    };
    const Flooded f = Flood(plane, 5, 5);
    EXPECT_EQ(f.basins, 1);
    EXPECT_EQ(f.arrows, (Labels{
                            DIR_SE, DIR_S,  DIR_SW, DIR_SW, DIR_SW, DIR_SE, 1,      1, 1,
                            DIR_SW, DIR_SE, 1,      1,      1,      DIR_SW, DIR_E,  1, 1,
                            1,      DIR_NW, DIR_NE, DIR_NE, DIR_NE, DIR_N,  DIR_NW,
                        }));
    EXPECT_EQ(f.labels, Labels(25, 1));
}

// The plateau of 4s has a lower pixel (the 2) on its right only. Pixels 9 and 15 get
// their arrows while the plateau is collected; the flat rest is drained depth-first from
// pixel 9, the last one arrowed: 8 and 14 point to 9, then 7 and 13 to 14 (so 7 points
// SE, not along the shortest path E).
TEST(FloodBasins, PlateauDrainsDepthFirstThroughItsOnlyRim) {
    const Bytes plane = {
        9, 9, 9, 9, 9, 9, 9, 4, 4, 4, 2, 9, 9, 4, 4, 4, 9, 9, 9, 9, 9, 9, 9, 9,
    };
    const Flooded f = Flood(plane, 6, 4);
    EXPECT_EQ(f.basins, 1);
    EXPECT_EQ(f.arrows[7], DIR_SE);
    EXPECT_EQ(f.arrows[8], DIR_E);
    EXPECT_EQ(f.arrows[9], DIR_E);
    EXPECT_EQ(f.arrows[13], DIR_E);
    EXPECT_EQ(f.arrows[14], DIR_NE);
    EXPECT_EQ(f.arrows[15], DIR_NE);
    EXPECT_EQ(f.arrows[10], 1);
    EXPECT_EQ(f.labels, Labels(24, 1));
}

Bytes RandomPlane(std::mt19937& rng, int32_t width, int32_t height, int levels) {
    Bytes plane(static_cast<size_t>(width * height));
    for (uint8_t& v : plane) v = static_cast<uint8_t>(rng() % static_cast<unsigned>(levels) * 37);
    return plane;
}

// The flooding step by step on the label map alone, with its three stacks: the order in
// which plateaus are collected and drained, written plainly.
struct StepByStep {
    int basins = 0;
    Labels arrows;
};

StepByStep FloodStepByStep(const Bytes& plane, int32_t width, int32_t height) {
    const int32_t scan[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    StepByStep out;
    Labels& label = out.arrows;
    label.assign(plane.size(), LABEL_UNSEEN);
    auto value = [&](int32_t p) { return plane[static_cast<size_t>(p)]; };
    // Neighbours of p in scan order with p's value and the given label.
    auto sameValued = [&](int32_t p, int32_t want) {
        std::vector<int32_t> found;
        const int32_t x = p % width, y = p / width;
        for (const auto& d : scan) {
            const int32_t nx = x + d[0], ny = y + d[1];
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const int32_t n = ny * width + nx;
            if (value(n) == value(p) && label[static_cast<size_t>(n)] == want) found.push_back(n);
        }
        return found;
    };
    auto descent = [&](int32_t p) {
        const int32_t n = SteepestNeighbor(plane.data(), width, height, p % width, p / width);
        return n != kNoNeighbor && value(n) < value(p) ? n : -1;
    };
    auto code = [&](int32_t from, int32_t to) {
        return DirectionCode(from % width, from / width, to % width, to / width);
    };
    int32_t next = 1;
    for (int32_t i = 0; i < width * height; ++i) {
        if (label[static_cast<size_t>(i)] != LABEL_UNSEEN) continue;
        std::vector<int32_t> pending, arrowed, flat;
        for (int32_t n : sameValued(i, LABEL_UNSEEN)) {
            if (pending.empty()) {
                label[static_cast<size_t>(i)] = LABEL_PENDING;
                pending.push_back(i);
            }
            label[static_cast<size_t>(n)] = LABEL_PENDING;
            pending.push_back(n);
        }
        if (pending.empty()) {
            const int32_t d = descent(i);
            label[static_cast<size_t>(i)] = d >= 0 ? code(i, d) : next++;
            continue;
        }
        while (!pending.empty()) {
            const int32_t p = pending.back();
            pending.pop_back();
            for (int32_t n : sameValued(p, LABEL_UNSEEN)) {
                label[static_cast<size_t>(n)] = LABEL_PENDING;
                pending.push_back(n);
            }
            const int32_t d = descent(p);
            if (d >= 0) {
                label[static_cast<size_t>(p)] = code(p, d);
                arrowed.push_back(p);
            } else {
                flat.push_back(p);
            }
        }
        if (arrowed.empty()) {
            for (int32_t p : flat) label[static_cast<size_t>(p)] = next;
            ++next;
            continue;
        }
        while (!arrowed.empty()) {
            const int32_t p = arrowed.back();
            arrowed.pop_back();
            for (int32_t n : sameValued(p, LABEL_PENDING)) {
                label[static_cast<size_t>(n)] = code(n, p);
                arrowed.push_back(n);
            }
        }
    }
    out.basins = next - 1;
    return out;
}

// FloodBasins gives the step-by-step flooding's basin count and arrows.
void ExpectStepByStepArrows(const Bytes& plane, int32_t width, int32_t height, int round) {
    const StepByStep expected = FloodStepByStep(plane, width, height);
    Labels arrows(plane.size(), LABEL_UNSEEN);
    const int basins = FloodBasins(plane.data(), arrows.data(), width, height, 5.0f);
    EXPECT_EQ(basins, expected.basins) << width << " x " << height << " round " << round;
    EXPECT_TRUE(arrows == expected.arrows) << width << " x " << height << " round " << round;
}

// Planes of few values make large plateaus with many rim pixels, so the arrow each flat
// pixel gets depends on the exact collection and draining order, and lowest plateaus of
// every shape, diagonal links included; blobs of one value in a ramp make plateaus
// reaching the frame and plateaus inside others.
TEST(FloodBasins, ArrowsAreThoseOfTheStepByStepFlooding) {
    std::mt19937 rng(4242u);
    for (int round = 0; round < 60; ++round) {
        const int32_t width = 1 + static_cast<int32_t>(rng() % 70);
        const int32_t height = 1 + static_cast<int32_t>(rng() % 50);
        Bytes plane = RandomPlane(rng, width, height, 2 + round % 3);
        if (round % 2 == 1) {
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    const int32_t cx = x % 16 - 8, cy = y % 12 - 6;
                    const bool blob = cx * cx + cy * cy < 20;
                    plane[static_cast<size_t>(y * width + x)] =
                        static_cast<uint8_t>(blob ? 40 : (x + 2 * y) / 5 % 7 * 20);
                }
            }
        }
        // Lifted, the lowest plateaus lie above 0.
        if (round % 4 == 3) {
            for (uint8_t& v : plane) v = static_cast<uint8_t>(v + 50);
        }
        ExpectStepByStepArrows(plane, width, height, round);
    }
}

// Planes large enough to be flooded in two halves of the rows, with plateaus that cross
// between them: U shapes whose two arms meet only in the other half, of the lowest value
// (numbered in each half and joined), of a minimum above it and of a drained plateau (both
// flooded again whole), around the middle wherever the split falls near it; and random
// planes of few values, where every kind crosses many times.
TEST(FloodBasins, HalvesFloodAsTheStepByStepFlooding) {
    std::mt19937 rng(9090u);
    for (int round = 0; round < 30; ++round) {
        const int32_t width = 64 + static_cast<int32_t>(rng() % 100);
        const int32_t height = 64 + static_cast<int32_t>(rng() % 90);
        Bytes plane = RandomPlane(rng, width, height, 2 + round % 3);
        if (round % 3 != 0) {
            const int32_t middle = height / 2;
            const int32_t reach = height / 8 + 4;
            auto at = [&](int32_t x, int32_t y) -> uint8_t& {
                return plane[static_cast<size_t>(y * width + x)];
            };
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    at(x, y) = static_cast<uint8_t>(60 + (x + 3 * y) % 9 * 15);
            // Arms three pixels wide, so that they have flat pixels inside; the bar joining
            // them lies below the middle for the even shapes and above it for the odd ones.
            const uint8_t values[] = {0, 30, 250, 10};
            for (int shape = 0; shape < 4 && 16 * shape + 14 < width; ++shape) {
                const int32_t left = 16 * shape + 1;
                const int32_t bar = shape % 2 == 0 ? middle + reach : middle - reach;
                for (int32_t y = middle - reach; y <= middle + reach; ++y) {
                    for (int32_t dx = 0; dx < 3; ++dx) {
                        at(left + dx, y) = values[shape];
                        at(left + 10 + dx, y) = values[shape];
                    }
                }
                for (int32_t x = left; x < left + 13; ++x)
                    for (int32_t dy = 0; dy < 3; ++dy)
                        at(x, bar + (shape % 2 == 0 ? dy : -dy)) = values[shape];
            }
        }
        if (round % 4 == 3) {
            for (uint8_t& v : plane) v = static_cast<uint8_t>(v / 2 + 3);
        }
        ExpectStepByStepArrows(plane, width, height, round);
    }
}

TEST(FloodBasins, StackStepChangesNothingButMemory) {
    std::mt19937 rng(7u);
    for (int round = 0; round < 20; ++round) {
        const int32_t width = 1 + static_cast<int32_t>(rng() % 40);
        const int32_t height = 1 + static_cast<int32_t>(rng() % 30);
        const Bytes plane = RandomPlane(rng, width, height, 2 + round % 4);
        const Flooded reference = Flood(plane, width, height, 5.0f);
        for (float percent : {50.0f, 0.0f, -3.0f, 0.01f, 400.0f}) {
            const Flooded other = Flood(plane, width, height, percent);
            EXPECT_EQ(other.basins, reference.basins);
            EXPECT_EQ(other.arrows, reference.arrows) << "percent " << percent;
            EXPECT_EQ(other.labels, reference.labels) << "percent " << percent;
        }
    }
}

// Connected components of equal value, and whether each has a strictly lower neighbour.
struct Plateaus {
    std::vector<int32_t> of;      // component of each pixel
    std::vector<bool> isMinimum;  // per component
    std::vector<int32_t> first;   // first pixel of each component
};

Plateaus FindPlateaus(const Bytes& plane, int32_t width, int32_t height) {
    Plateaus p;
    p.of.assign(plane.size(), -1);
    for (int32_t start = 0; start < width * height; ++start) {
        if (p.of[static_cast<size_t>(start)] != -1) continue;
        const int32_t id = static_cast<int32_t>(p.first.size());
        p.first.push_back(start);
        p.isMinimum.push_back(true);
        std::vector<int32_t> todo = {start};
        p.of[static_cast<size_t>(start)] = id;
        while (!todo.empty()) {
            const int32_t q = todo.back();
            todo.pop_back();
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t x = q % width + dx, y = q / width + dy;
                    if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= width || y >= height)
                        continue;
                    const int32_t n = y * width + x;
                    if (plane[static_cast<size_t>(n)] < plane[static_cast<size_t>(q)]) {
                        p.isMinimum[static_cast<size_t>(id)] = false;
                    }
                    if (plane[static_cast<size_t>(n)] == plane[static_cast<size_t>(q)] &&
                        p.of[static_cast<size_t>(n)] == -1) {
                        p.of[static_cast<size_t>(n)] = id;
                        todo.push_back(n);
                    }
                }
            }
        }
    }
    return p;
}

TEST(FloodBasins, EveryArrowChainEndsInARegionalMinimum) {
    std::mt19937 rng(1234u);
    for (int round = 0; round < 200; ++round) {
        // Widths past 17 take the sixteen-pixel summaries, with an overlapping last block.
        const int32_t width = 1 + static_cast<int32_t>(rng() % 45);
        const int32_t height = 1 + static_cast<int32_t>(rng() % 14);
        const Bytes plane = RandomPlane(rng, width, height, 2 + round % 6);
        const int32_t pixels = width * height;
        const Flooded f = Flood(plane, width, height);
        const Plateaus p = FindPlateaus(plane, width, height);

        // Minima, and only minima, are numbered, one number per minimum, in the order of
        // their first pixels.
        int expectedNumber = 0;
        std::vector<int32_t> numberOf(p.first.size(), 0);
        for (size_t id = 0; id < p.first.size(); ++id) {
            if (p.isMinimum[id]) numberOf[id] = ++expectedNumber;
        }
        ASSERT_EQ(f.basins, expectedNumber);
        std::vector<int32_t> seen(static_cast<size_t>(f.basins) + 1, 0);
        for (int32_t i = 0; i < pixels; ++i) {
            const int32_t a = f.arrows[static_cast<size_t>(i)];
            const size_t id = static_cast<size_t>(p.of[static_cast<size_t>(i)]);
            ASSERT_TRUE(a >= DIR_SW) << "unlabelled pixel " << i;
            if (p.isMinimum[id]) {
                EXPECT_EQ(a, numberOf[id]) << i;
            } else {
                EXPECT_LE(a, 0) << i;
            }
        }
        for (int32_t i = 0; i < pixels; ++i) {
            // Follow the chain; it may not leave the image, climb or loop.
            int32_t v = i;
            for (int32_t steps = 0; f.arrows[static_cast<size_t>(v)] < 1; ++steps) {
                ASSERT_LT(steps, pixels) << "cycle from " << i;
                int32_t nx = 0, ny = 0;
                NeighborFromCode(v % width, v / width, f.arrows[static_cast<size_t>(v)], &nx, &ny);
                ASSERT_TRUE(nx >= 0 && ny >= 0 && nx < width && ny < height) << v;
                const int32_t n = ny * width + nx;
                ASSERT_LE(plane[static_cast<size_t>(n)], plane[static_cast<size_t>(v)]);
                v = n;
            }
            EXPECT_TRUE(p.isMinimum[static_cast<size_t>(p.of[static_cast<size_t>(v)])]);
            const int32_t basin = f.labels[static_cast<size_t>(i)];
            EXPECT_EQ(basin, f.arrows[static_cast<size_t>(v)]) << i;
            ASSERT_TRUE(basin >= 1 && basin <= f.basins) << i;
            ++seen[static_cast<size_t>(basin)];
        }
        for (int32_t b = 1; b <= f.basins; ++b) EXPECT_GT(seen[static_cast<size_t>(b)], 0) << b;
    }
}

// A pixel with a strictly lower neighbour points at the lowest one, the last of equals in
// the order W, NW, N, NE, E, SE, S, SW.
TEST(FloodBasins, ArrowsOfPixelsWithALowerNeighbourAreSteepest) {
    const int32_t order[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1},
                                 {1, 0},  {1, 1},   {0, 1},  {-1, 1}};
    std::mt19937 rng(99u);
    for (int round = 0; round < 50; ++round) {
        const int32_t width = 2 + static_cast<int32_t>(rng() % 45);
        const int32_t height = 2 + static_cast<int32_t>(rng() % 12);
        const Bytes plane = RandomPlane(rng, width, height, 3 + round % 5);
        const Flooded f = Flood(plane, width, height);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t own = plane[static_cast<size_t>(y * width + x)];
                int lowest = own, code = 1;
                for (int j = 0; j < 8; ++j) {
                    const int32_t nx = x + order[j][0], ny = y + order[j][1];
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const uint8_t v = plane[static_cast<size_t>(ny * width + nx)];
                    if (v < own && v <= lowest) {
                        lowest = v;
                        code = -j;
                    }
                }
                if (code <= 0) {
                    EXPECT_EQ(f.arrows[static_cast<size_t>(y * width + x)], code);
                    const int32_t d = SteepestNeighbor(plane.data(), width, height, x, y);
                    EXPECT_EQ(DirectionCode(x, y, d % width, d / width), code);
                }
            }
        }
    }
}

}  // namespace

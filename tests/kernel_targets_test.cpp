// The step, the colour mapping and the one-sweep frame on every SIMD target the
// processor runs, the portable scalar fallback included, against the plain
// transcriptions: the field bit for bit, the picture byte for byte.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "display/colour_map.h"
#include "display/frame_sweep.h"
#include "field/heat_field.h"
#include "reference_kernels.h"

namespace {

// Random fields with the awkward values mixed in: zeros, subnormals, tiny and large values.
void fill_random(Grid& field, std::uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    constexpr double subnormal = std::numeric_limits<double>::denorm_min();
    for (auto& column : field) {
        for (double& cell : column) {
            const double pick = unit(rng);
            if (pick < 0.15) {
                cell = 0.0;
            } else if (pick < 0.30) {
                cell = subnormal * std::floor(unit(rng) * 1e6);
            } else if (pick < 0.40) {
                cell = 1e-300 * unit(rng);
            } else if (pick < 0.50) {
                cell = 1.0 + 40.0 * unit(rng);
            } else {
                cell = unit(rng);
            }
        }
    }
}

// Values at and one step either side of every point where a channel byte changes,
// and the extremes of the double range.
std::vector<double> threshold_values() {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  1e-17,
                                  -1e-17,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  1e10,
                                  -1e10,
                                  -2.5,
                                  -3.0};
    for (int k = 0; k <= 256; ++k) {
        const double red = k / 255.0;                           // red = k from here
        const double blue = 1.0 - k / 255.0;                    // blue = k down to here
        const double green = 1.0 - k / (255.0 * GREEN_FACTOR);  // green = k down to here
        for (const double v : {red, blue, green}) {
            values.push_back(v);
            values.push_back(std::nextafter(v, -1e300));
            values.push_back(std::nextafter(v, 1e300));
        }
    }
    return values;
}

class KernelTargets : public testing::TestWithParam<std::int64_t> {
  protected:
    void SetUp() override { hwy::SetSupportedTargetsForTest(GetParam()); }
    void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

TEST_P(KernelTargets, StepMatchesThePlainTranscriptionBitForBit) {
    static Grid expected;
    for (const std::uint32_t seed : {1U, 2U, 3U, 99U}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        fill_random(expected, seed);
        std::memcpy(heat_field, expected, sizeof expected);
        for (int step = 0; step < 4; ++step) {
            reference_step(expected);
            diffuse_step();
            ASSERT_EQ(first_difference(heat_field, expected), "") << "step " << step;
        }
    }
}

// Thresholds in every position of a strip and of a vector, random values between them.
void fill_with_thresholds(Grid& field, int round) {
    static const std::vector<double> thresholds = threshold_values();
    std::mt19937_64 rng(5 + round);
    std::uniform_real_distribution<double> spread(-0.5, 1.5);
    std::size_t next = static_cast<std::size_t>(round) * 7;
    for (auto& column : field) {
        for (double& cell : column) {
            cell = (rng() % 2 == 0) ? thresholds[next++ % thresholds.size()] : spread(rng);
        }
    }
}

// "" if the picture is the expected one, else the first wrong byte and its cell.
std::string picture_difference(const std::uint8_t* expected) {
    const auto mismatch = std::mismatch(frame_image, frame_image + IMAGE_BYTES, expected);
    if (mismatch.first == frame_image + IMAGE_BYTES) {
        return {};
    }
    const auto byte = mismatch.first - frame_image;
    return testing::PrintToString(byte) + " of cell (" + std::to_string(byte / 3 % GRID_SIZE) +
           ", " + std::to_string(byte / 3 / GRID_SIZE) + ")";
}

TEST_P(KernelTargets, PictureMatchesThePlainTranscriptionByteForByte) {
    static std::uint8_t expected[IMAGE_BYTES];
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        fill_with_thresholds(heat_field, round);
        std::memset(frame_image, 0xAB, sizeof frame_image);
        fill_frame_image();
        reference_image(heat_field, expected);
        ASSERT_EQ(picture_difference(expected), "");
    }
}

// The one-sweep frame: the picture of the field before the step, and the step, both
// exactly as the plain transcriptions make them, on thresholds and on random fields
// with zeros, subnormals and values above 1. The thresholds include infinities, whose
// step leaves NaN, so those fields get one frame; the random ones get several.
TEST_P(KernelTargets, OneSweepFrameMatchesPictureThenStep) {
    static Grid expected_field;
    static std::uint8_t expected_image[IMAGE_BYTES];
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const bool thresholds = round % 2 == 0;
        if (thresholds) {
            fill_with_thresholds(expected_field, round);
        } else {
            fill_random(expected_field, static_cast<std::uint32_t>(round));
        }
        std::memcpy(heat_field, expected_field, sizeof expected_field);
        for (int frame = 0; frame < (thresholds ? 1 : 4); ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            reference_image(expected_field, expected_image);
            reference_step(expected_field);
            std::memset(frame_image, 0xAB, sizeof frame_image);
            fill_frame_image_and_step();
            ASSERT_EQ(picture_difference(expected_image), "");
            ASSERT_EQ(first_difference(heat_field, expected_field), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelTargets,
                         testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         [](const testing::TestParamInfo<std::int64_t>& param) {
                             return std::string(hwy::TargetName(param.param));
                         });

// On Arm the baseline target is NEON, so look for the scalar fallback itself.
TEST(KernelTargets, IncludeThePortableFallback) {
    const std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(), [](std::int64_t target) {
        return target == HWY_SCALAR || target == HWY_EMU128;
    }));
}

}  // namespace

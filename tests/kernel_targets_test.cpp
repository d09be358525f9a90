// The step and the colour mapping on every SIMD target the processor runs, the
// portable scalar fallback included, against the plain transcriptions: the field
// bit for bit, the picture byte for byte.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "display/colour_map.h"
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

TEST_P(KernelTargets, PictureMatchesThePlainTranscriptionByteForByte) {
    static std::uint8_t expected[IMAGE_BYTES];
    const std::vector<double> thresholds = threshold_values();
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> spread(-0.5, 1.5);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::size_t next = static_cast<std::size_t>(round) * 7;
        for (auto& column : heat_field) {
            for (double& cell : column) {
                // Thresholds in every position of a tile, random values between them.
                cell = (rng() % 2 == 0) ? thresholds[next++ % thresholds.size()] : spread(rng);
            }
        }
        std::memset(frame_image, 0xAB, sizeof frame_image);
        fill_frame_image();
        reference_image(heat_field, expected);
        const auto mismatch = std::mismatch(frame_image, frame_image + IMAGE_BYTES, expected);
        ASSERT_EQ(mismatch.first, frame_image + IMAGE_BYTES)
            << "first wrong byte " << (mismatch.first - frame_image) << " of "
            << "cell (" << (mismatch.first - frame_image) / 3 % GRID_SIZE << ", "
            << (mismatch.first - frame_image) / 3 / GRID_SIZE << ")";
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

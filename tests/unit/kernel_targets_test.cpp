// The step, the colour mapping and the one-sweep frame on every SIMD target the
// processor runs, the portable scalar fallback included, against the plain
// transcriptions: the field bit for bit, the picture byte for byte. Targets compiled in
// that this processor lacks are listed as skipped; and the dispatch's choice of target.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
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

// The targets compiled into the kernels that this processor cannot run, such as AVX-512
// on a processor without it: the tests above do not cover them here, so each one is
// listed as a skipped test that says so.
std::vector<std::int64_t> targets_not_run_here() {
    std::vector<std::int64_t> targets;
    for (std::int64_t left = HWY_TARGETS & ~hwy::SupportedTargets(); left != 0; left &= left - 1) {
        targets.push_back(left & -left);
    }
    return targets;
}

class TargetsNotRunHere : public testing::TestWithParam<std::int64_t> {};

TEST_P(TargetsNotRunHere, CompiledButThisProcessorLacksIt) {
    GTEST_SKIP() << hwy::TargetName(GetParam())
                 << " is compiled in, but this processor cannot run it: its kernels are not "
                    "tested here";
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TargetsNotRunHere);  // none where all run
INSTANTIATE_TEST_SUITE_P(Kernels, TargetsNotRunHere, testing::ValuesIn(targets_not_run_here()),
                         [](const testing::TestParamInfo<std::int64_t>& param) {
                             return std::string(hwy::TargetName(param.param));
                         });

constexpr std::int64_t FALLBACKS = HWY_SCALAR | HWY_EMU128;  // every processor has these

// A processor, as the targets Highway finds on it, and the target the dispatch must pick.
struct Processor {
    const char* name;
    std::int64_t targets;
    std::int64_t picked;
};

constexpr Processor PROCESSORS[] = {
#if HWY_ARCH_X86
    {"AVX-512 with the Ice Lake extensions (Zen 4 and later)",
     HWY_AVX3_DL | HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | FALLBACKS, HWY_AVX3_DL},
    {"AVX-512 without them (Skylake-X)", HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | FALLBACKS,
     HWY_AVX3},
    {"AVX2 and no AVX-512 (Zen 3)", HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | FALLBACKS, HWY_AVX2},
    {"SSE4 and no AVX", HWY_SSE4 | HWY_SSSE3 | FALLBACKS, HWY_SSE4},
#elif HWY_ARCH_ARM_A64
    {"SVE2 and SVE", HWY_SVE2 | HWY_SVE | HWY_NEON | FALLBACKS, HWY_SVE2},
    {"NEON and no SVE", HWY_NEON | FALLBACKS, HWY_NEON},
#endif
    {"only the portable fallback", FALLBACKS, HWY_BASELINE_SCALAR},
};

// Each processor above is only pretended, and the dispatch then calls nothing but the
// chosen target's report of its own name, which needs no vector instructions. On this
// processor the dispatch must pick the best target that it has and that is compiled in.
TEST(KernelDispatch, PicksTheBestTargetTheProcessorHas) {
    for (const Processor& processor : PROCESSORS) {
        SCOPED_TRACE(processor.name);
        hwy::SetSupportedTargetsForTest(processor.targets);
        EXPECT_STREQ(frame_sweep_target(), hwy::TargetName(processor.picked));
    }
    hwy::SetSupportedTargetsForTest(0);
    SCOPED_TRACE("this processor");
    EXPECT_STREQ(frame_sweep_target(),
                 hwy::TargetName(hwy::SupportedAndGeneratedTargets().front()));
}

}  // namespace

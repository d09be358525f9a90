// The colour mapping as kernels compiled once per target (this header is included
// inside each target's namespace). The field runs along columns and the picture along
// rows: on the SIMD targets columns are coloured into byte planes, a strip of 16 at a
// time, and each full strip is transposed by interleaving stores and written row by
// row; on the portable targets each column is coloured straight into the picture.

// Per-target include guard: foreach_target includes this header once for each target.
#if defined(HEAT2D_DISPLAY_COLOUR_KERNEL_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef HEAT2D_DISPLAY_COLOUR_KERNEL_INL_H_
#undef HEAT2D_DISPLAY_COLOUR_KERNEL_INL_H_
#else
#define HEAT2D_DISPLAY_COLOUR_KERNEL_INL_H_
#endif

#include <hwy/highway.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "display/colour_map.h"
#include "field/diffusion_kernel-inl.h"  // last_vector_start, on the SIMD targets
#include "field/heat_field.h"

HWY_BEFORE_NAMESPACE();
namespace heat2d::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr std::size_t STRIP = 16;  // columns coloured before their rows are written
constexpr std::size_t ROW_BYTES = GRID_SIZE * PIXEL_BYTES;  // one row of the picture
static_assert(GRID_SIZE % STRIP == 0, "strips must cover the picture");

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128

constexpr double INTEGER_BIAS = 4503599627370496.0;  // 2^52: from here on a double's ulp is 1

// A value from 0 to 255, truncated, as a byte: the whole number is read from the low
// bits of its sum with 2^52, which holds it exactly. No conversion of a double to an
// integer, which wasm engines make slow.
HWY_INLINE std::uint8_t truncated_byte(double scaled) {
    const double biased = std::trunc(scaled) + INTEGER_BIAS;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &biased, sizeof bits);
    return static_cast<std::uint8_t>(bits);
}

// Without SIMD registers a plain loop is fastest: a sweep visitor that colours each
// cell it is handed straight into its pixel, during the step of its column, or a
// whole column at a time. The picture's rows stay in the cache between columns.
//
// Each byte is to_channel_byte's, with its clamps shared between the channels. Red is
// u clamped to [0, 1], scaled and truncated: inside (0, 1) the clamp leaves u as it is.
// Blue: where u is in [0, 1], 1 - red is 1 - u, computed alike; above, both 1 - u and
// 1 - red give 0; below, 1 - u is over 1 and 1 - red is 1, both 255. Green: where
// u <= 1, u cut to 1 leaves (1 - u) * 0.3 as it is, and that is never negative, so only
// its top needs clamping; where u > 1 it is negative, and with u cut to 1 it is 0.
struct PaintColumns {
    std::uint8_t* HWY_RESTRICT image;

    HWY_INLINE void operator()(std::size_t x, const double* HWY_RESTRICT cells) const {
        for (std::size_t y = 0; y < GRID_SIZE; ++y) {
            cell(x, y, cells[y]);
        }
    }

    HWY_INLINE void cell(std::size_t x, std::size_t y, double u) const {
        std::uint8_t* pixel = image + y * ROW_BYTES + x * PIXEL_BYTES;
        const double at_most_one = u < 1.0 ? u : 1.0;
        const double red = at_most_one > 0.0 ? at_most_one : 0.0;
        const double green = (1.0 - at_most_one) * GREEN_FACTOR;
        pixel[0] = truncated_byte(red * 255.0);
        pixel[1] = truncated_byte((green < 1.0 ? green : 1.0) * 255.0);
        pixel[2] = truncated_byte((1.0 - red) * 255.0);
    }
};

#else

// The channel bytes of one strip of columns: plane[channel][column in strip][y].
struct ChannelPlanes {
    alignas(64) std::uint8_t plane[PIXEL_BYTES][STRIP][GRID_SIZE];
};

// The three channel bytes of the cells at y.. of one column. Each channel is scaled
// as to_channel_byte scales it and truncated toward zero; the saturating narrowing to
// bytes then does the clamp to 0..255, which gives the same byte as clamping first.
HWY_INLINE void colour_vector(std::size_t y, const double* HWY_RESTRICT cells,
                              std::uint8_t* HWY_RESTRICT red, std::uint8_t* HWY_RESTRICT green,
                              std::uint8_t* HWY_RESTRICT blue) {
    const hn::ScalableTag<double> d;
    const hn::Rebind<std::int32_t, decltype(d)> d32;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const auto scale = hn::Set(d, 255.0);
    const auto u = hn::LoadU(d, cells + y);
    const auto rest = hn::Sub(hn::Set(d, 1.0), u);
    const auto green_value = hn::Mul(rest, hn::Set(d, GREEN_FACTOR));
    hn::StoreU(hn::DemoteTo(d8, hn::DemoteTo(d32, hn::Mul(u, scale))), d8, red + y);
    hn::StoreU(hn::DemoteTo(d8, hn::DemoteTo(d32, hn::Mul(green_value, scale))), d8, green + y);
    hn::StoreU(hn::DemoteTo(d8, hn::DemoteTo(d32, hn::Mul(rest, scale))), d8, blue + y);
}

// Colours one column of GRID_SIZE cells into its place k of the strip's planes.
HWY_INLINE void colour_column(const double* HWY_RESTRICT cells, ChannelPlanes& planes,
                              std::size_t k) {
    const hn::ScalableTag<double> d;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t last = last_vector_start(d);
    std::uint8_t* red = planes.plane[0][k];
    std::uint8_t* green = planes.plane[1][k];
    std::uint8_t* blue = planes.plane[2][k];
    for (std::size_t y = 0; y < last; y += lanes) {
        colour_vector(y, cells, red, green, blue);
    }
    colour_vector(last, cells, red, green, blue);
}

using D8 = hn::CappedTag<std::uint8_t, STRIP>;  // one byte of each column of the strip
using D32 = hn::CappedTag<std::uint32_t, 4>;    // four bytes of each of four columns
constexpr std::size_t QUAD = 4;                 // columns interleaved by one 4-way store

constexpr std::size_t WORDS = QUAD * STRIP / sizeof(std::uint32_t);  // 32-bit words of 64 bytes

// 16 rows of 16 bytes, kept as 32-bit words: written by 4-way stores of words, read
// back as bytes.
struct Block {
    alignas(64) std::uint32_t words[QUAD][WORDS];
    std::uint8_t* row(std::size_t j) {
        return reinterpret_cast<std::uint8_t*>(words[0]) + j * STRIP;
    }
    const std::uint8_t* row(std::size_t j) const {
        return reinterpret_cast<const std::uint8_t*>(words[0]) + j * STRIP;
    }
};

// The bytes of one channel for the 16 rows from y0 of the strip, transposed from
// columns to rows by two 4-way interleaving stores: first the bytes of each four
// columns, then the four-byte groups of the four quads.
HWY_INLINE void transpose_block(const std::uint8_t (&plane)[STRIP][GRID_SIZE], std::size_t y0,
                                Block& rows) {
    const D8 d8;
    const D32 d32;
    Block quads;  // quads.words[g]: the 16 rows of columns 4g..4g+3, four bytes a row
    for (std::size_t g = 0; g < QUAD; ++g) {
        const std::size_t k = g * QUAD;
        hn::StoreInterleaved4(hn::LoadU(d8, plane[k] + y0), hn::LoadU(d8, plane[k + 1] + y0),
                              hn::LoadU(d8, plane[k + 2] + y0), hn::LoadU(d8, plane[k + 3] + y0),
                              d8, reinterpret_cast<std::uint8_t*>(quads.words[g]));
    }
    for (std::size_t q = 0; q < QUAD; ++q) {
        const std::size_t at = q * QUAD;  // rows 4q..4q+3
        hn::StoreInterleaved4(hn::LoadU(d32, quads.words[0] + at),
                              hn::LoadU(d32, quads.words[1] + at),
                              hn::LoadU(d32, quads.words[2] + at),
                              hn::LoadU(d32, quads.words[3] + at), d32, rows.words[q]);
    }
}

// Writes the strip's 400 rows of 16 pixels: for each block of 16 rows, the three
// planes are transposed and stored interleaved as red, green, blue.
HWY_INLINE void write_strip(const ChannelPlanes& planes, std::size_t x0,
                            std::uint8_t* HWY_RESTRICT image) {
    const D8 d8;
    Block rows[PIXEL_BYTES];
    for (std::size_t y0 = 0; y0 < GRID_SIZE; y0 += STRIP) {
        for (std::size_t channel = 0; channel < PIXEL_BYTES; ++channel) {
            transpose_block(planes.plane[channel], y0, rows[channel]);
        }
        std::uint8_t* to = image + y0 * ROW_BYTES + x0 * PIXEL_BYTES;
        for (std::size_t j = 0; j < STRIP; ++j) {
            hn::StoreInterleaved3(hn::LoadU(d8, rows[0].row(j)), hn::LoadU(d8, rows[1].row(j)),
                                  hn::LoadU(d8, rows[2].row(j)), d8, to + j * ROW_BYTES);
        }
    }
}

// A sweep visitor that paints the picture from the old columns it is handed.
struct PaintColumns {
    std::uint8_t* HWY_RESTRICT image;
    ChannelPlanes planes;

    HWY_INLINE void operator()(std::size_t x, const double* HWY_RESTRICT cells) {
        const std::size_t k = x % STRIP;
        colour_column(cells, planes, k);
        if (x + STRIP < GRID_SIZE) {
            prefetch_rows(x - k + STRIP, k);
        }
        if (k == STRIP - 1) {
            write_strip(planes, x - (STRIP - 1), image);
        }
    }

    // While column k of a strip is coloured, the picture rows that the next strip,
    // at x0, will write are fetched for writing, one sixteenth of them a column, so
    // that the strip's row writes do not each wait for memory when nothing is cached.
    HWY_INLINE void prefetch_rows(std::size_t x0, std::size_t k) const {
        constexpr std::size_t rows = GRID_SIZE / STRIP;
        for (std::size_t y = k * rows; y < (k + 1) * rows; ++y) {
            const std::uint8_t* first = image + y * ROW_BYTES + x0 * PIXEL_BYTES;
            __builtin_prefetch(first, 1);
            __builtin_prefetch(first + STRIP * PIXEL_BYTES - 1, 1);
        }
    }
};

#endif  // plain or SIMD

}  // namespace heat2d::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard

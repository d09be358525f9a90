// The colour mapping as SIMD kernels, compiled once per target (this header is
// included inside each target's namespace). The field runs along columns and the
// picture along rows, so columns are coloured into byte planes, a strip of 16 at a
// time, and each full strip is transposed in registers and written row by row.

// Per-target include guard: foreach_target includes this header once for each target.
#if defined(HEAT2D_DISPLAY_COLOUR_KERNEL_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef HEAT2D_DISPLAY_COLOUR_KERNEL_INL_H_
#undef HEAT2D_DISPLAY_COLOUR_KERNEL_INL_H_
#else
#define HEAT2D_DISPLAY_COLOUR_KERNEL_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "display/colour_map.h"
#include "field/heat_field.h"

HWY_BEFORE_NAMESPACE();
namespace heat2d::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr std::size_t STRIP = 16;  // columns coloured before their rows are written
constexpr std::size_t ROW_BYTES = GRID_SIZE * PIXEL_BYTES;  // one row of the picture
static_assert(GRID_SIZE % STRIP == 0, "strips must cover the picture");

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
    const std::size_t last = GRID_SIZE - lanes;  // the last vector may overlap the one before
    std::uint8_t* red = planes.plane[0][k];
    std::uint8_t* green = planes.plane[1][k];
    std::uint8_t* blue = planes.plane[2][k];
    for (std::size_t y = 0; y < last; y += lanes) {
        colour_vector(y, cells, red, green, blue);
    }
    colour_vector(last, cells, red, green, blue);
}

#if HWY_TARGET == HWY_SCALAR

// One lane a vector: the strip's rows byte by byte.
HWY_INLINE void write_strip(const ChannelPlanes& planes, std::size_t x0,
                            std::uint8_t* HWY_RESTRICT image) {
    for (std::size_t y = 0; y < GRID_SIZE; ++y) {
        std::uint8_t* pixel = image + y * ROW_BYTES + x0 * PIXEL_BYTES;
        for (std::size_t k = 0; k < STRIP; ++k) {
            for (std::size_t channel = 0; channel < PIXEL_BYTES; ++channel) {
                *pixel++ = planes.plane[channel][k][y];
            }
        }
    }
}

#else

using D8 = hn::CappedTag<std::uint8_t, STRIP>;  // one byte of each column of the strip
using V8 = hn::Vec<D8>;

// Interleaves v[i] with v[i + half] in units of Unit bytes: the lower halves of each
// pair go to out[2i], the upper halves to out[2i + 1], for each group of 2 * half.
template <typename Unit>
HWY_INLINE void interleave_stage(const V8 (&v)[STRIP], V8 (&out)[STRIP], std::size_t half) {
    const D8 d8;
    const hn::Repartition<Unit, D8> du;
    std::size_t next = 0;
    for (std::size_t group = 0; group < STRIP; group += 2 * half) {
        for (std::size_t i = group; i < group + half; ++i) {
            const auto a = hn::BitCast(du, v[i]);
            const auto b = hn::BitCast(du, v[i + half]);
            out[next++] = hn::BitCast(d8, hn::InterleaveLower(du, a, b));
            out[next++] = hn::BitCast(d8, hn::InterleaveUpper(du, a, b));
        }
    }
}

// A 16 x 16 byte transpose: lane j of v[k] becomes lane k of the result's vector j.
// Four stages interleave bytes, then pairs, quads and eights of them.
HWY_INLINE void transpose(V8 (&v)[STRIP]) {
    V8 t[STRIP];
    // Bytes of columns 2m, 2m + 1 side by side; then pairs of rows, and so on. The
    // stage order below pairs each vector with its partner at the matching position.
    interleave_stage<std::uint8_t>(v, t, 1);
    interleave_stage<std::uint16_t>(t, v, 2);
    interleave_stage<std::uint32_t>(v, t, 4);
    interleave_stage<std::uint64_t>(t, v, 8);
}

// Writes the strip's 400 rows of 16 pixels: for each block of 16 rows, the three
// planes are transposed and stored interleaved as red, green, blue.
HWY_INLINE void write_strip(const ChannelPlanes& planes, std::size_t x0,
                            std::uint8_t* HWY_RESTRICT image) {
    const D8 d8;
    for (std::size_t y0 = 0; y0 < GRID_SIZE; y0 += STRIP) {
        V8 rows[PIXEL_BYTES][STRIP];
        for (std::size_t channel = 0; channel < PIXEL_BYTES; ++channel) {
            for (std::size_t k = 0; k < STRIP; ++k) {
                rows[channel][k] = hn::LoadU(d8, planes.plane[channel][k] + y0);
            }
            transpose(rows[channel]);
        }
        std::uint8_t* to = image + y0 * ROW_BYTES + x0 * PIXEL_BYTES;
        for (std::size_t j = 0; j < STRIP; ++j) {
            hn::StoreInterleaved3(rows[0][j], rows[1][j], rows[2][j], d8, to + j * ROW_BYTES);
        }
    }
}

#endif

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

}  // namespace heat2d::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard

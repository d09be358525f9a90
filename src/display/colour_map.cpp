// Fills the frame image from the heat field. The field runs along columns and the
// image along rows, so the work goes in tiles of 4 x 4 cells: each column's four
// cells become four pixel words in one vector, and a 4 x 4 transpose turns them into
// rows of pixels. Every byte is the one to_channel_byte gives for that cell.
#include "display/colour_map.h"

#include <cstddef>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "display/colour_map.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace heat2d::HWY_NAMESPACE {

constexpr std::size_t TILE = 4;   // cells per side of one tile
constexpr std::size_t STRIP = 8;  // columns done together, so each row gets 48 bytes
constexpr std::size_t ROW_BYTES = GRID_SIZE * PIXEL_BYTES;
static_assert(GRID_SIZE % STRIP == 0 && STRIP % TILE == 0, "tiles must cover the grid");

#if HWY_TARGET != HWY_AVX2 && HWY_TARGET != HWY_SSE4 && HWY_TARGET != HWY_SSSE3

// Without x86 SIMD: the same strips, one cell at a time.
void fill_image(const double* HWY_RESTRICT field, std::uint8_t* HWY_RESTRICT image) {
    for (std::size_t x0 = 0; x0 < GRID_SIZE; x0 += STRIP) {
        for (std::size_t y = 0; y < GRID_SIZE; ++y) {
            std::uint8_t* pixel = image + y * ROW_BYTES + x0 * PIXEL_BYTES;
            for (std::size_t x = x0; x < x0 + STRIP; ++x) {
                const double u = field[x * GRID_SIZE + y];
                *pixel++ = to_channel_byte(u);
                *pixel++ = to_channel_byte((1.0 - u) * GREEN_FACTOR);
                *pixel++ = to_channel_byte(1.0 - u);
            }
        }
    }
}

#else

namespace hn = hwy::HWY_NAMESPACE;

// Beyond this size a value colours exactly as this size does, and every scaled value
// stays well inside int32, so truncation needs no further guard.
constexpr double VALUE_LIMIT = 1e6;

using DW = hn::Full128<std::uint32_t>;  // four pixel words r | g << 8 | b << 16

// The three channels of four cells of one column, truncated to int32. Channel values
// outside 0..255 are saturated when they are packed.
struct Channels {
    __m128i red;
    __m128i green;
    __m128i blue;
};

// The three channels of the cells under d before truncation: each value clamped to the
// limit, then (u, (1 - u) * GREEN_FACTOR, 1 - u) times 255, as to_channel_byte scales them.
template <class D>
struct Scaled {
    hn::Vec<D> red;
    hn::Vec<D> green;
    hn::Vec<D> blue;
};

template <class D>
HWY_INLINE Scaled<D> scaled(D d, const double* HWY_RESTRICT cells) {
    const auto u =
        hn::Min(hn::Max(hn::Load(d, cells), hn::Set(d, -VALUE_LIMIT)), hn::Set(d, VALUE_LIMIT));
    const auto rest = hn::Sub(hn::Set(d, 1.0), u);
    const auto scale = hn::Set(d, 255.0);
    return {hn::Mul(u, scale), hn::Mul(hn::Mul(rest, hn::Set(d, GREEN_FACTOR)), scale),
            hn::Mul(rest, scale)};
}

#if HWY_TARGET == HWY_AVX2

HWY_INLINE Channels channels_of(const double* HWY_RESTRICT cells) {
    const auto s = scaled(hn::Full256<double>(), cells);
    return {_mm256_cvttpd_epi32(s.red.raw), _mm256_cvttpd_epi32(s.green.raw),
            _mm256_cvttpd_epi32(s.blue.raw)};
}

#else

// Two vectors of two cells each, their int32 halves joined.
HWY_INLINE Channels channels_of(const double* HWY_RESTRICT cells) {
    const hn::Full128<double> d;
    const auto low = scaled(d, cells);
    const auto high = scaled(d, cells + 2);
    auto join = [](hn::Vec<decltype(d)> a, hn::Vec<decltype(d)> b) {
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(a.raw), _mm_cvttpd_epi32(b.raw));
    };
    return {join(low.red, high.red), join(low.green, high.green), join(low.blue, high.blue)};
}

#endif

// The pixel words of four consecutive cells of one column. Packing saturates each
// channel to 0..255, which is the clamp of to_channel_byte.
HWY_INLINE hn::Vec<DW> column_words(const double* HWY_RESTRICT cells) {
    const Channels c = channels_of(cells);
    const __m128i red_blue = _mm_packs_epi32(c.red, c.blue);
    const __m128i green = _mm_packs_epi32(c.green, c.green);
    const __m128i planes = _mm_packus_epi16(red_blue, green);  // r0..r3 b0..b3 g0..g3 g0..g3
    const __m128i to_words = _mm_setr_epi8(0, 8, 4, -1, 1, 9, 5, -1, 2, 10, 6, -1, 3, 11, 7, -1);
    return hn::Vec<DW>{_mm_shuffle_epi8(planes, to_words)};
}

// Writes the twelve colour bytes of four pixel words; the 16-byte store also writes
// four bytes past them, which the next tile of the row overwrites.
HWY_INLINE void store_pixels(hn::Vec<DW> words, std::uint8_t* HWY_RESTRICT to, bool row_end) {
    const hn::Full128<std::uint8_t> d8;
    alignas(16) static constexpr std::uint8_t PACK[16] = {0,  1,  2,  4,  5, 6, 8,  9,
                                                          10, 12, 13, 14, 3, 7, 11, 15};
    const auto bytes = hn::TableLookupBytes(hn::BitCast(d8, words), hn::Load(d8, PACK));
    if (row_end) {
        alignas(16) std::uint8_t staged[16];
        hn::Store(bytes, d8, staged);
        std::memcpy(to, staged, TILE * PIXEL_BYTES);
    } else {
        hn::StoreU(bytes, d8, to);
    }
}

void fill_image(const double* HWY_RESTRICT field, std::uint8_t* HWY_RESTRICT image) {
    const DW dw;
    const hn::Full128<std::uint64_t> d64;
    for (std::size_t x0 = 0; x0 < GRID_SIZE; x0 += STRIP) {
        for (std::size_t y = 0; y < GRID_SIZE; y += TILE) {
            for (std::size_t x = x0; x < x0 + STRIP; x += TILE) {
                const double* cells = field + x * GRID_SIZE + y;
                const auto c0 = column_words(cells);
                const auto c1 = column_words(cells + GRID_SIZE);
                const auto c2 = column_words(cells + 2 * GRID_SIZE);
                const auto c3 = column_words(cells + 3 * GRID_SIZE);
                // Transpose: row j of the tile holds cell j of each of the four columns.
                const auto lo01 = hn::BitCast(d64, hn::InterleaveLower(dw, c0, c1));
                const auto lo23 = hn::BitCast(d64, hn::InterleaveLower(dw, c2, c3));
                const auto hi01 = hn::BitCast(d64, hn::InterleaveUpper(dw, c0, c1));
                const auto hi23 = hn::BitCast(d64, hn::InterleaveUpper(dw, c2, c3));
                const bool row_end = x + TILE == GRID_SIZE;
                std::uint8_t* to = image + y * ROW_BYTES + x * PIXEL_BYTES;
                store_pixels(hn::BitCast(dw, hn::InterleaveLower(d64, lo01, lo23)), to, row_end);
                store_pixels(hn::BitCast(dw, hn::InterleaveUpper(d64, lo01, lo23)), to + ROW_BYTES,
                             row_end);
                store_pixels(hn::BitCast(dw, hn::InterleaveLower(d64, hi01, hi23)),
                             to + 2 * ROW_BYTES, row_end);
                store_pixels(hn::BitCast(dw, hn::InterleaveUpper(d64, hi01, hi23)),
                             to + 3 * ROW_BYTES, row_end);
            }
        }
    }
}

#endif

}  // namespace heat2d::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
alignas(64) std::uint8_t frame_image[IMAGE_BYTES];

namespace heat2d {
HWY_EXPORT(fill_image);
}  // namespace heat2d

void fill_frame_image() {
    // Named from inside heat2d: built for one target only, Highway calls
    // HWY_NAMESPACE::fill_image directly, and that name resolves only from there.
    using namespace heat2d;
    HWY_DYNAMIC_DISPATCH(fill_image)(&heat_field[0][0], frame_image);
}
#endif

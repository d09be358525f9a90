// The diffusion step: forward time, centred space, with a Dirichlet border of zero.
// One pass over the field, two columns at a time and in place, vectorised along the
// columns and dispatched at run time to the SIMD the processor has. Every lane does
// the scalar arithmetic in the scalar order, so each result is the same to the bit.
#include "field/heat_field.h"

#include <cstddef>
#include <cstring>
#include <utility>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "field/heat_field.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace heat2d::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Two doubles a vector: the neighbours above and below then come from one shift
// inside a 128-bit block, and on this project's processors 256-bit arithmetic is
// no faster.
using D = hn::CappedTag<double, 2>;
using V = hn::Vec<D>;
static_assert((GRID_SIZE - 2) % 2 == 0, "interior columns go in pairs");

// The vector of cells one row lower / higher than cur, given the vectors around it.
HWY_INLINE V below(V prev, V cur) {
#if HWY_TARGET == HWY_SCALAR
    (void)cur;
    return prev;
#else
    return hn::CombineShiftRightBytes<8>(D(), cur, prev);
#endif
}

HWY_INLINE V above(V cur, V next) {
#if HWY_TARGET == HWY_SCALAR
    (void)cur;
    return next;
#else
    return hn::CombineShiftRightBytes<8>(D(), next, cur);
#endif
}

// One cell's next value: left, below, right, above, minus four times the centre,
// times the rate, plus the centre.
HWY_INLINE V next_value(V left, V down, V right, V up, V centre) {
    const D d;
    auto lap = hn::Add(hn::Add(hn::Add(left, down), right), up);
    lap = hn::Sub(lap, hn::Mul(hn::Set(d, 4.0), centre));
    return hn::Add(hn::Mul(lap, hn::Set(d, DIFFUSION_RATE)), centre);
}

// Replaces columns a and b = a + 1 in place. left holds the old column a - 1 (already
// replaced in the field); the old column b is kept in saved for the next pair.
void step_column_pair(const double* HWY_RESTRICT left, double* HWY_RESTRICT a,
                      double* HWY_RESTRICT b, const double* HWY_RESTRICT right,
                      double* HWY_RESTRICT saved) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    V prev_a = hn::Zero(d);
    V prev_b = hn::Zero(d);
    V cur_a = hn::Load(d, a);
    V cur_b = hn::Load(d, b);
    for (std::size_t y = 0; y < GRID_SIZE; y += lanes) {
        // Read ahead before this vector is overwritten. At the last vector this reads the
        // start of the next column, which only feeds the top border row.
        const V next_a = hn::LoadU(d, a + y + lanes);
        const V next_b = hn::LoadU(d, b + y + lanes);
        hn::Store(cur_b, d, saved + y);
        const V new_a = next_value(hn::Load(d, left + y), below(prev_a, cur_a), cur_b,
                                   above(cur_a, next_a), cur_a);
        const V new_b = next_value(cur_a, below(prev_b, cur_b), hn::Load(d, right + y),
                                   above(cur_b, next_b), cur_b);
        hn::Store(new_a, d, a + y);
        hn::Store(new_b, d, b + y);
        prev_a = cur_a;
        cur_a = next_a;
        prev_b = cur_b;
        cur_b = next_b;
    }
    a[0] = 0.0;  // the border rows are held at zero
    a[GRID_SIZE - 1] = 0.0;
    b[0] = 0.0;
    b[GRID_SIZE - 1] = 0.0;
}

void step_field(double* HWY_RESTRICT field) {
    alignas(64) double buffers[2][GRID_SIZE];
    double* left = buffers[0];
    double* saved = buffers[1];
    std::memcpy(left, field, sizeof buffers[0]);
    std::memset(field, 0, sizeof buffers[0]);
    for (std::size_t x = 1; x < GRID_SIZE - 1; x += 2) {
        double* column = field + x * GRID_SIZE;
        step_column_pair(left, column, column + GRID_SIZE, column + 2 * GRID_SIZE, saved);
        std::swap(left, saved);
    }
    std::memset(field + (GRID_SIZE - 1) * GRID_SIZE, 0, sizeof buffers[0]);
}

}  // namespace heat2d::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
alignas(64) double heat_field[GRID_SIZE][GRID_SIZE];

namespace heat2d {
HWY_EXPORT(step_field);
}  // namespace heat2d

void diffuse_step() {
    // Named from inside heat2d: built for one target only, Highway calls
    // HWY_NAMESPACE::step_field directly, and that name resolves only from there.
    using namespace heat2d;
    HWY_DYNAMIC_DISPATCH(step_field)(&heat_field[0][0]);
}
#endif

// The diffusion step as one sweep over the columns of the field, compiled once per
// target (this header is included inside each target's namespace): in vectors on the
// SIMD targets, in a plain loop on the portable ones. The old columns around the one
// being replaced sit in a ring of three buffers, so the field is overwritten in place,
// and each old column is handed to a visitor while it is hot.

// Per-target include guard: foreach_target includes this header once for each target.
#if defined(HEAT2D_FIELD_DIFFUSION_KERNEL_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef HEAT2D_FIELD_DIFFUSION_KERNEL_INL_H_
#undef HEAT2D_FIELD_DIFFUSION_KERNEL_INL_H_
#else
#define HEAT2D_FIELD_DIFFUSION_KERNEL_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstring>

#include "field/heat_field.h"

HWY_BEFORE_NAMESPACE();
namespace heat2d::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr std::size_t COLUMN_SLACK =
    8;  // cells before and after a buffered column (one cache line)
constexpr std::size_t COLUMN_BYTES = GRID_SIZE * sizeof(double);  // one column of the field

// Three old columns of the field, each with slack on both sides, so that the cells
// above and below a vector come from unaligned loads that stay inside the buffer.
struct ColumnRing {
    alignas(64) double cells[3][COLUMN_SLACK + GRID_SIZE + COLUMN_SLACK];
};

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128

// Without SIMD registers (the portable targets, and wasm, where Highway has no double
// vectors) a plain loop beats emulated vectors, which pass every lane through memory.
// Column x's next values into out, from the old columns x - 1, x (both buffered) and
// x + 1 (still in the field), which is copied into its buffer on the way (the compiler
// may make that copy a memcpy). The sum runs left, below, right, above, minus four
// times the centre, exactly as the scalar definition does. Each old cell of column x
// goes to visit.cell(x, y, value) in the same loop, while it is in a register.
template <class Visitor>
HWY_INLINE void step_and_visit(std::size_t x, const double* HWY_RESTRICT left,
                               const double* HWY_RESTRICT centre, const double* HWY_RESTRICT right,
                               double* HWY_RESTRICT right_saved, double* HWY_RESTRICT out,
                               Visitor& visit) {
    right_saved[0] = right[0];
    visit.cell(x, 0, centre[0]);
    for (std::size_t y = 1; y < GRID_SIZE - 1; ++y) {
        const double old_right = right[y];
        right_saved[y] = old_right;
        const double old = centre[y];
        double lap = left[y] + centre[y - 1];
        lap = lap + old_right;
        lap = lap + centre[y + 1];
        lap = lap - 4.0 * old;
        out[y] = lap * DIFFUSION_RATE + old;
        visit.cell(x, y, old);
    }
    right_saved[GRID_SIZE - 1] = right[GRID_SIZE - 1];
    visit.cell(x, GRID_SIZE - 1, centre[GRID_SIZE - 1]);
    out[0] = 0.0;  // the border rows are held at zero
    out[GRID_SIZE - 1] = 0.0;
}

#else

// The start of each column's vectors: 0, N, 2N, ..., and, where N does not divide the
// column, one last vector that ends at the column's end and overlaps the one before.
// Every kernel below reads only old values, so a cell done twice comes out the same.
template <class D>
HWY_INLINE std::size_t last_vector_start(D d) {
    return GRID_SIZE - hn::Lanes(d);
}

// Column x's next values into out, from the old columns x - 1, x (both buffered) and
// x + 1 (still in the field); old column x + 1 is copied into its buffer on the way.
// The sum runs left, below, right, above, minus four times the centre, exactly as the
// scalar definition does, so every lane gives the scalar result to the bit.
HWY_INLINE void step_vector(std::size_t y, const double* HWY_RESTRICT left,
                            const double* HWY_RESTRICT centre, const double* HWY_RESTRICT right,
                            double* HWY_RESTRICT right_saved, double* HWY_RESTRICT out) {
    const hn::ScalableTag<double> d;
    const auto old_right = hn::LoadU(d, right + y);
    hn::StoreU(old_right, d, right_saved + y);
    const auto old = hn::LoadU(d, centre + y);
    auto lap = hn::Add(hn::LoadU(d, left + y), hn::LoadU(d, centre + y - 1));
    lap = hn::Add(hn::Add(lap, old_right), hn::LoadU(d, centre + y + 1));
    lap = hn::Sub(lap, hn::Mul(hn::Set(d, 4.0), old));
    hn::StoreU(hn::Add(hn::Mul(lap, hn::Set(d, DIFFUSION_RATE)), old), d, out + y);
}

HWY_INLINE void step_column(const double* HWY_RESTRICT left, const double* HWY_RESTRICT centre,
                            const double* HWY_RESTRICT right, double* HWY_RESTRICT right_saved,
                            double* HWY_RESTRICT out) {
    const hn::ScalableTag<double> d;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t last = last_vector_start(d);
    for (std::size_t y = 0; y < last; y += lanes) {
        step_vector(y, left, centre, right, right_saved, out);
    }
    step_vector(last, left, centre, right, right_saved, out);
    out[0] = 0.0;  // the border rows are held at zero
    out[GRID_SIZE - 1] = 0.0;
}

// Column x's step, then its old cells to visit(x, cells) while they are in the cache.
template <class Visitor>
HWY_INLINE void step_and_visit(std::size_t x, const double* HWY_RESTRICT left,
                               const double* HWY_RESTRICT centre, const double* HWY_RESTRICT right,
                               double* HWY_RESTRICT right_saved, double* HWY_RESTRICT out,
                               Visitor& visit) {
    step_column(left, centre, right, right_saved, out);
    visit(x, centre);
}

#endif  // plain or SIMD

// Replaces every cell of field by its value one step later, in place, and calls
// visit(x, cells) with each old column x = 0..399 in turn, right after its step; on the
// plain targets the inner columns go to visit.cell(x, y, value) during their step.
template <class Visitor>
HWY_INLINE void sweep_field(double* HWY_RESTRICT field, Visitor& visit) {
    ColumnRing ring;
    double* columns[3];
    for (std::size_t i = 0; i < 3; ++i) {
        // The slack cells just outside a column only feed the border rows, which are
        // zeroed; they are cleared so that no uninitialised value is ever read. The
        // columns themselves are filled before they are read.
        columns[i] = ring.cells[i] + COLUMN_SLACK;
        std::memset(ring.cells[i], 0, COLUMN_SLACK * sizeof(double));
        std::memset(columns[i] + GRID_SIZE, 0, COLUMN_SLACK * sizeof(double));
    }
    double* left = columns[0];
    double* centre = columns[1];
    double* right = columns[2];
    std::memcpy(left, field, COLUMN_BYTES);
    std::memcpy(centre, field + GRID_SIZE, COLUMN_BYTES);
    visit(0, left);
    std::memset(field, 0, COLUMN_BYTES);  // the border columns are held at zero
    for (std::size_t x = 1; x < GRID_SIZE - 1; ++x) {
        double* column = field + x * GRID_SIZE;
        step_and_visit(x, left, centre, column + GRID_SIZE, right, column, visit);
        double* const done = left;
        left = centre;
        centre = right;
        right = done;
    }
    visit(GRID_SIZE - 1, centre);
    std::memset(field + (GRID_SIZE - 1) * GRID_SIZE, 0, COLUMN_BYTES);
}

// A visitor that does nothing: the step alone.
struct NoVisit {
    void operator()(std::size_t /*x*/, const double* /*cells*/) const {}
    void cell(std::size_t /*x*/, std::size_t /*y*/, double /*value*/) const {}
};

}  // namespace heat2d::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard

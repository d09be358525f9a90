// The diffusion step: forward time, centred space, with a Dirichlet border of zero.
// One in-place sweep over the columns, vectorised along each column with Highway's
// portable operations (a plain loop on the targets without SIMD) and dispatched at run
// time to the SIMD the processor has.
// Every lane does the scalar arithmetic in the scalar order: each result is the same.
#include "field/heat_field.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "field/heat_field.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "field/diffusion_kernel-inl.h"

HWY_BEFORE_NAMESPACE();
namespace heat2d::HWY_NAMESPACE {

void step_field(double* HWY_RESTRICT field) {
    NoVisit nothing;
    sweep_field(field, nothing);
}

}  // namespace heat2d::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
alignas(64) double heat_field[GRID_SIZE][GRID_SIZE];

// The dispatch sits inside the namespace, where a build with a single target finds
// that target's function too.
namespace heat2d {
HWY_EXPORT(step_field);
void dispatch_step_field() {
    HWY_DYNAMIC_DISPATCH(step_field)(&heat_field[0][0]);
}
}  // namespace heat2d

void diffuse_step() {
    heat2d::dispatch_step_field();
}
#endif

// One frame's compute in one sweep over the field: each old column is stepped and,
// while it is still in the cache, coloured into the picture, so every cell is read
// from memory once per frame. Same picture and same field as the two kernels alone.
#include "display/frame_sweep.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "display/frame_sweep.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstdint>

#include "display/colour_kernel-inl.h"
#include "field/diffusion_kernel-inl.h"

HWY_BEFORE_NAMESPACE();
namespace heat2d::HWY_NAMESPACE {

void paint_and_step(double* HWY_RESTRICT field, std::uint8_t* HWY_RESTRICT image) {
    PaintColumns paint;  // its planes, where it has them, are written before they are read
    paint.image = image;
    sweep_field(field, paint);
}

// The target this copy of the kernels was compiled for.
std::int64_t compiled_target() {
    return HWY_TARGET;
}

}  // namespace heat2d::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "display/colour_map.h"
#include "field/heat_field.h"

// The dispatch sits inside the namespace, where a build with a single target finds
// that target's function too.
namespace heat2d {
HWY_EXPORT(paint_and_step);
HWY_EXPORT(compiled_target);
void dispatch_paint_and_step() {
    HWY_DYNAMIC_DISPATCH(paint_and_step)(&heat_field[0][0], frame_image);
}
std::int64_t dispatched_target() {
    return HWY_DYNAMIC_DISPATCH(compiled_target)();
}
}  // namespace heat2d

void fill_frame_image_and_step() {
    heat2d::dispatch_paint_and_step();
}

const char* frame_sweep_target() {
    return hwy::TargetName(heat2d::dispatched_target());
}
#endif

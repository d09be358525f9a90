// Fills the frame image from the heat field with the colour kernels, dispatched at
// run time to the SIMD the processor has. Every byte is the one to_channel_byte gives
// for that cell.
#include "display/colour_map.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "display/colour_map.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "display/colour_kernel-inl.h"

HWY_BEFORE_NAMESPACE();
namespace heat2d::HWY_NAMESPACE {

void fill_image(const double* HWY_RESTRICT field, std::uint8_t* HWY_RESTRICT image) {
    PaintColumns paint;  // its planes, where it has them, are written before they are read
    paint.image = image;
    for (std::size_t x = 0; x < GRID_SIZE; ++x) {
        paint(x, field + x * GRID_SIZE);
    }
}

}  // namespace heat2d::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
alignas(64) std::uint8_t frame_image[IMAGE_BYTES];

// The dispatch sits inside the namespace, where a build with a single target finds
// that target's function too.
namespace heat2d {
HWY_EXPORT(fill_image);
void dispatch_fill_image() {
    HWY_DYNAMIC_DISPATCH(fill_image)(&heat_field[0][0], frame_image);
}
}  // namespace heat2d

void fill_frame_image() {
    heat2d::dispatch_fill_image();
}
#endif

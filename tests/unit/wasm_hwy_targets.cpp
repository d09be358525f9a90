// The two entries of Highway's target registry that the kernel tests call, for the
// browser build: Debian ships libhwy for the host only. There the kernels are built for
// the one static target, so that is the only target there is to report or to pick.
#include <hwy/targets.h>

#include <cstdint>

namespace hwy {

namespace {
std::int64_t targets_for_test = 0;  // 0: no choice made by a test
}  // namespace

std::int64_t SupportedTargets() {
    return targets_for_test != 0 ? targets_for_test : HWY_STATIC_TARGET;
}

void SetSupportedTargetsForTest(std::int64_t targets) {
    targets_for_test = targets;
}

}  // namespace hwy

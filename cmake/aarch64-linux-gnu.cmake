# Cross build for 64-bit Arm Linux with Debian's aarch64-linux-gnu cross compiler.
# Highway and GoogleTest for arm64 come from Debian's multiarch packages under
# /usr/lib/aarch64-linux-gnu; test programs run under qemu-user, whose processor is
# chosen by the QEMU_CPU environment variable or by a "-cpu" option added after this.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)  # find arm64 libraries and packages

# The arm64 loader and libraries (libc6:arm64, libhwy1:arm64) are installed at their
# multiarch places under /, so qemu's library prefix is the host root.
find_program(HEAT2D_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${HEAT2D_QEMU_AARCH64} -L /)

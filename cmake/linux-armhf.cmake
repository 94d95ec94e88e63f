# Cross-builds the library and its tests for 32-bit ARM Linux (ARMv7, hard-float ABI) with Debian's
# g++-arm-linux-gnueabihf; the tests run under qemu-arm (qemu-user):
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-armhf.cmake
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(VESK_CROSS_TRIPLET arm-linux-gnueabihf)
set(VESK_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)

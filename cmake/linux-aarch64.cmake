# Cross-builds the library and its tests for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu;
# the tests run under qemu-aarch64 (qemu-user):
#   cmake -S . -B build-aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VESK_CROSS_TRIPLET aarch64-linux-gnu)
set(VESK_CROSS_QEMU qemu-aarch64)
# A guest address space of 4 GiB, as on a small board: qemu-user accepts an address-space limit
# (setrlimit) without applying it, and the out-of-memory tests need allocations that fail.
set(VESK_CROSS_QEMU_OPTIONS -R 4G)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)

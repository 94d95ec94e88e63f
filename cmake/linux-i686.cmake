# Builds the library and its tests as 32-bit x86 Linux programs with Debian's g++-i686-linux-gnu:
#   cmake -S . -B build-m32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
# The programs run on the x86-64 machine itself: they name the cross packages' own loader as their
# interpreter and the cross packages' libraries as their run path, so the tests run natively and
# no emulator is needed. (g++-multilib's -m32 would do the same with the host's compiler, but
# Debian's multilib package conflicts with the cross compilers of the ARM builds.)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VESK_CROSS_TRIPLET i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--dynamic-linker=/usr/${VESK_CROSS_TRIPLET}/lib/ld-linux.so.2 -Wl,-rpath,/usr/${VESK_CROSS_TRIPLET}/lib")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath,/usr/${VESK_CROSS_TRIPLET}/lib")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,-rpath,/usr/${VESK_CROSS_TRIPLET}/lib")

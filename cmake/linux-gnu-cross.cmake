# Shared by the toolchain files of the Linux cross builds: Debian's cross compilers for
# VESK_CROSS_TRIPLET (package g++-<triplet>) and the target's libraries under /usr/<triplet>.
# VESK_CROSS_QEMU names the qemu-user emulator that runs the tests, for targets the build machine
# cannot run itself, and VESK_CROSS_QEMU_OPTIONS any options it needs.
set(CMAKE_SYSTEM_NAME Linux)
find_program(CMAKE_C_COMPILER NAMES ${VESK_CROSS_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VESK_CROSS_TRIPLET}-g++ REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VESK_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(DEFINED VESK_CROSS_QEMU)
  find_program(VESK_QEMU NAMES ${VESK_CROSS_QEMU} REQUIRED)
  # -L: the target's dynamic loader and libraries come from the cross packages.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VESK_QEMU} -L /usr/${VESK_CROSS_TRIPLET}
      ${VESK_CROSS_QEMU_OPTIONS})
endif()

/* libvesk_run: what every front end of vesk (the vesk program, the Python package, the fleet)
 * shares beyond the network itself, as plain C functions prefixed vesk_run_. It carries its own
 * copy of the library's internals it needs; libvesk's interface (vesk.h) is unchanged by it.
 * Every function returns one of the VESK_RUN_ codes below and throws nothing. */
#ifndef VESK_RUN_H
#define VESK_RUN_H

#include <stdint.h>

/* clang-format off */
#if defined(_WIN32)
#  if defined(VESK_RUN_BUILDING_LIBRARY)
#    define VESK_RUN_API __declspec(dllexport)
#  else
#    define VESK_RUN_API
#  endif
#else
#  if defined(VESK_RUN_BUILDING_LIBRARY)
#    define VESK_RUN_API __attribute__((visibility("default")))
#  else
#    define VESK_RUN_API
#  endif
#endif
/* clang-format on */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ---- */
#define VESK_RUN_OK 0
#define VESK_RUN_CANNOT_WRITE 1  /* the file could not be written; errno says why */
#define VESK_RUN_BAD_ARGUMENT 2  /* a null or empty path, null data with a length, length < 0 */
#define VESK_RUN_OUT_OF_MEMORY 3 /* nothing was written */

/* ---- Files ---- */

/* Writes length bytes at data as the whole content of the file at path, the way libvesk saves a
 * weight file: a new file, or a regular file with one link whose owner, group, permission bits
 * and extended attributes can be kept, is replaced atomically (a failed or killed write leaves the
 * previous file and no temporary); anything else is written in place. Symbolic links are
 * resolved by the system, as by any open. VESK_RUN_OK, VESK_RUN_CANNOT_WRITE (errno holds the
 * system's reason), VESK_RUN_BAD_ARGUMENT or VESK_RUN_OUT_OF_MEMORY. */
VESK_RUN_API int32_t vesk_run_write_file(const char* path, const void* data, int64_t length);

#ifdef __cplusplus
}
#endif

#endif /* VESK_RUN_H */

// The file functions of libvesk_run: every front end writes its files through the library's own
// writer (core/FileReplace), compiled into this library from the same objects as libvesk's.
#include <cerrno>
#include <cstdint>
#include <new>

#include "core/FileReplace.h"
#include "vesk_run.h"

extern "C" {

VESK_RUN_API int32_t vesk_run_write_file(const char* path, const void* data, int64_t length) {
  if (path == nullptr || *path == '\0' || length < 0 || (data == nullptr && length > 0)) {
    errno = EINVAL;
    return VESK_RUN_BAD_ARGUMENT;
  }
  if (static_cast<uint64_t>(length) > SIZE_MAX) {
    errno = EFBIG;
    return VESK_RUN_CANNOT_WRITE;
  }
  try {
    const char* bytes = length > 0 ? static_cast<const char*>(data) : "";
    return vesk::replaceFile(path, bytes, static_cast<std::size_t>(length)) == 0
               ? VESK_RUN_OK
               : VESK_RUN_CANNOT_WRITE;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return VESK_RUN_OUT_OF_MEMORY;
  } catch (...) {
    errno = EIO;
    return VESK_RUN_CANNOT_WRITE;
  }
}

}  // extern "C"

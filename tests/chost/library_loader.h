/* Loads the library at run time and looks its functions up by plain name, the way host programs
 * do: LoadLibrary and GetProcAddress on Windows, dlopen and dlsym elsewhere. Plain C99. */
#ifndef VESK_TESTS_LIBRARY_LOADER_H
#define VESK_TESTS_LIBRARY_LOADER_H

#include <string.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* Any function pointer; callers convert it to the export's own type. */
typedef void (*LoadedFunction)(void);

#if defined(_WIN32)
typedef HMODULE LoadedLibrary;

static LoadedLibrary openLibrary(const char* path) { return LoadLibraryA(path); }

static LoadedFunction lookUp(LoadedLibrary library, const char* name) {
  return (LoadedFunction)GetProcAddress(library, name);
}

static void closeLibrary(LoadedLibrary library) { FreeLibrary(library); }

static const char* loadError(void) { return "LoadLibrary failed"; }
#else
typedef void* LoadedLibrary;

static LoadedLibrary openLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

/* Object pointers and function pointers convert through memcpy in strict C. */
static LoadedFunction lookUp(LoadedLibrary library, const char* name) {
  void* symbol = dlsym(library, name);
  LoadedFunction function;
  memcpy(&function, &symbol, sizeof function);
  return function;
}

static void closeLibrary(LoadedLibrary library) { dlclose(library); }

static const char* loadError(void) { return dlerror(); }
#endif

#endif

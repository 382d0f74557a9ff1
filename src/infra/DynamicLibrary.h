// Libraries loaded on first use (libcurl for downloads, libavcodec for repairs): a command that
// never needs one never pays for loading it and its own dependencies.
#pragma once

#include <dlfcn.h>

namespace korvant {

// The library by its soname, or nullptr when it is not installed.
inline void* LoadLibraryOnDemand(const char* soname) {
    return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

// Points `function` at the library's `name`; false when the library lacks it.
template <typename Function> bool ResolveSymbol(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

} // namespace korvant

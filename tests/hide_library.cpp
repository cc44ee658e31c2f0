// Loaded ahead of a program (LD_PRELOAD) to stand for a machine that lacks
// one library: a dlopen() of the soname named in TOLVANE_HIDDEN_LIBRARY
// fails as the loader fails on a missing file, with its own dlerror() text.

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" void* dlopen(const char* file, int flags)
{
    using Open = void* (*)(const char*, int);
    static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "dlopen"));
    const char* hidden = std::getenv("TOLVANE_HIDDEN_LIBRARY");
    if (file && hidden && std::strcmp(file, hidden) == 0)
        return real((std::string("hidden/") + file).c_str(), flags);
    return real(file, flags);
}

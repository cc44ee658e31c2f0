// Preloaded in front of umockdev's library by tools/cd-drive-emulator, for
// the one call umockdev cannot make fail: open() of the emulated drive. A
// drive another program holds exclusively refuses to open with EBUSY; while
// the flag file named by TOLVANE_DRIVE_BUSY_FLAG exists, so does /dev/sr0.
// Everything else goes on to the next library unchanged.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool refused(const char* path)
{
    if (!path || (std::strcmp(path, "/dev/sr0") != 0 && std::strcmp(path, "/dev/cdrom") != 0))
        return false;
    const char* flag = std::getenv("TOLVANE_DRIVE_BUSY_FLAG");
    // A raw system call: access() itself may be wrapped by umockdev.
    return flag && *flag && syscall(SYS_faccessat, AT_FDCWD, flag, F_OK, 0) == 0;
}

// True, with errno EBUSY, when the open of `path` is to be refused.
bool refusedAsBusy(const char* path)
{
    if (!refused(path))
        return false;
    errno = EBUSY;
    return true;
}

template <typename Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refusedAsBusy(path))
        return -1;
    static auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refusedAsBusy(path))
        return -1;
    static auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refusedAsBusy(path))
        return -1;
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dir, path, flags, mode);
}

int __open_2(const char* path, int flags)
{
    if (refusedAsBusy(path))
        return -1;
    static auto real = next<int (*)(const char*, int)>("__open_2");
    return real(path, flags);
}

}  // extern "C"

// Preloaded in front of umockdev's library by tools/cd-drive-emulator, for
// what umockdev cannot do or gets wrong:
// - open() of the emulated drive cannot fail there. A drive another program
//   holds exclusively refuses to open with EBUSY; while the flag file named by
//   TOLVANE_DRIVE_BUSY_FLAG exists, so does /dev/sr0.
// - umockdev files every open of a /dev path under its descriptor, even an
//   open that failed (under -1), and only a close of that descriptor drops
//   it: after 50 failed opens it aborts the program ("fd_map_add():
//   overflow"). ALSA with no sound card probes more nodes than that
//   (/dev/snd/controlC0..31, /dev/aloadC0..31). A failed open is followed
//   here by umockdev's close(-1), which drops the entry.
// - dup() of the emulated drive gives a descriptor umockdev does not know, so
//   its ioctls would reach no drive. It is opened again through umockdev.
// Everything else goes on to the next library unchanged.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool refused(const char* path)
{
    if (!path || (std::strcmp(path, "/dev/sr0") != 0 && std::strcmp(path, "/dev/cdrom") != 0))
        return false;
    const char* flag = std::getenv("TOLVANE_DRIVE_BUSY_FLAG");
    // A raw system call: access() itself may be wrapped by umockdev.
    return flag && *flag && syscall(SYS_faccessat, AT_FDCWD, flag, F_OK, 0) == 0;
}

const char* testbed()
{
    const char* root = std::getenv("UMOCKDEV_DIR");
    return root && *root ? root : nullptr;
}

// True, with errno EBUSY, when the open of `path` is to be refused.
bool refusedAsBusy(const char* path)
{
    if (!refused(path))
        return false;
    errno = EBUSY;
    return true;
}

// What umockdev filed for a failed open of a /dev path goes (see above).
int forgetFailed(const char* path, int fd)
{
    if (fd >= 0 || !path || std::strncmp(path, "/dev/", 5) != 0)
        return fd;
    const int error = errno;
    static auto close = next<int (*)(int)>("close");
    close(-1);
    errno = error;
    return fd;
}

// The /dev path of a descriptor on a node of the testbed, or "".
std::string testbedNode(int fd)
{
    if (!testbed())
        return {};
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof target - 1);
    if (n <= 0)
        return {};
    const std::string path(target, static_cast<size_t>(n));
    const std::string root = std::string(testbed()) + "/dev/";
    return path.compare(0, root.size(), root) == 0 ? path.substr(std::strlen(testbed())) : std::string();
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
    return forgetFailed(path, real(path, flags, mode));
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
    return forgetFailed(path, real(path, flags, mode));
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
    return forgetFailed(path, real(dir, path, flags, mode));
}

int __open_2(const char* path, int flags)
{
    if (refusedAsBusy(path))
        return -1;
    static auto real = next<int (*)(const char*, int)>("__open_2");
    return forgetFailed(path, real(path, flags));
}

int __open64_2(const char* path, int flags)
{
    if (refusedAsBusy(path))
        return -1;
    static auto real = next<int (*)(const char*, int)>("__open64_2");
    return forgetFailed(path, real(path, flags));
}

int dup(int fd)
{
    static auto real = next<int (*)(int)>("dup");
    const std::string node = testbedNode(fd);
    const int flags = node.empty() ? -1 : fcntl(fd, F_GETFL);
    if (flags < 0)
        return real(fd);
    return open(node.c_str(), flags & (O_ACCMODE | O_NONBLOCK));
}

}  // extern "C"

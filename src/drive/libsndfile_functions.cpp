// The functions of libsndfile the program calls, forwarded to the library
// opened at run time (see drive/drive_libraries.h). The tests and the fuzz
// targets write their sound files with sf_open() and sf_write_short().

#include "drive/drive_libraries.h"

#include "common/shared_library.h"

#include <sndfile.h>

namespace tolvane {

SharedLibrary& libsndfile()
{
    // Never destroyed: a thread of the program may still call in while it exits.
    static SharedLibrary& library = *new SharedLibrary("libsndfile.so.1", {
        "sf_close",
        "sf_command",
        "sf_open",
        "sf_open_fd",
        "sf_readf_short",
        "sf_seek",
        "sf_strerror",
        "sf_write_short",
    });
    return library;
}

}  // namespace tolvane

int sf_close(SNDFILE* file)
{
    static const auto forward = tolvane::libsndfile().function<decltype(&::sf_close)>("sf_close");
    return forward(file);
}

int sf_command(SNDFILE* file, int command, void* data, int size)
{
    static const auto forward = tolvane::libsndfile().function<decltype(&::sf_command)>("sf_command");
    return forward(file, command, data, size);
}

SNDFILE* sf_open(const char* path, int mode, SF_INFO* info)
{
    static const auto forward = tolvane::libsndfile().function<decltype(&::sf_open)>("sf_open");
    return forward(path, mode, info);
}

SNDFILE* sf_open_fd(int fd, int mode, SF_INFO* info, int closeDescriptor)
{
    static const auto forward = tolvane::libsndfile().function<decltype(&::sf_open_fd)>("sf_open_fd");
    return forward(fd, mode, info, closeDescriptor);
}

sf_count_t sf_readf_short(SNDFILE* file, short* samples, sf_count_t frames)
{
    static const auto forward = tolvane::libsndfile().function<decltype(&::sf_readf_short)>("sf_readf_short");
    return forward(file, samples, frames);
}

sf_count_t sf_seek(SNDFILE* file, sf_count_t frames, int whence)
{
    static const auto forward = tolvane::libsndfile().function<decltype(&::sf_seek)>("sf_seek");
    return forward(file, frames, whence);
}

const char* sf_strerror(SNDFILE* file)
{
    static const auto forward = tolvane::libsndfile().function<decltype(&::sf_strerror)>("sf_strerror");
    return forward(file);
}

sf_count_t sf_write_short(SNDFILE* file, const short* samples, sf_count_t items)
{
    static const auto forward = tolvane::libsndfile().function<decltype(&::sf_write_short)>("sf_write_short");
    return forward(file, samples, items);
}

// The functions of libcue the program calls, forwarded to the library opened
// at run time (see drive/drive_libraries.h). Opened apart from libcdio, each
// library's own calls stay inside it: libcue 2.2 has a cdtext_get() of the
// same name as one of libcdio's.

#include "drive/drive_libraries.h"

#include "common/shared_library.h"

#include <libcue.h>

namespace tolvane {

SharedLibrary& libcue()
{
    // Never destroyed: a thread of the program may still call in while it exits.
    static SharedLibrary& library = *new SharedLibrary("libcue.so.2", {
        "cd_delete",
        "cd_get_ntrack",
        "cd_get_track",
        "cue_parse_string",
        "track_get_filename",
        "track_get_index",
        "track_get_mode",
        "track_get_start",
        "track_get_zero_post",
    });
    return library;
}

}  // namespace tolvane

void cd_delete(Cd* cd)
{
    static const auto forward = tolvane::libcue().function<decltype(&::cd_delete)>("cd_delete");
    forward(cd);
}

int cd_get_ntrack(const Cd* cd)
{
    static const auto forward = tolvane::libcue().function<decltype(&::cd_get_ntrack)>("cd_get_ntrack");
    return forward(cd);
}

Track* cd_get_track(const Cd* cd, int i)
{
    static const auto forward = tolvane::libcue().function<decltype(&::cd_get_track)>("cd_get_track");
    return forward(cd, i);
}

Cd* cue_parse_string(const char* text)
{
    static const auto forward = tolvane::libcue().function<decltype(&::cue_parse_string)>("cue_parse_string");
    return forward(text);
}

const char* track_get_filename(const Track* track)
{
    static const auto forward = tolvane::libcue().function<decltype(&::track_get_filename)>("track_get_filename");
    return forward(track);
}

long track_get_index(const Track* track, int i)
{
    static const auto forward = tolvane::libcue().function<decltype(&::track_get_index)>("track_get_index");
    return forward(track, i);
}

enum TrackMode track_get_mode(const Track* track)
{
    static const auto forward = tolvane::libcue().function<decltype(&::track_get_mode)>("track_get_mode");
    return forward(track);
}

long track_get_start(const Track* track)
{
    static const auto forward = tolvane::libcue().function<decltype(&::track_get_start)>("track_get_start");
    return forward(track);
}

long track_get_zero_post(const Track* track)
{
    static const auto forward = tolvane::libcue().function<decltype(&::track_get_zero_post)>("track_get_zero_post");
    return forward(track);
}

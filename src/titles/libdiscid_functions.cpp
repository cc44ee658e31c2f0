// The functions of libdiscid the program calls, forwarded to the library
// opened at run time (see titles/disc_id.h).

#include "titles/disc_id.h"

#include "common/shared_library.h"

#include <discid/discid.h>

namespace tolvane {

SharedLibrary& libdiscid()
{
    // Never destroyed: a thread of the program may still call in while it exits.
    static SharedLibrary& library = *new SharedLibrary("libdiscid.so.0", {
        "discid_free",
        "discid_get_id",
        "discid_get_toc_string",
        "discid_new",
        "discid_put",
    });
    return library;
}

}  // namespace tolvane

void discid_free(DiscId* id)
{
    static const auto forward = tolvane::libdiscid().function<decltype(&::discid_free)>("discid_free");
    forward(id);
}

char* discid_get_id(DiscId* id)
{
    static const auto forward = tolvane::libdiscid().function<decltype(&::discid_get_id)>("discid_get_id");
    return forward(id);
}

char* discid_get_toc_string(DiscId* id)
{
    static const auto forward = tolvane::libdiscid().function<decltype(&::discid_get_toc_string)>("discid_get_toc_string");
    return forward(id);
}

DiscId* discid_new()
{
    static const auto forward = tolvane::libdiscid().function<decltype(&::discid_new)>("discid_new");
    return forward();
}

int discid_put(DiscId* id, int first, int last, int* offsets)
{
    static const auto forward = tolvane::libdiscid().function<decltype(&::discid_put)>("discid_put");
    return forward(id, first, last, offsets);
}

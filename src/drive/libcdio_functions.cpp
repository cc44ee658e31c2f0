// The functions of libcdio the program calls, forwarded to the library
// opened at run time (see drive/drive_libraries.h).

#include "drive/drive_libraries.h"

#include "common/shared_library.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

namespace tolvane {

SharedLibrary& libcdio()
{
    // Never destroyed: a thread of the program may still call in while it exits.
    static SharedLibrary& library = *new SharedLibrary("libcdio.so.19", {
        "cdio_destroy",
        "cdio_get_cdtext",
        "cdio_get_cdtext_raw",
        "cdio_get_default_device",
        "cdio_get_first_track_num",
        "cdio_get_last_session",
        "cdio_get_mcn",
        "cdio_get_num_tracks",
        "cdio_get_track_format",
        "cdio_get_track_isrc",
        "cdio_get_track_lba",
        "cdio_get_track_preemphasis",
        "cdio_log_set_handler",
        "cdio_open",
        "cdio_read_audio_sectors",
        "cdtext_get_const",
    });
    return library;
}

}  // namespace tolvane

void cdio_destroy(CdIo_t* cdio)
{
    static const auto forward = tolvane::libcdio().function<decltype(&::cdio_destroy)>("cdio_destroy");
    forward(cdio);
}

cdtext_t* cdio_get_cdtext(CdIo_t* cdio)
{
    static const auto forward = tolvane::libcdio().function<decltype(&::cdio_get_cdtext)>("cdio_get_cdtext");
    return forward(cdio);
}

uint8_t* cdio_get_cdtext_raw(CdIo_t* cdio)
{
    static const auto forward = tolvane::libcdio().function<decltype(&::cdio_get_cdtext_raw)>("cdio_get_cdtext_raw");
    return forward(cdio);
}

char* cdio_get_mcn(const CdIo_t* cdio)
{
    static const auto forward = tolvane::libcdio().function<decltype(&::cdio_get_mcn)>("cdio_get_mcn");
    return forward(cdio);
}

char* cdio_get_track_isrc(const CdIo_t* cdio, track_t track)
{
    static const auto forward = tolvane::libcdio().function<decltype(&::cdio_get_track_isrc)>("cdio_get_track_isrc");
    return forward(cdio, track);
}

track_flag_t cdio_get_track_preemphasis(const CdIo_t* cdio, track_t track)
{
    static const auto forward =
        tolvane::libcdio().function<decltype(&::cdio_get_track_preemphasis)>("cdio_get_track_preemphasis");
    return forward(cdio, track);
}

char* cdio_get_default_device(const CdIo_t* cdio)
{
    static const auto forward =
        tolvane::libcdio().function<decltype(&::cdio_get_default_device)>("cdio_get_default_device");
    return forward(cdio);
}

track_t cdio_get_first_track_num(const CdIo_t* cdio)
{
    static const auto forward =
        tolvane::libcdio().function<decltype(&::cdio_get_first_track_num)>("cdio_get_first_track_num");
    return forward(cdio);
}

driver_return_code_t cdio_get_last_session(CdIo_t* cdio, lsn_t* lastSession)
{
    static const auto forward = tolvane::libcdio().function<decltype(&::cdio_get_last_session)>("cdio_get_last_session");
    return forward(cdio, lastSession);
}

track_t cdio_get_num_tracks(const CdIo_t* cdio)
{
    static const auto forward = tolvane::libcdio().function<decltype(&::cdio_get_num_tracks)>("cdio_get_num_tracks");
    return forward(cdio);
}

track_format_t cdio_get_track_format(const CdIo_t* cdio, track_t track)
{
    static const auto forward = tolvane::libcdio().function<decltype(&::cdio_get_track_format)>("cdio_get_track_format");
    return forward(cdio, track);
}

lba_t cdio_get_track_lba(const CdIo_t* cdio, track_t track)
{
    static const auto forward = tolvane::libcdio().function<decltype(&::cdio_get_track_lba)>("cdio_get_track_lba");
    return forward(cdio, track);
}

cdio_log_handler_t cdio_log_set_handler(cdio_log_handler_t handler)
{
    static const auto forward = tolvane::libcdio().function<decltype(&::cdio_log_set_handler)>("cdio_log_set_handler");
    return forward(handler);
}

CdIo_t* cdio_open(const char* source, driver_id_t driver)
{
    static const auto forward = tolvane::libcdio().function<decltype(&::cdio_open)>("cdio_open");
    return forward(source, driver);
}

driver_return_code_t cdio_read_audio_sectors(const CdIo_t* cdio, void* buffer, lsn_t first, uint32_t count)
{
    static const auto forward =
        tolvane::libcdio().function<decltype(&::cdio_read_audio_sectors)>("cdio_read_audio_sectors");
    return forward(cdio, buffer, first, count);
}

const char* cdtext_get_const(const cdtext_t* text, cdtext_field_t field, track_t track)
{
    static const auto forward = tolvane::libcdio().function<decltype(&::cdtext_get_const)>("cdtext_get_const");
    return forward(text, field, track);
}

#pragma once

#include "drive/drive_error.h"

#include <string>

namespace tolvane {

class SharedLibrary;

// The libraries the drives use, opened when a drive of their kind first
// needs them rather than linked: libsndfile alone brings six codecs. Their
// functions are forwarded by libcdio_functions.cpp, libcue_functions.cpp
// and libsndfile_functions.cpp; load() before the first call.
SharedLibrary& libcdio();
SharedLibrary& libcue();
SharedLibrary& libsndfile();
// udev's monitor, for a drive's events; a drive without it is polled.
SharedLibrary& libudev();

// Loads `library` for the drive at `path` (empty: the default drive). False
// with a MissingLibrary failure in `why` when it cannot be loaded.
bool loadDriveLibrary(SharedLibrary& library, const std::string& path, DriveFailure& why);

}  // namespace tolvane

#include "drive/drive.h"
#include "drive/drive_cdio.h"
#include "drive/drive_cue.h"
#include "drive/drive_libraries.h"
#include "drive/drive_sim.h"

#include "common/shared_library.h"

#include <algorithm>

namespace tolvane {

namespace {

bool namesCueSheet(std::string_view name)
{
    constexpr std::string_view ext = ".cue";
    if (name.size() < ext.size())
        return false;
    const std::string_view tail = name.substr(name.size() - ext.size());
    return std::equal(tail.begin(), tail.end(), ext.begin(), [](char a, char b) { return (a | 0x20) == b; });
}

}  // namespace

bool loadDriveLibrary(SharedLibrary& library, const std::string& path, DriveFailure& why)
{
    if (library.load())
        return true;
    why = {DriveError::MissingLibrary, path, std::string(library.soname()) + " (" + library.error() + ")"};
    return false;
}

std::unique_ptr<Drive> createDrive(std::string_view name, const DriveOptions& options, DriveFailure& why)
{
    if (name.starts_with("sim:")) {
        std::string syntax;
        auto config = parseSimName(name, syntax);
        if (!config) {
            why = {DriveError::BadName, std::string(name), syntax};
            return nullptr;
        }
        return std::make_unique<SimDrive>(std::move(*config));
    }
    // An explicit name that names nothing is refused here, loudly; anything
    // that exists is left for open() to judge, since a drive's disc and
    // permissions can change until then. No name: open() looks for a drive.
    CdioOptions cdio;
    cdio.path = std::string(name);
    cdio.log = options.log;
    cdio.audioTracePath = options.audioTracePath;
    cdio.libcdioMessages = options.libcdioMessages;
    cdio.language = options.language;
    cdio.deemphasis = options.deemphasis;
    cdio.makeOutput = [shown = options.soundMessages, gain = options.gain] { return makeSdlOutput(shown, gain); };
    if (!cdio.path.empty()) {
        if (auto failure = checkDevicePath(cdio.path); failure && failure->kind == DriveError::NoSuchDevice) {
            why = *failure;
            return nullptr;
        }
    }
    // Cue sheets are read by our own reader, never by libcdio's.
    if (namesCueSheet(name)) {
        CueDriveOptions cue;
        cue.path = cdio.path;
        cue.log = options.log;
        cue.audioTracePath = options.audioTracePath;
        cue.language = options.language;
        cue.deemphasis = options.deemphasis;
        cue.makeOutput = cdio.makeOutput;
        return std::make_unique<CueDrive>(std::move(cue));
    }
    return std::make_unique<CdioDrive>(std::move(cdio));
}

}  // namespace tolvane

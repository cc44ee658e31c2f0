#include "drive/drive.h"
#include "drive/drive_cdio.h"
#include "drive/drive_sim.h"

namespace tolvane {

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
    cdio.makeOutput = [shown = options.soundMessages] { return makeSdlOutput(shown); };
    if (!cdio.path.empty()) {
        if (auto failure = checkDevicePath(cdio.path); failure && failure->kind == DriveError::NoSuchDevice) {
            why = *failure;
            return nullptr;
        }
    }
    return std::make_unique<CdioDrive>(std::move(cdio));
}

}  // namespace tolvane

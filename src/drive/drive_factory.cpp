#include "drive/drive.h"
#include "drive/drive_cdio.h"
#include "drive/drive_sim.h"

namespace tolvane {

std::unique_ptr<Drive> createDrive(std::string_view name, std::string& why)
{
    if (name.starts_with("sim:")) {
        auto config = parseSimName(name, why);
        if (!config)
            return nullptr;
        return std::make_unique<SimDrive>(std::move(*config));
    }
    // An explicit name that names nothing is refused here, loudly; anything
    // that exists is left for open() to judge, since a drive's disc and
    // permissions can change until then. No name: open() looks for a drive.
    CdioOptions options;
    options.path = std::string(name);
    if (!options.path.empty()) {
        why = checkDevicePath(options.path);
        if (why.find("no such file") != std::string::npos)
            return nullptr;
        why.clear();
    }
    return std::make_unique<CdioDrive>(std::move(options));
}

}  // namespace tolvane

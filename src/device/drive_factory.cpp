#include "device/drive.h"
#include "device/drive_sim.h"

namespace tolvane {

std::unique_ptr<Drive> createDrive(std::string_view name, std::string& why)
{
    if (name.starts_with("sim:")) {
        auto config = parseSimName(name, why);
        if (!config)
            return nullptr;
        return std::make_unique<SimDrive>(std::move(*config));
    }
    why = name.empty() ? "no CD drive found" : "\"" + std::string(name) + "\" is not a device this build can play";
    return nullptr;
}

}  // namespace tolvane

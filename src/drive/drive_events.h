#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tolvane {

// udev's events for one drive's block device (a tray moved, a disc went in
// or out, the drive came or went), heard on a thread of its own that sleeps
// until one comes: the kernel polls the drive, so the player need not.
class DriveEvents {
public:
    // Calls `news` on its thread for every event of the device at `node`
    // (or at the node a link there names). Null when libudev cannot be
    // loaded or gives no monitor.
    static std::unique_ptr<DriveEvents> watch(const std::string& node, std::function<void()> news);

    virtual ~DriveEvents() = default;  // ends the thread

protected:
    DriveEvents() = default;
};

}  // namespace tolvane

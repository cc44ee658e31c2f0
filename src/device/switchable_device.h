#pragma once

#include "device/command_layer.h"
#include "device/command_sink.h"
#include "device/disc_source.h"
#include "drive/drive.h"
#include "drive/drive_error.h"

#include <memory>
#include <utility>
#include <string_view>

namespace tolvane {

// How the program makes a device: the drive's options and the command
// layer's, the same for the first drive and every one switched to.
struct DeviceOptions {
    DriveOptions drive;
    CommandLayerOptions commands;
};

// The command layer the player talks to, which the desktop may swap for
// another drive's while the player runs (MPRIS OpenUri, a second start).
class SwitchableDevice final : public CommandSink, public DiscSource {
public:
    SwitchableDevice(std::string_view name, DeviceOptions options)
        : m_options(std::move(options)), m_layer(make(name))
    {
    }

    int send(std::string_view command, char* reply, std::size_t length) override
    {
        return m_layer->send(command, reply, length);
    }
    std::string whyOpenFailed() const override { return m_layer->whyOpenFailed(); }

    // A command layer on the device `name`, not yet open. A name that
    // describes no drive still gives one: its "open cdaudio" fails with
    // the reason.
    std::unique_ptr<CommandLayer> make(std::string_view name) const
    {
        DriveFailure why;
        auto drive = createDrive(name, m_options.drive, why);
        return std::make_unique<CommandLayer>(std::move(drive), driveFailureText(why), m_options.commands);
    }
    // The layer replaced closes its drive as it goes.
    void replace(std::unique_ptr<CommandLayer> layer) { m_layer = std::move(layer); }

    bool currentDisc(Disc& out) override
    {
        Drive* const drive = m_layer->drive();
        return drive && drive->disc(out);
    }

private:
    DeviceOptions m_options;
    std::unique_ptr<CommandLayer> m_layer;
};

}  // namespace tolvane

#pragma once

#include "device/command_layer.h"
#include "device/command_sink.h"

#include <memory>

namespace tolvane {

// The command layer the player talks to, which the desktop may swap for
// another drive's while the player runs (MPRIS OpenUri, a second start).
class SwitchableDevice final : public CommandSink {
public:
    // `drive` is the one `layer` plays, for the readers of its track table
    // (the title lookup); null when the device name could not be used.
    SwitchableDevice(std::unique_ptr<CommandLayer> layer, Drive* drive) : m_layer(std::move(layer)), m_drive(drive) {}

    int send(std::string_view command, char* reply, std::size_t length) override
    {
        return m_layer->send(command, reply, length);
    }
    std::string whyOpenFailed() const override { return m_layer->whyOpenFailed(); }
    // The layer replaced closes its drive as it goes.
    void replace(std::unique_ptr<CommandLayer> layer, Drive* drive)
    {
        m_layer = std::move(layer);
        m_drive = drive;
    }
    Drive* drive() const { return m_drive; }

private:
    std::unique_ptr<CommandLayer> m_layer;
    Drive* m_drive;
};

}  // namespace tolvane

#pragma once

#include "device/command_layer.h"
#include "device/command_sink.h"

#include <memory>

namespace tolvane {

// The command layer the player talks to, which the desktop may swap for
// another drive's while the player runs (MPRIS OpenUri, a second start).
class SwitchableDevice final : public CommandSink {
public:
    explicit SwitchableDevice(std::unique_ptr<CommandLayer> layer) : m_layer(std::move(layer)) {}

    int send(std::string_view command, char* reply, std::size_t length) override
    {
        return m_layer->send(command, reply, length);
    }
    // The layer replaced closes its drive as it goes.
    void replace(std::unique_ptr<CommandLayer> layer) { m_layer = std::move(layer); }

private:
    std::unique_ptr<CommandLayer> m_layer;
};

}  // namespace tolvane

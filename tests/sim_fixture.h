#pragma once

#include "device/command_layer.h"
#include "drive/drive_sim.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tolvane::test {

// A command layer on a fresh simulated drive whose clock the test moves.
class SimDevice {
public:
    explicit SimDevice(const std::string& name, bool openIt = true, CommandLayerOptions options = {})
    {
        std::string why;
        auto config = parseSimName(name, why);
        EXPECT_TRUE(config) << why;
        auto drive = std::make_unique<SimDrive>(config.value_or(SimConfig{}), clock.clock());
        sim = drive.get();
        layer = std::make_unique<CommandLayer>(std::move(drive), std::string(), std::move(options));
        if (openIt) {
            EXPECT_EQ(send("open cdaudio").first, 0);
        }
    }

    // Result code and reply of one command, with a roomy buffer.
    std::pair<int, std::string> send(const std::string& command, std::size_t length = 128)
    {
        std::string buffer(length, '\x7f');
        const int code = layer->send(command, length ? buffer.data() : nullptr, length);
        return {code, length ? std::string(buffer.c_str()) : std::string()};
    }

    std::string reply(const std::string& command)
    {
        auto [code, text] = send(command);
        EXPECT_EQ(code, 0) << command;
        return text;
    }

    void ok(const std::string& command) { EXPECT_EQ(send(command).first, 0) << command; }

    ManualClock clock;
    SimDrive* sim = nullptr;
    std::unique_ptr<CommandLayer> layer;
};

}  // namespace tolvane::test

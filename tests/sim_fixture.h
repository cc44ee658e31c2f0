#pragma once

#include "device/command_layer.h"
#include "drive/drive_sim.h"
#include "drive_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tolvane::test {

// A command layer on a fresh simulated drive whose clock the test moves.
class SimDevice : public CommandSender {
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

    // The drive keeps the clock: it goes first.
    ~SimDevice() { layer.reset(); }
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    ManualClock clock;
    SimDrive* sim = nullptr;
};

}  // namespace tolvane::test

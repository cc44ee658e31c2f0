#pragma once

#include "app/command_line.h"
#include "app/single_instance.h"

#include <string>

class QApplication;

namespace tolvane {

// What the start has settled before the player is built.
struct StartUp {
    const CommandLine& options;
    const SingleInstanceLock& instance;
    std::string busAddress;  // the session bus found; empty: none
    int closeSignals = -1;   // readable once SIGTERM or SIGINT came; -1: not caught
};

// The player, from the device to the bus: built part by part in the order
// each needs the ones before, started, and run until its window closes. All
// of it is gone when this returns, the toolkit itself aside.
int runApplication(QApplication& app, const StartUp& start);

}  // namespace tolvane

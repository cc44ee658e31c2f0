// tolvane-device: sends device command texts through the same layer the
// player uses and prints "CODE<TAB>REPLY" for each, so a person or a script
// can see what a drive answers.

#include "app/device_environment.h"
#include "common/stderr_log.h"
#include "device/command_layer.h"
#include "device/errors.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: tolvane-device --device DEVICE [--buffer N] [COMMAND...]\n"
    "  DEVICE   a CD drive (/dev/sr0), a disc image (.cue) or a simulated disc (sim:245333,180000)\n"
    "  --buffer reply buffer size in characters (default 128)\n"
    "Sends each COMMAND, or else each line of standard input, and prints the result code and reply.\n";

int usageError(const std::string& message)
{
    std::fprintf(stderr, "tolvane-device: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string device;
    bool haveDevice = false;
    std::size_t buffer = 128;
    std::vector<std::string> commands;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--device" || arg == "--buffer") {
            if (i + 1 >= argc)
                return usageError(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--device") {
                device = value;
                haveDevice = true;
            } else {
                const auto n = tolvane::readNumber(value);
                if (!n || *n > 65536)
                    return usageError("--buffer takes a number of characters from 0 to 65536, not \"" + value + "\"");
                buffer = static_cast<std::size_t>(*n);
            }
        } else if (arg.starts_with("--")) {
            return usageError("unknown option " + arg);
        } else {
            commands.push_back(arg);
        }
    }
    if (!haveDevice)
        device.clear();  // the first drive found

    tolvane::StderrLog log;
    const tolvane::DeviceOptions options = tolvane::deviceOptionsFromEnvironment(log);
    tolvane::DriveFailure why;
    auto drive = tolvane::createDrive(device, options.drive, why);
    if (!drive) {
        std::fprintf(stderr, "tolvane-device: cannot use device \"%s\": %s\n", device.c_str(),
                     tolvane::driveFailureText(why).c_str());
        return 1;
    }
    tolvane::CommandLayer layer(std::move(drive), {}, options.commands);
    std::vector<char> reply(buffer + 1);

    auto run = [&](std::string command) {
        if (!command.empty() && command.back() == '\r')
            command.pop_back();
        const int code = layer.send(command, buffer ? reply.data() : nullptr, buffer);
        std::printf("%d\t%s\n", code, buffer ? reply.data() : "");
        std::fflush(stdout);
    };

    if (!commands.empty()) {
        for (const auto& c : commands)
            run(c);
    } else {
        std::string line;
        while (std::getline(std::cin, line))
            run(line);
    }
    layer.send("close cdaudio", nullptr, 0);
    return 0;
}

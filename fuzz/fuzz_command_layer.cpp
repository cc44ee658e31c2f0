// Lines of device commands into the command layer on a simulated drive, the
// clock moving a quarter second per command. The first byte picks the reply
// buffer's size (0: none). Every failure must leave the reply empty.

#include "device/command_layer.h"
#include "drive/drive_sim.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tolvane;
    if (size == 0)
        return 0;
    const std::size_t length = data[0] % 129;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string why;
    ManualClock clock;
    CommandLayer layer(std::make_unique<SimDrive>(*parseSimName("sim:245333,180000,d60000", why), clock.clock()));
    char reply[128];
    while (!input.empty()) {
        const std::size_t cut = std::min(input.find('\n'), input.size());
        const std::string_view line = input.substr(0, cut);
        input.remove_prefix(std::min(cut + 1, input.size()));
        std::memset(reply, 0x7f, sizeof reply);
        const int code = layer.send(line, length ? reply : nullptr, length);
        if (length && !std::memchr(reply, 0, length))
            std::abort();
        if (code != 0 && length && reply[0] != '\0')
            std::abort();
        clock.advance(250);
    }
    return 0;
}

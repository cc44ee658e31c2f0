#include "drive/device_uri.h"

#include "common/log_line.h"

#include <algorithm>

namespace tolvane {

namespace {

bool plainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

DeviceUri refused(std::string_view text, std::string why)
{
    return {DeviceUri::Kind::Refused, {}, "\"" + shortened(text) + "\" " + why};
}

}  // namespace

DeviceUri deviceFromUri(std::string_view text)
{
    constexpr std::string_view cdda = "cdda://";
    if (text.starts_with("/dev/"))
        return {DeviceUri::Kind::Device, std::string(text), {}};
    if (text.size() >= cdda.size() && std::equal(cdda.begin(), cdda.end(), text.begin(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
        })) {
        std::string_view rest = text.substr(cdda.size());
        while (rest.size() > 1 && rest.ends_with('/'))
            rest.remove_suffix(1);
        if (rest.empty() || rest == "/")
            return {DeviceUri::Kind::Device, {}, {}};
        if (rest.starts_with('/')) {
            // A full path: only one under /dev names a drive.
            const std::string_view name = rest.substr(std::min<std::size_t>(rest.size(), 5));
            if (!rest.starts_with("/dev/") || !plainName(name))
                return refused(text, "names no CD drive under /dev");
            return {DeviceUri::Kind::Device, std::string(rest), {}};
        }
        if (!plainName(rest))
            return refused(text, "names no CD drive");
        return {DeviceUri::Kind::Device, "/dev/" + std::string(rest), {}};
    }
    const auto scheme = text.find("://");
    if (scheme != std::string_view::npos && scheme > 0)
        return refused(text, "is not a CD drive: only cdda:// URIs are played");
    return {};
}

std::string uriOfDevice(std::string_view device)
{
    return "cdda://" + std::string(device);
}

}  // namespace tolvane

/*
 * Checks that deviceFromUri sorts a text into three kinds: Device with a path, NotADevice for text
 * that is no drive name, and Refused with a reason. A table covers the single texts, and a second
 * test sends paths through uriOfDevice and back.
 */
#include "drive/device_uri.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

struct UriCase {
    const char* text;
    DeviceUri::Kind kind;
    // Empty with kind Device means that no particular drive was named; for the other two kinds it
    // is empty because there is none.
    const char* device;
};

// What the desktop passes (GIO names an inserted disc "cdda://sr0/"), what a
// person types, and what must not reach a drive.
const UriCase kCases[] = {
    {"cdda://", DeviceUri::Kind::Device, ""},
    {"cdda:///", DeviceUri::Kind::Device, ""},
    {"cdda://sr0/", DeviceUri::Kind::Device, "/dev/sr0"},
    {"cdda://sr0", DeviceUri::Kind::Device, "/dev/sr0"},
    {"CDDA://sr1/", DeviceUri::Kind::Device, "/dev/sr1"},
    {"cdda:///dev/sr0", DeviceUri::Kind::Device, "/dev/sr0"},
    {"cdda:///dev/sr0/", DeviceUri::Kind::Device, "/dev/sr0"},
    {"/dev/sr0", DeviceUri::Kind::Device, "/dev/sr0"},
    {"/dev/cdrom", DeviceUri::Kind::Device, "/dev/cdrom"},
    {"/home/me/demo.cue", DeviceUri::Kind::NotADevice, ""},  // --device takes images
    {"-play", DeviceUri::Kind::NotADevice, ""},
    {"/play", DeviceUri::Kind::NotADevice, ""},
    {"anything", DeviceUri::Kind::NotADevice, ""},
    {"file:///home/me/demo.cue", DeviceUri::Kind::Refused, ""},
    {"http://example.org/", DeviceUri::Kind::Refused, ""},
    {"cdda://../etc/passwd", DeviceUri::Kind::Refused, ""},
    {"cdda://sr0/../../etc", DeviceUri::Kind::Refused, ""},
    {"cdda:///etc/passwd", DeviceUri::Kind::Refused, ""},
    {"cdda:///dev/../etc/passwd", DeviceUri::Kind::Refused, ""},
    {"cdda://..", DeviceUri::Kind::Refused, ""},
};

TEST(DeviceUri, NamesTheDriveOrRefuses)
{
    for (const UriCase& c : kCases) {
        SCOPED_TRACE(c.text);
        const DeviceUri got = deviceFromUri(c.text);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.device, c.device);
        // Holds in both directions: a refusal must give a reason, and the other kinds must leave
        // why empty.
        EXPECT_EQ(got.why.empty(), c.kind != DeviceUri::Kind::Refused);
    }
}

TEST(DeviceUri, ADeviceNamedAsAUriReadsBackAsThatDevice)
{
    // The empty name is included, so no particular drive must also have a URI that reads back as
    // Device.
    for (const char* device : {"", "/dev/sr0", "/dev/sr1"}) {
        const DeviceUri back = deviceFromUri(uriOfDevice(device));
        EXPECT_EQ(back.kind, DeviceUri::Kind::Device) << device;
        EXPECT_EQ(back.device, device);
    }
}

}  // namespace
}  // namespace tolvane

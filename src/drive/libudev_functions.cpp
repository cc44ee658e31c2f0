// The functions of libudev the program calls, forwarded to the library
// opened at run time (see drive/drive_libraries.h).

#include "drive/drive_libraries.h"

#include "common/shared_library.h"

#include <libudev.h>

namespace tolvane {

// Supplies the program's own definitions of the libudev functions it calls, so ordinary calls
// written against libudev.h land here. Each forwarder asks this shared, lazily created library
// object for the real function on its first call, keeps the pointer in a local static and passes
// arguments and result through unchanged.
SharedLibrary& libudev()
{
    // Never destroyed: a thread of the program may still call in while it exits.
    static SharedLibrary& library = *new SharedLibrary("libudev.so.1", {
        "udev_device_get_sysname",
        "udev_device_unref",
        "udev_monitor_enable_receiving",
        "udev_monitor_filter_add_match_subsystem_devtype",
        "udev_monitor_get_fd",
        "udev_monitor_new_from_netlink",
        "udev_monitor_receive_device",
        "udev_monitor_unref",
        "udev_new",
        "udev_unref",
    });
    return library;
}

}  // namespace tolvane

const char* udev_device_get_sysname(struct udev_device* device)
{
    // decltype only takes the pointer's type from the header, so this does not call the forwarder
    // itself. The compiler cannot check the quoted name against that type: the two must be kept in
    // step by hand.
    static const auto forward =
        tolvane::libudev().function<decltype(&::udev_device_get_sysname)>("udev_device_get_sysname");
    return forward(device);
}

struct udev_device* udev_device_unref(struct udev_device* device)
{
    static const auto forward = tolvane::libudev().function<decltype(&::udev_device_unref)>("udev_device_unref");
    return forward(device);
}

int udev_monitor_enable_receiving(struct udev_monitor* monitor)
{
    static const auto forward =
        tolvane::libudev().function<decltype(&::udev_monitor_enable_receiving)>("udev_monitor_enable_receiving");
    return forward(monitor);
}

// To be called before udev_monitor_enable_receiving, so that no unfiltered events are queued. A
// null devtype matches every type in the subsystem.
int udev_monitor_filter_add_match_subsystem_devtype(struct udev_monitor* monitor, const char* subsystem,
                                                    const char* devtype)
{
    static const auto forward = tolvane::libudev().function<decltype(&::udev_monitor_filter_add_match_subsystem_devtype)>(
        "udev_monitor_filter_add_match_subsystem_devtype");
    return forward(monitor, subsystem, devtype);
}

// The descriptor stays the monitor's: callers may wait on it but must not close it.
int udev_monitor_get_fd(struct udev_monitor* monitor)
{
    static const auto forward = tolvane::libudev().function<decltype(&::udev_monitor_get_fd)>("udev_monitor_get_fd");
    return forward(monitor);
}

struct udev_monitor* udev_monitor_new_from_netlink(struct udev* context, const char* name)
{
    static const auto forward =
        tolvane::libudev().function<decltype(&::udev_monitor_new_from_netlink)>("udev_monitor_new_from_netlink");
    return forward(context, name);
}

// A non-null result carries a reference the caller must drop with udev_device_unref; null means no
// device was received.
struct udev_device* udev_monitor_receive_device(struct udev_monitor* monitor)
{
    static const auto forward =
        tolvane::libudev().function<decltype(&::udev_monitor_receive_device)>("udev_monitor_receive_device");
    return forward(monitor);
}

struct udev_monitor* udev_monitor_unref(struct udev_monitor* monitor)
{
    static const auto forward = tolvane::libudev().function<decltype(&::udev_monitor_unref)>("udev_monitor_unref");
    return forward(monitor);
}

struct udev* udev_new(void)
{
    static const auto forward = tolvane::libudev().function<decltype(&::udev_new)>("udev_new");
    return forward();
}

struct udev* udev_unref(struct udev* context)
{
    static const auto forward = tolvane::libudev().function<decltype(&::udev_unref)>("udev_unref");
    return forward(context);
}

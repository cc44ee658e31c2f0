/*
 * Listens for udev's block-device events on a background thread and calls back when one names the
 * watched drive. DriveEvents::watch() builds the context, the monitor and an eventfd, then hands
 * them to a UdevEvents, whose thread sleeps in poll() on the monitor and the eventfd together.
 * Destroying the object writes the eventfd, joins the thread and only then releases what the
 * thread was using.
 */
#include "drive/drive_events.h"

#include "common/shared_library.h"
#include "drive/drive_libraries.h"

#include <libudev.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <thread>

namespace tolvane {

namespace {

std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names the device may have in udev's events: the node's own, and the
// one a link such as /dev/cdrom points at.
std::pair<std::string, std::string> deviceNames(const std::string& node)
{
    char target[PATH_MAX];
    // readlink() adds no terminating zero, so its result is the length of the name. It fails on a
    // node that is no link, and both names are then the same. A link /dev/cdrom to sr0 gives
    // {"cdrom", "sr0"}; one link is followed, not a chain.
    const ssize_t n = ::readlink(node.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {baseName(node), baseName(node)};
    return {baseName(node), baseName(std::string(target, static_cast<std::size_t>(n)))};
}

class UdevEvents final : public DriveEvents {
public:
    UdevEvents(udev* context, udev_monitor* monitor, int stop, std::pair<std::string, std::string> names,
               std::function<void()> news)
        : m_udev(context)
        , m_monitor(monitor)
        , m_stop(stop)
        , m_names(std::move(names))
        , m_news(std::move(news))
        , m_thread([this] { run(); })
    {
    }

    ~UdevEvents() override
    {
        // An eventfd takes exactly eight bytes; a non-zero count makes it readable and wakes the
        // poll(), which has no timeout.
        const std::uint64_t one = 1;
        (void)!::write(m_stop, &one, sizeof one);
        // Joined before anything is released, since run() uses the eventfd and the monitor until
        // it returns. `news` must therefore not destroy this object: the thread would be joining
        // itself.
        m_thread.join();
        ::close(m_stop);
        udev_monitor_unref(m_monitor);
        udev_unref(m_udev);
    }

    UdevEvents(const UdevEvents&) = delete;
    UdevEvents& operator=(const UdevEvents&) = delete;

private:
    void run()
    {
        pollfd fds[] = {{udev_monitor_get_fd(m_monitor), POLLIN, 0}, {m_stop, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Looked at before the monitor, so an event that is already waiting is not reported
            // once the destructor has asked for the end.
            if (fds[1].revents != 0)
                return;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return;
            udev_device* device = udev_monitor_receive_device(m_monitor);
            if (!device)
                continue;
            const char* name = udev_device_get_sysname(device);
            // Compared before the unref, because the name's memory belongs to the device.
            const bool ours = name && (m_names.first == name || m_names.second == name);
            udev_device_unref(device);
            if (ours)
                m_news();
        }
    }

    udev* const m_udev;
    udev_monitor* const m_monitor;
    const int m_stop;  // an eventfd: written once, at the end
    const std::pair<std::string, std::string> m_names;
    const std::function<void()> m_news;
    std::thread m_thread;  // last: it starts once the rest is there
};

}  // namespace

std::unique_ptr<DriveEvents> DriveEvents::watch(const std::string& node, std::function<void()> news)
{
    if (!libudev().load())
        return nullptr;
    udev* context = udev_new();
    if (!context)
        return nullptr;
    // "udev": the events once udev's rules have run, so the device's
    // properties are up to date when the drive is asked.
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    const int stop = ::eventfd(0, EFD_CLOEXEC);
    if (stop < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    // From here the object owns the context, the monitor and the eventfd; the failures above
    // release them by hand.
    return std::make_unique<UdevEvents>(context, monitor, stop, deviceNames(node), std::move(news));
}

}  // namespace tolvane

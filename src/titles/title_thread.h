#pragma once

#include "titles/title_service.h"

#include <QObject>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

// Where the titles module may be for a program in `programDirectory`, in
// the order tried: beside it (the build tree), then where the package
// installs it.
std::vector<std::string> titleModulePaths(const std::string& programDirectory);

// The title lookup on a thread of its own, so that neither the cache's files
// nor the desktop's proxy resolution can hold the window. The lookup is in
// the titles module, loaded on that thread at the first disc: the window's
// thread only queues the discs. A module that is missing or does not load
// is one message to the log, and then no titles.
//
// Made, called and destroyed on one thread with an event loop (the
// window's); `found` is called there, from that loop. The close waits for
// the lookup's thread a little while (kCloseWaitMs) and then goes on
// without it, so that nothing the lookup is stuck in can keep the player
// from ending.
class TitleThread {
public:
    static constexpr int kCloseWaitMs = 1500;

    TitleThread(TitleLookupOptions options, std::vector<std::string> modulePaths, Log& log,
                std::function<void(DiscTitles)> found);
    ~TitleThread() noexcept;

    TitleThread(const TitleThread&) = delete;
    TitleThread& operator=(const TitleThread&) = delete;

    // A disc newly found, to look up; titles still on their way for the
    // disc before are dropped.
    void discFound(Disc disc);
    // The disc is gone: nothing more comes for it.
    void discGone();

private:
    class Worker;

    // Shut once the object goes, so that a thread left running crosses
    // nothing to it.
    struct Gate {
        std::mutex lock;
        bool open = true;
    };

    Log& m_log;
    std::function<void(DiscTitles)> m_found;
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    QObject m_here;  // results cross to this thread through it
    // Bumped at every disc found and gone and carried with the request:
    // a result that crosses back for an older disc is dropped here, the
    // one place titles of a disc gone are dropped.
    std::uint64_t m_request = 0;
    std::unique_ptr<QThread> m_thread = std::make_unique<QThread>();
    Worker* m_worker;  // lives on m_thread, deleted as it ends
};

}  // namespace tolvane

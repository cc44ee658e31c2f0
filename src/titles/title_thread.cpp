#include "titles/title_thread.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QDeadlineTimer>

#include <memory>
#include <string>

namespace tolvane {

std::vector<std::string> titleModulePaths(const std::string& programDirectory)
{
    return {programDirectory + "/" TOLVANE_TITLES_MODULE,
            programDirectory + "/" TOLVANE_TITLES_MODULE_FROM_BINDIR "/" TOLVANE_TITLES_MODULE};
}

// Owns the service on the lookup's thread; loads the module there when the
// first disc comes.
class TitleThread::Worker final : public QObject {
public:
    Worker(TitleLookupOptions options, std::vector<std::string> modulePaths, Log& log, TitleService::Found found)
        : m_options(std::move(options))
        , m_modulePaths(std::move(modulePaths))
        , m_log(log)
        , m_found(std::move(found))
    {
    }
    ~Worker() noexcept override = default;

    void lookUp(const Disc& disc, std::uint64_t request)
    {
        if (!m_loadTried) {
            m_loadTried = true;
            m_service = load();
        }
        if (m_service)
            m_service->lookUp(disc, request);
    }
    void forget()
    {
        if (m_service)
            m_service->forget();
    }

private:
    // The first path that names a file, else the last: the one a failure names.
    std::unique_ptr<TitleService> load()
    {
        std::string path = m_modulePaths.empty() ? std::string() : m_modulePaths.back();
        for (const std::string& candidate : m_modulePaths) {
            if (::access(candidate.c_str(), F_OK) == 0) {
                path = candidate;
                break;
            }
        }
        ::dlerror();
        // Kept loaded to the end: the service's code and Qt's records of
        // its types live in it.
        void* handle = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto factory = handle ? reinterpret_cast<TitleServiceFactory>(::dlsym(handle, kTitleServiceFactory)) : nullptr;
        if (!factory) {
            const char* why = ::dlerror();
            m_log.message("no disc titles: cannot load the titles module " + path + " (" +
                          (why ? why : "no module path") + ")");
            if (handle)
                ::dlclose(handle);
            return nullptr;
        }
        return std::unique_ptr<TitleService>(factory(&m_options, &m_found));
    }

    const TitleLookupOptions m_options;
    const std::vector<std::string> m_modulePaths;
    Log& m_log;
    const TitleService::Found m_found;
    bool m_loadTried = false;
    std::unique_ptr<TitleService> m_service;
};

TitleThread::TitleThread(TitleLookupOptions options, std::vector<std::string> modulePaths, Log& log,
                         std::function<void(DiscTitles)> found)
    : m_log(log)
    , m_found(std::move(found))
{
    TitleService::Found cross = [this, gate = m_gate](const DiscTitles& titles, std::uint64_t request) {
        const std::lock_guard lock(gate->lock);
        if (!gate->open)
            return;
        // Queued to m_here: what is still queued when it goes is dropped.
        QMetaObject::invokeMethod(
            &m_here,
            [this, titles, request] {
                if (request == m_request)
                    m_found(titles);
            },
            Qt::QueuedConnection);
    };
    m_worker = new Worker(std::move(options), std::move(modulePaths), log, std::move(cross));
    m_thread->setObjectName(QStringLiteral("titles"));
    m_worker->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

TitleThread::~TitleThread() noexcept
{
    {
        const std::lock_guard lock(m_gate->lock);
        m_gate->open = false;
    }
    m_thread->quit();
    if (m_thread->wait(QDeadlineTimer(kCloseWaitMs)))
        return;
    m_log.message("the disc-title lookup did not end within " + std::to_string(kCloseWaitMs) +
                  " ms; the player ends without it");
    // A running QThread must not be destroyed: it is left to the end of the
    // process, where the leak check still finds it.
    static auto* const leftRunning = new std::vector<QThread*>;
    leftRunning->push_back(m_thread.release());
}

void TitleThread::discFound(Disc disc)
{
    const std::uint64_t request = ++m_request;
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, request, disc = std::move(disc)] { worker->lookUp(disc, request); }, Qt::QueuedConnection);
}

void TitleThread::discGone()
{
    ++m_request;
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->forget(); }, Qt::QueuedConnection);
}

}  // namespace tolvane

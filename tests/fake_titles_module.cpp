// A titles module for the title thread's tests: it answers every disc with
// its CD-TEXT album as the titles, and, as a slow service would, sends the
// last disc's answer once more after the next disc or its end has come. A
// disc titled "stuck:PATH" holds the lookup's thread in a read of PATH, as
// a service stuck in a file would.

#include "titles/title_service.h"

#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <optional>

namespace {

class LateService final : public tolvane::TitleService {
public:
    explicit LateService(Found found)
        : m_found(std::move(found))
    {
    }
    void lookUp(const tolvane::Disc& disc, std::uint64_t request) override
    {
        if (disc.title.starts_with("stuck:")) {
            const int fd = ::open(disc.title.c_str() + 6, O_RDONLY | O_CLOEXEC);
            char byte;
            if (fd >= 0 && ::read(fd, &byte, 1) >= 0)
                ::close(fd);
            return;
        }
        answerLate();
        m_last = Answer{titlesOf(disc), request};
        answer(*m_last);
    }
    void forget() override { answerLate(); }

private:
    struct Answer {
        tolvane::DiscTitles titles;
        std::uint64_t request;
    };
    static tolvane::DiscTitles titlesOf(const tolvane::Disc& disc)
    {
        tolvane::DiscTitles titles;
        titles.album = disc.title;
        return titles;
    }
    void answerLate()
    {
        if (m_last)
            answer(*m_last);
    }
    void answer(const Answer& a)
    {
        QTimer::singleShot(0, [found = m_found, a] { found(a.titles, a.request); });
    }

    Found m_found;
    std::optional<Answer> m_last;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) tolvane::TitleService*
tolvane_create_title_service(const tolvane::TitleLookupOptions*, const tolvane::TitleService::Found* found)
{
    return new LateService(*found);
}

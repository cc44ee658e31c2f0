// The titles module: the lookup behind TitleService, loaded by the player at
// the first disc. Its one exported symbol is the factory below; everything
// else, Qt Network with it, stays inside (titles_module.map).

#include "titles/title_lookup.h"
#include "titles/title_service.h"

#include <QNetworkProxyFactory>

namespace tolvane {

namespace {

class LookupService final : public TitleService {
public:
    LookupService(const TitleLookupOptions& options, Found found)
        : m_lookup(options)
        , m_found(std::move(found))
    {
        QObject::connect(&m_lookup, &TitleLookup::titlesReady, &m_lookup,
                         [this](const DiscTitles& titles, const std::string&, std::uint64_t request) {
                             m_found(titles, request);
                         });
    }

    void lookUp(const Disc& disc, std::uint64_t request) override { m_lookup.lookUp(disc, request); }
    void forget() override { m_lookup.forget(); }

private:
    TitleLookup m_lookup;
    Found m_found;
};

}  // namespace

}  // namespace tolvane

extern "C" __attribute__((visibility("default"))) tolvane::TitleService*
tolvane_create_title_service(const tolvane::TitleLookupOptions* options, const tolvane::TitleService::Found* found)
{
    // The desktop's proxy settings, as its other programs use them.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    return new tolvane::LookupService(*options, *found);
}

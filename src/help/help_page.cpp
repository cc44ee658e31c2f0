#include "help/help_page.h"

// The resource lives in a static library: its registration has to be pulled
// in by name, and the macro only works outside any namespace.
static void initHelpResource()
{
    Q_INIT_RESOURCE(help);
}

namespace tolvane {

QUrl helpPageUrl()
{
    initHelpResource();
    return QUrl(QStringLiteral("qrc:/help/tolvane.html"));
}

}  // namespace tolvane

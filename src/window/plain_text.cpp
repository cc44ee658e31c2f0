#include "window/plain_text.h"

#include <QTextDocument>  // Qt::mightBeRichText

namespace tolvane {

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString plainToolTip(std::string_view text)
{
    const QString plain = fromUtf8(text);
    if (!Qt::mightBeRichText(plain))
        return plain;
    // Spaces and line ends kept as typed, long lines still wrapped.
    QString rich = plain.toHtmlEscaped();
    rich.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QLatin1String("<p style=\"white-space:pre-wrap\">") + rich + QLatin1String("</p>");
}

}  // namespace tolvane

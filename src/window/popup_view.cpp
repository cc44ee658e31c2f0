#include "window/popup_view.h"

#include "window/plain_text.h"

#include <QAction>

namespace tolvane {

namespace {

QString text(std::string_view caption, std::string_view shortcutLabel = {})
{
    QString shown = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
    if (!shortcutLabel.empty())
        shown += QLatin1Char('\t') + QString::fromUtf8(shortcutLabel.data(), static_cast<qsizetype>(shortcutLabel.size()));
    return shown;
}

// The model has no separate "can carry a check mark" flag; a mark that is
// off shows nothing, as on the platform the menu was designed for, so only
// a checked item becomes checkable (styles draw an empty box otherwise).
void applyState(QAction* action, bool checked, bool enabled, bool visible)
{
    action->setCheckable(checked);
    action->setChecked(checked);
    action->setEnabled(enabled);
    action->setVisible(visible);
}

}  // namespace

std::unique_ptr<QMenu> buildPopupMenu(const PopupMenu& model, QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    for (const MenuRow& row : model.rows()) {
        if (row.caption == "-") {
            menu->addSeparator()->setVisible(row.visible);
        } else if (row.item == MenuItem::PlayTrack) {
            QMenu* tracks = menu->addMenu(text(row.caption, row.shortcutLabel));
            applyState(tracks->menuAction(), row.checked, row.enabled, row.visible);
            // A track item's tooltip is its title.
            tracks->setToolTipsVisible(true);
            const auto& elements = model.tracks();
            for (std::size_t n = 0; n < elements.size(); ++n) {
                QAction* action = tracks->addAction(text(elements[n].caption));
                applyState(action, false, elements[n].enabled, elements[n].visible);
                if (!elements[n].toolTip.empty())
                    action->setToolTip(plainToolTip(elements[n].toolTip));
                action->setData(QVariant::fromValue(MenuChoice{MenuItem::PlayTrack, static_cast<int>(n)}));
            }
        } else {
            QAction* action = menu->addAction(text(row.caption, row.shortcutLabel));
            applyState(action, row.checked, row.enabled, row.visible);
            action->setData(QVariant::fromValue(MenuChoice{row.item, 0}));
        }
    }
    return menu;
}

std::optional<MenuChoice> menuChoice(const QAction* action)
{
    if (!action || action->data().metaType() != QMetaType::fromType<MenuChoice>())
        return std::nullopt;
    return action->data().value<MenuChoice>();
}

}  // namespace tolvane

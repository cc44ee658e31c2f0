#include "window/popup_view.h"

#include <QAction>

namespace tolvane {

namespace {

constexpr std::string_view kSubmenuItem = "goto";

QString text(const MenuItem& item)
{
    QString caption = QString::fromStdString(item.caption);
    if (!item.shortcut.empty())
        caption += QLatin1Char('\t') + QString::fromStdString(item.shortcut);
    return caption;
}

// The model has no separate "can carry a check mark" flag; a mark that is
// off shows nothing, as on the platform the menu was designed for, so only
// a checked item becomes checkable (styles draw an empty box otherwise).
void applyState(QAction* action, const MenuItem& item)
{
    action->setCheckable(item.checked);
    action->setChecked(item.checked);
    action->setEnabled(item.enabled);
    action->setVisible(item.visible);
}

}  // namespace

std::unique_ptr<QMenu> buildPopupMenu(const PopupMenu& model, QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    for (const MenuItem& item : model.items()) {
        if (item.caption == "-") {
            menu->addSeparator()->setVisible(item.visible);
        } else if (item.name == kSubmenuItem) {
            QMenu* tracks = menu->addMenu(text(item));
            applyState(tracks->menuAction(), item);
            const auto& elements = model.tracks();
            for (std::size_t n = 0; n < elements.size(); ++n) {
                QAction* action = tracks->addAction(text(elements[n]));
                applyState(action, elements[n]);
                action->setData(static_cast<int>(n));
            }
        } else {
            QAction* action = menu->addAction(text(item));
            applyState(action, item);
            action->setData(QString::fromStdString(item.name));
        }
    }
    return menu;
}

std::optional<MenuChoice> menuChoice(const QAction* action)
{
    if (!action)
        return std::nullopt;
    const QVariant data = action->data();
    if (data.typeId() == QMetaType::Int)
        return MenuChoice{{}, data.toInt()};
    if (data.typeId() == QMetaType::QString)
        return MenuChoice{data.toString().toStdString(), 0};
    return std::nullopt;
}

}  // namespace tolvane

/*
 * Builds QActions from MenuBarEntry tables. buildMenuBar walks the entries, puts a bare MenuItem
 * straight on the bar and makes a QMenu for each Menu. addEntry makes either a separator or a
 * captioned action, sets its shortcut, connects run to triggered with the window as context, and
 * appends the action to the item's group. Each action and menu takes its object name from the
 * table.
 */
#include "ui/menus.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace tozelka {

MenuItem separatorItem(const QString& name)
{
    MenuItem item;
    item.name = name;
    item.separator = true;
    return item;
}

MenuItem copyItem(const QString& name, std::function<void()> run)
{
    return MenuItem{name, QStringLiteral("コピー(&C)"), std::move(run), QKeySequence(kCopyKey)};
}

QAction* addItem(QWidget* menu, const QString& name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

namespace {

void addEntry(QMainWindow& window, QWidget* menu, const MenuItem& item)
{
    if (item.separator) {
        // The separator is parented to the menu, so the menu owns and deletes it.
        auto* action = new QAction(menu);
        action->setSeparator(true);
        action->setObjectName(item.name);
        menu->addAction(action);
        return;
    }
    QAction* action = addItem(menu, item.name, item.caption);
    // An empty shortcut leaves the action with none.
    if (!item.shortcut.isEmpty())
        action->setShortcut(item.shortcut);
    if (item.run)
        QObject::connect(action, &QAction::triggered, &window, item.run);
    // Appended in table order, so the group holds its items as they appear.
    if (item.group)
        *item.group << action;
}

} // namespace

void buildMenuBar(QMainWindow& window, const std::vector<MenuBarEntry>& entries)
{
    QMenuBar* bar = window.menuBar();
    for (const MenuBarEntry& entry : entries) {
        if (const auto* command = std::get_if<MenuItem>(&entry)) {
            addEntry(window, bar, *command);
            continue;
        }
        // Not a MenuItem, so the entry is a Menu.
        const Menu& table = std::get<Menu>(entry);
        QMenu* menu = bar->addMenu(table.title);
        menu->setObjectName(table.name);
        for (const MenuItem& item : table.items)
            addEntry(window, menu, item);
        if (table.opening)
            QObject::connect(menu, &QMenu::aboutToShow, &window, table.opening);
    }
}

} // namespace tozelka

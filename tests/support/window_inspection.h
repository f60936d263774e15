#pragma once

// What a person sees of a window's menus, as text: one line per menu bar entry and per item,
// items indented, each "objectName caption" with its shortcut when it has one; a separator is
// "objectName -". Comparing it with a literal list checks names, captions, order and shortcuts at once.

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>

namespace tozelka::testing {

inline QString describeAction(const QAction* action)
{
    QString line = action->objectName() + u' ' + (action->isSeparator() ? QStringLiteral("-") : action->text());
    if (!action->shortcut().isEmpty())
        line += u' ' + action->shortcut().toString();
    return line;
}

inline QStringList menuTree(const QMainWindow& window)
{
    QStringList lines;
    for (const QAction* entry : window.menuBar()->actions()) {
        const QMenu* menu = entry->menu();
        if (!menu) {
            lines << describeAction(entry);
            continue;
        }
        lines << menu->objectName() + u' ' + menu->title();
        for (const QAction* item : menu->actions())
            lines << QStringLiteral("  ") + describeAction(item);
    }
    return lines;
}

} // namespace tozelka::testing

#pragma once

// Menu bars as tables: each window lists its menus and their items as data, in the order they
// appear, and buildMenuBar makes them.

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <variant>
#include <vector>

class QAction;
class QMainWindow;
class QWidget;

namespace tozelka {

// One item of a menu, or a command on the menu bar itself.
struct MenuItem {
    QString name = {};                 // the object name
    QString caption = {};
    std::function<void()> run = {};    // nothing for a separator
    QKeySequence shortcut = {};
    // A list of the window's that the item joins, for a window that enables items together.
    QList<QAction*>* group = nullptr;
    bool separator = false;
};

// A separator between items, known by its object name.
MenuItem separatorItem(const QString& name);

// The key of the Copy item every window has.
inline constexpr QKeyCombination kCopyKey = Qt::CTRL | Qt::Key_C;

// That Copy item: "コピー(&C)" with kCopyKey.
MenuItem copyItem(const QString& name, std::function<void()> run);

struct Menu {
    QString name = {};                 // the object name
    QString title = {};
    std::vector<MenuItem> items = {};
    // Run each time the menu opens, before it shows: where a window sets its items' enabling.
    std::function<void()> opening = {};
};

// An entry of the menu bar: a menu, or a command with no menu under it.
using MenuBarEntry = std::variant<Menu, MenuItem>;

// A new item at the end of a menu or a menu bar, with its object name and caption.
QAction* addItem(QWidget* menu, const QString& name, const QString& caption);

// Builds the window's menu bar from its table. The handlers run in the window's context: they are
// never called once it is gone.
void buildMenuBar(QMainWindow& window, const std::vector<MenuBarEntry>& entries);

} // namespace tozelka

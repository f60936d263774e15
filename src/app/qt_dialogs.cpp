#include "app/qt_dialogs.h"

#include "common/preferences.h"
#include "ui/window_support.h"

#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QMessageBox>
#include <QStringList>

namespace tozelka {

namespace {

// The window the box belongs to: the modal window in use, else the active one.
QWidget* owner()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

// A message box is as wide as its text needs, and the window manager cuts a longer title short
// ("TRKファイ… 読み込み"). The width its title needs in a title bar: the title's text in a bold
// face a little larger than the program's (title bars use one), and room for the window buttons.
int titleBarWidth(const QString& title)
{
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() * 5 / 4 : 14);
    constexpr int kButtonsAndMargins = 120;
    return QFontMetrics(font).horizontalAdvance(title) + kButtonsAndMargins;
}

int showBox(QMessageBox::Icon icon, const QString& text, const QString& title, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton escape, const QString& detail = QString())
{
    QMessageBox box(icon, title, text, buttons, owner());
    box.setEscapeButton(escape);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    // QMessageBox sizes itself from its grid; a spacer across the grid holds the width open.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleBarWidth(title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box.exec();
}

} // namespace

void QtDialogs::inform(const QString& text, const QString& title)
{
    showBox(QMessageBox::NoIcon, text, title, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::warn(const QString& text, const QString& title, const QString& detail)
{
    showBox(QMessageBox::Warning, text, title, QMessageBox::Ok, QMessageBox::Ok, detail);
}

bool QtDialogs::retryOrCancel(const QString& text, const QString& title)
{
    const int answer = showBox(QMessageBox::Warning, text, title, QMessageBox::Retry | QMessageBox::Cancel,
                               QMessageBox::Cancel);
    return answer == QMessageBox::Retry;
}

std::optional<Rgb> QtDialogs::chooseColor(const QString& title, Rgb initial)
{
    const QColor chosen = QColorDialog::getColor(toQColor(initial), owner(), title);
    if (!chosen.isValid())
        return std::nullopt;
    return toRgb(chosen);
}

std::optional<QString> QtDialogs::saveFileName(const QString& title, const QString& filter, const QString& preset)
{
    // Each dialog opens in the folder it last saved to.
    const QString folder = lastSaveFolder(title);
    const QString start = folder.isEmpty() ? preset : QDir(folder).filePath(preset);
    const QString name = QFileDialog::getSaveFileName(owner(), title, start, qtFileFilter(filter));
    if (name.isEmpty())
        return std::nullopt;
    setLastSaveFolder(title, QFileInfo(name).absolutePath());
    return name;
}

QString qtFileFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        // Qt reads the patterns from the brackets at the end of an entry, separated by blanks.
        const QString patterns = parts[i + 1].trimmed().replace(u';', u' ');
        if (description.endsWith(u'(' + patterns + u')'))
            entries << description;
        else
            entries << description + QStringLiteral(" (") + patterns + u')';
    }
    if (parts.size() % 2 == 1 && !parts.last().trimmed().isEmpty())
        entries << parts.last().trimmed();
    return entries.join(QStringLiteral(";;"));
}

} // namespace tozelka

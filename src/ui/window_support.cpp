/*
 * Helpers shared by windows: the program font, a wait cursor, captions, colour conversions, the
 * look of value labels, clipboard copies and a modal loop. execModal runs a nested event loop
 * until the window hides, closes or is destroyed, then activates the window that opened it.
 */
#include "ui/window_support.h"

#include "ui/background_work.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace tozelka {

QFont programFont()
{
    QFont font = QApplication::font();
    // The families are tried in order, and the style hint falls back to any sans serif face.
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAexGothic"), QStringLiteral("IPAGothic")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

namespace {

void showBusy(QWidget* window, bool busy)
{
    if (busy)
        window->setCursor(Qt::WaitCursor);
    else
        window->unsetCursor();
}

} // namespace

BusyCursor::BusyCursor(QWidget* window) : m_window(window) { showBusy(m_window, true); }

// Ending unsets the window's cursor rather than restoring an earlier one, so an inner BusyCursor
// on the same window also ends the wait cursor of an outer one.
BusyCursor::~BusyCursor() { showBusy(m_window, false); }

void WidgetStatus::setBusy(bool busy) { showBusy(m_window, busy); }

void WidgetStatus::setCaption(const QString& caption) { tozelka::setCaption(m_window, caption); }

void setCaption(QWidget* window, const QString& caption)
{
    window->setWindowTitle(caption.isEmpty() ? QStringLiteral(" ") : caption);
}

void WidgetStatus::close() { m_window->close(); }

bool WidgetStatus::runWork(const QString& label, const std::function<void(Progress&)>& work)
{
    return runInBackground(m_window, label, work);
}

QColor toQColor(Rgb color) { return QColor(color.r, color.g, color.b); }

Rgb toRgb(const QColor& color)
{
    // QColor channels run 0 to 255, so the casts keep them; alpha is dropped.
    return Rgb{std::uint8_t(color.red()), std::uint8_t(color.green()), std::uint8_t(color.blue())};
}

void setBackground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    // Without auto-fill the Window colour set above is not painted behind the widget.
    widget->setAutoFillBackground(true);
}

void setValueLook(QLabel* label, int frameStyle)
{
    label->setFrameStyle(frameStyle);
    label->setLineWidth(1);
    // One line of text sits in the middle of a value label: the labels are one line high, and a
    // Japanese face's line is taller than its letters.
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setBackground(label, Qt::white);
}

void copyImageToClipboard(const QImage& image)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Cleared first, so no earlier format stays on the clipboard beside the new one.
    clipboard->clear();
    clipboard->setImage(image);
}

void copyTextToClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

namespace {

class HideWatcher : public QObject {
public:
    explicit HideWatcher(QEventLoop& loop) : m_loop(loop) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Close)
            QMetaObject::invokeMethod(&m_loop, "quit", Qt::QueuedConnection);
        return false;
    }

private:
    QEventLoop& m_loop;
};

} // namespace

void execModal(QWidget* window)
{
    // The window can be destroyed during the loop, which also quits it, so later access goes
    // through QPointer guards.
    QPointer<QWidget> guard(window);
    const QPointer<QWidget> opener(window->parentWidget());
    QEventLoop loop;
    HideWatcher watcher(loop);
    window->installEventFilter(&watcher);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    // A window that show() left hidden would never send Hide, so the loop is not started.
    if (window->isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (guard)
        guard->removeEventFilter(&watcher);
    // The window that opened it is active again and takes the keyboard; left to itself, the window
    // manager may leave no window active once a modal one hides.
    if (opener) {
        opener->activateWindow();
        opener->raise();
    }
}

} // namespace tozelka

/*
 * Implements the shared window helpers: WidgetStatus forwards the hourglass, caption and close to
 * one widget, the clipboard helpers clear before setting, execModal runs a local event loop until
 * the window hides, closes or is destroyed, and PictureView paints a Picture's image inside its
 * frame.
 */
#include "render/ui/window_support.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace tozelka {

void WidgetStatus::setBusy(bool busy)
{
    if (busy)
        m_window->setCursor(Qt::WaitCursor);
    else
        m_window->unsetCursor();
}

void WidgetStatus::setCaption(const QString& caption) { m_window->setWindowTitle(caption); }

void WidgetStatus::closeWindow() { m_window->close(); }

void copyImageToClipboard(const QImage& image)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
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
    HideWatcher(QEventLoop& loop) : m_loop(loop) {}
    // Only watches: returning false lets the window handle the event as usual, and the quit is
    // queued through the loop's own event processing.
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
    // The window may be destroyed inside the loop; the guard then keeps removeEventFilter from
    // touching it.
    QPointer<QWidget> guard(window);
    QEventLoop loop;
    HideWatcher watcher(loop);
    window->installEventFilter(&watcher);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    // A window not visible after show() would never send the Hide that quits the loop, so the loop
    // is skipped rather than left waiting.
    if (window->isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (guard)
        guard->removeEventFilter(&watcher);
}

PictureView::PictureView(Picture& picture, QWidget* parent) : QFrame(parent), m_picture(picture)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setAutoFillBackground(false);
}

void PictureView::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    // Drawn at the contents' corner, inside the frame's two-pixel line.
    painter.drawImage(contentsRect().topLeft(), m_picture.image());
}

} // namespace tozelka

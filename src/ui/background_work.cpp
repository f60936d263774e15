#include "ui/background_work.h"

#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <exception>
#include <thread>

namespace tozelka {

namespace {

constexpr int kBarSteps = 1000;
// How often the bar reads the fraction the work has reached.
constexpr int kBarUpdateMs = 50;

// Keeps input from every window of the program without showing anything: an application-modal
// window that is never put on the screen. Disabling the window instead would grey out all its
// controls, for what is mostly a fraction of a second.
class InputGuard {
public:
    InputGuard()
    {
        m_guard.setAttribute(Qt::WA_DontShowOnScreen);
        m_guard.setWindowModality(Qt::ApplicationModal);
        m_guard.show();
    }
    ~InputGuard() { m_guard.hide(); }
    InputGuard(const InputGuard&) = delete;
    InputGuard& operator=(const InputGuard&) = delete;

private:
    QWidget m_guard;
};

// The hourglass over the window, taken off again unless the window has gone meanwhile.
class WaitCursor {
public:
    explicit WaitCursor(QWidget* window) : m_window(window) { m_window->setCursor(Qt::WaitCursor); }
    ~WaitCursor()
    {
        if (m_window)
            m_window->unsetCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    QPointer<QWidget> m_window;
};

bool runGuarded(const QPointer<QWidget>& opener, const QString& label, const std::function<void(Progress&)>& work,
                std::exception_ptr& failure);

} // namespace

bool runInBackground(QWidget* window, const QString& label, const std::function<void(Progress&)>& work)
{
    Q_ASSERT(window);
    const QPointer<QWidget> opener(window);
    std::exception_ptr failure;
    const bool completed = runGuarded(opener, label, work, failure);
    // Left to itself, the window manager may leave no window active once a modal one goes (the
    // guard, and the dialog when it showed): the window that waited takes the keyboard again.
    if (opener) {
        opener->window()->activateWindow();
        opener->window()->raise();
    }
    if (failure)
        std::rethrow_exception(failure);
    return completed;
}

namespace {

bool runGuarded(const QPointer<QWidget>& opener, const QString& label, const std::function<void(Progress&)>& work,
                std::exception_ptr& failure)
{
    const WaitCursor hourglass(opener);
    const InputGuard guard;
    SharedProgress progress;
    QEventLoop loop;
    QPointer<QProgressDialog> dialog;

    QTimer bar;
    bar.setInterval(kBarUpdateMs);
    QObject::connect(&bar, &QTimer::timeout, &loop, [&] {
        if (dialog)
            dialog->setValue(int(progress.fraction() * kBarSteps));
    });
    QTimer delay;
    delay.setSingleShot(true);
    delay.setTimerType(Qt::PreciseTimer);
    QObject::connect(&delay, &QTimer::timeout, &loop, [&] {
        if (!opener)
            return;
        dialog = new QProgressDialog(label, BackgroundWorkTexts::kCancel, 0, kBarSteps, opener);
        dialog->setWindowTitle(opener->window()->windowTitle());
        dialog->setWindowModality(Qt::ApplicationModal);
        // The dialog stays up until the work has returned, even once the bar is full.
        dialog->setAutoReset(false);
        dialog->setAutoClose(false);
        dialog->setMinimumDuration(0);
        QObject::connect(dialog, &QProgressDialog::canceled, &loop, [&] { progress.cancel(); });
        dialog->setValue(int(progress.fraction() * kBarSteps));
        dialog->show();
        bar.start();
    });

    std::atomic<bool> finished{false};
    std::thread worker([&] {
        try {
            work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        // Posted, so it takes effect inside exec() even if the work is over before exec() begins.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    delay.start(kProgressDialogDelayMs);
    loop.exec();
    // The loop also ends when the program quits: the work is then told to stop, and waited for.
    if (!finished)
        progress.cancel();
    worker.join();
    bar.stop();
    delete dialog.data();
    return !progress.cancelled();
}

} // namespace

} // namespace tozelka

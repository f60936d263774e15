/*
 * Makes a terrain's overviews on a thread pool and shows their progress in a window's status bar.
 * Each window has one Watcher, found again by its object name among the window's direct children.
 * The Watcher owns a hidden label, a poll timer and the shared progress of the making it watches.
 * begin cancels any earlier making before starting a new one, and end hides the label only for the
 * progress it is handed. The worker reports back through a queued call on the application object,
 * and a QPointer stops that call from reaching a watcher that was destroyed with its window.
 */
#include "windows/terrain_overview_builder.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>

#include <cmath>

namespace tozelka {

namespace {

constexpr int kPollMs = 100;

QString progressText(double fraction)
{
    // The value is floored, so the label reads 99% until the fraction reaches 1: 0.996 gives 99,
    // not 100.
    return QStringLiteral("縮小図を作っています…%1%").arg(int(std::floor(fraction * 100)));
}

// The label of a window's progress, its timer and the making it watches.
class Watcher final : public QObject {
public:
    explicit Watcher(QMainWindow* window) : QObject(window)
    {
        // start and stop find the watcher by this name, so a second watcher made for the same
        // window would never be found.
        setObjectName(QStringLiteral("overviewBuilder"));
        m_label = new QLabel(window);
        m_label->setObjectName(QStringLiteral("overviewProgress"));
        m_label->hide();
        window->statusBar()->addPermanentWidget(m_label);
        m_timer.setInterval(kPollMs);
        // Nothing else updates the label while the making runs; it is refreshed by reading the
        // shared fraction every kPollMs.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_progress)
                m_label->setText(progressText(m_progress->fraction()));
        });
    }

    std::shared_ptr<SharedProgress> begin()
    {
        // A making already watched is cancelled first, so a window shows at most one progress at a
        // time.
        stop();
        m_progress = std::make_shared<SharedProgress>();
        m_label->setText(progressText(0));
        m_label->show();
        m_timer.start();
        return m_progress;
    }

    void end(const std::shared_ptr<SharedProgress>& progress)
    {
        // A worker that finishes after a newer begin hands back its own older progress, which is
        // ignored so the newer label stays.
        if (progress != m_progress)
            return;
        m_timer.stop();
        m_label->hide();
        m_progress.reset();
    }

    void stop()
    {
        // With nothing watched, end receives a null that equals m_progress, so it only stops the
        // timer and hides the label.
        if (m_progress)
            m_progress->cancel();
        end(m_progress);
    }

private:
    QLabel* m_label = nullptr;
    QTimer m_timer;
    std::shared_ptr<SharedProgress> m_progress;
};

} // namespace

void attachOverviews(const Terrain& terrain)
{
    // A terrain below kOverviewTilesFrom tiles gets nothing, and one already given overviews keeps
    // its first.
    if (terrain.tiles().size() < kOverviewTilesFrom || terrain.overviews())
        return;
    terrain.useOverviews(std::make_shared<const Overviews>(terrain.tiles()));
}

void OverviewBuilder::start(QMainWindow* window, QThreadPool& pool, const std::shared_ptr<const Terrain>& terrain)
{
    // The cast relies on a Watcher being the only direct child with this name.
    auto* watcher = static_cast<Watcher*>(window->findChild<QObject*>(QStringLiteral("overviewBuilder"), Qt::FindDirectChildrenOnly));
    // The earlier making stops even when the new terrain has no overviews to make.
    if (watcher)
        watcher->stop();
    const std::shared_ptr<const Overviews> overviews = terrain ? terrain->overviews() : nullptr;
    if (!overviews)
        return;
    if (!watcher)
        watcher = new Watcher(window);
    const std::shared_ptr<SharedProgress> progress = watcher->begin();
    // overviews and progress are held by shared_ptr and outlive a watcher that goes with its
    // window; the watcher itself is held only through the QPointer.
    pool.start([overviews, progress, watched = QPointer<Watcher>(watcher)] {
        overviews->build(*progress);
        // The reply goes to the application object rather than the watcher, so it is queued even
        // when the watcher no longer exists.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [watched, progress] {
                if (watched)
                    watched->end(progress);
            },
            Qt::QueuedConnection);
    });
}

void OverviewBuilder::stop(QMainWindow* window)
{
    if (auto* watcher = window->findChild<QObject*>(QStringLiteral("overviewBuilder"), Qt::FindDirectChildrenOnly))
        static_cast<Watcher*>(watcher)->stop();
}

} // namespace tozelka

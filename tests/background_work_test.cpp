/*
 * Checks runInBackground from outside: the work runs on another thread while the window's thread
 * keeps serving its events, and input to the window is held back under a wait cursor. A progress
 * dialog with the given label and a キャンセル button appears only after about half a second. Its
 * cancel reaches the work through Progress::cancelled and makes the call return false. An
 * exception of the work is rethrown to the caller. Each test runs with a visible window holding a
 * click-counting button, and TearDown checks that every such effect is gone once the call returns.
 */
#include "ui/background_work.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace tozelka;

namespace {

// On the worker: waits until `done` holds, for ten seconds at most (a test that fails must not hang).
bool waitFor(const std::function<bool()>& done)
{
    // A steady clock, so a change of the system time neither cuts the wait short nor stretches it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Returns the first visible progress dialog among the top-level widgets, or null when none is up;
// a hidden dialog not yet deleted does not count.
QProgressDialog* shownDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Counts the progress dialogs put on screen.
class DialogCounter : public QObject {
public:
    // Filtering on the application sees events of every object, so a dialog is counted wherever
    // runInBackground creates it; the destructor removes the filter so it never outlives the
    // counter.
    DialogCounter() { qApp->installEventFilter(this); }
    ~DialogCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched))
            ++shown;
        return false;
    }
    int shown = 0;
};

// A window with a button, on screen.
class BackgroundWorkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 200);
        button = new QPushButton(QStringLiteral("押す"), &window);
        button->setGeometry(10, 10, 100, 30);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        // The ASSERT ends the test here if the window never reaches the screen, since clicks sent
        // to it before that would not arrive.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "input reaches the windows again";
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window)) << "the window that waited takes the keyboard again";
        EXPECT_EQ(shownDialog(), nullptr);
        EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor) << "the hourglass has gone";
    }
    // A click as the window system delivers it, so a modal window can hold it back.
    void clickButton()
    {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    }

    QWidget window;
    QPushButton* button = nullptr;
    int clicks = 0;
    DialogCounter dialogs;
};

} // namespace

// Work that returns at once ends before the half-second delay, so the call returns true and no
// dialog is ever shown.
TEST_F(BackgroundWorkTest, ShortWorkReturnsWithoutADialog)
{
    bool ran = false;
    EXPECT_TRUE(runInBackground(&window, QStringLiteral("読み込み中"), [&](Progress& progress) {
        progress.setFraction(1);
        ran = true;
    }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(dialogs.shown, 0);
}

TEST_F(BackgroundWorkTest, TheWindowKeepsHandlingEventsButNotInput)
{
    // A timer of the window's thread fires while the work runs (the work waits for it), and a click
    // on the window then is held back.
    std::atomic<bool> fired{false};
    Qt::CursorShape cursor = Qt::ArrowCursor;
    // The timer fires only if runInBackground keeps the window's event loop running while the work
    // waits for it; at that moment the cursor must be the wait cursor.
    QTimer::singleShot(100, &window, [&] {
        clickButton();
        cursor = window.cursor().shape();
        fired = true;
    });
    bool sawTimer = false;
    EXPECT_TRUE(runInBackground(&window, QStringLiteral("読み込み中"), [&](Progress&) {
        sawTimer = waitFor([&] { return fired.load(); });
    }));
    EXPECT_TRUE(sawTimer);
    EXPECT_EQ(cursor, Qt::WaitCursor);
    // The click sent during the work must not have reached the button; the one sent after the call
    // must.
    EXPECT_EQ(clicks, 0);
    clickButton();
    EXPECT_EQ(clicks, 1) << "the same click reaches the window once the work is over";
}

TEST_F(BackgroundWorkTest, LongWorkShowsTheDialogWhoseBarFollowsTheWork)
{
    // The dialog is watched from the window's thread; the work goes on to its next fraction once
    // the bar has shown the last one.
    std::atomic<int> shownFraction{-1};
    QString label;
    QString cancelCaption;
    qint64 shownAfter = -1;
    QElapsedTimer clock;
    QTimer watch;
    // Every 10 ms this notes when the dialog first appeared, its label and its button's caption,
    // and turns the bar into whole percent: value 250 of maximum 1000 gives 25.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QProgressDialog* dialog = shownDialog();
        if (!dialog)
            return;
        if (shownAfter < 0) {
            shownAfter = clock.elapsed();
            label = dialog->labelText();
            if (auto* cancel = dialog->findChild<QPushButton*>())
                cancelCaption = cancel->text();
        }
        shownFraction = dialog->value() * 100 / dialog->maximum();
    });
    watch.start(10);
    clock.start();
    std::atomic<bool> followed{true};
    EXPECT_TRUE(runInBackground(&window, QStringLiteral("トラック読み込み中"), [&](Progress& progress) {
        for (int percent : {0, 25, 75, 100}) {
            progress.setFraction(percent / 100.0);
            // Each fraction must show on the bar before the next is set, so a bar that skips or
            // lags a step fails here within ten seconds.
            if (!waitFor([&] { return shownFraction == percent; }))
                followed = false;
        }
    }));
    EXPECT_TRUE(followed);
    // One dialog for all four fractions: it is shown once and kept up until the work ends.
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_GE(shownAfter, 450) << "not before half a second";
    EXPECT_EQ(label, QStringLiteral("トラック読み込み中"));
    EXPECT_EQ(cancelCaption, QStringLiteral("キャンセル"));
}

TEST_F(BackgroundWorkTest, CancelIsSeenByTheWorkAndTheCallReturnsFalse)
{
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QProgressDialog* dialog = shownDialog()) {
            // Stopped before clicking, so the dialog gets a single click however long it stays
            // visible.
            watch.stop();
            QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
        }
    });
    watch.start(10);
    bool sawCancel = false;
    EXPECT_FALSE(runInBackground(&window, QStringLiteral("読み込み中"), [&](Progress& progress) {
        // The work returns once it sees the cancel, or after ten seconds; either way the call must
        // then return false.
        sawCancel = waitFor([&] { return progress.cancelled(); });
    }));
    EXPECT_TRUE(sawCancel);
}

TEST_F(BackgroundWorkTest, AnExceptionOfTheWorkArrivesAtTheCaller)
{
    // With 0 ms the throw comes before the dialog's half second, with 700 ms after the dialog is
    // up, so both ways out of the waiting are covered.
    for (int after : {0, 700}) { // before and after the dialog has shown
        try {
            runInBackground(&window, QStringLiteral("読み込み中"), [after](Progress&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(after));
                throw std::runtime_error("読めない");
            });
            ADD_FAILURE() << "no exception after " << after << " ms";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "読めない");
        }
    }
    // Only the 700 ms run lasts long enough to show a dialog, so exactly one appears over both
    // runs.
    EXPECT_EQ(dialogs.shown, 1);
}

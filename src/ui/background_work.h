#pragma once

// A long step (loading a large track) run so that the window never freezes: the step runs on a
// thread of its own while the window keeps painting, and the user sees the hourglass and, once the
// step has taken longer than half a second, a progress dialog that can cancel it. Input to the
// program's windows waits until the step is over.

#include "common/progress.h"

#include <QString>

#include <functional>

class QWidget;

namespace tozelka {

namespace BackgroundWorkTexts {
inline const QString kCancel = QStringLiteral("キャンセル");
} // namespace BackgroundWorkTexts

// How long a step runs before its progress dialog shows.
inline constexpr int kProgressDialogDelayMs = 500;

// Runs `work` on a worker thread and returns once it has returned: true if it ran to its end
// without being cancelled. Meanwhile `window` (not null) shows the hourglass and the window's
// thread goes on handling events; after kProgressDialogDelayMs a modal progress dialog over the
// window shows `label`, the fraction the work reports through Progress::setFraction and a Cancel
// button, whose press makes Progress::cancelled() true. The work must touch no widget and no state
// of the window's thread; it hands its result back through what it captured. An exception thrown
// by the work is thrown again here, on the window's thread, once the worker has ended.
bool runInBackground(QWidget* window, const QString& label, const std::function<void(Progress&)>& work);

} // namespace tozelka

#pragma once

// What a load shows of itself on the window it runs in (a file chooser): the hourglass, the
// caption, and closing the window at the moment the load's order of boxes asks for it. The loaders
// take it so that their whole sequence can be checked without a window.

#include "common/progress.h"

#include <QString>

#include <functional>

namespace tozelka {

// How a load was asked for. From a chooser, the load asks to confirm and reports its end in a box.
// A file named on the command line or dropped on the window was confirmed by naming it, and the
// map or track shown reports the end; its failures are reported in the same boxes all the same.
enum class LoadRequest { Chosen, Named };

// Ends a window's caption while it loads a file: "PATH" + this.
inline const QString kLoadingCaptionSuffix = QStringLiteral("を読み込んでいます・・・");

class WindowStatus {
public:
    virtual ~WindowStatus() = default;
    virtual void setBusy(bool busy) = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual void close() = 0;
    // Runs a long step (reading a large file) so that the window keeps painting, with a progress box
    // that can cancel when the step lasts; false when it was cancelled. Where no window waits, the
    // step simply runs.
    virtual bool runWork(const QString& label, const std::function<void(Progress&)>& work)
    {
        (void)label;
        NoProgress progress;
        work(progress);
        return true;
    }
};

} // namespace tozelka

#pragma once

// Every modal box of the program goes through this interface. The program passes the Qt
// implementation (app/qt_dialogs); tests pass a scripted one that records each box and answers
// as the test chose.

#include "common/rgb.h"

#include <QString>

#include <optional>

namespace tozelka {

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // OK button, no icon; the answer is not used.
    virtual void inform(const QString& text, const QString& title) = 0;
    // OK button, exclamation icon.
    virtual void warn(const QString& text, const QString& title) = 0;
    // Retry and Cancel buttons, exclamation icon. True when Retry was pressed.
    virtual bool retryOrCancel(const QString& text, const QString& title) = 0;
    // The standard colour chooser, opened on `initial`. nullopt when cancelled.
    virtual std::optional<Rgb> chooseColor(const QString& title, Rgb initial) = 0;
    // The standard save-file dialog. `filter` is in the "名前(*.EXT)|*.EXT|…" form; `preset` is
    // the text the name field starts with. nullopt when cancelled.
    virtual std::optional<QString> saveFileName(const QString& title, const QString& filter,
                                                const QString& preset) = 0;
};

// What a long command shows of itself on the window it runs in: the hourglass and the caption.
class WindowStatus {
public:
    virtual ~WindowStatus() = default;
    virtual void setBusy(bool busy) = 0;
    virtual void setCaption(const QString& caption) = 0;
    // Closes the window the command runs in (a chooser closes itself at the end of its load).
    virtual void closeWindow() {}
};

// For callers without a window (the batch tool, tests that do not look at it).
class NoWindowStatus final : public WindowStatus {
public:
    void setBusy(bool) override {}
    void setCaption(const QString&) override {}
};

} // namespace tozelka

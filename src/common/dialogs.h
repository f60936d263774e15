#pragma once

// Every modal box of the program goes through this interface. The program passes the Qt
// implementation (app/qt_dialogs); tests pass a scripted one that records each box and answers
// as the test chose.

#include "common/rgb.h"

#include <QString>

#include <optional>

namespace tozelka {

// The titles the boxes of the program share.
inline const QString kFileBoxTitle = QStringLiteral("ファイルボックス"); // confirmations and notices
inline const QString kErrorTitle = QStringLiteral("エラー");            // failures

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // OK button, no icon; the answer is not used.
    virtual void inform(const QString& text, const QString& title) = 0;
    // OK button, exclamation icon; `detail`, when given, is shown on asking (the box's details).
    virtual void warn(const QString& text, const QString& title, const QString& detail = QString()) = 0;
    // Retry and Cancel buttons, exclamation icon. True when Retry was pressed.
    virtual bool retryOrCancel(const QString& text, const QString& title) = 0;
    // The standard colour chooser, opened on `initial`. nullopt when cancelled.
    virtual std::optional<Rgb> chooseColor(const QString& title, Rgb initial) = 0;
    // The standard save-file dialog. `filter` is in the "名前(*.EXT)|*.EXT|…" form; `preset` is
    // the text the name field starts with. nullopt when cancelled.
    virtual std::optional<QString> saveFileName(const QString& title, const QString& filter,
                                                const QString& preset) = 0;
};

} // namespace tozelka

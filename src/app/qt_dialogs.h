#pragma once

// The program's boxes: QMessageBox, QColorDialog and QFileDialog, each over the window in use.

#include "common/dialogs.h"

#include <QString>

namespace tozelka {

class QtDialogs final : public Dialogs {
public:
    void inform(const QString& text, const QString& title) override;
    void warn(const QString& text, const QString& title, const QString& detail = QString()) override;
    bool retryOrCancel(const QString& text, const QString& title) override;
    std::optional<Rgb> chooseColor(const QString& title, Rgb initial) override;
    std::optional<QString> saveFileName(const QString& title, const QString& filter,
                                        const QString& preset) override;
};

// "名前(*.TXT)|*.TXT|すべて(*.*)|*.*" in Qt's form, "名前(*.TXT);;すべて(*.*)": each description
// with its patterns in brackets (added when the description does not show them already), the
// entries joined by ";;".
QString qtFileFilter(const QString& filter);

} // namespace tozelka

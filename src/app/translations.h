#pragma once

#include <QCoreApplication>

class QTranslator;

namespace tozelka {

// Qt's own texts in Japanese: the buttons of the message boxes, the colour chooser, the save dialog
// and its overwrite question. Every other text of the program is Japanese, so these are too,
// whatever the user's locale. The translations come from Qt's translations path (qtbase_ja.qm).
// The translator installed, owned by `app`; null when it cannot be loaded, and the boxes then speak
// Qt's English.
QTranslator* installQtJapanese(QCoreApplication& app);

} // namespace tozelka

#pragma once

#include "common/dialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace tozelka::testing {

// A Dialogs that records every box and answers from scripts the test sets up. Without a script
// Retry/Cancel answers Cancel, the colour chooser and the save dialog answer Cancel.
class ScriptedDialogs : public Dialogs {
public:
    enum class Kind { Inform, Warn, RetryCancel, Color, Save };
    struct Box {
        Kind kind;
        QString text;  // message text (empty for the colour and save dialogs)
        QString title;
        // Colour chooser: the starting colour. Save dialog: the filter and the preset.
        Rgb initialColor{};
        QString filter;
        QString preset;
        QString detail; // a warning's details
    };

    void inform(const QString& text, const QString& title) override;
    void warn(const QString& text, const QString& title, const QString& detail = QString()) override;
    bool retryOrCancel(const QString& text, const QString& title) override;
    std::optional<Rgb> chooseColor(const QString& title, Rgb initial) override;
    std::optional<QString> saveFileName(const QString& title, const QString& filter, const QString& preset) override;

    std::deque<bool> retryAnswers;                 // true = Retry
    std::deque<std::optional<Rgb>> colorAnswers;   // nullopt = Cancel
    std::deque<std::optional<QString>> saveAnswers;

    std::vector<Box> boxes;
    // "kind|title|text" for each box, handy for comparing whole sequences.
    QStringList log() const;
};

} // namespace tozelka::testing

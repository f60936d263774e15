#pragma once

// The window a load runs in, as the loader sees it: every call noted in order. With the dialogs of
// the test, each note starts with the number of boxes shown so far, so the order of boxes and
// window calls can be checked as one sequence ("1 busy", "2 close").

#include "common/window_status.h"
#include "support/scripted_dialogs.h"

#include <QStringList>

namespace tozelka::testing {

class RecordingWindowStatus final : public WindowStatus {
public:
    RecordingWindowStatus() = default;
    explicit RecordingWindowStatus(const ScriptedDialogs& dialogs) : m_dialogs(&dialogs) {}

    void setBusy(bool busy) override { note(busy ? QStringLiteral("busy") : QStringLiteral("idle")); }
    void setCaption(const QString& caption) override { note(QStringLiteral("caption ") + caption); }
    void close() override { note(QStringLiteral("close")); }

    QStringList events;

private:
    void note(const QString& what)
    {
        events << (m_dialogs ? QString::number(m_dialogs->boxes.size()) + u' ' + what : what);
    }
    const ScriptedDialogs* m_dialogs = nullptr;
};

} // namespace tozelka::testing

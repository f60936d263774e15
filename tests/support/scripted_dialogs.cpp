/*
 * Each method adds a Box describing what it was shown. The methods that answer then take the front
 * of their own queue. An empty queue gives the cancel answer. All kinds of box share one vector,
 * so their order across kinds is kept.
 */
#include "support/scripted_dialogs.h"

namespace tozelka::testing {

void ScriptedDialogs::inform(const QString& text, const QString& title)
{
    // The fields follow Box's order: kind, text, title, colour, filter, preset, detail. The ones a
    // box does not use are left empty.
    boxes.push_back({Kind::Inform, text, title, {}, {}, {}, {}});
}

void ScriptedDialogs::warn(const QString& text, const QString& title, const QString& detail)
{
    boxes.push_back({Kind::Warn, text, title, {}, {}, {}, detail});
}

bool ScriptedDialogs::retryOrCancel(const QString& text, const QString& title)
{
    boxes.push_back({Kind::RetryCancel, text, title, {}, {}, {}, {}});
    // The box is recorded before the queue is checked, so a cancelled dialog still appears in the
    // log.
    if (retryAnswers.empty())
        return false;
    const bool retry = retryAnswers.front();
    retryAnswers.pop_front();
    return retry;
}

std::optional<Rgb> ScriptedDialogs::chooseColor(const QString& title, Rgb initial)
{
    boxes.push_back({Kind::Color, {}, title, initial, {}, {}, {}});
    if (colorAnswers.empty())
        return std::nullopt;
    const auto answer = colorAnswers.front();
    colorAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::saveFileName(const QString& title, const QString& filter, const QString& preset)
{
    boxes.push_back({Kind::Save, {}, title, {}, filter, preset, {}});
    if (saveAnswers.empty())
        return std::nullopt;
    const auto answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

QStringList ScriptedDialogs::log() const
{
    // This array is indexed by Kind's value, so its order must match the enum's, from Inform (0)
    // to Save (4).
    static const char* names[] = {"inform", "warn", "retry", "color", "save"};
    QStringList lines;
    for (const Box& b : boxes)
        lines << QString::fromLatin1(names[int(b.kind)]) + u'|' + b.title + u'|' + b.text;
    return lines;
}

} // namespace tozelka::testing

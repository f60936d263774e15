/*
 * Turns a TrackError into the text the user sees: failureText picks the message by failure kind,
 * detailText builds the line-and-reason detail, and messageWithDetail joins the two for a notice
 * box or the batch tool's stderr.
 */
#include "track/track_failure.h"

namespace tozelka {

QString failureText(TrackFailure failure)
{
    switch (failure) {
    case TrackFailure::NoFileSelected:
        return QStringLiteral("ファイルが選択されていません！");
    case TrackFailure::NotFound:
        return QStringLiteral("ファイルが見つかりません！");
    case TrackFailure::Unreadable:
        return QStringLiteral("ファイルを読み込めません！");
    case TrackFailure::TooManyPoints:
        return QStringLiteral("データが多すぎます！（１００万点まで読み込めます）");
    case TrackFailure::NoDatum:
        return QStringLiteral("WGS84から日本測地系への変換ができません！");
    case TrackFailure::Cancelled:
        return QStringLiteral("読み込みを中止しました。");
    case TrackFailure::EndedEarly:
        return QStringLiteral("ファイルが途中で終わっています。そこまでの点を読み込みました。");
    case TrackFailure::TooManyLines:
    case TrackFailure::BadFraction:
    case TrackFailure::Overflow:
    case TrackFailure::NoPoints:
    case TrackFailure::NotGpx:
    case TrackFailure::BadCoordinate:
        // All six failures of a file's contents share one message, and the detail tells them
        // apart.
        return QStringLiteral("データがありません！");
    }
    // Reached only for a value outside the enumerators, which the switch does not list.
    return QStringLiteral("データがありません！");
}

QString failureText(const TrackError& error) { return failureText(error.failure); }

QString detailText(const TrackError& error)
{
    QString text;
    if (error.line > 0)
        text = QString::number(error.line) + QStringLiteral("行目");
    if (!error.reason.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("：")) + error.reason;
    return text;
}

QString messageWithDetail(const TrackError& error)
{
    const QString detail = detailText(error);
    // With no detail the parentheses are left out, so a failure without a line or a reason reads
    // as its bare text.
    return detail.isEmpty() ? failureText(error) : failureText(error) + QStringLiteral("（") + detail + QStringLiteral("）");
}

} // namespace tozelka

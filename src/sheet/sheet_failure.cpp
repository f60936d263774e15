/*
 * Maps each load failure to the Japanese text shown for it, with an overflow given only as its
 * code in the box and as a full sentence elsewhere.
 */
#include "sheet/sheet_failure.h"

#include "common/numbers.h"

namespace tozelka {

QString failureText(SheetFailure failure)
{
    switch (failure) {
    case SheetFailure::NoFileSelected:
        return QStringLiteral("ファイルが選択されていません！");
    case SheetFailure::NotFound:
        return QStringLiteral("ファイルが見つかりません！");
    case SheetFailure::IsFolder:
        return QStringLiteral("フォルダは読み込めません！ファイルを選択してください。");
    case SheetFailure::Unreadable:
        return QStringLiteral("ファイルを読み込めません！");
    case SheetFailure::TooShort:
        return QStringLiteral("数値地図ファイルの行数が足りません！（201行必要です）");
    case SheetFailure::TooLarge:
        return QStringLiteral("数値地図ファイルの行が長すぎて読み込めません！");
    case SheetFailure::Overflow:
        break;
    }
    // Overflow breaks out of the switch to here, so its box text is the bare code number.
    return QString::number(kOverflowCode);
}

QString failureSentence(SheetFailure failure)
{
    if (failure == SheetFailure::Overflow)
        return QStringLiteral("32ビットの整数に収まらない数値があります！（コード %1）").arg(kOverflowCode);
    return failureText(failure);
}

} // namespace tozelka

#pragma once

// Reading a sheet file (*.mem) into an ElevationSheet. The loader always fills a fresh record; the
// caller's record changes only when the whole load has succeeded.

#include "common/dialogs.h"
#include "sheet/elevation_sheet.h"

#include <QString>
#include <QStringList>

class QIODevice;

#include <optional>

namespace tozelka {

inline constexpr int kSheetFileLines = 201;

namespace SheetTexts {
inline const QString kConfirm = QStringLiteral("数値時図ファイルを読み込みますか？");
inline const QString kConfirmTitle = QStringLiteral("ファイルボックス");
inline const QString kLoadingSuffix = QStringLiteral("を読み込んでいます・・・");
inline const QString kDone = QStringLiteral("数値地図ファイルを読み込みました！");
inline const QString kDoneTitle = QStringLiteral("ファイルボックス ");
inline const QString kErrorTitle = QStringLiteral("エラー");
inline const QString kNoFileSelected = QStringLiteral("ファイルが選択されていません！");
inline const QString kNotFound = QStringLiteral("ファイルが見つかりません！");
inline const QString kIsFolder = QStringLiteral("フォルダは読み込めません！ファイルを選択してください。");
inline const QString kUnreadable = QStringLiteral("ファイルを読み込めません！");
inline const QString kTooShort = QStringLiteral("数値地図ファイルの行数が足りません！（201行必要です）");
inline const QString kTooLarge = QStringLiteral("数値地図ファイルの行が長すぎて読み込めません！");
} // namespace SheetTexts

// The failure of reading the lines of a sheet file: a message for the user, or nothing.
struct SheetLinesResult {
    QStringList lines;      // the first 201 lines
    QString failureMessage; // empty on success
    bool ok() const { return failureMessage.isEmpty(); }
};
SheetLinesResult readSheetLines(const QString& path);
// The same from a device already open (a test or a fuzzer feeding bytes).
SheetLinesResult readSheetLines(QIODevice& device);

// Fills the header texts and both grids of `sheet` from the 201 lines. Returns the failure code
// (6, overflow) when a field does not fit a 32-bit integer; `sheet` is then partly filled.
std::optional<int> parseSheet(const QStringList& lines, ElevationSheet& sheet);

// Loads without asking anything: the batch tool's way. On success `sheet` is replaced (bounds
// kept); on failure it is unchanged and the message is returned.
struct SheetFileLoad {
    bool ok = false;
    QString message;
};
SheetFileLoad loadSheetFile(const QString& path, ElevationSheet& sheet);

enum class SheetLoadOutcome { Loaded, Cancelled, Failed };

// The interactive load run by the sheet chooser's OK: the hourglass and caption on the chooser,
// the confirmation box, the lines, the fields with the Retry/Cancel box on a failure, and the
// completion box. The chooser closes afterwards whatever the outcome.
SheetLoadOutcome loadSheetInteractive(const QString& path, Dialogs& dialogs, WindowStatus& chooser,
                                      ElevationSheet& sheet);

} // namespace tozelka

#pragma once

// Reading a sheet file (*.mem) into an ElevationSheet. The loader always fills a fresh record; the
// caller's record changes only when the whole load has succeeded.

#include "common/dialogs.h"
#include "common/result.h"
#include "common/window_status.h"
#include "sheet/elevation_sheet.h"
#include "sheet/sheet_failure.h"

#include <QString>
#include <QStringList>

class QIODevice;

namespace tozelka {

inline constexpr int kSheetFileLines = 201;

namespace SheetTexts {
inline const QString kConfirm = QStringLiteral("数値時図ファイルを読み込みますか？");
inline const QString kDone = QStringLiteral("数値地図ファイルを読み込みました！");
inline const QString kDoneTitle = QStringLiteral("ファイルボックス ");
} // namespace SheetTexts

// The first 201 lines of a sheet file, decoded. Reading stops there.
Result<QStringList, SheetFailure> readSheetLines(const QString& path);
// The same from a device already open (a test or a fuzzer feeding bytes).
Result<QStringList, SheetFailure> readSheetLines(QIODevice& device);

// Fills the header texts and both grids of `sheet` from the 201 lines. Fails with an overflow when
// a field does not fit a 32-bit integer; `sheet` is then partly filled.
Result<void, SheetFailure> parseSheet(const QStringList& lines, ElevationSheet& sheet);

// A sheet read without asking anything, each line parsed as it is read, so no more than one line is
// ever held: the batch tool's way. The same outcome as readSheetLines and parseSheet (a failure to
// read first, then too few lines, then the first field that overflows); the bounds are 0.
Result<ElevationSheet, SheetFailure> readSheetFile(const QString& path);
Result<ElevationSheet, SheetFailure> readSheet(QIODevice& device);

// The same into a record: on success `sheet` is replaced (its bounds kept); on failure it is unchanged.
Result<void, SheetFailure> loadSheetFile(const QString& path, ElevationSheet& sheet);

// The interactive load run by the sheet chooser's OK: the hourglass and caption on the window it
// runs in, the confirmation box, the lines, the fields with the Retry/Cancel box on a failure (Cancel
// ends the load with the overflow), the completion box. The window is closed at the end, whatever
// the outcome. A named file's load shows neither the confirmation nor the completion box.
Result<void, SheetFailure> loadSheetInteractive(const QString& path, Dialogs& dialogs, WindowStatus& window,
                                                ElevationSheet& sheet, LoadRequest request = LoadRequest::Chosen);

} // namespace tozelka

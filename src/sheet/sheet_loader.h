#pragma once

// Reading a sheet file (*.mem) into an ElevationSheet. The loader always fills a fresh record, with
// no bounds yet (the sheet information command computes them); the caller puts it in place only
// when the whole load has succeeded.

#include "common/dialogs.h"
#include "common/result.h"
#include "common/window_status.h"
#include "sheet/elevation_sheet.h"
#include "sheet/sheet_failure.h"

#include <QString>

class QIODevice;

namespace tozelka {

inline constexpr int kSheetFileLines = 201;

namespace SheetTexts {
inline const QString kConfirm = QStringLiteral("数値時図ファイルを読み込みますか？");
inline const QString kDone = QStringLiteral("数値地図ファイルを読み込みました！");
inline const QString kDoneTitle = QStringLiteral("ファイルボックス ");
} // namespace SheetTexts

// A sheet read line by line, each line parsed as it is read, so no more than one line is ever held;
// reading stops after line 201. A failure to read comes first, then too few lines, then the first
// field that overflows.
Result<ElevationSheet, SheetFailure> readSheetFile(const QString& path);
// The same from a device already open (an archive's member, a test, a fuzzer).
Result<ElevationSheet, SheetFailure> readSheet(QIODevice& device, const QString& path = QString());

// Where a sheet lies without its elevations: the header (code, name, corners) of a sheet whose
// 201 lines are all there, the data lines counted but not taken apart. An index of many sheets
// reads them so; a field that overflows is found when the sheet itself is read.
Result<ElevationSheet, SheetFailure> readSheetHeader(QIODevice& device, const QString& path = QString());

// The same into a record: on success `sheet` is replaced; on failure it is unchanged.
Result<void, SheetFailure> loadSheetFile(const QString& path, ElevationSheet& sheet);

// The interactive load run by the sheet chooser's OK: the hourglass and caption on the window it
// runs in, the confirmation box, the reading with the Retry/Cancel box on a field that overflows
// (Retry reads the file again; Cancel ends the load with the overflow), the completion box. The
// window is closed at the end, whatever the outcome. A named file's load shows neither the
// confirmation nor the completion box. A file that cannot be read is named in its box.
Result<ElevationSheet, SheetFailure> loadSheetInteractive(const QString& path, Dialogs& dialogs, WindowStatus& window,
                                                          LoadRequest request = LoadRequest::Chosen);

} // namespace tozelka

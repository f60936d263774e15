#pragma once

// Saving a stored listing (TrackListing or SelectedTrackListing) as a text file: code page 932,
// every stored line followed by CR LF. A regular file is written beside its final name and put in
// place only when the whole of it was written, so a failed export never destroys the file that
// was there before (see OutputFile).

#include "common/output_file.h"
#include "common/result.h"
#include "track/listing.h"
#include "track/track_log.h"

#include <QString>

namespace tozelka {

namespace ListingExportTexts {
inline const QString kFullTitle = QStringLiteral("TRK経緯度変換ファイル保存");
inline const QString kSelectedTitle = QStringLiteral("選択されたTRK経緯度変換ファイル保存");
inline const QString kFilter =
    QStringLiteral("テキストファイル(*.TXT)|*.TXT|ドキュメントファイル(*.DOC)|*.DOC|すべてのファイル(*.*)|*.*");
inline const QString kPreset = QStringLiteral("*.txt");
} // namespace ListingExportTexts

// How far a failed export got: opening the file (and, for the full listing, writing entry 0), then
// writing the entries of the loop (or finishing the file); or it was refused, naming an input.
enum class ExportFailure { Open = 1, Write = 2, SameAsInput = 3 };
QString failureText(ExportFailure failure);

// Writes TrackListing 0 .. N-1 (entry 0 even when N is 0) or SelectedTrackListing 1 .. K to the
// target (through OutputFile); entries never built are bare line ends. A name whose file part holds
// wildcard characters ("*.txt" left as the dialog preset it) is refused as failing to open.
Result<void, ExportFailure> writeListingFile(const TrackLog& track, ListingKind kind, const OutputTarget& target);

} // namespace tozelka

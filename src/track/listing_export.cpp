#include "track/listing_export.h"

#include "common/textfile.h"

#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

namespace tozelka {

QString failureText(ExportFailure failure)
{
    switch (failure) {
    case ExportFailure::Open:
        return QStringLiteral("ファイルのオープンに失敗しました！");
    case ExportFailure::Write:
        return failureText(OutputFailure::Write);
    case ExportFailure::SameAsInput:
        return failureText(OutputFailure::SameAsInput);
    }
    return failureText(OutputFailure::Write);
}

Result<void, ExportFailure> writeListingFile(const TrackLog& track, ListingKind kind, const OutputTarget& target)
{
    OutputFile output(target);
    const QString name = QFileInfo(target.path).fileName();
    if (!output.isStandardOutput() && (name.isEmpty() || name.contains(u'*') || name.contains(u'?')))
        return ExportFailure::Open;
    if (const auto opened = output.open(); !opened)
        return opened.error() == OutputFailure::SameAsInput ? ExportFailure::SameAsInput : ExportFailure::Open;

    Cp932Codec codec;
    const StoredListing& stored = kind == ListingKind::Full ? track.TrackListing : track.SelectedTrackListing;
    // Entry 0 goes out on its own: a failure to write it into a file is still the opening's (step
    // 1). A device or a standard output written into directly was opened whole and took nothing:
    // that is a write failure (a full device, a closed pipe), told as a full disk is. The entries
    // of the loop go out in blocks; any failure from there on is a write failure (step 2).
    if (kind == ListingKind::Full) {
        const QByteArray first = codec.encode(storedEntry(stored, kind, 0) + QStringLiteral("\r\n"));
        if (output.device().write(first) != first.size()) {
            const bool direct = !qobject_cast<QSaveFile*>(&output.device());
            return direct ? ExportFailure::Write : ExportFailure::Open;
        }
    }
    const std::size_t last = kind == ListingKind::Full
                               ? std::size_t(track.TrackPointCount()) - (track.TrackPointCount() > 0 ? 1 : 0)
                               : track.plottedPoints().size();
    constexpr qsizetype kBlock = 32 * 1024;
    QString block;
    const auto writeBlock = [&] {
        const QByteArray bytes = codec.encode(block);
        block.resize(0);
        return output.device().write(bytes) == bytes.size();
    };
    for (std::size_t i = 1; i <= last; ++i) {
        block += storedEntry(stored, kind, i);
        block += QStringLiteral("\r\n");
        if (block.size() >= kBlock && !writeBlock())
            return ExportFailure::Write; // the output is abandoned; an earlier file stays
    }
    if (!block.isEmpty() && !writeBlock())
        return ExportFailure::Write;
    if (!output.commit())
        return ExportFailure::Write;
    return {};
}

} // namespace tozelka

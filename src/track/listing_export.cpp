#include "track/listing_export.h"

#include "common/output_file.h"
#include "common/textfile.h"

#include <QFileInfo>
#include <QIODevice>

namespace tozelka {

QString failureText(ExportFailure failure)
{
    return failure == ExportFailure::Open ? QStringLiteral("ファイルのオープンに失敗しました！")
                                          : failureText(OutputFailure::Write);
}

Result<void, ExportFailure> writeListingFile(const TrackLog& track, ListingKind kind, const QString& path,
                                             QIODevice* standardOutput)
{
    ExportFailure step = ExportFailure::Open;
    OutputFile output(path, standardOutput);
    const QString name = QFileInfo(path).fileName();
    if (!output.isStandardOutput() && (name.isEmpty() || name.contains(u'*') || name.contains(u'?')))
        return step;

    // The output is unbuffered, so a write that fails is noticed at the entry being written and
    // the step reported is the one reached, not the one of a later flush.
    if (!output.open())
        return step;
    Cp932Codec codec;
    const std::vector<QString>& entries = kind == ListingKind::Full ? track.TrackListing : track.SelectedTrackListing;
    const auto writeEntry = [&](std::size_t i) {
        const QByteArray bytes = (i < entries.size() ? codec.encode(entries[i]) : QByteArray()) + "\r\n";
        return output.device().write(bytes) == bytes.size();
    };

    std::size_t first = 1;
    std::size_t last = track.plottedPoints().size();
    if (kind == ListingKind::Full) {
        if (!writeEntry(0))
            return step;
        last = std::size_t(track.TrackPointCount()) - (track.TrackPointCount() > 0 ? 1 : 0);
    }
    for (std::size_t i = first; i <= last; ++i) {
        step = ExportFailure::Write;
        if (!writeEntry(i))
            return step; // the output is abandoned; an earlier file stays
    }
    if (!output.commit())
        return step;
    return {};
}

} // namespace tozelka

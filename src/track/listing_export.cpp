#include "track/listing_export.h"

#include "common/output_file.h"
#include "common/textfile.h"

#include <QFileInfo>
#include <QIODevice>

#include <algorithm>

namespace tozelka {

namespace {

bool writeEntry(QIODevice& file, const QString& entry)
{
    const QByteArray bytes = encodeCp932(entry) + "\r\n";
    return file.write(bytes) == bytes.size();
}

} // namespace

std::optional<int> writeListingFile(const TrackLog& track, ListingKind kind, const QString& path,
                                    QIODevice* standardOutput)
{
    int step = kExportStepOpen;
    OutputFile output(path, standardOutput);
    const QString name = QFileInfo(path).fileName();
    if (!output.isStandardOutput() && (name.isEmpty() || name.contains(u'*') || name.contains(u'?')))
        return step;

    // The output is unbuffered, so a write that fails is noticed at the entry being written and
    // the step reported is the one reached, not the one of a later flush.
    if (!output.open())
        return step;
    QIODevice& file = output.device();

    int last = 0;
    if (kind == ListingKind::Full) {
        if (!writeEntry(file, track.TrackListing[0]))
            return step;
        last = std::clamp<int>(track.TrackPointCount, 0, kTrackCapacity) - 1;
    } else {
        last = std::clamp<int>(track.TrackPlotCount, 0, kTrackCapacity - 1);
    }
    const auto& entries = kind == ListingKind::Full ? track.TrackListing : track.SelectedTrackListing;
    for (int i = 1; i <= last; ++i) {
        step = kExportStepWrite;
        if (!writeEntry(file, entries[i]))
            return step; // the output is abandoned; an earlier file stays
    }
    if (!output.commit())
        return step;
    return std::nullopt;
}

QString exportFailureMessage(int step)
{
    return step == kExportStepOpen ? ListingExportTexts::kOpenFailed : ListingExportTexts::kWriteFailed;
}

} // namespace tozelka

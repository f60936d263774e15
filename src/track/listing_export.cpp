#include "track/listing_export.h"

#include "common/textfile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace tozelka {

namespace {

bool writeEntry(QSaveFile& file, const QString& entry)
{
    const QByteArray bytes = encodeCp932(entry) + "\r\n";
    return file.write(bytes) == bytes.size();
}

} // namespace

std::optional<int> writeListingFile(const TrackLog& track, ListingKind kind, const QString& path)
{
    int step = kExportStepOpen;
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty() || name.contains(u'*') || name.contains(u'?'))
        return step;

    QSaveFile file(path);
    // Unbuffered, so that a write that fails is noticed at the entry being written and the step
    // reported is the one reached, not the one of a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return step;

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
            return step; // the temporary file goes with `file`; the earlier file stays
    }
    if (!file.commit())
        return step;
    return std::nullopt;
}

QString exportFailureMessage(int step)
{
    return step == kExportStepOpen ? ListingExportTexts::kOpenFailed : ListingExportTexts::kWriteFailed;
}

} // namespace tozelka

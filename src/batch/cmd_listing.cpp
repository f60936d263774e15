#include "batch/batch.h"

#include "track/listing.h"
#include "common/output_file.h"
#include "track/listing_export.h"

namespace tozelka::batch {

// listing SHEET TRACK OUT.txt [--selected]: the listing window's full (or selected) listing, shown
// and then saved by its export item. Prints the count the window shows beside the listing.
int runListing(const QStringList& args, QTextStream& out, QTextStream& err)
{
    QStringList positional;
    bool selected = false;
    for (const QString& arg : args) {
        if (arg == QStringLiteral("--selected")) {
            selected = true;
        } else if (arg.startsWith(QStringLiteral("--"))) {
            err << usageText();
            return kExitUsage;
        } else {
            positional << arg;
        }
    }
    if (positional.size() != 3) {
        err << usageText();
        return kExitUsage;
    }

    if (!outputIsNoInputOrReport(positional[2], {positional[0], positional[1]}, err))
        return kExitFailure;
    ElevationSheet sheet;
    if (!loadSheetWithBoundsOrReport(positional[0], sheet, err))
        return kExitFailure;
    TrackLog track;
    if (!loadTrackOrReport(positional[1], sheet, track, err))
        return kExitFailure;

    const ListingText listing = selected ? buildSelectedListing(track) : buildFullListing(track);
    const ListingKind kind = selected ? ListingKind::Selected : ListingKind::Full;
    if (positional[2] == kStandardOutputName)
        out.flush(); // anything printed before goes out first
    if (const std::optional<int> step = writeListingFile(track, kind, positional[2], out.device())) {
        err << exportFailureMessage(*step) << ' ' << positional[2] << '\n';
        return kExitFailure;
    }
    summaryStream(positional[2], out, err) << listing.count << '\n';
    return kExitOk;
}

} // namespace tozelka::batch

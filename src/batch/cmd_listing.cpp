#include "batch/batch.h"

#include "common/output_file.h"
#include "track/listing.h"
#include "track/listing_export.h"

namespace tozelka::batch {

// listing SHEET TRACK OUT.txt [--selected]: the listing window's full (or selected) listing, shown
// and then saved by its export item. Prints the count the window shows beside the listing.
int runListing(const Invocation& run)
{
    const QString& sheetPath = run.args[0];
    const QString& trackPath = run.args[1];
    const QString& outPath = run.args[2];
    if (!outputIsNoInput(outPath, {sheetPath, trackPath}, run.err))
        return kExitFailure;
    ElevationSheet sheet;
    if (!loadSheetWithBounds(sheetPath, sheet, run.err))
        return kExitFailure;
    TrackLog track;
    if (!loadTrack(trackPath, sheet, track, run.err))
        return kExitFailure;

    const bool selected = run.isSet(QStringLiteral("selected"));
    const ListingText listing = selected ? buildSelectedListing(track) : buildFullListing(track);
    if (outPath == kStandardOutputName)
        run.out.flush(); // anything printed before goes out first
    const auto written =
        writeListingFile(track, selected ? ListingKind::Selected : ListingKind::Full, outPath, run.out.device());
    if (!written)
        return fail(run.err, outPath, failureText(written.error()));
    summaryStream(outPath, run) << listing.count << '\n';
    return kExitOk;
}

} // namespace tozelka::batch

#include "batch/drawing/drawing.h"

#include "common/output_file.h"
#include "track/listing.h"
#include "track/listing_export.h"

namespace tozelka::batch {

// listing SHEET TRACK OUT.txt [--selected]: the listing window's full (or selected) listing, shown
// and then saved by its export item. Prints the count the window shows beside the listing.
int runListing(const Invocation& run)
{
    auto inputs = loadInputs(run, Reads::SheetAndTrack);
    if (!inputs)
        return kExitFailure;
    TrackLog& track = inputs->track;
    const QString& outPath = run.args.last();

    const bool selected = run.isSet(QStringLiteral("selected"));
    const Listing listing = selected ? buildSelectedListing(track) : buildFullListing(track);
    if (outPath == kStandardOutputName)
        run.out.flush(); // anything printed before goes out first
    const auto written = writeListingFile(track, listing.kind(), OutputTarget{outPath, run.out.device(), run.inputs()});
    if (!written)
        return fail(run.err, outPath, failureText(written.error()));
    summaryStream(outPath, run) << listing.count() << '\n';
    return kExitOk;
}

} // namespace tozelka::batch

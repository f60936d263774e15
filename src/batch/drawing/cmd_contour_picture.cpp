#include "batch/drawing/drawing.h"

#include "render/contours.h"

namespace tozelka::batch {

// contours SHEET --interval N OUT.png, its command line checked by runContours: the contour
// window's picture. Prints the window's three labels.
int runContourPicture(const Invocation& run)
{
    const int interval = run.value(QStringLiteral("interval")).toInt();
    const QString& sheetPath = run.args[0];
    const QString& outPath = run.args[1];
    const auto inputs = loadInputs(run, Reads::Sheet, Writes::Picture);
    if (!inputs)
        return kExitFailure;
    Picture picture = makePicture(kContourPicture);
    const auto drawn = DrawContours(picture, inputs->sheet, interval);
    if (!drawn)
        return fail(run.err, sheetPath, failureText(drawn.error()));
    if (!writePicture(picture.image(), kContourPicture, *inputs, run))
        return kExitFailure;
    printContourLabels(*drawn, summaryStream(outPath, run));
    return kExitOk;
}

} // namespace tozelka::batch

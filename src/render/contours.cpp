/*
 * Draws the contour window's lines: DrawContours resets the picture, sets its scale, and hands
 * TraceContours a PictureContourSink, which draws each segment and ignores its level.
 */
#include "render/contours.h"

namespace tozelka {

void PictureContourSink::segment(double, const ContourSegment& segment)
{
    m_picture.line(segment.from.x, segment.from.y, segment.to.x, segment.to.y);
}

Result<ContourSummary, ContourFailure> DrawContours(Picture& picture, const ElevationSheet& sheet, double interval)
{
    picture.clear();
    applyScale(picture, kContourPicture);
    PictureContourSink sink(picture);
    return TraceContours(sheet, interval, sink);
}

} // namespace tozelka

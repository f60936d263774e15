#pragma once

// The contour window's picture of the sheet's contour lines, traced as sheet/sheet_contours.h
// traces them for every other use.

#include "render/picture.h"
#include "render/views.h"
#include "sheet/sheet_contours.h"

namespace tozelka {

// The lines are traced in the contour picture's user scale.
static_assert(kContourPicture.widthTwips == kContourFrame.width && kContourPicture.cellWidth == kContourFrame.cellWidth
              && kContourPicture.cellHeight == kContourFrame.cellHeight && kContourPicture.top == kContourFrame.top);

// Black one-pixel lines into a picture, in the picture's user scale.
class PictureContourSink final : public ContourSink {
public:
    explicit PictureContourSink(Picture& picture) : m_picture(picture) {}
    void segment(double level, const ContourSegment& segment) override;

private:
    Picture& m_picture;
};

// The contour window's run: clears the picture, gives it the contour picture's scale and draws
// the contour lines into it.
Result<ContourSummary, ContourFailure> DrawContours(Picture& picture, const ElevationSheet& sheet, double interval);

} // namespace tozelka

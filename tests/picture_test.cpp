/*
 * Tests a raster Picture measured in twips, and encodePng. A Picture is its twip size divided by
 * 15 in pixels, and it starts white with a black fill colour. fillRect, line and point take twip
 * coordinates, or the user scale from setScale, and colour pixels that pixel() reads back.
 * countNonWhite counts every pixel drawn. The encodePng tests paint a QImage, encode it, decode it
 * through Qt and compare the pixels. They also check that the file is palette-based only when the
 * image has at most 256 colours.
 */
#include "render/picture.h"
#include "render/png_encoding.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace tozelka;

namespace tozelka {
} // namespace tozelka

namespace {

// These two differ from kWhite, so countNonWhite counts every pixel painted in them, and they
// differ from each other, so neighbouring rectangles can be told apart.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

// Pixels of the picture that are not white.
int countNonWhite(const Picture& p)
{
    // The comparison gives 0 or 1, so the sum counts the non-white pixels over every row and
    // column.
    int n = 0;
    for (int y = 0; y < p.heightPixels(); ++y)
        for (int x = 0; x < p.widthPixels(); ++x)
            n += p.pixel(x, y) != kWhite;
    return n;
}

} // namespace

// Fifteen twips to a pixel: 6000 / 15 = 400 and 9000 / 15 = 600.
TEST(Picture, StartsWhiteWithBlackFillAtFifteenTwipsPerPixel)
{
    const Picture main(6000, 6000);
    EXPECT_EQ(main.widthPixels(), 400);
    EXPECT_EQ(main.heightPixels(), 400);
    EXPECT_EQ(main.fillColor(), kBlack);
    EXPECT_EQ(countNonWhite(main), 0);

    const Picture wide(9000, 6000);
    EXPECT_EQ(wide.widthPixels(), 600);
    EXPECT_EQ(wide.heightPixels(), 400);
}

// Twip 30 falls in pixel 2 and twip 60 in pixel 4, so a rectangle is three pixels wide with both
// edges inside it. A neighbour starting at twip 60 paints pixel 4 again, and the one drawn later
// wins.
TEST(Picture, FilledRectangleIncludesBothEdgesSoTheLaterNeighbourCoversTheSharedOne)
{
    Picture p(6000, 6000);
    p.setFillColor(kRed);
    p.fillRect(30, 30, 60, 60); // pixels 2..4
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 5; ++x)
            EXPECT_EQ(p.pixel(x, y), (x >= 2 && x <= 4 && y >= 2 && y <= 4) ? kRed : kWhite) << x << "," << y;

    p.setFillColor(kBlue);
    p.fillRect(60, 30, 90, 60); // pixels 4..6: the shared column 4 turns blue
    EXPECT_EQ(p.pixel(3, 3), kRed);
    EXPECT_EQ(p.pixel(4, 3), kBlue);
    EXPECT_EQ(p.pixel(6, 3), kBlue);
    EXPECT_EQ(p.pixel(7, 3), kWhite);

    // Corners given the other way round, and a rectangle reaching past the picture's edges.
    p.clear();
    p.setFillColor(kRed);
    // 5950 / 15 is about 396.7, so the rectangle starts in pixel 396 and runs to pixel 399 (5990 /
    // 15 is about 399.3), whichever corner comes first.
    p.fillRect(5990, 5990, 5950, 5950);
    EXPECT_EQ(p.pixel(396, 396), kRed);
    EXPECT_EQ(p.pixel(399, 399), kRed);
    EXPECT_EQ(p.pixel(395, 395), kWhite);
    // Ends far outside the picture are cut to its edges, so all 400 × 400 pixels are filled.
    p.fillRect(-1e12, -1e12, 1e12, 1e12);
    EXPECT_EQ(countNonWhite(p), 400 * 400);
}

// A 30-twip cell spans pixels 2(c−1)..2c, and the next cell paints over pixel 2c. Each cell
// therefore owns two pixels and 200 cells tile the 400-pixel width with no white gap; 45-twip
// cells own three pixels and tile 600.
TEST(Picture, CellsOfFortyFiveAndThirtyTwipsLeaveNoGap)
{
    struct Case { int widthTwips; double cellWidth; int pixelsPerCell; };
    for (const Case& c : {Case{6000, 30, 2}, Case{9000, 45, 3}}) {
        Picture p(c.widthTwips, 6000);
        for (int column = 1; column <= 200; ++column) {
            p.setFillColor(column % 2 ? kRed : kBlue);
            p.fillRect(c.cellWidth * (column - 1), 0, c.cellWidth * column, 30);
        }
        for (int x = 0; x < p.widthPixels(); ++x) {
            // In the 45-twip case, pixel 7 gives 7 / 3 + 1 = column 3, which is odd and so red.
            const int column = x / c.pixelsPerCell + 1;
            ASSERT_EQ(p.pixel(x, 0), column % 2 ? kRed : kBlue) << "cell width " << c.cellWidth << ", pixel " << x;
        }
    }
}

TEST(Picture, ClearForgetsTheDrawingButKeepsTheFillColour)
{
    Picture p(6000, 6000);
    p.setFillColor(kRed);
    p.fillRect(0, 0, 6000, 6000);
    p.line(0, 0, 6000, 6000, kBlue);
    p.clear();
    EXPECT_EQ(countNonWhite(p), 0);
    EXPECT_EQ(p.fillColor(), kRed);
}

TEST(Picture, LinesIncludeBothEndsAndAreCutAtTheEdges)
{
    Picture p(6000, 6000);
    // Twip 601 lies in row 40 (601 / 15 is about 40.07). The end at twip 6000 is pixel 400, one
    // past the last, so exactly 400 pixels are drawn.
    p.line(0, 601, 6000, 601); // default colour black
    for (int x = 0; x < 400; ++x)
        ASSERT_EQ(p.pixel(x, 40), kBlack) << x;
    EXPECT_EQ(countNonWhite(p), 400);

    p.clear();
    // Twips 150 and 1500 are pixels 10 and 100. The diagonal covers 10..100 inclusive: 91 pixels.
    p.line(150, 150, 1500, 1500, kRed); // pixels (10,10) to (100,100)
    for (int i = 10; i <= 100; ++i)
        ASSERT_EQ(p.pixel(i, i), kRed) << i;
    EXPECT_EQ(countNonWhite(p), 91);

    p.clear();
    // The run from pixel (100,20) to (10,2) is 90 across and 18 down, so one pixel per column
    // again gives 91 pixels, whichever end comes first.
    p.line(1500, 300, 150, 30, kBlue); // drawn backwards, shallow slope
    EXPECT_EQ(p.pixel(100, 20), kBlue);
    EXPECT_EQ(p.pixel(10, 2), kBlue);
    EXPECT_EQ(countNonWhite(p), 91);
}

TEST(Picture, LinesWithFarEndsStayCheapAndKeepTheirCourse)
{
    Picture p(6000, 6000);
    // Ends a long way off both sides: the visible part is the whole row.
    p.line(-1e13, 3000, 1e13, 3000, kRed);
    for (int x = 0; x < 400; ++x)
        ASSERT_EQ(p.pixel(x, 200), kRed) << x;
    EXPECT_EQ(countNonWhite(p), 400);

    // A steep line from far above to a point inside: it still ends on its own end pixel, and
    // passes the picture's top edge near where the whole line would.
    p.clear();
    // The line reaches y = 0 about 3000 / 1e12 of the way from its lower end. That moves x back
    // about 1e9 × 3e-9 = 3 twips, to 2997, which is pixel 199, within 1 of 200.
    p.line(3000 - 1e9, -1e12, 3000, 3000, kBlue);
    EXPECT_EQ(p.pixel(200, 200), kBlue);
    int top = -1;
    for (int x = 0; x < 400; ++x)
        if (p.pixel(x, 0) == kBlue)
            top = x;
    EXPECT_NEAR(top, 200, 1);

    // Entirely outside: nothing drawn.
    p.clear();
    // The first line lies wholly above the top edge and the second wholly right of the 6000-twip
    // width.
    p.line(-1e9, -5000, 1e9, -10, kBlue);
    p.line(7000, -1e9, 8000, 1e9, kBlue);
    EXPECT_EQ(countNonWhite(p), 0);
}

TEST(Picture, PointsAndTheUserScale)
{
    // The picture is 600 × 400 pixels, and twips (45, 30) are pixel (3, 2). Twip 9000 is pixel
    // 600, one past the last column, so it is dropped.
    Picture p(9000, 6000);
    p.point(45, 30, kRed);
    EXPECT_EQ(p.pixel(3, 2), kRed);
    EXPECT_EQ(countNonWhite(p), 1);
    p.point(9000, 0, kRed); // just outside: ignored
    p.point(-1, 0, kRed);
    EXPECT_EQ(countNonWhite(p), 1);

    // The contour window's scale: y from -6000 at the top to 0 at the bottom.
    p.clear();
    // Under this scale, pixel row = (y + 6000) / 15: −3000 gives 200 and −15 gives 399. Likewise x
    // 8985 / 15 gives 599.
    p.setScale(0, -6000, 9000, 6000);
    EXPECT_EQ(p.pixelY(-6000), 0);
    EXPECT_EQ(p.pixelY(-3000), 200);
    EXPECT_EQ(p.pixelY(-15), 399);
    p.point(8985, -15, kBlue);
    EXPECT_EQ(p.pixel(599, 399), kBlue);
    p.setFillColor(kRed);
    // x 0..45 is pixels 0..3, and y −6000..−5970 is rows 0..2, so (3, 2) is inside and (4, 3) is
    // outside.
    p.fillRect(0, -6000, 45, -5970);
    EXPECT_EQ(p.pixel(0, 0), kRed);
    EXPECT_EQ(p.pixel(3, 2), kRed);
    EXPECT_EQ(p.pixel(4, 3), kWhite);
}

TEST(EncodePng, ThePixelsComeBackWithOrWithoutAPalette)
{
    const struct {
        const char* what;
        int colours;
        QImage::Format read; // how Qt reads the file back
    } cases[] = {
        {"a map's few colours go in a palette", 3, QImage::Format_Indexed8},
        {"exactly 256 still do", 256, QImage::Format_Indexed8},
        {"more than 256 do not", 300, QImage::Format_RGB32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image(40, 30, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // For k below 300, red k % 256 together with green 0 or 90 is unique, so the image
                // holds exactly c.colours distinct colours.
                const int k = (y * image.width() + x) % c.colours;
                image.setPixel(x, y, qRgb(k % 256, k / 256 * 90, 255 - k % 7));
            }
        const QImage read = QImage::fromData(encodePng(image), "PNG");
        EXPECT_EQ(read.format(), c.read);
        // Converting what was read back to RGB32 must give the source pixel for pixel, whatever
        // format Qt chose when reading.
        EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), image);
    }
}

TEST(EncodePng, FastKeepsEveryPixelItsAlphaAndItsPalette)
{
    const auto painted = [](QImage::Format format, int colours) {
        QImage image(41, 29, format);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int k = (y * image.width() + x) % colours;
                // Clear, half-clear and opaque pixels whose colours differ under the alpha.
                const int alpha = k % 3 == 0 ? 0 : k % 3 == 1 ? 128 : 255;
                image.setPixel(x, y, qRgba(k % 256, (k * 7) % 256, 255 - k % 13, alpha));
            }
        return image;
    };
    const struct {
        const char* what;
        QImage image;
    } cases[] = {
        {"a relief map, with clear cells", painted(QImage::Format_ARGB32, 1000)},
        {"many colours, opaque", painted(QImage::Format_RGB32, 1000)},
        {"a palette's few colours", painted(QImage::Format_RGB32, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage read = QImage::fromData(encodePng(c.image, PngCompression::Fast), "PNG");
        // Each case is compared in its own format, so the ARGB32 case checks alpha as well as
        // colour.
        EXPECT_EQ(read.convertToFormat(c.image.format()), c.image);
    }
}

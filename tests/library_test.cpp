// The library dialog's map of what the library covers.

#include "terrain/catalogue/library.h"
#include "windows/library_dialog.h"

#include <gtest/gtest.h>

using namespace tozelka;

// Two tiles from opposite ends of the country, one a 5 m tile far smaller than a pixel: each shows
// where it lies, and nothing else is painted in their colour.
TEST(LibraryCoverageTest, EachTileShowsWhereItLiesHoweverSmall)
{
    LibraryIndex index;
    const auto file = [](double westDeg, double northDeg, double widthSec, double heightSec) {
        LibraryFile f;
        TileEntry entry;
        entry.grid = {Datum::Jgd2011, westDeg * 3600, northDeg * 3600 - heightSec, westDeg * 3600 + widthSec,
                      northDeg * 3600, 225, 150};
        f.entries.push_back(entry);
        return f;
    };
    index.files.push_back(file(127.7, 26.2, 45, 30));      // Okinawa: a 5 m tile
    index.files.push_back(file(141.0, 43.0, 3600, 3600));  // Hokkaido: a degree
    index.tileCount = 2;
    const QSize size(280, 220); // ten pixels a degree
    const QImage image = coverageImage(index, size);
    ASSERT_EQ(image.size(), size);
    const QRgb tile = image.pixel(int((127.7 - 122) * 10), int((46 - 26.2) * 10));
    EXPECT_EQ(image.pixel(int((141.5 - 122) * 10), int((46 - 42.5) * 10)), tile);
    int painted = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            painted += image.pixel(x, y) == tile;
    EXPECT_GE(painted, 101); // the degree's ten by ten and the small tile's pixel
    EXPECT_LE(painted, 10 * 12 + 1);
    EXPECT_NE(image.pixel(5, 5), tile);
}

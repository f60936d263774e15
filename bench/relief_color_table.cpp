// The relief map's elevation colours as a colour table for gdaldem color-relief, so that
// compare_relief.sh times GDAL colouring with the same scale: each 10 m class (and the 0 to 1 m
// one, and the sea below 0 m) given by its two ends in its own colour, so that GDAL's interpolation
// between entries keeps the class's colour across it; no data clear.
//   relief_color_table > colours.txt

#include "render/relief_map.h"

#include <cstdio>

using namespace tozelka;

int main()
{
    std::printf("nv 0 0 0 0\n");
    const auto range = [](double bottom, double top) {
        const Rgb c = terrainTint(float(top));
        std::printf("%.3f %d %d %d 255\n%.3f %d %d %d 255\n", bottom, c.r, c.g, c.b, top, c.r, c.g, c.b);
    };
    range(-10000, -0.001);
    range(0, 1);
    range(1.001, 10);
    for (int top = 20; top <= int(kHighestColoredElevation); top += 10)
        range(top - 9.999, top);
    return 0;
}

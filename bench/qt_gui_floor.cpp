// The start-up floor tozelka-batch is held to: a program that links Qt Gui and makes one QImage,
// and nothing else. A drawing command pays this (with its module) before it reads a byte; the
// program's own commands, on Qt Core alone, start well under it. compare_gdal.sh and
// compare_terrain.sh time it beside every command, which should stay within 1.2 times of it.

#include <QImage>

int main()
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(0);
    return image.isNull() ? 1 : 0;
}

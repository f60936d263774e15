// Reading GSI's elevation files: a full 10 m file (1125 × 750 values, about 14 MB, the largest
// most users meet) from disk into a tile, and its header alone, as a library index reads it. The
// file is made once, in GSI's layout, with land rising and falling, a coast of sea and a patch of
// no data.

#include "terrain/gml_dem.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

using namespace tozelka;

namespace {

QByteArray tenMetreFile()
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                     "<Dataset xmlns:gml=\"http://www.opengis.net/gml/3.2\" xmlns=\"http://fgd.gsi.go.jp/spec/2008/FGD_GMLSchema\" "
                     "gml:id=\"Dataset1\">\r\n"
                     "\t<DEM gml:id=\"DEM001\">\r\n"
                     "\t\t<type>10mメッシュ（標高）</type>\r\n"
                     "\t\t<mesh>523874</mesh>\r\n"
                     "\t\t<coverage gml:id=\"DEM001-3\">\r\n"
                     "\t\t\t<gml:boundedBy>\r\n"
                     "\t\t\t\t<gml:Envelope srsName=\"fguuid:jgd2011.bl\">\r\n"
                     "\t\t\t\t\t<gml:lowerCorner>35.25 138.5</gml:lowerCorner>\r\n"
                     "\t\t\t\t\t<gml:upperCorner>35.333333333 138.625</gml:upperCorner>\r\n"
                     "\t\t\t\t</gml:Envelope>\r\n"
                     "\t\t\t</gml:boundedBy>\r\n"
                     "\t\t\t<gml:gridDomain><gml:Grid dimension=\"2\" gml:id=\"DEM001-4\"><gml:limits><gml:GridEnvelope>\r\n"
                     "\t\t\t\t<gml:low>0 0</gml:low><gml:high>1124 749</gml:high>\r\n"
                     "\t\t\t</gml:GridEnvelope></gml:limits><gml:axisLabels>x y</gml:axisLabels></gml:Grid></gml:gridDomain>\r\n"
                     "\t\t\t<gml:rangeSet><gml:DataBlock><gml:rangeParameters><gml:QuantityList uom=\"DEM構成点\"></gml:QuantityList>"
                     "</gml:rangeParameters>\r\n<gml:tupleList>\r\n";
    out.reserve(15 * 1024 * 1024);
    char value[32];
    for (int row = 0; row < 750; ++row) {
        for (int column = 0; column < 1125; ++column) {
            if (column < 40 + row / 10) {
                out += "海水面,-9999.\r\n";
            } else if (row >= 300 && row < 320 && column >= 500 && column < 560) {
                out += "データなし,-9999.\r\n";
            } else {
                const double metres = 20 + 900 * (1 + std::sin(column / 97.0) * std::cos(row / 131.0)) + (row * 7 + column * 3) % 100 / 100.0;
                std::snprintf(value, sizeof value, "地表面,%.2f\r\n", metres);
                out += value;
            }
        }
    }
    out += "</gml:tupleList>\r\n\t\t\t</gml:DataBlock></gml:rangeSet>\r\n"
           "\t\t\t<gml:coverageFunction><gml:GridFunction><gml:sequenceRule order=\"+x-y\">Linear</gml:sequenceRule>"
           "<gml:startPoint>0 0</gml:startPoint></gml:GridFunction></gml:coverageFunction>\r\n"
           "\t\t</coverage>\r\n\t</DEM>\r\n</Dataset>\r\n";
    return out;
}

struct TenMetreFile {
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;
};

const TenMetreFile& tenMetre()
{
    static const TenMetreFile file = [] {
        TenMetreFile made;
        made.path = made.dir.filePath(QStringLiteral("FG-GML-5238-74-DEM10B-20161001.xml"));
        QFile out(made.path);
        const QByteArray bytes = tenMetreFile();
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            made.path.clear();
        made.size = bytes.size();
        return made;
    }();
    return file;
}

void BM_ReadGmlDem10m(benchmark::State& state)
{
    const TenMetreFile& file = tenMetre();
    if (file.path.isEmpty()) {
        state.SkipWithError("cannot write the 10 m file");
        return;
    }
    for (auto _ : state) {
        QFile in(file.path);
        in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        const auto tile = readGmlDem(in, file.path);
        if (!tile) {
            state.SkipWithError(qPrintable(failureText(tile.error())));
            break;
        }
        benchmark::DoNotOptimize(tile->values.data());
    }
    state.SetBytesProcessed(state.iterations() * file.size);
    state.counters["file_MB"] = double(file.size) / 1e6;
}
BENCHMARK(BM_ReadGmlDem10m)->Unit(benchmark::kMillisecond);

void BM_ReadGmlDemHeader10m(benchmark::State& state)
{
    const TenMetreFile& file = tenMetre();
    for (auto _ : state) {
        QFile in(file.path);
        in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        const auto header = readGmlDemHeader(in, file.path);
        if (!header) {
            state.SkipWithError(qPrintable(failureText(header.error())));
            break;
        }
        benchmark::DoNotOptimize(header->grid.columns);
    }
}
BENCHMARK(BM_ReadGmlDemHeader10m)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// The files beside every picture the batch tool writes, which place it on the ground for GIS
// tools: the world file against the sheet's bounds, GDAL's auxiliary file with the datum, and GDAL
// itself reading both.

#include "batch/batch.h"

#include "common/output_file.h"
#include "render/georeference.h"
#include "support/batch_runner.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// The fixture corners: 35°10' to 35°15' N, 139°22'30" to 139°30' E.
constexpr double kWest = 501750, kSouth = 126600, kEast = 502200, kNorth = 126900;

// Each test gets a fresh temporary folder holding a sheet whose values rise steadily along columns
// and rows and a two-point track, so every batch command has something to draw and its files land
// where they can be listed.
class BatchGeoreference : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        sheet = writeSheet(dir, QStringLiteral("s.mem"), [](int column, int row) { return 50 * column + 30 * row; });
        track = writeLines(dir, QStringLiteral("t.trk"), {trackPointLine(".2", ".4"), trackPointLine(".21", ".41")});
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString sheet;
    QString track;
};

// Reads a world file's six numbers in order: pixel width, two rotation terms, pixel height
// (negative, as rows run south), then longitude and latitude of the upper left pixel's centre. Six
// newline-ended lines split into seven pieces, the last empty; an unreadable number is reported
// and stays zero.
std::array<double, 6> worldFile(const QString& path)
{
    std::array<double, 6> numbers{};
    const QList<QByteArray> lines = readAll(path).split('\n');
    EXPECT_EQ(lines.size(), 7) << path.toStdString(); // six lines, each ended
    for (std::size_t i = 0; i < numbers.size() && i < std::size_t(lines.size()); ++i) {
        bool ok = false;
        numbers[i] = lines[qsizetype(i)].toDouble(&ok);
        EXPECT_TRUE(ok) << lines[qsizetype(i)].toStdString();
    }
    return numbers;
}

} // namespace

TEST_F(BatchGeoreference, EveryPictureLiesOnTheSheetsBounds)
{
    const struct {
        QStringList args; // before the output
        QSize size;       // pixels
    } cases[] = {
        {{QStringLiteral("map"), sheet}, {400, 400}},
        {{QStringLiteral("map"), sheet, QStringLiteral("--graticule")}, {400, 400}},
        {{QStringLiteral("map"), sheet, QStringLiteral("--wide")}, {600, 400}},
        {{QStringLiteral("dots"), sheet, QStringLiteral("--over-map")}, {400, 400}},
        {{QStringLiteral("contours"), sheet, QStringLiteral("--interval"), QStringLiteral("50")}, {600, 400}},
        {{QStringLiteral("track"), sheet, track}, {600, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const QString png = path(QStringLiteral("out.png"));
        const BatchRun run = runBatchCommand(c.args + QStringList{png});
        ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
        ASSERT_EQ(QImage(png).size(), c.size);

        const std::array<double, 6> w = worldFile(path(QStringLiteral("out.pgw")));
        // Both rotation terms are zero: rows run along parallels and columns along meridians.
        EXPECT_EQ(w[1], 0);
        EXPECT_EQ(w[2], 0);
        // The outer edges of the outer pixels are the sheet's bounds.
        const double left = w[4] - w[0] / 2;
        const double top = w[5] - w[3] / 2;
        EXPECT_NEAR(left, kWest / 3600, 1e-12);
        EXPECT_NEAR(top, kNorth / 3600, 1e-12);
        // w[3] is negative, so adding height times it reaches the south bound: 400 rows of 0.75
        // seconds span the sheet's 300 seconds.
        EXPECT_NEAR(left + c.size.width() * w[0], kEast / 3600, 1e-12);
        EXPECT_NEAR(top + c.size.height() * w[3], kSouth / 3600, 1e-12);

        // Every command writes the same auxiliary file; both files are then removed so the next
        // case passes only if it writes them again.
        EXPECT_EQ(readAll(path(QStringLiteral("out.png.aux.xml"))), auxiliaryXmlText());
        QFile::remove(path(QStringLiteral("out.pgw")));
        QFile::remove(path(QStringLiteral("out.png.aux.xml")));
    }
    const QByteArray aux = auxiliaryXmlText();
    // Tokyo datum, EPSG 4301; the axis mapping puts the picture's first, eastward axis on the
    // CRS's second axis, longitude.
    EXPECT_TRUE(aux.contains("<SRS dataAxisToSRSAxisMapping=\"2,1\">GEOGCS[\"Tokyo\""));
    EXPECT_TRUE(aux.contains("AUTHORITY[\"EPSG\",\"4301\"]]</SRS>"));
}

TEST_F(BatchGeoreference, WhereTheFilesBesideGoOrDoNot)
{
    // Names: GDAL looks for the extension's first and last letter and a "w", in its case.
    const struct {
        const char* picture;
        const char* world;
    } names[] = {
        {"a.png", "a.pgw"},
        {"b.PNG", "b.PGW"},
        {"c.Png", "c.pgw"},
        {"d.image", "d.wld"},
        {"e", "e.wld"},
    };
    // a.png gets a.pgw and b.PNG gets b.PGW, the mixed-case Png gets a lower-case pgw, and the
    // five-letter extension and the missing one both get .wld; each picture also gets its own name
    // plus .aux.xml.
    for (const auto& n : names) {
        SCOPED_TRACE(n.picture);
        const BatchRun run = runBatchCommand({QStringLiteral("map"), sheet, path(QLatin1String(n.picture))});
        ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
        EXPECT_TRUE(QFile::exists(path(QLatin1String(n.world))));
        EXPECT_TRUE(QFile::exists(path(QLatin1String(n.picture) + QStringLiteral(".aux.xml"))));
    }

    // The picture alone.
    ASSERT_EQ(runBatchCommand({QStringLiteral("dots"), sheet, path(QStringLiteral("alone.png")),
                               QStringLiteral("--no-world-file")})
                  .status,
              batch::kExitOk);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("alone.png"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("alone.pgw"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("alone.png.aux.xml"))));

    // Standard output: the picture only, nothing beside it in the working folder.
    const QString cwd = QDir::currentPath();
    // The working folder moves into the temporary one so any file written beside standard output
    // lands where it can be listed; it is restored before the ASSERT below, which would otherwise
    // return with it still changed.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const BatchRun toDash = runBatchCommand({QStringLiteral("map"), sheet, kStandardOutputName});
    QDir::setCurrent(cwd);
    ASSERT_EQ(toDash.status, batch::kExitOk);
    EXPECT_TRUE(toDash.outBytes.startsWith("\x89PNG"));
    // No file whose name starts with a dash, as a world or auxiliary file named after the output
    // would.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("-*")}, QDir::Files).isEmpty());

    // A file beside the picture that is an input is refused like the picture itself would be.
    const QString input = writeSheet(dir, QStringLiteral("x.pgw"), [](int, int) { return 100; });
    const QByteArray before = readAll(input);
    const BatchRun refused = runBatchCommand({QStringLiteral("map"), input, path(QStringLiteral("x.png"))});
    EXPECT_EQ(refused.status, batch::kExitFailure);
    // The refusal names the input, leaves it untouched and writes no picture.
    EXPECT_EQ(refused.err, input + QStringLiteral(": ") + failureText(OutputFailure::SameAsInput) + u'\n');
    EXPECT_EQ(readAll(input), before);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.png"))));
}

// GDAL reads our picture where GDAL reads the sheet itself: same datum, same corners.
TEST_F(BatchGeoreference, GdalPlacesTheMapOnTheSheet)
{
    const QString gdalinfo = QStandardPaths::findExecutable(QStringLiteral("gdalinfo"));
    if (gdalinfo.isEmpty())
        GTEST_SKIP() << "gdalinfo (Debian's gdal-bin, installed by the test setup) is not here";
    // Runs gdalinfo -json on a file, allowing a minute, and returns its report; a failed run is
    // reported but still returns whatever JSON came out, possibly none.
    const auto info = [&](const QString& file) {
        QProcess process;
        process.start(gdalinfo, {QStringLiteral("-json"), file});
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    };
    const QString sample = QStringLiteral(TOZELKA_SAMPLES_DIR "/523960.mem");
    const QJsonObject sheetInfo = info(sample);
    // GDAL's own JDEM reader gives the sheet's corners, the reference for the picture's.
    ASSERT_EQ(sheetInfo[QStringLiteral("driverShortName")].toString(), QStringLiteral("JDEM"));

    const struct {
        QStringList args;
        double pixelDegrees; // the width of a pixel
    } cases[] = {
        {{QStringLiteral("map"), sample}, 1.125 / 3600},
        {{QStringLiteral("map"), sample, QStringLiteral("--wide")}, 0.75 / 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const QString png = path(QStringLiteral("map.png"));
        ASSERT_EQ(runBatchCommand(c.args + QStringList{png}).status, batch::kExitOk);
        const QJsonObject pictureInfo = info(png);
        const QString wkt = pictureInfo[QStringLiteral("coordinateSystem")][QStringLiteral("wkt")].toString();
        EXPECT_TRUE(wkt.startsWith(QStringLiteral("GEOGCRS[\"Tokyo\""))) << wkt.toStdString();
        EXPECT_TRUE(wkt.contains(QStringLiteral("ID[\"EPSG\",4301]"))) << wkt.toStdString();
        for (const QString& corner : {QStringLiteral("upperLeft"), QStringLiteral("lowerLeft"),
                                      QStringLiteral("upperRight"), QStringLiteral("lowerRight")}) {
            SCOPED_TRACE(corner.toStdString());
            const QJsonArray ours = pictureInfo[QStringLiteral("cornerCoordinates")][corner].toArray();
            const QJsonArray gdals = sheetInfo[QStringLiteral("cornerCoordinates")][corner].toArray();
            ASSERT_EQ(ours.size(), 2);
            EXPECT_NEAR(ours[0].toDouble(), gdals[0].toDouble(), c.pixelDegrees);
            EXPECT_NEAR(ours[1].toDouble(), gdals[1].toDouble(), c.pixelDegrees);
        }
    }
}

TEST_F(BatchGeoreference, APictureAndTheFilesBesideItAreReplacedAsOneOrNotAtAll)
{
    // Earlier files of all three names; the last of them cannot be written (a folder holds its name).
    const QString png = path(QStringLiteral("set.png"));
    writeBytes(dir, QStringLiteral("set.png"), "earlier picture");
    writeBytes(dir, QStringLiteral("set.pgw"), "earlier world file");
    // A folder under the auxiliary file's name makes that write fail, after the picture and the
    // world file could already have been written.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("set.png.aux.xml")));
    const BatchRun run = runBatchCommand({QStringLiteral("map"), sheet, png});
    EXPECT_EQ(run.status, batch::kExitFailure);
    // The error names the file that could not be written, and neither earlier file is replaced;
    // the listing below takes in hidden entries too, so no leftover starting with set escapes it.
    EXPECT_EQ(run.err, path(QStringLiteral("set.png.aux.xml")) + QStringLiteral(": ファイルの書き込みエラーです！\n"));
    EXPECT_EQ(readAll(png), "earlier picture");
    EXPECT_EQ(readAll(path(QStringLiteral("set.pgw"))), "earlier world file");
    // Nothing is left beside them.
    EXPECT_EQ(QDir(dir.path()).entryList(QStringList{QStringLiteral("set*")}, QDir::AllEntries | QDir::Hidden),
              (QStringList{QStringLiteral("set.pgw"), QStringLiteral("set.png"), QStringLiteral("set.png.aux.xml")}));
}

// Finding the tiles in files, archives, archives of archives and folders, and reading them back,
// on archives written here with libzip itself (this program links it to write them; the code under
// test reaches libzip only through its module).

#include "terrain/catalogue/tile_inputs.h"
#include "common/paths.h"
#include "support/zip_fixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <thread>

using namespace tozelka;

// Labels in a failure message as text.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// ---- archives made here (support/zip_fixture.h) ----

using Member = tozelka::testing::ZipMember;
using tozelka::testing::declare;
using tozelka::testing::writeZip;
using tozelka::testing::zipBytes;

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
}

// A GML-shaped text of about `bytes` bytes, different for each `seed`.
QByteArray gmlText(int seed, int bytes = 4000)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Dataset><DEM><gml:tupleList>\n";
    for (int i = 0; text.size() < bytes; ++i)
        text += "地表面," + QByteArray::number((seed * 7919 + i * 31) % 4000 / 10.0, 'f', 2) + '\n';
    return text + "</gml:tupleList></DEM></Dataset>\n";
}

// ---- reading back ----

// Everything the input's device gives, or why it failed.
Result<QByteArray, TileError> readBack(const TileInput& input, qint64 chunk = 4096)
{
    auto opened = input.open();
    if (!opened)
        return opened.error();
    QIODevice& device = **opened;
    QByteArray all;
    QByteArray buffer(chunk, Qt::Uninitialized);
    while (!device.atEnd()) {
        const qint64 n = device.read(buffer.data(), chunk);
        if (n < 0)
            return readFailure(device);
        if (n == 0)
            break;
        all.append(buffer.constData(), n);
    }
    return all;
}

QStringList labels(const TileInputs& found)
{
    QStringList list;
    for (const TileInput& input : found.inputs)
        list << input.label;
    return list;
}

const TileInput* inputNamed(const TileInputs& found, const QString& label)
{
    for (const TileInput& input : found.inputs)
        if (input.label == label)
            return &input;
    return nullptr;
}

std::optional<TileFailure> problemOf(const TileInputs& found, const QString& label)
{
    for (const InputProblem& problem : found.problems)
        if (problem.label == label)
            return problem.error.failure;
    return std::nullopt;
}

QString problemList(const TileInputs& found)
{
    QString text;
    for (const InputProblem& problem : found.problems)
        text += problem.label + QStringLiteral(": ") + failureText(problem.error) + u'\n';
    return text;
}

} // namespace

TEST(TileInputs, FilesNamedOnTheirOwn)
{
    QTemporaryDir dir;
    const QString gml = dir.filePath(QStringLiteral("FG-GML-5339-45-00-DEM5A-20161001.xml"));
    const QString sheet = dir.filePath(QStringLiteral("523960.MEM"));
    const QString tif = dir.filePath(QStringLiteral("ALPSMLC30_N035E139_DSM.tif"));
    const QString tiff = dir.filePath(QStringLiteral("dem.TIFF"));
    writeFile(gml, gmlText(1));
    writeFile(sheet, "not read here: the sheet loader reads it\r\n");
    writeFile(tif, "not read here: the GeoTIFF reader reads it");
    writeFile(tiff, "nor here");

    const TileInputs found = findTileInputs({gml, sheet, tif, tiff});
    EXPECT_TRUE(found.problems.empty()) << qPrintable(problemList(found));
    ASSERT_EQ(labels(found), QStringList({gml, sheet, tif, tiff}));
    EXPECT_EQ(found.inputs[0].format, TileFormat::Gml);
    EXPECT_EQ(found.inputs[1].format, TileFormat::Sheet);
    EXPECT_EQ(found.inputs[2].format, TileFormat::GeoTiff);
    EXPECT_EQ(found.inputs[3].format, TileFormat::GeoTiff);
    for (const TileInput& input : found.inputs) {
        const QByteArray bytes = fileBytes(input.label);
        EXPECT_EQ(input.size, bytes.size());
        const auto read = readBack(input);
        ASSERT_TRUE(read.ok()) << qPrintable(failureText(read.error()));
        EXPECT_EQ(*read, bytes);
    }
}

TEST(TileInputs, MembersOfAnArchiveAreReadStraightFromIt)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("FG-GML-5339-45-DEM5A.ZIP"));
    const QByteArray japaneseName = QByteArray("\x95\x57\x8d\x82.xml"); // 標高.xml in code page 932
    const std::vector<Member> members = {
        {"dem/", {}},
        {"dem/FG-GML-5339-45-00-DEM5A-20161001.xml", gmlText(1, 200000)},
        {"dem/FG-GML-5339-45-01-DEM5A-20161001.xml", gmlText(2, 30000), true},
        {"523960.mem", "sheet bytes\r\n"},
        {japaneseName, gmlText(3)},
        {"readme.txt", "not a tile"},
        {"__MACOSX/dem/._FG-GML-5339-45-00-DEM5A-20161001.xml", "macOS's resource fork"},
        {"empty.xml", {}},
        {"dem/AW3D30.tif", "a GeoTIFF's bytes"},
    };
    writeZip(zip, members);

    const TileInputs found = findTileInputs({zip});
    EXPECT_TRUE(found.problems.empty()) << qPrintable(problemList(found));
    ASSERT_EQ(labels(found), QStringList({zip + QStringLiteral(":dem/FG-GML-5339-45-00-DEM5A-20161001.xml"),
                                          zip + QStringLiteral(":dem/FG-GML-5339-45-01-DEM5A-20161001.xml"),
                                          zip + QStringLiteral(":523960.mem"), zip + QStringLiteral(":標高.xml"),
                                          zip + QStringLiteral(":empty.xml"), zip + QStringLiteral(":dem/AW3D30.tif")}));
    const int memberOf[] = {1, 2, 3, 4, 7, 8};
    for (std::size_t i = 0; i < found.inputs.size(); ++i) {
        const TileInput& input = found.inputs[i];
        const Member& member = members[std::size_t(memberOf[i])];
        EXPECT_EQ(input.format, member.name.endsWith(".mem")   ? TileFormat::Sheet
                                : member.name.endsWith(".tif") ? TileFormat::GeoTiff
                                                               : TileFormat::Gml);
        EXPECT_EQ(input.size, member.bytes.size());
        // Twice, and with reads of one byte: every open starts again from the start.
        for (const qint64 chunk : {qint64(65536), qint64(1)}) {
            if (chunk == 1 && member.bytes.size() > 50000)
                continue;
            const auto read = readBack(input, chunk);
            ASSERT_TRUE(read.ok()) << qPrintable(input.label + u' ' + failureText(read.error()));
            EXPECT_EQ(*read, member.bytes) << qPrintable(input.label);
        }
    }

    // Two devices on one member, read in turns: each keeps its own place.
    auto first = found.inputs[0].open();
    auto second = found.inputs[0].open();
    ASSERT_TRUE(first.ok() && second.ok());
    QByteArray a, b;
    while (!(*first)->atEnd() || !(*second)->atEnd()) {
        a += (*first)->read(1000);
        b += (*second)->read(3000);
    }
    EXPECT_EQ(a, members[1].bytes);
    EXPECT_EQ(b, members[1].bytes);
}

TEST(TileInputs, ArchivesInsideAnArchiveAreReadOneLevelDeep)
{
    QTemporaryDir dir;
    const QByteArray a = gmlText(1, 50000), b = gmlText(2), c = "sheet\r\n", top = gmlText(4);
    const QByteArray deeper = zipBytes(dir, {{"d.xml", gmlText(5)}});
    const std::vector<Member> outerMembers = {
        {"FG-GML-5339-45-DEM5A.zip", zipBytes(dir, {{"a.xml", a}, {"b.xml", b}})},
        {"FG-GML-5339-46-DEM5A.zip", zipBytes(dir, {{"c.mem", c}, {"deeper.zip", deeper}, {"e.xml", gmlText(6)}}),
         true},
        {"top.xml", top},
        {"broken.zip", "PK but not an archive"},
    };
    const QString outer = dir.filePath(QStringLiteral("bulk.zip"));
    writeZip(outer, outerMembers);

    const TileInputs found = findTileInputs({outer});
    const QString first = outer + QStringLiteral(":FG-GML-5339-45-DEM5A.zip:");
    const QString second = outer + QStringLiteral(":FG-GML-5339-46-DEM5A.zip:");
    EXPECT_EQ(labels(found), QStringList({first + QStringLiteral("a.xml"), first + QStringLiteral("b.xml"),
                                          second + QStringLiteral("c.mem"), second + QStringLiteral("e.xml"),
                                          outer + QStringLiteral(":top.xml")}));
    ASSERT_EQ(found.problems.size(), 2u) << qPrintable(problemList(found));
    EXPECT_EQ(problemOf(found, second + QStringLiteral("deeper.zip")), TileFailure::NestedTooDeep);
    EXPECT_EQ(problemOf(found, outer + QStringLiteral(":broken.zip")), TileFailure::NotZip);
    EXPECT_FALSE(found.problems[1].error.detail.isEmpty()); // libzip's words

    const std::pair<QString, QByteArray> expected[] = {
        {first + QStringLiteral("a.xml"), a}, {first + QStringLiteral("b.xml"), b},
        {second + QStringLiteral("c.mem"), c}, {outer + QStringLiteral(":top.xml"), top},
        // Again once every member of the inner archive has been read: it is loaded anew.
        {first + QStringLiteral("a.xml"), a}};
    for (const auto& [label, bytes] : expected) {
        const TileInput* input = inputNamed(found, label);
        ASSERT_NE(input, nullptr) << qPrintable(label);
        EXPECT_EQ(input->size, bytes.size());
        const auto read = readBack(*input);
        ASSERT_TRUE(read.ok()) << qPrintable(label + u' ' + failureText(read.error()));
        EXPECT_EQ(*read, bytes) << qPrintable(label);
    }
}

TEST(TileInputs, FoldersAreSearchedInNameOrderWithoutFollowingLinksToFolders)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("dem"));
    writeFile(root + QStringLiteral("/b.xml"), gmlText(1));
    writeZip(root + QStringLiteral("/a/x.zip"), {{"m.xml", gmlText(2)}, {"readme.txt", "x"}});
    writeFile(root + QStringLiteral("/a/y.MEM"), "sheet\r\n");
    writeFile(root + QStringLiteral("/a/notes.txt"), "ignored");
    writeFile(root + QStringLiteral("/a/deep/er/z.xml"), gmlText(3));
    writeFile(root + QStringLiteral("/a/deep/w.tif"), "a GeoTIFF");
    writeFile(root + QStringLiteral("/a/deep/w.tif.aux.xml"), "<PAMDataset/>");
    writeFile(root + QStringLiteral("/__MACOSX/._b.xml"), "resource fork");
    writeFile(root + QStringLiteral("/._b.xml"), "resource fork");
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(root + QStringLiteral("/loop")).constData()), 0);
    ASSERT_EQ(::symlink("b.xml", QFile::encodeName(root + QStringLiteral("/link.xml")).constData()), 0);
    ASSERT_EQ(::symlink("gone.xml", QFile::encodeName(root + QStringLiteral("/broken.xml")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/fifo.xml")).constData(), 0600), 0);

    const TileInputs found = findTileInputs({root});
    EXPECT_EQ(labels(found),
              QStringList({root + QStringLiteral("/a/deep/er/z.xml"), root + QStringLiteral("/a/deep/w.tif"),
                           root + QStringLiteral("/a/x.zip:m.xml"),
                           root + QStringLiteral("/a/y.MEM"), root + QStringLiteral("/b.xml"),
                           root + QStringLiteral("/link.xml")}));
    ASSERT_EQ(found.problems.size(), 2u) << qPrintable(problemList(found));
    EXPECT_EQ(problemOf(found, root + QStringLiteral("/broken.xml")), TileFailure::Unreadable);
    EXPECT_EQ(problemOf(found, root + QStringLiteral("/fifo.xml")), TileFailure::NotRegular);
    const auto read = readBack(*inputNamed(found, root + QStringLiteral("/link.xml")));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, gmlText(1));
}

// Each bad input is a problem with its own label, and the good input beside them is still found.
TEST(TileInputs, BadInputsAreProblemsAndTheRestIsStillFound)
{
    QTemporaryDir dir;
    const auto path = [&dir](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
    writeFile(path("good.xml"), gmlText(1));
    writeFile(path("text.zip"), "this is not an archive");
    writeFile(path("empty.zip"), {});
    writeFile(path("notes.txt"), "a file of no tile's kind");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.zip")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.xml")).constData(), 0600), 0);
    QDir().mkpath(path("empty folder"));
    writeFile(path("no tiles/readme.txt"), "nothing here");
    writeZip(path("readme.zip"), {{"readme.txt", "no tile in here"}, {"docs/", {}}});
    writeZip(path("locked.zip"), {{"locked.xml", gmlText(2), false, true}, {"open.xml", gmlText(3)}});
    // Bombs: a member declaring 3 GiB (compressed 2.5 GiB, so only the size gives it away), and one
    // declaring 100 MiB from a few hundred compressed bytes. A tile of open sea compresses better
    // than 100 to 1 and still passes.
    const QByteArray sea = QByteArray("海水面,-9999.\n").repeated(150000);
    writeZip(path("bombs.zip"), {{"huge.xml", gmlText(4)}, {"dense.xml", gmlText(5)}, {"sea.xml", sea}});
    declare(path("bombs.zip"), "huge.xml", 3u << 30, 2560u << 20);
    declare(path("bombs.zip"), "dense.xml", 100u << 20);

    struct Case {
        QString label;
        TileFailure failure;
    };
    const Case cases[] = {
        {path("text.zip"), TileFailure::NotZip},
        {path("empty.zip"), TileFailure::NotZip},
        {path("pipe.zip"), TileFailure::NotRegular}, // refused, never waited on
        {path("pipe.xml"), TileFailure::NotRegular},
        {QStringLiteral("/dev/null"), TileFailure::NotRegular},
        {path("missing.xml"), TileFailure::Unreadable},
        {path("notes.txt"), TileFailure::NotTileFile},
        {path("empty folder"), TileFailure::NoElevationFiles},
        {path("no tiles"), TileFailure::NoElevationFiles},
        {path("readme.zip"), TileFailure::NoElevationFiles},
        {path("locked.zip") + QStringLiteral(":locked.xml"), TileFailure::Unreadable},
        {path("bombs.zip") + QStringLiteral(":huge.xml"), TileFailure::MemberTooLarge},
        {path("bombs.zip") + QStringLiteral(":dense.xml"), TileFailure::MemberTooLarge},
    };
    QStringList paths{path("good.xml")};
    for (const Case& c : cases)
        if (!c.label.contains(QStringLiteral(".zip:")))
            paths << c.label;
    paths << path("locked.zip") << path("bombs.zip");

    const TileInputs found = findTileInputs(paths);
    EXPECT_EQ(labels(found), QStringList({path("good.xml"), path("locked.zip") + QStringLiteral(":open.xml"),
                                          path("bombs.zip") + QStringLiteral(":sea.xml")}));
    EXPECT_EQ(found.problems.size(), std::size(cases)) << qPrintable(problemList(found));
    for (const Case& c : cases)
        EXPECT_EQ(problemOf(found, c.label), c.failure) << qPrintable(c.label);
    for (const InputProblem& problem : found.problems) {
        if (problem.error.failure == TileFailure::NotZip) {
            EXPECT_FALSE(problem.error.detail.isEmpty()) << qPrintable(problem.label); // libzip's words
        }
    }
}

// An archive whose member is not what its directory says: found, but its device fails, and says why.
TEST(TileInputs, DamagedMembersFailWhileRead)
{
    QTemporaryDir dir;
    const QByteArray data = gmlText(1, 20000);
    struct Case {
        const char* what;
        std::function<void(const QString& zip)> damage;
        TileFailure failure;
    };
    const Case cases[] = {
        // Inflates far past what it declares: stopped there, not at the end of its stream.
        {"longer than declared", [](const QString& zip) { declare(zip, "m.xml", 100); }, TileFailure::MemberTooLarge},
        {"declares nothing, holds something", [](const QString& zip) { declare(zip, "m.xml", 0); },
         TileFailure::MemberTooLarge},
        {"shorter than declared", [&](const QString& zip) { declare(zip, "m.xml", quint32(data.size() + 10)); },
         TileFailure::Truncated},
        // A byte changed in the stored data: only the checksum at the end can tell.
        {"checksum", [&](const QString& zip) {
             QByteArray bytes = fileBytes(zip);
             const qsizetype at = bytes.indexOf(data.mid(5000, 40));
             ASSERT_GE(at, 0);
             bytes[at] = bytes[at] ^ 1;
             writeFile(zip, bytes);
         }, TileFailure::Unreadable},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString zip = dir.filePath(QStringLiteral("damaged-%1.zip").arg(++n));
        writeZip(zip, {{"m.xml", data, /*stored=*/QByteArray(c.what) == "checksum"}});
        c.damage(zip);
        const TileInputs found = findTileInputs({zip});
        ASSERT_EQ(found.inputs.size(), 1u) << c.what << qPrintable(problemList(found));
        const auto read = readBack(found.inputs[0]);
        ASSERT_FALSE(read.ok()) << c.what;
        EXPECT_EQ(read.error().failure, c.failure) << c.what << ": " << qPrintable(failureText(read.error()));
    }
}

// Tiles are read on all cores: members of one archive, compressed or stored, and of one archive
// inside another, read side by side in reads small enough to interleave, each give their own bytes
// every time. (Two readers on one libzip handle meet here as zlib or checksum errors in most runs,
// not all: the threads must happen to seek and read between each other.)
TEST(TileInputs, MembersOfOneArchiveReadOnTwoThreadsAtOnce)
{
    QTemporaryDir dir;
    const QByteArray a = gmlText(1, 300000), b = gmlText(2, 300000);
    const QByteArray inner = zipBytes(dir, {{"a.xml", a}, {"b.xml", b, true}});
    const QString zip = dir.filePath(QStringLiteral("two.zip"));
    writeZip(zip, {{"a.xml", a}, {"b.xml", b}, {"c.xml", a, true}, {"d.xml", b, true}, {"inner.zip", inner, true}});
    const TileInputs found = findTileInputs({zip});
    ASSERT_EQ(found.inputs.size(), 6u) << qPrintable(problemList(found));

    for (const std::size_t first : {0u, 2u, 4u}) {
        const TileInput* inputs[] = {&found.inputs[first], &found.inputs[first + 1]};
        QString failures[2];
        std::thread threads[2];
        for (int t = 0; t < 2; ++t) {
            threads[t] = std::thread([&, t] {
                for (int pass = 0; pass < 40 && failures[t].isEmpty(); ++pass) {
                    const auto read = readBack(*inputs[t], 512);
                    if (!read.ok())
                        failures[t] = failureText(read.error());
                    else if (*read != (t == 0 ? a : b))
                        failures[t] = QStringLiteral("other bytes");
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < 2; ++t)
            EXPECT_TRUE(failures[t].isEmpty()) << qPrintable(inputs[t]->label + u' ' + failures[t]);
    }
}

// A name that is not UTF-8 (code page 932, as old unzip tools leave it) is found in a folder, opens
// when named, and reads as the file it is; the program's path for it gives the system's bytes back
// and shows the name as Windows wrote it.
TEST(TileInputs, NamesThatAreNotUtf8AreFoundAndOpenedByTheirBytes)
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path()) + "/\x93\x8c\x8b\x9e";        // 東京
    const QByteArray file = root + "/\x83\x5c-DEM5A.xml";                               // ソ: its second byte is "\\"
    ASSERT_EQ(::mkdir(root.constData(), 0755), 0);
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    const QByteArray text = gmlText(1);
    ASSERT_EQ(::write(fd, text.constData(), size_t(text.size())), text.size());
    ::close(fd);

    const QString path = pathFromLocal(file);
    EXPECT_EQ(localPath(path), file);
    EXPECT_EQ(displayPath(path), dir.path() + QStringLiteral("/東京/ソ-DEM5A.xml"));
    for (const QString& named : {pathFromLocal(root), path}) {
        const TileInputs found = findTileInputs({named});
        EXPECT_TRUE(found.problems.empty()) << qPrintable(problemList(found));
        ASSERT_EQ(labels(found), QStringList{path});
        const auto read = readBack(found.inputs[0]);
        ASSERT_TRUE(read.ok()) << qPrintable(failureText(read.error()));
        EXPECT_EQ(*read, text);
    }

    // Every byte comes back, whatever it is: UTF-8 as Qt reads it, the rest as escapes that no
    // decoded text holds (an encoded surrogate among them, and a character whose low surrogate
    // lies where the escapes do).
    const QByteArray names[] = {"plain/a.xml", "/データ/標高.xml", "\x93\x8c/\x95\x57\x8d\x82.zip",
                                "a\xEF\xBF\xBD\xFF", "\xED\xB2\x80\xC0\xAF", "\xF0\x90\x82\x80\x80"};
    for (const QByteArray& bytes : names) {
        EXPECT_EQ(localPath(pathFromLocal(bytes)), bytes) << bytes.toHex().constData();
        if (QString::fromUtf8(bytes).toUtf8() == bytes) {
            EXPECT_EQ(pathFromLocal(bytes), QString::fromUtf8(bytes));
        }
    }
    EXPECT_EQ(displayPath(pathFromLocal("a/\xF0\x90\x82\x80.xml")), QString::fromUtf8("a/\xF0\x90\x82\x80.xml"));
    // A member's name after its archive's is text already, kept as it is.
    EXPECT_EQ(displayPath(pathFromLocal("/d/\x93\x8c.zip") + QStringLiteral(":標高/a.xml")),
              QStringLiteral("/d/東.zip:標高/a.xml"));
}

// GDAL's NAME.aux.xml beside a picture (the program's own pictures have one) is passed over in a
// folder or an archive, and never listed as a file the folder is read from; named on its own it is
// taken like any file.
TEST(TileInputs, AuxiliaryFilesArePassedOverWhenSearched)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("dem"));
    writeFile(root + QStringLiteral("/a.xml"), gmlText(1));
    writeFile(root + QStringLiteral("/map.png.aux.xml"), "<PAMDataset><SRS>EPSG:6668</SRS></PAMDataset>\n");
    writeZip(root + QStringLiteral("/z.zip"), {{"b.xml", gmlText(2)}, {"b.png.AUX.XML", "<PAMDataset/>"}});

    const TileInputs found = findTileInputs({root});
    EXPECT_TRUE(found.problems.empty()) << qPrintable(problemList(found));
    EXPECT_EQ(labels(found), QStringList({root + QStringLiteral("/a.xml"), root + QStringLiteral("/z.zip:b.xml")}));
    ASSERT_EQ(found.passedOver.size(), 2u);
    EXPECT_EQ(found.passedOver[0].label, root + QStringLiteral("/map.png.aux.xml"));
    EXPECT_EQ(found.passedOver[1].label, root + QStringLiteral("/z.zip:b.png.AUX.XML"));
    for (const InputProblem& passed : found.passedOver)
        EXPECT_EQ(passed.error.failure, TileFailure::AuxiliaryFile);
    for (const TileInput& input : found.inputs)
        EXPECT_TRUE(input.searched) << qPrintable(input.label);

    QStringList listed;
    for (const TileFile& file : findTileFiles({root}).files)
        listed << file.path;
    EXPECT_EQ(listed, QStringList({root + QStringLiteral("/a.xml"), root + QStringLiteral("/z.zip")}));

    const TileInputs named = findTileInputs({root + QStringLiteral("/map.png.aux.xml")});
    EXPECT_EQ(labels(named), QStringList{root + QStringLiteral("/map.png.aux.xml")});
    EXPECT_FALSE(named.inputs[0].searched);
}

// A download cut short loses the directory at the archive's end first: it is told as cut short,
// not as something that was never an archive.
TEST(TileInputs, AnArchiveCutShortIsToldSo)
{
    QTemporaryDir dir;
    const QByteArray whole = zipBytes(dir, {{"a.xml", gmlText(1, 30000)}, {"b.xml", gmlText(2, 30000)}});
    struct Case {
        const char* what;
        QByteArray bytes;
        TileFailure failure;
    };
    const Case cases[] = {
        {"in a member", whole.left(whole.size() / 2), TileFailure::Truncated},
        {"in the directory", whole.left(whole.size() - 40), TileFailure::Truncated},
        {"in the end record", whole.chopped(1), TileFailure::Truncated},
        {"the first bytes of a member only", whole.left(10), TileFailure::Truncated},
        {"never an archive", "PK but not an archive", TileFailure::NotZip},
        {"text", QByteArray("plain text\n").repeated(100), TileFailure::NotZip},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString zip = dir.filePath(QStringLiteral("cut-%1.zip").arg(++n));
        writeFile(zip, c.bytes);
        const QString outer = dir.filePath(QStringLiteral("outer-%1.zip").arg(n));
        writeZip(outer, {{"inner.zip", c.bytes}});
        const TileInputs found = findTileInputs({zip, outer});
        EXPECT_TRUE(found.inputs.empty()) << c.what;
        EXPECT_EQ(problemOf(found, zip), c.failure) << c.what << ": " << qPrintable(problemList(found));
        EXPECT_EQ(problemOf(found, outer + QStringLiteral(":inner.zip")), c.failure)
            << c.what << ": " << qPrintable(problemList(found));
    }
}

/*
 * Tests FileChooser as built from the sheet and track layouts. It checks the object names,
 * captions, control geometry in twips and tab order, and the centredPlace rounding rule. It checks
 * the starting folder, file matching by pattern, how the chosen path is built, and moving between
 * folders and drives. It also checks choosing by keyboard, mouse and the typed path field, and the
 * folder remembered per chooser between openings. ScriptedDialogs records message boxes instead of
 * showing them. recordOk's handler collects every path handed to OK and closes the chooser, so the
 * tests compare `chosen` with what should have been picked.
 */
#include "app/chooser.h"
#include "common/preferences.h"
#include "support/scripted_dialogs.h"
#include "ui/geometry.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "support/printers.h"

#include <gtest/gtest.h>

using namespace tozelka;
using tozelka::testing::ScriptedDialogs;

namespace {

// ASSERT in a void helper returns only from touch, so a file that cannot be made is reported but
// the test goes on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

class ChooserTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    QStringList chosen; // paths handed to OK

    // The handler captures the fixture, so it must not outlive the test; it closes the chooser
    // after each OK.
    FileChooser::OkHandler recordOk()
    {
        return [this](FileChooser& chooser, const QString& path) {
            chosen << path;
            chooser.close();
        };
    }
    // cleanPath drops a trailing separator and dot parts so results compare equal to
    // chooser.folder(); folderPath({}) is the temporary folder itself.
    QString folderPath(const QString& name) const { return QDir::cleanPath(dir.filePath(name)); }
};

TEST_F(ChooserTest, BothChoosersHaveTheirCaptionSizesPlacesAndFocusOrder)
{
    struct Case {
        const ChooserLayout& layout;
        const char* name;
        QString caption;
        // Every rect is in twips through twips(); client gives the dialog's size, and only its
        // size is compared.
        QRect client, drive, folder, files, ok, cancel, path;
    };
    // The seed's controls at their places; the path field in a row of its own under them.
    const Case cases[] = {
        {sheetChooserLayout(), "Form2", QStringLiteral("５０ｍ数値地図読み込み"), twips(0, 0, 5685, 3075),
         twips(120, 120, 2655, 300), twips(120, 600, 2655, 1920), twips(2880, 120, 2775, 1860),
         twips(3000, 2160, 975, 375), twips(4320, 2160, 975, 375), twips(120, 2655, 5535, 300)},
        {trackChooserLayout(), "Form3", QStringLiteral("TRKファイル読み込み"), twips(0, 0, 6465, 3435),
         twips(360, 120, 2415, 300), twips(360, 600, 2775, 2340), twips(3360, 120, 2895, 2220),
         twips(3360, 2520, 1335, 375), twips(4920, 2520, 1335, 375), twips(360, 3015, 5895, 300)},
    };
    for (const Case& c : cases) {
        FileChooser chooser(c.layout, dialogs, {});
        EXPECT_EQ(chooser.objectName(), QString::fromLatin1(c.name));
        EXPECT_EQ(chooser.windowTitle(), c.caption);
        EXPECT_EQ(chooser.size(), c.client.size()) << c.name;
        const std::pair<const char*, QRect> controls[] = {
            {"Drive1", c.drive}, {"Dir1", c.folder}, {"File1", c.files}, {"Command1", c.ok}, {"Command2", c.cancel},
            {"Path1", c.path}};
        for (const auto& [name, place] : controls) {
            auto* control = chooser.findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(control, nullptr) << c.name << " " << name;
            EXPECT_EQ(control->geometry(), place) << c.name << " " << name;
        }
        EXPECT_EQ(chooser.findChild<QPushButton*>(QStringLiteral("Command1"))->text(), QStringLiteral("OK"));
        EXPECT_EQ(chooser.findChild<QPushButton*>(QStringLiteral("Command2"))->text(), QStringLiteral("Cancel"));

        // Tab goes Drive1, Dir1, File1, Command1, Command2, then the path field, and round again.
        QStringList order;
        QWidget* w = chooser.findChild<QWidget*>(QStringLiteral("Drive1"));
        // Walks the focus chain from Drive1, keeping only named direct children that take Tab
        // focus. It stops at seven names, so the seventh shows the chain wrapping back to Drive1.
        // The 200-step cap ends the loop if seven names never appear.
        for (int steps = 0; steps < 200 && order.size() < 7; ++steps) {
            if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() && w->parentWidget() == &chooser)
                order << w->objectName();
            w = w->nextInFocusChain();
        }
        EXPECT_EQ(order, (QStringList{"Drive1", "Dir1", "File1", "Command1", "Command2", "Path1", "Drive1"})) << c.name;
    }
}

// centredPlace halves the spare room in whole twips, truncated toward zero, then turns it into
// pixels. For example, 1024 - 923 = 101 pixels = 1515 twips; 1515 / 2 = 757 twips; 757 / 15 = 50
// pixels.
TEST(Centring, HalvesAreWholeTwipsTruncatedTowardZero)
{
    const struct {
        const char* what;
        QRect screen;
        QSize window;
        QPoint expected;
    } cases[] = {
        {"even difference", QRect(0, 0, 1024, 768), QSize(400, 300), QPoint(312, 234)},
        {"odd difference: 1515 / 2 twips is 757, 50 pixels", QRect(0, 0, 1024, 768), QSize(923, 667), QPoint(50, 50)},
        {"wider than the screen: -757 twips, -50 pixels, not -51", QRect(0, 0, 1024, 768), QSize(1125, 869),
         QPoint(-50, -50)},
        {"a screen not at the origin", QRect(1920, 100, 1280, 1024), QSize(381, 173), QPoint(1920 + 449, 100 + 425)},
    };
    // Last case: (1280 - 381) * 15 / 2 = 6742 twips, or 449 pixels; (1024 - 173) * 15 / 2 = 6382
    // twips, or 425 pixels; both are added to the screen's origin.
    for (const auto& c : cases)
        EXPECT_EQ(centredPlace(c.screen, c.window), c.expected) << c.what;
}

TEST_F(ChooserTest, ListsStartAtTheCurrentDirectoryWithNothingSelected)
{
    // The process's current directory is restored right after the chooser is built, before any
    // assertion can end the test, so later tests see it unchanged.
    const QString before = QDir::currentPath();
    touch(dir.filePath(QStringLiteral("here.mem")));
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    FileChooser chooser(sheetChooserLayout(), dialogs, recordOk());
    // The expected folder is what QDir reports after the change, the same source the chooser reads
    // from.
    const QString current = QDir::currentPath();
    QDir::setCurrent(before);

    EXPECT_EQ(chooser.folder(), current);
    EXPECT_EQ(chooser.fileNames(), QStringList{QStringLiteral("here.mem")});
    EXPECT_TRUE(chooser.selectedFile().isEmpty());
    auto* drives = chooser.findChild<QComboBox*>(QStringLiteral("Drive1"));
    // The drive list must select the drive that holds the current directory.
    EXPECT_EQ(drives->currentIndex(), driveIndexOf(chooser.drives(), current));
    auto* folders = chooser.findChild<QTreeWidget*>(QStringLiteral("Dir1"));
    ASSERT_NE(folders->currentItem(), nullptr);
    EXPECT_EQ(folders->currentItem()->text(0), QFileInfo(current).fileName());
}

TEST_F(ChooserTest, PatternMatchesInAnyCaseAndOnlyFiles)
{
    // The names mix letter case, double extensions, a name with no dot and a longer extension. The
    // folders named like matching files must not be listed.
    for (const char* name : {"a.mem", "B.MEM", "c.Mem", "d.trk", "E.TRK", "f.mem.txt", "gmem", "h.memo", "i.gpx",
                             "J.GPX", "k.gpx.bak"})
        touch(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.mem")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.trk")));

    struct Case {
        const ChooserLayout& layout;
        QStringList expected;
    };
    const Case cases[] = {
        {sheetChooserLayout(), {"a.mem", "B.MEM", "c.Mem"}},
        {trackChooserLayout(), {"d.trk", "E.TRK", "i.gpx", "J.GPX"}},
    };
    for (const Case& c : cases) {
        FileChooser chooser(c.layout, dialogs, {});
        ASSERT_TRUE(chooser.setFolder(dir.path()));
        EXPECT_EQ(chooser.fileNames(), c.expected) << c.layout.objectName;
    }
}

TEST_F(ChooserTest, ChosenPathIsFolderOneSeparatorAndFileName)
{
    touch(dir.filePath(QStringLiteral("sheet.mem")));
    FileChooser chooser(sheetChooserLayout(), dialogs, recordOk());

    ASSERT_TRUE(chooser.setFolder(dir.path()));
    // With no file selected, the path is the folder plus one separator.
    EXPECT_EQ(chooser.chosenPath(), folderPath({}) + QStringLiteral("/")) << "no file selected";
    ASSERT_TRUE(chooser.selectFile(QStringLiteral("sheet.mem")));
    EXPECT_EQ(chooser.chosenPath(), folderPath(QStringLiteral("sheet.mem")));

    chooser.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    EXPECT_EQ(chosen, QStringList{folderPath(QStringLiteral("sheet.mem"))});

    // The root already ends in a separator, so the chosen path is just "/".
    ASSERT_TRUE(chooser.setFolder(QStringLiteral("/")));
    EXPECT_EQ(chooser.folder(), QStringLiteral("/"));
    EXPECT_EQ(chooser.chosenPath(), QStringLiteral("/")) << "the root is not given a second separator";
}

TEST_F(ChooserTest, FolderListOpensFoldersByDoubleClickOrEnterAndFilesFollow)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("maps/old")));
    touch(dir.filePath(QStringLiteral("maps/inside.mem")));
    touch(dir.filePath(QStringLiteral("top.mem")));
    FileChooser chooser(sheetChooserLayout(), dialogs, {});
    ASSERT_TRUE(chooser.setFolder(dir.path()));
    auto* folders = chooser.findChild<QTreeWidget*>(QStringLiteral("Dir1"));

    auto findItem = [&](const QString& text) {
        const auto items = folders->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.first();
    };
    QTreeWidgetItem* maps = findItem(QStringLiteral("maps"));
    ASSERT_NE(maps, nullptr);
    folders->setCurrentItem(maps); // a single click only selects
    EXPECT_EQ(chooser.folder(), folderPath({}));
    // The signal is emitted directly, as a double click on the item would.
    emit folders->itemDoubleClicked(maps, 0);
    EXPECT_EQ(chooser.folder(), folderPath(QStringLiteral("maps")));
    EXPECT_EQ(chooser.fileNames(), QStringList{QStringLiteral("inside.mem")});
    ASSERT_NE(findItem(QStringLiteral("old")), nullptr) << "subfolders are listed under the open folder";

    // Enter on the parent folder opens it.
    QTreeWidgetItem* parent = findItem(QFileInfo(dir.path()).fileName());
    ASSERT_NE(parent, nullptr);
    folders->setCurrentItem(parent);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(folders, &enter);
    EXPECT_EQ(chooser.folder(), folderPath({}));
    EXPECT_EQ(chooser.fileNames(), QStringList{QStringLiteral("top.mem")});

    // A folder that does not exist is refused, and the shown folder stays where it was.
    EXPECT_FALSE(chooser.setFolder(dir.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(chooser.folder(), folderPath({}));
}

TEST_F(ChooserTest, UnreadableDriveShowsItsBoxOnceAndListsReturnToThePreviousDrive)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("card/sub")));
    touch(dir.filePath(QStringLiteral("card/c.mem")));
    const QString cwd = QDir::currentPath();
    // Three drives: the root, the "card" folder, and a "gone" folder never created, so reading
    // that drive fails.
    const QList<Drive> drives{{QStringLiteral("/"), {}, {}},
                              {folderPath(QStringLiteral("card")), {}, {}},
                              {folderPath(QStringLiteral("gone")), {}, {}}};
    // The drive list and starting directory are passed in, so the test does not depend on the
    // machine's real drives.
    FileChooser chooser(sheetChooserLayout(), dialogs, {}, nullptr, drives, cwd);
    auto* driveList = chooser.findChild<QComboBox*>(QStringLiteral("Drive1"));
    ASSERT_EQ(driveList->count(), 3);
    EXPECT_EQ(driveList->currentIndex(), 0);

    // A readable drive shows its root folder: the current directory is not on it.
    driveList->setCurrentIndex(1);
    EXPECT_EQ(chooser.folder(), folderPath(QStringLiteral("card")));
    EXPECT_EQ(chooser.fileNames(), QStringList{QStringLiteral("c.mem")});
    ASSERT_TRUE(chooser.setFolder(folderPath(QStringLiteral("card/sub"))));
    EXPECT_EQ(driveList->currentIndex(), 1) << "the drive list follows the folder";

    // Choosing the unreadable drive shows one box. The list goes back to the card drive, and the
    // folder shown is the card's root rather than card/sub.
    driveList->setCurrentIndex(2);
    EXPECT_EQ(dialogs.log(), QStringList{QStringLiteral("inform|ファイルボックス|ドライブを確認してください！")});
    EXPECT_EQ(driveList->currentIndex(), 1);
    EXPECT_EQ(chooser.folder(), folderPath(QStringLiteral("card"))) << "the restored drive's current folder";

    // Moving into a folder of another drive changes the drive list without a drive change.
    dialogs.boxes.clear();
    ASSERT_TRUE(chooser.setFolder(dir.path()));
    EXPECT_EQ(driveList->currentIndex(), 0);
    EXPECT_EQ(chooser.folder(), folderPath({}));
    // Setting the index that is already current emits no change in QComboBox, so no drive change
    // and no box follow.
    driveList->setCurrentIndex(0);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ChooserTest, EnterAndADoubleClickChooseAsOkDoesAndEscapeCancels)
{
    touch(dir.filePath(QStringLiteral("a.mem")));
    touch(dir.filePath(QStringLiteral("b.mem")));
    FileChooser chooser(sheetChooserLayout(), dialogs, recordOk());
    ASSERT_TRUE(chooser.setFolder(dir.path()));
    // Shown so that key and mouse events reach the controls and isVisible can be checked after
    // Escape.
    chooser.show();
    auto* files = chooser.findChild<QListWidget*>(QStringLiteral("File1"));
    ASSERT_TRUE(chooser.selectFile(QStringLiteral("a.mem")));
    const QString a = folderPath(QStringLiteral("a.mem"));

    // Enter (either key) in the file list and on OK chooses; in the drive list it does nothing.
    const struct {
        const char* target;
        int key;
        bool chooses;
    } cases[] = {
        {"File1", Qt::Key_Return, true}, {"File1", Qt::Key_Enter, true}, {"Command1", Qt::Key_Return, true},
        {"Command1", Qt::Key_Enter, true}, {"Drive1", Qt::Key_Return, false},
    };
    for (const auto& c : cases) {
        chosen.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(chooser.findChild<QWidget*>(QString::fromLatin1(c.target)), &press);
        EXPECT_EQ(chosen, c.chooses ? QStringList{a} : QStringList{}) << c.target << ' ' << c.key;
    }

    // A double click on a file chooses it.
    chosen.clear();
    // Row 1 is b.mem, since the list holds a.mem then b.mem.
    const QRect second = files->visualItemRect(files->item(1));
    // The press, release, double-click, release sequence that a real double click delivers to a
    // list view.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, second.center(), files->viewport()->mapToGlobal(second.center()), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(files->viewport(), &event);
    }
    EXPECT_EQ(chosen, QStringList{folderPath(QStringLiteral("b.mem"))});

    // Escape, wherever the focus is, cancels: the chooser closes and nothing is chosen.
    chosen.clear();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(files, &escape);
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_TRUE(chosen.isEmpty()) << "Cancel loads nothing";
    chooser.close(); // closing again is harmless
    EXPECT_FALSE(chooser.isVisible());
}

} // namespace

namespace {

TEST_F(ChooserTest, OpensWhereItLastChoseAFileWithTheKeyboardAmongTheFiles)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("here")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("maps")));
    touch(dir.filePath(QStringLiteral("here/h.mem")));
    touch(dir.filePath(QStringLiteral("maps/m.mem")));
    const QString here = folderPath(QStringLiteral("here"));
    const QString maps = folderPath(QStringLiteral("maps"));
    // What this test program's other tests remembered is not this test's.
    setLastOpenFolder(QStringLiteral("Form2"), QString());
    setLastOpenFolder(QStringLiteral("Form3"), QString());
    const auto forget = qScopeGuard([] {
        setLastOpenFolder(QStringLiteral("Form2"), QString());
        setLastOpenFolder(QStringLiteral("Form3"), QString());
    });
    // A single root drive, so every folder lies on it.
    const QList<Drive> drives{{QStringLiteral("/"), {}, {}}};
    {
        FileChooser chooser(sheetChooserLayout(), dialogs, recordOk(), nullptr, drives, here);
        chooser.show();
        EXPECT_EQ(chooser.folder(), here) << "nothing chosen yet: where the program runs";
        // The keyboard starts among the files: an arrow key there moves through them, where in the
        // drive list it would change the disk.
        EXPECT_EQ(chooser.focusWidget(), chooser.findChild<QWidget*>(QStringLiteral("File1")));
        ASSERT_TRUE(chooser.setFolder(maps));
        ASSERT_TRUE(chooser.selectFile(QStringLiteral("m.mem")));
        // accept() acts as OK does: the handler records the path, and the chooser remembers "maps"
        // for Form2.
        chooser.accept();
        EXPECT_EQ(chosen, QStringList{maps + QStringLiteral("/m.mem")});
    }
    // A new sheet chooser opens where the last file was chosen, with no file selected.
    FileChooser again(sheetChooserLayout(), dialogs, recordOk(), nullptr, drives, here);
    EXPECT_EQ(again.folder(), maps);
    EXPECT_TRUE(again.selectedFile().isEmpty());
    // The track chooser keeps a folder of its own.
    FileChooser tracks(trackChooserLayout(), dialogs, recordOk(), nullptr, drives, here);
    EXPECT_EQ(tracks.folder(), here);
    // A folder gone since (a card taken out): where the program runs.
    ASSERT_TRUE(QDir(maps).removeRecursively());
    // startAtLastFolder finds the remembered folder gone and falls back to the starting directory
    // passed in.
    again.startAtLastFolder();
    EXPECT_EQ(again.folder(), here);
}

TEST_F(ChooserTest, AFolderTypedIsShownAndAFileTypedIsChosenAsOkChoosesIt)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("maps")));
    touch(dir.filePath(QStringLiteral("top.mem")));
    touch(dir.filePath(QStringLiteral("maps/inside.mem")));
    // Cases that choose a file make the chooser remember a folder under Form2; the guard clears it
    // at the end.
    const auto forget = qScopeGuard([] { setLastOpenFolder(QStringLiteral("Form2"), QString()); });
    // A typed folder, as a path, a name or "~", is opened with nothing chosen. A typed file, by
    // path or by name with surrounding spaces, opens its folder and is handed to OK. A missing
    // file is still handed to OK, and an empty field does nothing.
    const struct {
        const char* what;
        QString typed;
        QString folder;     // shown afterwards
        QStringList chosen; // handed to OK
    } cases[] = {
        {"a folder", folderPath(QStringLiteral("maps")), folderPath(QStringLiteral("maps")), {}},
        {"a folder by its name", QStringLiteral("maps"), folderPath(QStringLiteral("maps")), {}},
        {"the home folder", QStringLiteral("~"), QDir::cleanPath(QDir::homePath()), {}},
        {"a file", folderPath(QStringLiteral("maps/inside.mem")), folderPath(QStringLiteral("maps")),
         {folderPath(QStringLiteral("maps/inside.mem"))}},
        {"a file by its name", QStringLiteral(" top.mem "), folderPath({}), {folderPath(QStringLiteral("top.mem"))}},
        // The loader says it is not there.
        {"no such file", QStringLiteral("gone.mem"), folderPath({}), {folderPath(QStringLiteral("gone.mem"))}},
        {"nothing", QString(), folderPath({}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chosen.clear();
        FileChooser chooser(sheetChooserLayout(), dialogs, recordOk());
        ASSERT_TRUE(chooser.setFolder(dir.path()));
        auto* field = chooser.findChild<QLineEdit*>(QStringLiteral("Path1"));
        ASSERT_NE(field, nullptr);
        field->setText(c.typed);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        EXPECT_EQ(chooser.folder(), c.folder);
        EXPECT_EQ(chosen, c.chosen);
        // Selection is checked only for files that exist; gone.mem is not in the list.
        if (c.chosen.size() == 1 && QFileInfo::exists(c.chosen.first()))
            EXPECT_EQ(chooser.selectedFile(), QFileInfo(c.chosen.first()).fileName());
    }
    // No case, not even the missing file, shows a message box from the chooser.
    EXPECT_TRUE(dialogs.boxes.empty());
}

} // namespace

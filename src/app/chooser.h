#pragma once

// The two file choosers, Form2 (sheet files) and Form3 (track files): a drive list, a folder list
// and a file list that follow one another, OK and Cancel, and under them a field for typing a
// path. Each opens in the folder it last chose a file from (the program's current directory the
// first time) with the keyboard in the file list. What OK does is the caller's.

#include "app/drives.h"
#include "common/dialogs.h"

#include <QDir>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tozelka {

// Places and sizes in twips (left, top, width, height); the size is the client area's.
struct ChooserLayout {
    const char* objectName;
    QString caption;
    QSize clientSize;
    QRect drive;
    QRect folder;
    QRect files;
    QRect ok;
    QRect cancel;
    QRect path; // the field for typing a path, in a row of its own under the buttons
    QStringList patterns;
};

const ChooserLayout& sheetChooserLayout(); // Form2, "*.mem"
const ChooserLayout& trackChooserLayout(); // Form3, "*.trk" and "*.gpx"

namespace ChooserTexts {
inline const QString kDriveFailure = QStringLiteral("ドライブを確認してください！");
inline const QString kOk = QStringLiteral("OK");
inline const QString kCancel = QStringLiteral("Cancel");
inline const QString kPathHint = QStringLiteral("フォルダまたはファイルのパスを入力して Enter");
} // namespace ChooserTexts

class FileChooser : public QWidget {
    Q_OBJECT
public:
    // Called by OK with the chosen path; it loads and closes the chooser.
    using OkHandler = std::function<void(FileChooser& chooser, const QString& path)>;

    // The lists start at the folder this chooser last chose a file from, when it can still be
    // listed, otherwise at `currentDirectory` (the program's current directory).
    FileChooser(const ChooserLayout& layout, Dialogs& dialogs, OkHandler onOk, QWidget* parent = nullptr,
                QList<Drive> drives = mountedDrives(), QString currentDirectory = QDir::currentPath());

    // The folder the file list shows.
    QString folder() const { return m_folder; }
    // Points the folder list (and with it the file list and the drive list) at `folder`, as a
    // double click in the folder list does. False, and nothing changes, if it cannot be listed.
    bool setFolder(const QString& folder);

    QStringList fileNames() const;
    // Selects a file of the file list by name; false if the list does not hold it.
    bool selectFile(const QString& name);
    QString selectedFile() const;

    // The folder, one separator, the selected file name (empty when none is selected).
    QString chosenPath() const;

    const QList<Drive>& drives() const { return m_drives; }

    // What OK does: hands the chosen path to the OK handler, and keeps the folder as the one to
    // start in next time. Also Enter in the file list and on OK, and a double click on a file.
    void accept();
    // What Enter in the path field does with its text (absolute, or relative to the folder shown,
    // "~" the home folder): a folder is shown; a file is chosen as OK chooses it, its folder shown
    // and its name selected when the list holds it; a path that names nothing goes to the OK
    // handler all the same, whose loader says the file is not found.
    void acceptTypedPath(const QString& text);

    // Centres the window on its screen: (screen size - window size) / 2 in twips.
    void centreOnScreen();

    // The lists at the folder to start in (above), read afresh, as at every opening, the keyboard
    // in the file list; the caption the chooser had before a load changed it.
    void startAtLastFolder();

private:
    void driveChanged(int index);
    void choosePath(const QString& path);
    void showFolder(const QString& folder);
    void fillFolderList();
    void fillFileList();
    void openFolderItem(QTreeWidgetItem* item);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    const ChooserLayout& m_layout;
    Dialogs& m_dialogs;
    OkHandler m_onOk;
    QList<Drive> m_drives;
    QString m_currentDirectory;
    QString m_folder;

    QComboBox* m_driveList = nullptr;
    QTreeWidget* m_folderList = nullptr;
    QListWidget* m_fileList = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QLineEdit* m_pathField = nullptr;
};

} // namespace tozelka

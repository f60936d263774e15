#include "app/chooser.h"

#include "common/paths.h"
#include "common/preferences.h"
#include "track/track_loader.h"
#include "ui/geometry.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>

namespace tozelka {

namespace {

constexpr int kPathRole = Qt::UserRole;

// The folder list shows the open path and the subfolders indented, without expand marks: it
// changes folder by a double click, never by folding.
class FolderList : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
};

} // namespace

const ChooserLayout& sheetChooserLayout()
{
    static const ChooserLayout layout{
        "Form2",
        QStringLiteral("５０ｍ数値地図読み込み"),
        QSize(5685, 3075),
        QRect(120, 120, 2655, 300),
        QRect(120, 600, 2655, 1920),
        QRect(2880, 120, 2775, 1860),
        QRect(3000, 2160, 975, 375),
        QRect(4320, 2160, 975, 375),
        QRect(120, 2655, 5535, 300),
        QStringList{QStringLiteral("*.mem")},
    };
    return layout;
}

const ChooserLayout& trackChooserLayout()
{
    static const ChooserLayout layout{
        "Form3",
        QStringLiteral("TRKファイル読み込み"),
        QSize(6465, 3435),
        QRect(360, 120, 2415, 300),
        QRect(360, 600, 2775, 2340),
        QRect(3360, 120, 2895, 2220),
        QRect(3360, 2520, 1335, 375),
        QRect(4920, 2520, 1335, 375),
        QRect(360, 3015, 5895, 300),
        kTrackFilePatterns,
    };
    return layout;
}

FileChooser::FileChooser(const ChooserLayout& layout, Dialogs& dialogs, OkHandler onOk, QWidget* parent,
                         QList<Drive> drives, QString currentDirectory)
    : QWidget(parent, Qt::Dialog),
      m_layout(layout),
      m_dialogs(dialogs),
      m_onOk(std::move(onOk)),
      m_drives(std::move(drives)),
      m_currentDirectory(QDir::cleanPath(currentDirectory))
{
    setObjectName(QString::fromLatin1(layout.objectName));
    setWindowTitle(layout.caption);
    const QRect client = twips(0, 0, layout.clientSize.width(), layout.clientSize.height());
    setFixedSize(client.size());

    // Created in the focus order: drives, folders, files, OK, Cancel.
    m_driveList = new QComboBox(this);
    m_driveList->setObjectName(QStringLiteral("Drive1"));
    m_driveList->setGeometry(twips(layout.drive));
    for (const Drive& drive : m_drives) {
        m_driveList->addItem(style()->standardIcon(QStyle::SP_DriveHDIcon), drive.root);
        m_driveList->setItemData(m_driveList->count() - 1, drive.device, Qt::ToolTipRole);
    }

    m_folderList = new FolderList(this);
    m_folderList->setObjectName(QStringLiteral("Dir1"));
    m_folderList->setGeometry(twips(layout.folder));
    m_folderList->setHeaderHidden(true);
    m_folderList->setRootIsDecorated(false);
    m_folderList->setItemsExpandable(false);
    m_folderList->setExpandsOnDoubleClick(false);
    m_folderList->setIndentation(12);
    m_folderList->installEventFilter(this);

    m_fileList = new QListWidget(this);
    m_fileList->setObjectName(QStringLiteral("File1"));
    m_fileList->setGeometry(twips(layout.files));
    m_fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fileList->installEventFilter(this);

    m_ok = new QPushButton(ChooserTexts::kOk, this);
    m_ok->setObjectName(QStringLiteral("Command1"));
    m_ok->setGeometry(twips(layout.ok));
    m_ok->setAutoDefault(false);
    m_ok->setDefault(false);
    m_ok->installEventFilter(this);

    m_cancel = new QPushButton(ChooserTexts::kCancel, this);
    m_cancel->setObjectName(QStringLiteral("Command2"));
    m_cancel->setGeometry(twips(layout.cancel));
    m_cancel->setAutoDefault(false);
    m_cancel->setDefault(false);

    // Last in the focus order: the seed's controls keep theirs.
    m_pathField = new QLineEdit(this);
    m_pathField->setObjectName(QStringLiteral("Path1"));
    m_pathField->setGeometry(twips(layout.path));
    m_pathField->setPlaceholderText(ChooserTexts::kPathHint);
    m_pathField->setClearButtonEnabled(true);

    setTabOrder(m_driveList, m_folderList);
    setTabOrder(m_folderList, m_fileList);
    setTabOrder(m_fileList, m_ok);
    setTabOrder(m_ok, m_cancel);
    setTabOrder(m_cancel, m_pathField);

    connect(m_driveList, &QComboBox::currentIndexChanged, this, &FileChooser::driveChanged);
    connect(m_folderList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { openFolderItem(item); });
    // A double click on a file chooses it, as OK does.
    connect(m_fileList, &QListWidget::itemDoubleClicked, this, &FileChooser::accept);
    connect(m_ok, &QPushButton::clicked, this, &FileChooser::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(m_pathField, &QLineEdit::returnPressed, this, [this] { acceptTypedPath(m_pathField->text()); });

    startAtLastFolder();
    centreOnScreen();
}

void FileChooser::startAtLastFolder()
{
    setWindowTitle(m_layout.caption);
    // A folder gone since (a card taken out) leaves the chooser where the program runs.
    const QString remembered = lastOpenFolder(objectName());
    const QString start = !remembered.isEmpty() && isFolderReadable(remembered) ? QDir::cleanPath(remembered)
                                                                                : m_currentDirectory;
    {
        const QSignalBlocker quiet(m_driveList);
        m_driveList->setCurrentIndex(driveIndexOf(m_drives, start));
    }
    // Read afresh: files added since the last opening are listed.
    showFolder(start);
    m_pathField->clear();
    // The keyboard starts among the files: in the drive list an arrow key would change the disk.
    m_fileList->setFocus();
}

void FileChooser::accept() { choosePath(chosenPath()); }

void FileChooser::choosePath(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!selectedFile().isEmpty() || QFileInfo(path).isFile())
        setLastOpenFolder(objectName(), folder);
    if (m_onOk)
        m_onOk(*this, path);
}

void FileChooser::acceptTypedPath(const QString& text)
{
    QString typed = text.trimmed();
    if (typed.isEmpty())
        return;
    if (typed == u'~' || typed.startsWith(QStringLiteral("~/")))
        typed = QDir::homePath() + typed.mid(1);
    const QString path = QDir::cleanPath(QDir(m_folder).absoluteFilePath(typed));
    const QFileInfo info(path);
    if (info.isDir()) {
        if (setFolder(path)) {
            m_pathField->clear();
            m_fileList->setFocus();
        }
        return;
    }
    // A file, or a name of nothing: its folder shown when there is one, then chosen as by OK.
    if (info.absoluteDir().exists() && setFolder(info.absolutePath()))
        selectFile(info.fileName());
    choosePath(path);
}

void FileChooser::keyPressEvent(QKeyEvent* event)
{
    // Escape anywhere in the chooser is Cancel.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FileChooser::centreOnScreen()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    move(centredPlace(screen->geometry(), frameGeometry().size()));
}

void FileChooser::driveChanged(int index)
{
    const QString target = driveCurrentFolder(m_drives, index, m_currentDirectory);
    if (!isFolderReadable(target)) {
        m_dialogs.inform(ChooserTexts::kDriveFailure, kFileBoxTitle);
        // Going back is itself a drive change, so the lists show that drive's current folder.
        // Back on the same drive no change is signalled, which ends a chain of failures.
        m_driveList->setCurrentIndex(driveIndexOf(m_drives, m_folder));
        return;
    }
    showFolder(target);
}

bool FileChooser::setFolder(const QString& folder)
{
    const QString clean = QDir::cleanPath(QDir(m_folder).absoluteFilePath(folder));
    if (!isFolderReadable(clean))
        return false;
    showFolder(clean);
    // The drive list follows the folder without a drive change of its own.
    const QSignalBlocker quiet(m_driveList);
    m_driveList->setCurrentIndex(driveIndexOf(m_drives, clean));
    return true;
}

void FileChooser::showFolder(const QString& folder)
{
    m_folder = folder;
    fillFolderList();
    fillFileList();
}

void FileChooser::fillFolderList()
{
    m_folderList->clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

    // The folder's parents from the root down, the folder itself, then its subfolders.
    auto* item = new QTreeWidgetItem(m_folderList, QStringList{QStringLiteral("/")});
    item->setIcon(0, open);
    item->setData(0, kPathRole, QStringLiteral("/"));
    QString path;
    for (const QString& part : m_folder.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        item = new QTreeWidgetItem(item, QStringList{part});
        item->setIcon(0, open);
        item->setData(0, kPathRole, path);
    }
    QTreeWidgetItem* current = item;
    const QDir dir(m_folder);
    const QStringList subfolders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : subfolders) {
        auto* child = new QTreeWidgetItem(current, QStringList{name});
        child->setIcon(0, closed);
        child->setData(0, kPathRole, dir.filePath(name));
    }
    m_folderList->expandAll();
    m_folderList->setCurrentItem(current);
    m_folderList->scrollToItem(current);
}

void FileChooser::fillFileList()
{
    m_fileList->clear();
    // Without QDir::CaseSensitive the pattern matches in any case: sheets from Windows media
    // are often named in capitals.
    const QStringList names = QDir(m_folder).entryList(m_layout.patterns,
                                                       QDir::Files | QDir::NoDotAndDotDot,
                                                       QDir::Name | QDir::IgnoreCase);
    m_fileList->addItems(names);
}

void FileChooser::openFolderItem(QTreeWidgetItem* item)
{
    if (item)
        setFolder(item->data(0, kPathRole).toString());
}

bool FileChooser::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter opens a folder in the folder list, and chooses the file in the file list and on OK.
            if (watched == m_folderList)
                openFolderItem(m_folderList->currentItem());
            else
                accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QStringList FileChooser::fileNames() const
{
    QStringList names;
    for (int i = 0; i < m_fileList->count(); ++i)
        names << m_fileList->item(i)->text();
    return names;
}

bool FileChooser::selectFile(const QString& name)
{
    const auto found = m_fileList->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found.isEmpty())
        return false;
    m_fileList->setCurrentItem(found.first());
    return true;
}

QString FileChooser::selectedFile() const
{
    const auto selected = m_fileList->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

QString FileChooser::chosenPath() const { return tozelka::chosenPath(m_folder, selectedFile()); }

} // namespace tozelka

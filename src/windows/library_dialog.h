#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;

namespace tozelka {

class TerrainLibrary;
struct LibraryIndex;

// The map of what a library covers: the country's frame (122° to 150° east, 24° to 46° north) with
// a line every degree, each tile a box of at least a pixel, so that a folder of one trip and a
// collection of a prefecture both show where they lie.
QImage coverageImage(const LibraryIndex& index, QSize size);

namespace LibraryDialogTexts {
inline const QString kCaption = QStringLiteral("地形データライブラリ");
inline const QString kFolders = QStringLiteral("標高データのフォルダー(&F):");
inline const QString kAdd = QStringLiteral("追加(&A)…");
inline const QString kRemove = QStringLiteral("削除(&D)");
inline const QString kRefresh = QStringLiteral("再読み込み(&R)");
inline const QString kClose = QStringLiteral("閉じる");
inline const QString kChooseTitle = QStringLiteral("標高データのフォルダーの追加");
// "タイル数: 1,234"
inline const QString kTiles = QStringLiteral("タイル数: %1");
// "索引を作成中… 45%"
inline const QString kIndexing = QStringLiteral("索引を作成中… %1%");
inline const QString kUpToDate = QStringLiteral("索引は最新です");
// "読み込めないファイル: 3": files, archive members or folders
inline const QString kProblems = QStringLiteral("読み込めないファイル: %1");
} // namespace LibraryDialogTexts

// The folders of the user's terrain library: the list, Add (a folder chooser), Remove (the selected
// folder) and Refresh, with the number of tiles indexed and whether an indexing is under way, which
// goes on when the dialog closes. The list is the library's: a folder inside one listed is not
// added again, and adding a folder above listed ones takes their place.
class LibraryDialog : public QDialog {
    Q_OBJECT
public:
    // Asks for a folder to add; none when the user cancels.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent, const QString& title)>;

    // The chooser is the standard folder dialog unless another is given (a test's).
    LibraryDialog(TerrainLibrary& library, QWidget* parent = nullptr, FolderChooser chooser = {});

    // The buttons' commands.
    void addFolder();
    void removeSelectedFolder();

    QListWidget* folderList() const { return m_list; }
    QString statusText() const;

private:
    void showFolders();
    void showStatus();

    TerrainLibrary& m_library;
    FolderChooser m_chooser;
    QListWidget* m_list = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_tiles = nullptr;
    QLabel* m_state = nullptr;
    QLabel* m_coverage = nullptr;
    const void* m_coverageOf = nullptr; // the index the map shows
};

} // namespace tozelka

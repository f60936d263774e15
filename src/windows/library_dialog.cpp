#include "windows/library_dialog.h"

#include "terrain/catalogue/library.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>


namespace tozelka {

namespace T = LibraryDialogTexts;

namespace {

std::optional<QString> chooseWithQt(QWidget* parent, const QString& title)
{
    const QString folder = QFileDialog::getExistingDirectory(parent, title, QDir::homePath());
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

} // namespace

LibraryDialog::LibraryDialog(TerrainLibrary& library, QWidget* parent, FolderChooser chooser)
    : QDialog(parent), m_library(library), m_chooser(chooser ? std::move(chooser) : FolderChooser(chooseWithQt))
{
    setWindowTitle(T::kCaption);

    auto* listLabel = new QLabel(T::kFolders, this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("folders"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    listLabel->setBuddy(m_list);

    auto* add = new QPushButton(T::kAdd, this);
    add->setObjectName(QStringLiteral("add"));
    m_remove = new QPushButton(T::kRemove, this);
    m_remove->setObjectName(QStringLiteral("remove"));
    auto* refresh = new QPushButton(T::kRefresh, this);
    refresh->setObjectName(QStringLiteral("refresh"));
    for (QPushButton* button : {add, m_remove, refresh})
        button->setAutoDefault(false);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(m_remove);
    buttons->addWidget(refresh);
    buttons->addStretch();

    auto* listRow = new QHBoxLayout;
    listRow->addWidget(m_list, 1);
    listRow->addLayout(buttons);

    m_tiles = new QLabel(this);
    m_tiles->setObjectName(QStringLiteral("tiles"));
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("state"));

    auto* close = new QDialogButtonBox(this);
    QPushButton* closeButton = close->addButton(T::kClose, QDialogButtonBox::RejectRole);
    closeButton->setObjectName(QStringLiteral("close"));
    closeButton->setDefault(true);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listLabel);
    layout->addLayout(listRow, 1);
    layout->addWidget(m_tiles);
    layout->addWidget(m_state);
    layout->addWidget(close);
    resize(560, 320);

    connect(add, &QPushButton::clicked, this, &LibraryDialog::addFolder);
    connect(m_remove, &QPushButton::clicked, this, &LibraryDialog::removeSelectedFolder);
    connect(refresh, &QPushButton::clicked, &m_library, &TerrainLibrary::refresh);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { m_remove->setEnabled(row >= 0); });
    connect(&m_library, &TerrainLibrary::indexChanged, this, &LibraryDialog::showStatus);
    connect(&m_library, &TerrainLibrary::indexingChanged, this, &LibraryDialog::showStatus);
    connect(&m_library, &TerrainLibrary::progressChanged, this, &LibraryDialog::showStatus);

    showFolders();
    showStatus();
    m_list->setFocus();
}

void LibraryDialog::addFolder()
{
    const auto folder = m_chooser(this, T::kChooseTitle);
    if (!folder)
        return;
    m_library.addFolder(*folder);
    showFolders();
    // The folder that now covers the chosen one, selected.
    const QString chosen = QDir::cleanPath(QFileInfo(*folder).absoluteFilePath());
    for (int row = 0; row < m_list->count(); ++row) {
        const QString listed = m_list->item(row)->text();
        if (chosen == listed || chosen.startsWith(listed + u'/'))
            m_list->setCurrentRow(row);
    }
}

void LibraryDialog::removeSelectedFolder()
{
    const int row = m_list->currentRow();
    if (row < 0)
        return;
    m_library.removeFolder(m_list->item(row)->text());
    showFolders();
    m_list->setCurrentRow(std::min(row, m_list->count() - 1));
}

QString LibraryDialog::statusText() const { return m_tiles->text() + u'\n' + m_state->text(); }

void LibraryDialog::showFolders()
{
    m_list->clear();
    m_list->addItems(m_library.folders());
    m_remove->setEnabled(m_list->currentRow() >= 0);
}

void LibraryDialog::showStatus()
{
    const auto index = m_library.index();
    QString tiles = T::kTiles.arg(QLocale(QLocale::Japanese).toString(qulonglong(index->tileCount)));
    // Each a file, an archive member or a folder.
    if (!index->problems.empty())
        tiles += QStringLiteral("　") + T::kProblems.arg(index->problems.size());
    m_tiles->setText(tiles);
    m_state->setText(m_library.indexing() ? T::kIndexing.arg(int(m_library.progress() * 100)) : T::kUpToDate);
}

} // namespace tozelka

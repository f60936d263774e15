#pragma once

#include "common/dialogs.h"
#include "sheet/elevation_sheet.h"
#include "track/profile.h"
#include "track/profile_plot.h"
#include "track/session.h"

#include <QMainWindow>

#include <optional>

namespace tozelka {

class ProfileView;

namespace ProfileWindowTexts {
inline const QString kCaption = QStringLiteral("標高断面図");
inline const QString kSaveTitle = QStringLiteral("標高断面図の保存");
inline const QString kSaveFilter = QStringLiteral("PNG画像(*.png)|*.png|CSVファイル(*.csv)|*.csv");
inline const QString kOffSheet = QStringLiteral("地図外");
} // namespace ProfileWindowTexts

// The elevation profile of the loaded track over the loaded sheet: the plot with the summary above
// it, the point under the pointer marked with its distance, elevation and local time; Copy puts
// the plot on the clipboard, Save writes it as PNG or the points as CSV. The main window shows it
// modally and deletes it afterwards.
class ProfileWindow : public QMainWindow {
    Q_OBJECT
public:
    // The profile of the session's track over its sheet; its files are never overwritten by a save.
    ProfileWindow(const Session& session, Dialogs& dialogs, QWidget* parent = nullptr);
    ~ProfileWindow() override;

    const Profile& profile() const { return m_profile; }
    // The plot at the size the window shows it.
    QImage plotImage() const;
    // The point marked under the pointer, if any, and the text beside it.
    std::optional<std::size_t> markedPoint() const;
    QString markText(std::size_t index) const;

    // The menu commands.
    void copyPlot(); // mnucopy
    void save();     // mnusave

private:
    const Session& m_session;
    const TrackLog& m_track;
    Dialogs& m_dialogs;
    Profile m_profile;
    ProfileView* m_view = nullptr;
};

} // namespace tozelka

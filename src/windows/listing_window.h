#pragma once

#include "common/dialogs.h"
#include "track/listing_export.h"
#include "track/session.h"

#include <QMainWindow>

#include <optional>

class QLabel;

namespace tozelka {

class LineView;

namespace ListingWindowTexts {
inline const QString kCaption = QStringLiteral("TRKファイル経緯度、時間表示");
inline const QString kCountLabel = QStringLiteral("データ数");
} // namespace ListingWindowTexts

// Form5: the track listing window. Shows the full or the selected listing of the loaded track,
// copies the selected text and saves either stored listing. The listings it builds are stored in
// the TrackLog, so they outlive the window; closing only hides it (the opener deletes it). The text
// box makes only the lines in view, so a track of a million points is listed at once.
class ListingWindow : public QMainWindow {
    Q_OBJECT
public:
    // The session's track is listed; its files are never overwritten by a save.
    ListingWindow(Session& session, Dialogs& dialogs, QWidget* parent = nullptr);

private:
    void showFullListing();
    void showSelectedListing();
    void showListing(const Listing& listing);
    void copySelection();
    void saveListing(ListingKind kind);

    Session& m_session;
    TrackLog& m_track;
    Dialogs& m_dialogs;
    std::optional<Listing> m_listing;  // what the text box shows; nothing before an item runs
    LineView* m_text = nullptr;        // Text1
    QLabel* m_countLabel = nullptr;    // Label2
};

} // namespace tozelka

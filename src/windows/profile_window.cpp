/*
 * Shows a track's elevation profile in a window whose central widget draws the plot and marks the
 * profile point nearest the pointer. The view lays the plot out lazily for its current size. It
 * caches the drawn image by size and pixel ratio, and gets each mark's text from the window
 * through a bound callback. The window's menu copies the plot to the clipboard or saves it. A name
 * ending in .csv saves the profile points as CSV, and any other name saves the plot as PNG. The
 * save refuses any file the session was read from.
 */
#include "windows/profile_window.h"

#include "common/output_file.h"
#include "render/png_encoding.h"
#include "ui/menus.h"
#include "ui/window_support.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <functional>

namespace tozelka {

// The plot at the widget's size, laid out and drawn once for each size (at the screen's pixel
// ratio, so it is sharp at any scale); the mark follows the pointer over it.
class ProfileView : public QWidget {
public:
    // Holds the profile by reference; the window passes its own m_profile.
    ProfileView(const Profile& profile, std::function<QString(std::size_t)> markText, QWidget* parent)
        : QWidget(parent), m_profile(profile), m_markText(std::move(markText))
    {
        // Mouse tracking delivers move events without a button held, so the mark can follow the
        // pointer.
        setMouseTracking(true);
        setMinimumSize(400, 250);
    }

    QImage plot() const
    {
        const qreal ratio = devicePixelRatioF();
        // The image is redrawn only when the widget's size or the pixel ratio changes, for example
        // on a move to a screen scaled by 2. Otherwise the cached image is returned.
        if (m_cache.isNull() || m_cache.deviceIndependentSize() != QSizeF(size()) || m_cache.devicePixelRatio() != ratio)
            m_cache = layout().image(ratio);
        return m_cache;
    }
    std::optional<std::size_t> marked() const { return m_marked; }
    void markAt(QPointF position)
    {
        // pointNear gives the index of the profile point nearest the position, or none. Repainting
        // only on a change means moves within one point cost nothing.
        const auto near = layout().pointNear(position);
        if (near != m_marked) {
            m_marked = near;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, plot());
        if (m_marked)
            layout().paintMark(painter, *m_marked, m_markText(*m_marked));
    }
    void mouseMoveEvent(QMouseEvent* event) override { markAt(event->position()); }
    void leaveEvent(QEvent*) override
    {
        // Leaving the widget drops the mark.
        m_marked.reset();
        update();
    }

private:
    const ProfilePlot& layout() const
    {
        // The layout is rebuilt only on a size change. plot(), markAt and paintEvent all go
        // through it, so they share the same geometry.
        if (!m_layout || m_layout->size() != size())
            m_layout.emplace(m_profile, size());
        return *m_layout;
    }

    const Profile& m_profile;
    std::function<QString(std::size_t)> m_markText;
    // The two caches are mutable so that the const plot() and layout() can fill them.
    mutable std::optional<ProfilePlot> m_layout;
    mutable QImage m_cache;
    std::optional<std::size_t> m_marked;
};

ProfileWindow::ProfileWindow(const Session& session, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_session(session), m_track(session.track), m_dialogs(dialogs),
      m_profile(computeProfile(session.track, session.sheet))
{
    setObjectName(QStringLiteral("Form7"));
    // Closing only hides the window; deleting it is left to whoever made it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCaption(this, ProfileWindowTexts::kCaption + QStringLiteral("　") + QFileInfo(m_track.TrackPath).fileName());
    m_view = new ProfileView(m_profile, std::bind_front(&ProfileWindow::markText, this), this);
    m_view->setObjectName(QStringLiteral("Plot1"));
    setCentralWidget(m_view);
    // The batch tool's plot size, within the screen (at a scale factor of 2 it would not fit).
    QSize size(kProfilePlotSize.width(), kProfilePlotSize.height() + 30);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);

    buildMenuBar(*this, {
        Menu{"mnufile", QStringLiteral("ファイル(&F)"), {
            {"mnusave", QStringLiteral("保存(&S)..."), std::bind_front(&ProfileWindow::save, this),
             QKeySequence(Qt::CTRL | Qt::Key_S)},
            separatorItem("endber"),
            {"mnuend", QStringLiteral("閉じる(&X)"), [this] { close(); }},
        }},
        Menu{"mnuedit", QStringLiteral("編集(&E)"), {copyItem("mnucopy", std::bind_front(&ProfileWindow::copyPlot, this))}},
    });
}

ProfileWindow::~ProfileWindow() = default;

QImage ProfileWindow::plotImage() const { return m_view->plot(); }

std::optional<std::size_t> ProfileWindow::markedPoint() const { return m_view->marked(); }

QString ProfileWindow::markText(std::size_t index) const
{
    const ProfilePoint& point = m_profile.points.at(index);
    // The distance is shown in kilometres with two decimals, so 12340 m shows as 12.34km. The
    // elevation is rounded to whole metres, or the off-sheet text is shown when the point has no
    // elevation.
    QString text = QString::number(point.distance / 1000, 'f', 2) + QStringLiteral("km　")
                 + (point.elevation ? QString::number(*point.elevation, 'f', 0) + u'm' : ProfileWindowTexts::kOffSheet);
    if (point.grade)
        text += QStringLiteral("　勾配 ") + gradeText(*point.grade);
    // The local date and time are added only when the point has a local time.
    if (!point.localTime.isEmpty())
        text += QStringLiteral("　") + point.localDate.toString() + u' ' + point.localTime.toString();
    return text;
}

void ProfileWindow::copyPlot() { copyImageToClipboard(plotImage()); }

void ProfileWindow::save()
{
    // The name offered is the track's base name with .png, so the preset format is PNG.
    const QString preset = QFileInfo(m_track.TrackPath).completeBaseName() + QStringLiteral(".png");
    const std::optional<QString> path =
        m_dialogs.saveFileName(ProfileWindowTexts::kSaveTitle, ProfileWindowTexts::kSaveFilter, preset);
    if (!path)
        return;
    // The extension the user typed picks the format, with case ignored; any name not ending in
    // .csv is written as PNG.
    const bool csv = path->endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    const QByteArray png = csv ? QByteArray() : encodePng(plotImage());
    // Saving over a file the session was loaded from would destroy it.
    OutputFile file(OutputTarget{*path, nullptr, m_session.inputs()});
    if (const auto opened = file.open(); !opened) {
        m_dialogs.warn(failureText(opened.error()), kErrorTitle);
        return;
    }
    // A PNG counts as written only if encoding gave bytes, every byte was written and commit
    // succeeded. A CSV counts only if writeProfileCsv and commit both succeeded.
    const bool written = (csv ? writeProfileCsv(file.device(), m_profile)
                              : !png.isEmpty() && file.device().write(png) == png.size())
                         && file.commit();
    if (!written)
        m_dialogs.warn(failureText(OutputFailure::Write), kErrorTitle);
}

} // namespace tozelka

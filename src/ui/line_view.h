#pragma once

// A read-only text box for listings of any length: a track of a million points lists a million
// lines, and a text box that holds them all takes seconds and most of a gigabyte to fill. This view
// holds none of the text: it asks its owner for the count and for each line it shows, and keeps
// only the lines of the view itself. Scrolling, selecting (mouse, Shift, Ctrl+A, the cursor keys)
// and the selected text are those of a text box; Ctrl+C is left to the window's Copy item.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QTextLayout;

namespace tozelka {

class LineView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A place in the text: a line and a character position in it (0 to the line's length).
    struct Position {
        int line = 0;
        int column = 0;
        auto operator<=>(const Position&) const = default;
    };

    explicit LineView(QWidget* parent = nullptr);
    ~LineView() override;

    // Where the lines come from: how many there are, and line `index` without its line end. Both
    // are called on the window's thread, the text only for lines that are shown or selected. The
    // view starts over at the top with nothing selected.
    void setLines(std::function<int()> count, std::function<QString(int)> line);
    // The owner's lines are different now (another listing, another count): the view reads the
    // count again and starts over at the top with nothing selected.
    void linesChanged();

    int lineCount() const { return m_count; }
    // The line at the top of the view (the vertical scroll bar's value).
    int firstVisibleLine() const;

    bool hasSelection() const { return m_anchor != m_cursor; }
    // The selected characters with "\n" between lines, as a text box gives them once its paragraph
    // separators are made line feeds. Selecting all of a million lines builds one string here.
    QString selectedText() const;
    // Selects from `anchor` to `cursor` (either way round; kept within the text) and shows the cursor.
    void select(Position anchor, Position cursor);
    void selectAll();
    Position cursorPosition() const { return m_cursor; }
    // Where the text cursor stands at `position`, one pixel wide and a line high, in the viewport's pixels.
    QRect cursorRect(Position position) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A line as shown: its text and its laid-out glyphs.
    struct Row {
        int index = -1;
        QString text;
        std::unique_ptr<QTextLayout> layout;
    };
    enum class Move { Left, Right, Up, Down, PageUp, PageDown, LineStart, LineEnd, Start, End };
    // A key that moves the cursor: where to, and whether the selection goes with it (Shift).
    struct KeyMove {
        Move move;
        bool extend;
    };
    static std::optional<KeyMove> keyMove(const QKeyEvent* event);

    const Row& row(int index) const;
    Row makeRow(int index) const;
    void keepRows(int first, int last) const;
    QString lineText(int index) const;
    int lineHeight() const;
    int rowsInView() const;        // lines wholly in the view, at least one
    QPoint textOrigin() const;     // where line firstVisibleLine() starts, in viewport pixels
    qreal xOf(Position position) const;
    int columnAt(int line, qreal x) const;
    Position positionAt(QPoint point) const;
    QPoint withinText(QPoint point) const;
    Position moved(Position from, Move move);
    Position clamped(Position position) const;
    void moveCursor(Position to, bool extend);
    void ensureCursorVisible();
    void updateScrollBars();
    void selectWordAt(Position position);

    std::function<int()> m_countSource;
    std::function<QString(int)> m_lineSource;
    int m_count = 0;
    Position m_anchor;
    Position m_cursor;
    qreal m_goalX = -1;            // the x an Up or Down keeps to, -1 when the next one sets it
    bool m_selecting = false;      // the left button went down in the view and has not come up
    QPoint m_lastMouse;
    QBasicTimer m_dragScroll;
    // The lines of the view when it was last painted, and one line outside them that the cursor or
    // the mouse reached: the only text held.
    mutable std::vector<Row> m_rows;
    mutable Row m_spare;
    // The widest line made so far, in pixels: the horizontal scroll bar reaches it. Lines not yet
    // shown are not measured, so a wider line further down widens the range when it comes into view.
    mutable qreal m_widest = 0;
};

} // namespace tozelka

/*
 * Draws the owner's lines on demand and keeps a QTextLayout only for the rows last painted, plus
 * one spare row made when the cursor or the mouse reaches a line outside them. paintEvent calls
 * keepRows, which carries held rows over to the new range and makes the rest. A Position (line,
 * column) maps to viewport pixels through textOrigin, lineHeight and the row's layout, and back
 * through positionAt. Key and mouse events work out a new Position with moved or positionAt, then
 * moveCursor sets it, scrolls it into view and repaints. The owner must call linesChanged whenever
 * its count or text changes, because the held rows, m_widest and the selection all describe the
 * old lines.
 */
#include "ui/line_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tozelka {

namespace {

// The blank around the text, as a text box leaves it.
constexpr int kMargin = 4;
// How often the view scrolls on while a drag selection is held past its edge.
constexpr int kDragScrollMs = 50;
// A line is never wrapped: laid out in a width no line reaches.
constexpr qreal kUnboundedWidth = 1e6;

// Division that rounds toward minus infinity, so a point just above the text origin maps to the
// line before: floorDiv(-1, 16) = -1 - 0 / 16 = -1, where -1 / 16 gives 0. b must be positive.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -1 - (-a - 1) / b; }

} // namespace

LineView::LineView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // The vertical scroll bar counts lines, so a single step is one line.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    // With no source yet the count is 0, so both ranges start at 0..0.
    updateScrollBars();
}

LineView::~LineView() = default;

void LineView::setLines(std::function<int()> count, std::function<QString(int)> line)
{
    m_countSource = std::move(count);
    m_lineSource = std::move(line);
    linesChanged();
}

void LineView::linesChanged()
{
    // A missing count source and a negative count both read as zero lines.
    m_count = m_countSource ? std::max(0, m_countSource()) : 0;
    // The held rows and the spare carry the old text, so every line is fetched again. A Row{} has
    // index -1, which no line has.
    m_rows.clear();
    m_spare = Row{};
    // Reset so that the horizontal range shrinks to fit the new lines once they are measured.
    m_widest = 0;
    m_anchor = m_cursor = Position{};
    m_goalX = -1;
    m_selecting = false;
    m_dragScroll.stop();
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

int LineView::firstVisibleLine() const { return verticalScrollBar()->value(); }

// At least 1, so the divisions by it below never divide by zero.
int LineView::lineHeight() const { return std::max(1, fontMetrics().height()); }

// Example: a 100-pixel viewport with 16-pixel lines holds (100 - 4) / 16 = 6 whole rows.
int LineView::rowsInView() const { return std::max(1, (viewport()->height() - kMargin) / lineHeight()); }

// As in a text box, the blank above the text belongs to the first line: scrolled down, the view
// starts at its edge.
QPoint LineView::textOrigin() const
{
    // The x moves left by the horizontal scroll value, so scrolled text starts left of the margin.
    return QPoint(kMargin - horizontalScrollBar()->value(), firstVisibleLine() == 0 ? kMargin : 0);
}

// ---- the lines held ----

LineView::Row LineView::makeRow(int index) const
{
    // The one line is laid out without wrapping in an unbounded width, so lineAt(0) always exists
    // and holds the whole text. Its natural width feeds m_widest, which is mutable because this
    // runs from const paths such as row().
    Row made{index, m_lineSource(index), std::make_unique<QTextLayout>()};
    made.layout->setText(made.text);
    made.layout->setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    made.layout->setTextOption(option);
    made.layout->setCacheEnabled(true);
    made.layout->beginLayout();
    QTextLine line = made.layout->createLine();
    line.setLineWidth(kUnboundedWidth);
    line.setPosition(QPointF(0, 0));
    made.layout->endLayout();
    m_widest = std::max(m_widest, line.naturalTextWidth());
    return made;
}

// Returns a held row when index lies in the painted range; otherwise it reuses or rebuilds the
// single spare. Reaching a second outside line discards the first, so a returned reference lasts
// only until the next spare is made or keepRows runs.
const LineView::Row& LineView::row(int index) const
{
    if (!m_rows.empty() && index >= m_rows.front().index && index <= m_rows.back().index)
        return m_rows[index - m_rows.front().index];
    if (m_spare.index != index)
        m_spare = makeRow(index);
    return m_spare;
}

// Keeps the rows of lines first..last, making only those not held already.
void LineView::keepRows(int first, int last) const
{
    // An empty held range is 0..-1, so no index falls inside it.
    const int heldFirst = m_rows.empty() ? 0 : m_rows.front().index;
    const int heldLast = m_rows.empty() ? -1 : m_rows.back().index;
    std::vector<Row> rows;
    rows.reserve(last - first + 1);
    for (int i = first; i <= last; ++i) {
        if (i >= heldFirst && i <= heldLast)
            rows.push_back(std::move(m_rows[i - heldFirst]));
        else if (i == m_spare.index)
            rows.push_back(std::exchange(m_spare, Row{}));
        else
            rows.push_back(makeRow(i));
    }
    m_rows = std::move(rows);
}

// Uses a held row or the spare when it has one; otherwise it asks the owner and neither lays out
// nor keeps the line.
QString LineView::lineText(int index) const
{
    if (!m_rows.empty() && index >= m_rows.front().index && index <= m_rows.back().index)
        return m_rows[index - m_rows.front().index].text;
    if (index == m_spare.index)
        return m_spare.text;
    return m_lineSource(index);
}

// ---- positions ----

qreal LineView::xOf(Position position) const
{
    // With no lines there is no row to lay out, so x is 0.
    if (m_count == 0)
        return 0;
    return row(position.line).layout->lineAt(0).cursorToX(position.column);
}

QRect LineView::cursorRect(Position position) const
{
    // Clamped first, so a position past the text still maps to a real line and column.
    const Position at = clamped(position);
    const QPoint origin = textOrigin();
    // A line above the view gives a negative top.
    const int top = origin.y() + (at.line - firstVisibleLine()) * lineHeight();
    return QRect(origin.x() + qRound(xOf(at)), top, 1, lineHeight());
}

int LineView::columnAt(int line, qreal x) const { return row(line).layout->lineAt(0).xToCursor(x); }

LineView::Position LineView::positionAt(QPoint point) const
{
    if (m_count == 0)
        return Position{};
    const QPoint origin = textOrigin();
    const int line = std::clamp(firstVisibleLine() + floorDiv(point.y() - origin.y(), lineHeight()), 0, m_count - 1);
    return Position{line, columnAt(line, point.x() - origin.x())};
}

// The nearest point to `point` over the lines wholly in view: a drag past an edge selects up to the
// edge and leaves the scrolling to the timer.
QPoint LineView::withinText(QPoint point) const
{
    // right is at least kMargin, so in a viewport narrower than both margins std::clamp still gets
    // a low bound no greater than its high bound.
    const int right = std::max(kMargin, viewport()->width() - kMargin);
    // The last pixel of the rowsInView-th row below the top margin: with 6 rows of 16 pixels it is
    // 4 + 96 - 1 = 99.
    const int bottom = kMargin + rowsInView() * lineHeight() - 1;
    return QPoint(std::clamp(point.x(), kMargin, right), std::clamp(point.y(), 0, bottom));
}

LineView::Position LineView::clamped(Position position) const
{
    if (m_count == 0)
        return Position{};
    const int line = std::clamp(position.line, 0, m_count - 1);
    return Position{line, std::clamp(position.column, 0, int(lineText(line).size()))};
}

LineView::Position LineView::moved(Position from, Move move)
{
    // With no lines every move leaves the position where it is.
    if (m_count == 0)
        return from;
    const auto length = [this](int line) { return int(lineText(line).size()); };
    const auto end = [&] { return Position{m_count - 1, length(m_count - 1)}; };
    switch (move) {
    case Move::Left:
        // previousCursorPosition steps over a whole grapheme, so a surrogate pair or a combining
        // mark is never split.
        if (from.column > 0)
            return Position{from.line, row(from.line).layout->previousCursorPosition(from.column)};
        // At column 0 the line end counts as one step: Left goes to the end of the line before.
        return from.line > 0 ? Position{from.line - 1, length(from.line - 1)} : from;
    case Move::Right:
        if (from.column < length(from.line))
            return Position{from.line, row(from.line).layout->nextCursorPosition(from.column)};
        return from.line < m_count - 1 ? Position{from.line + 1, 0} : from;
    case Move::Up:
    case Move::Down:
    case Move::PageUp:
    case Move::PageDown: {
        // Page keys step by the number of whole rows in view.
        const int step = move == Move::Up || move == Move::Down ? 1 : rowsInView();
        const int line = from.line + (move == Move::Up || move == Move::PageUp ? -step : step);
        // Past the first or last line the cursor goes to the very start or end, as in a text box.
        if (line < 0)
            return Position{};
        if (line >= m_count)
            return end();
        // The x is fixed at the first vertical move and kept until another move, a click or a
        // selection resets it. Going down through a short line and on to a long one then returns
        // to the original x rather than the short line's end.
        if (m_goalX < 0)
            m_goalX = xOf(from);
        return Position{line, columnAt(line, m_goalX)};
    }
    case Move::LineStart:
        return Position{from.line, 0};
    case Move::LineEnd:
        return Position{from.line, length(from.line)};
    case Move::Start:
        return Position{};
    case Move::End:
        return end();
    }
    return from;
}

// ---- selection ----

QString LineView::selectedText() const
{
    if (!hasSelection())
        return QString();
    const auto [from, to] = std::minmax(m_anchor, m_cursor);
    if (from.line == to.line)
        return lineText(from.line).mid(from.column, to.column - from.column);
    QString text = lineText(from.line).mid(from.column);
    // Lines in between are read straight from the owner, never laid out or held.
    for (int i = from.line + 1; i < to.line; ++i) {
        text += u'\n';
        text += m_lineSource(i);
    }
    text += u'\n';
    text += lineText(to.line).left(to.column);
    return text;
}

void LineView::select(Position anchor, Position cursor)
{
    m_anchor = clamped(anchor);
    m_cursor = clamped(cursor);
    // A new selection drops the x that Up and Down were keeping to.
    m_goalX = -1;
    ensureCursorVisible();
    viewport()->update();
}

void LineView::selectAll()
{
    // As in a text box, the view stays where it is.
    m_anchor = Position{};
    // This is the last line's end, or Position{} with no lines, which leaves nothing selected.
    m_cursor = moved(Position{}, Move::End);
    viewport()->update();
}

void LineView::selectWordAt(Position position)
{
    const QString text = lineText(position.line);
    if (text.isEmpty())
        return;
    // The character under the pointer, and the word (or run of blanks) it belongs to.
    const int character = std::min(int(text.size()) - 1, position.column);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(character);
    // A character already at a boundary starts its word; otherwise the word starts at the boundary
    // before. Example: in "ab cd", character 1 gives start 0 and end 2, selecting "ab". Character
    // 2, the blank, is at a boundary and selects just the blank, 2..3.
    const qsizetype start = finder.isAtBoundary() ? character : finder.toPreviousBoundary();
    finder.setPosition(character);
    const qsizetype end = finder.toNextBoundary();
    // A -1 from the finder, meaning no boundary, becomes the line's start or end.
    m_anchor = Position{position.line, int(std::max<qsizetype>(start, 0))};
    m_cursor = Position{position.line, int(end < 0 ? text.size() : end)};
    viewport()->update();
}

void LineView::moveCursor(Position to, bool extend)
{
    m_cursor = to;
    // With extend the anchor stays, so the selection runs from it to the new cursor.
    if (!extend)
        m_anchor = to;
    ensureCursorVisible();
    viewport()->update();
}

void LineView::ensureCursorVisible()
{
    QScrollBar* vertical = verticalScrollBar();
    if (m_cursor.line < vertical->value())
        vertical->setValue(m_cursor.line);
    else if (m_cursor.line >= vertical->value() + rowsInView())
        vertical->setValue(m_cursor.line - rowsInView() + 1);

    const qreal x = xOf(m_cursor); // measures the cursor's line, so the range below reaches it
    updateScrollBars();
    QScrollBar* horizontal = horizontalScrollBar();
    // The cursor's x in viewport pixels; the view scrolls just far enough to put it between the
    // margins. Example: a 200-pixel viewport with the cursor at 230 raises the value by 230 - 196
    // = 34.
    const int inView = textOrigin().x() + qRound(x);
    if (inView < kMargin)
        horizontal->setValue(horizontal->value() - (kMargin - inView));
    else if (inView > viewport()->width() - kMargin)
        horizontal->setValue(horizontal->value() + inView - (viewport()->width() - kMargin));
}

void LineView::updateScrollBars()
{
    const int rows = rowsInView();
    QScrollBar* vertical = verticalScrollBar();
    // Counted in lines: the highest top line still fills the view. Example: 100 lines and 6 rows
    // give 0..94.
    vertical->setRange(0, std::max(0, m_count - rows));
    vertical->setPageStep(rows);
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    // Counted in pixels: the widest line plus both margins, less the viewport width. Example: a
    // widest line of 500.3 in a 200-pixel viewport gives 501 + 8 - 200 = 309.
    horizontal->setRange(0, std::max(0, int(std::ceil(m_widest)) + 2 * kMargin - width));
    horizontal->setPageStep(width);
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
}

// ---- events ----

// The keys of a text box that move the cursor; with Shift they extend the selection.
std::optional<LineView::KeyMove> LineView::keyMove(const QKeyEvent* event)
{
    struct Keys {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        Move to;
    };
    static constexpr Keys kKeys[] = {
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Move::Left},
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Move::Right},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Move::Up},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Move::Down},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Move::PageUp},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Move::PageDown},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Move::LineStart},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Move::LineEnd},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Move::Start},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Move::End},
    };
    // For each entry the plain move is tested before the Shift form, and the first match wins.
    for (const Keys& keys : kKeys) {
        if (event->matches(keys.move))
            return KeyMove{keys.to, false};
        if (event->matches(keys.select))
            return KeyMove{keys.to, true};
    }
    return std::nullopt;
}

bool LineView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // The view's own keys are not taken by the window's shortcuts. Copy is not among them: it
        // reaches the window's Copy item.
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key to keyPressEvent instead of firing a
        // matching shortcut.
        if (key->matches(QKeySequence::SelectAll) || keyMove(key)) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::FontChange:
        // Layouts made in the old font, and widths measured in it, no longer fit, so they are
        // dropped and made again at the next paint.
        m_rows.clear();
        m_spare = Row{};
        m_widest = 0;
        updateScrollBars();
        break;
    default:
        break;
    }
    return QAbstractScrollArea::event(event);
}

void LineView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const std::optional<KeyMove> key = keyMove(event);
    if (!key) {
        event->ignore(); // Copy and every other key go on to the window
        return;
    }
    const Move move = key->move;
    // Vertical moves keep m_goalX; any other move drops it.
    const bool vertical = move == Move::Up || move == Move::Down || move == Move::PageUp || move == Move::PageDown;
    if (!vertical)
        m_goalX = -1;
    const Position to = moved(m_cursor, move);
    // A page key turns the page as well as moving the cursor by one.
    if (move == Move::PageUp || move == Move::PageDown)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + (move == Move::PageUp ? -1 : 1) * rowsInView());
    moveCursor(to, key->extend);
}

void LineView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_goalX = -1;
    m_selecting = true;
    m_lastMouse = event->position().toPoint();
    // With Shift the anchor stays, so a Shift-click extends the selection.
    moveCursor(positionAt(m_lastMouse), event->modifiers() & Qt::ShiftModifier);
}

void LineView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selecting)
        return;
    m_lastMouse = event->position().toPoint();
    // Past an edge the view scrolls on by itself (timerEvent), faster the further the pointer is.
    if (viewport()->rect().contains(m_lastMouse))
        m_dragScroll.stop();
    else if (!m_dragScroll.isActive())
        m_dragScroll.start(kDragScrollMs, this);
    // The drag timer runs for as long as the pointer stays outside the viewport, and stops once it
    // is back inside or the button is released.
    moveCursor(positionAt(withinText(m_lastMouse)), true);
}

void LineView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_selecting = false;
        m_dragScroll.stop();
    }
}

void LineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double-click on an empty view does nothing.
    if (event->button() != Qt::LeftButton || m_count == 0)
        return;
    const QPoint point = event->position().toPoint();
    const Position at = positionAt(point);
    // The character under the pointer rather than the nearest boundary between two.
    const int character = row(at.line).layout->lineAt(0).xToCursor(point.x() - textOrigin().x(),
                                                                   QTextLine::CursorOnCharacter);
    // The press before this double-click started a drag; clearing it stops pointer moves before
    // the release from replacing the word selection.
    m_selecting = false;
    selectWordAt(Position{at.line, character});
}

void LineView::timerEvent(QTimerEvent* event)
{
    // Timers other than the drag timer go to the base class.
    if (event->timerId() != m_dragScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    const QRect area = viewport()->rect();
    const int height = lineHeight();
    QScrollBar* vertical = verticalScrollBar();
    // One line per tick, plus one for each line height the pointer is beyond the edge. Example:
    // 16-pixel lines and a pointer 40 pixels above give 1 + 40 / 16 = 3 lines every 50 ms.
    // Sideways it moves one single step, two average character widths.
    if (m_lastMouse.y() < area.top())
        vertical->setValue(vertical->value() - 1 - (area.top() - m_lastMouse.y()) / height);
    else if (m_lastMouse.y() > area.bottom())
        vertical->setValue(vertical->value() + 1 + (m_lastMouse.y() - area.bottom()) / height);
    QScrollBar* horizontal = horizontalScrollBar();
    if (m_lastMouse.x() < area.left())
        horizontal->setValue(horizontal->value() - horizontal->singleStep());
    else if (m_lastMouse.x() > area.right())
        horizontal->setValue(horizontal->value() + horizontal->singleStep());
    // Only the cursor moves, so the anchor holds. The scrolling is already done here, so
    // ensureCursorVisible is not called.
    m_cursor = positionAt(withinText(m_lastMouse));
    viewport()->update();
}

void LineView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The text cursor is painted only while the view has focus.
    viewport()->update();
}

void LineView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void LineView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new size changes the rows in view and the width, and with them both ranges.
    updateScrollBars();
}

// Nothing is moved here: paintEvent reads the scroll values again through firstVisibleLine and
// textOrigin and draws the whole view.
void LineView::scrollContentsBy(int, int) { viewport()->update(); }

void LineView::paintEvent(QPaintEvent*)
{
    if (m_count == 0)
        return;
    QPainter painter(viewport());
    const int height = lineHeight();
    const int first = firstVisibleLine();
    const QPoint origin = textOrigin();
    // Includes a line that is only partly shown. Example: a 105-pixel viewport, origin y 4 and
    // 16-pixel lines give (101 + 15) / 16 - 1 = 6, so lines first..first+6, the last of them cut
    // off.
    const int last = std::min(m_count - 1, first + (viewport()->height() - origin.y() + height - 1) / height - 1);
    if (last < first)
        return;
    // Saved before keepRows, so a wider line among those just made is noticed.
    const qreal widest = m_widest;
    keepRows(first, last);
    if (m_widest > widest)
        updateScrollBars(); // the range follows the widest line shown so far

    const QPalette& colours = palette();
    QTextCharFormat selected;
    selected.setBackground(colours.brush(QPalette::Highlight));
    selected.setForeground(colours.brush(QPalette::HighlightedText));
    // A selected line end is shown as one blank's width of highlight past the text.
    const qreal lineEndWidth = fontMetrics().horizontalAdvance(u' ');
    const auto [from, to] = std::minmax(m_anchor, m_cursor);
    painter.setPen(colours.color(QPalette::Text));
    for (int i = first; i <= last; ++i) {
        const Row& shown = m_rows[i - first];
        const QPointF at(origin.x(), origin.y() + (i - first) * height);
        QList<QTextLayout::FormatRange> ranges;
        // The highlight is given to the layout as a character range on this line, start to end.
        if (hasSelection() && from.line <= i && i <= to.line) {
            const int start = i == from.line ? from.column : 0;
            const int end = i == to.line ? to.column : int(shown.text.size());
            if (end > start)
                ranges.append(QTextLayout::FormatRange{start, end - start, selected});
            if (i < to.line) // the line end is selected too: a blank's width of highlight shows it
                painter.fillRect(QRectF(at.x() + shown.layout->lineAt(0).naturalTextWidth(), at.y(), lineEndWidth,
                                        height),
                                 colours.brush(QPalette::Highlight));
        }
        shown.layout->draw(&painter, at, ranges);
    }
    // The cursor is drawn only with focus, and only on a painted line, which keepRows has just put
    // in m_rows.
    if (hasFocus() && m_cursor.line >= first && m_cursor.line <= last) {
        const qreal x = origin.x() + m_rows[m_cursor.line - first].layout->lineAt(0).cursorToX(m_cursor.column);
        const qreal top = origin.y() + (m_cursor.line - first) * height;
        painter.fillRect(QRectF(x, top, 1, height), colours.brush(QPalette::Text));
    }
}

} // namespace tozelka

/*
 * Tests for LineView, a scrolling text view that holds no text itself and pulls each line through
 * the two callbacks given to setLines: one gives the count and one gives the text at an index.
 * CountingLines records every index asked for, so a test can see which lines the view made.
 * showView sizes and activates the window, and paint forces a paint at once, so each test sets the
 * lines, shows the view, then paints before checking what was asked. The tests check lazy
 * fetching, selection by mouse and keys, horizontal scrolling, resetting on linesChanged, and
 * Ctrl+C reaching the window's copy item.
 */
#include "ui/line_view.h"
#include "ui/menus.h"

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace tozelka;
using Position = LineView::Position;

namespace {

// Lines made on request, each request recorded: what the view asks for is what it holds.
struct CountingLines {
    int count = 0;
    std::vector<int> asked = {};
    QString text(int index) const { return QString::number(index); }
    void attach(LineView& view)
    {
        // The count lambda reads count on every call, so a test can change count and then call
        // linesChanged. Both lambdas capture this, so the CountingLines must stay alive as long as
        // the view may call them.
        view.setLines([this] { return count; }, [this](int index) {
            asked.push_back(index);
            return text(index);
        });
    }
};

// A view of the designed listing box's size, shown, active and painted.
void showView(QWidget& window, int width = 433, int height = 297)
{
    window.resize(width, height);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// grab renders the viewport into a pixmap, which runs its paint now, so the text callback has been
// called before the assertions that follow.
void paint(LineView& view) { view.viewport()->grab(); }

const QStringList kShortLines = {QStringLiteral("alpha beta"), QString(), QStringLiteral("東経139度05分"),
                                 QStringLiteral("last line")};

void showLines(LineView& view, const QStringList& lines)
{
    // The lambdas capture the list by value, so the view's callbacks keep their own copy once the
    // caller's list is gone.
    view.setLines([lines] { return int(lines.size()); }, [lines](int index) { return lines[index]; });
}

} // namespace

TEST(LineViewTest, OfAMillionLinesOnlyThoseInViewAreMade)
{
    CountingLines lines{1'000'000};
    LineView view;
    lines.attach(view);
    showView(view);
    paint(view);
    // This is the number of whole rows that fit plus one for a partly shown row. For example, a
    // 280 px viewport with 16 px lines gives 17 + 1 = 18.
    const int rows = view.viewport()->height() / view.fontMetrics().height() + 1;
    ASSERT_FALSE(lines.asked.empty());
    EXPECT_LE(lines.asked.size(), size_t(rows));
    // If the largest index asked for is size − 1 and no index is repeated, the lines made are
    // exactly 0, 1, … from the top.
    EXPECT_EQ(*std::max_element(lines.asked.begin(), lines.asked.end()), int(lines.asked.size()) - 1);

    // The scroll bar moves the view: the new first line and those below it are made, nothing else.
    lines.asked.clear();
    // The scroll bar's value counts lines, so setting it to 500000 makes that the first visible
    // line.
    view.verticalScrollBar()->setValue(500'000);
    paint(view);
    EXPECT_EQ(view.firstVisibleLine(), 500'000);
    ASSERT_FALSE(lines.asked.empty());
    EXPECT_EQ(*std::min_element(lines.asked.begin(), lines.asked.end()), 500'000);
    EXPECT_LE(lines.asked.size(), size_t(rows));

    // One line further makes one line.
    const int shown = int(lines.asked.size());
    lines.asked.clear();
    view.verticalScrollBar()->setValue(500'001);
    paint(view);
    // After a one-line scroll, only the newly exposed bottom line is asked for: 500000 + shown.
    // The lines already made are not asked for again.
    EXPECT_EQ(lines.asked, std::vector<int>{500'000 + shown});

    // Everything can be selected, and the text of all of it built.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    const QString all = view.selectedText();
    EXPECT_EQ(view.firstVisibleLine(), 500'001) << "select all leaves the view where it is";
    EXPECT_TRUE(all.startsWith(QStringLiteral("0\n1\n2\n")));
    EXPECT_TRUE(all.endsWith(QStringLiteral("\n999998\n999999")));
    // A million lines joined by newlines, with none after the last, give 999,999 separators.
    EXPECT_EQ(all.count(u'\n'), 999'999);
}

TEST(LineViewTest, DraggingSelectsFromTheCharacterPressedToTheOneReleased)
{
    CountingLines lines{40};
    LineView view;
    lines.attach(view);
    showView(view);
    QWidget* viewport = view.viewport();
    // A Position is {line, column}. Pressing at {2, 1}, just after "2", and releasing at {5, 0},
    // before "5", selects "\n3\n4\n".
    QTest::mousePress(viewport, Qt::LeftButton, {}, view.cursorRect(Position{2, 1}).center());
    EXPECT_TRUE(view.hasFocus()) << "a click gives the view the keyboard";
    QTest::mouseMove(viewport, view.cursorRect(Position{4, 1}).center());
    QTest::mouseMove(viewport, view.cursorRect(Position{5, 0}).center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, view.cursorRect(Position{5, 0}).center());
    EXPECT_EQ(view.selectedText(), QStringLiteral("\n3\n4\n"));

    // Shift and a click extend it; a plain click clears it.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, view.cursorRect(Position{6, 1}).center());
    // Shift-clicking at {6, 1} moves the selection's end from {5, 0} to after "6", which adds
    // "5\n6".
    EXPECT_EQ(view.selectedText(), QStringLiteral("\n3\n4\n5\n6"));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, view.cursorRect(Position{6, 1}).center());
    EXPECT_FALSE(view.hasSelection());

    // Held past the bottom edge, the view scrolls on and the selection follows it.
    QTest::mousePress(viewport, Qt::LeftButton, {}, view.cursorRect(Position{1, 0}).center());
    QTest::mouseMove(viewport, QPoint(10, viewport->height() + 40));
    for (int wait = 0; wait < 100 && view.firstVisibleLine() < 3; ++wait)
        QTest::qWait(20);
    ASSERT_GE(view.firstVisibleLine(), 3);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(10, viewport->height() + 40));
    EXPECT_GT(view.cursorPosition().line, view.firstVisibleLine());
    EXPECT_TRUE(view.selectedText().startsWith(QStringLiteral("1\n2\n3\n")));
}

TEST(LineViewTest, WideTextLongerThanTheViewBringsTheHorizontalBar)
{
    const QStringList lines = {QStringLiteral("short"), QString(300, u'東')};
    LineView view;
    showLines(view, lines);
    showView(view);
    paint(view);
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
    // The end of the long line, reached with the keyboard, is scrolled into view.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.cursorPosition(), (Position{1, 300}));
    EXPECT_EQ(view.horizontalScrollBar()->value(), view.horizontalScrollBar()->maximum());
    EXPECT_TRUE(view.viewport()->rect().contains(view.cursorRect(view.cursorPosition())));
}

TEST(LineViewTest, DoubleClickSelectsTheWordUnderThePointer)
{
    LineView view;
    showLines(view, kShortLines);
    showView(view);
    // Column 7 of "alpha beta" falls inside "beta", which spans columns 6–9.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect(Position{0, 7}).center());
    EXPECT_EQ(view.selectedText(), QStringLiteral("beta"));
}

TEST(LineViewTest, CursorKeysMoveAndShiftExtendsTheSelectionAsInATextBox)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        QString selected;
    };
    const auto shift = Qt::KeyboardModifiers(Qt::ShiftModifier);
    const auto ctrlShift = Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier);
    // In "right over the line end", End then Left puts the cursor at column 9. Two shift-Rights
    // then select the final "a" and the line break after it.
    const Case cases[] = {
        {"to the line's end", {{Qt::Key_End, shift}}, QStringLiteral("alpha beta")},
        {"right over the line end",
         {{Qt::Key_End, {}}, {Qt::Key_Left, {}}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}},
         QStringLiteral("a\n")},
        {"down two lines", {{Qt::Key_Down, shift}, {Qt::Key_Down, shift}}, QStringLiteral("alpha beta\n\n")},
        {"left from the end", {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Left, shift}, {Qt::Key_Left, shift}},
         QStringLiteral("ne")},
        {"up from the end", {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Up, shift}, {Qt::Key_Up, shift}},
         QStringLiteral("\n東経139度05分\nlast line")},
        {"home after moving right",
         {{Qt::Key_Down, {}}, {Qt::Key_Down, {}}, {Qt::Key_Right, {}}, {Qt::Key_Home, shift}},
         QStringLiteral("東")},
        {"to the end of everything", {{Qt::Key_Right, {}}, {Qt::Key_End, ctrlShift}},
         QStringLiteral("lpha beta\n\n東経139度05分\nlast line")},
        {"a page down passes the last line", {{Qt::Key_PageDown, shift}},
         QStringLiteral("alpha beta\n\n東経139度05分\nlast line")},
        {"a plain move clears it", {{Qt::Key_End, shift}, {Qt::Key_Left, {}}}, QString()},
        {"select all", {{Qt::Key_Down, {}}, {Qt::Key_A, Qt::ControlModifier}},
         QStringLiteral("alpha beta\n\n東経139度05分\nlast line")},
    };
    LineView view;
    showLines(view, kShortLines);
    showView(view);
    view.setFocus();
    for (const Case& c : cases) {
        // Ctrl+Home puts each case back at {0, 0}. This unshifted move also clears the previous
        // case's selection, as the "a plain move clears it" case shows.
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        for (const auto& [key, modifiers] : c.keys)
            QTest::keyClick(&view, key, modifiers);
        EXPECT_EQ(view.selectedText(), c.selected) << c.name;
    }
}

TEST(LineViewTest, NewLinesStartAtTheTopWithNothingSelected)
{
    CountingLines lines{1000};
    LineView view;
    lines.attach(view);
    showView(view);
    view.verticalScrollBar()->setValue(700);
    view.select(Position{700, 1}, Position{705, 2});
    ASSERT_TRUE(view.hasSelection());

    lines.count = 10;
    view.linesChanged();
    EXPECT_EQ(view.lineCount(), 10);
    EXPECT_EQ(view.firstVisibleLine(), 0);
    EXPECT_FALSE(view.hasSelection());
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    lines.asked.clear();
    paint(view);
    // All ten lines fit in the viewport, so each is asked for once, in order.
    EXPECT_EQ(lines.asked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(LineViewTest, CtrlCInTheViewRunsTheWindowsCopyItem)
{
    QMainWindow window;
    auto* view = new LineView(&window);
    window.setCentralWidget(view);
    showLines(*view, kShortLines);
    const auto copy = [view] {
        QGuiApplication::clipboard()->setText(QStringLiteral("copied: ") + view->selectedText());
    };
    // The "copied: " prefix checked below comes only from this lambda. A matching clipboard text
    // therefore shows that Ctrl+C in the view ran the menu's copy item.
    buildMenuBar(window, {Menu{"edit", QStringLiteral("編集(&E)"), {copyItem("copy", copy)}}});
    showView(window);
    view->setFocus();
    ASSERT_TRUE(view->hasFocus());

    // Ctrl+A first selects every line, so the copied text is the whole listing.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("copied: alpha beta\n\n東経139度05分\nlast line"));
}

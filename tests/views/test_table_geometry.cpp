/*
 * Runs the table's calculations (column widths, slots and padding, column order, taps, type-ahead,
 * scrollbar thumbs, sorting) on plain numbers and strings and compares the results with fixed
 * values. In the table-driven tests a slot ending in _data fills rows of input and expected
 * output, and the slot of the same name then runs once per row. Text measuring and the clock are
 * passed in as callbacks, so no result depends on fonts or real time. The tests share no state and
 * can run in any order.
 */
#include <QtTest>

#include "views/widgets/table_geometry.h"

// The data table's arithmetic on its own: every rule checked without a window.

namespace tg = table_geometry;
using Order = QList<int>;
using Widths = QList<double>;
// Table cells travel through Qt's meta-type system, which has to know these types. A cell's type
// must also match its column exactly, which is why rows spell out std::optional<double>(30) and
// 56.0 instead of 30 and 56.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<Order>)
Q_DECLARE_METATYPE(TableColumnSpec)

namespace {

// Each character measures 7 px, so label and sample widths are easy to read off.
double sevenPerChar(const QString &text)
{
    return 7.0 * text.size();
}

// With only a label given, the spec has no preferred width, no samples and zero extras, so its
// width is worked out automatically from the label.
TableColumnSpec column(const QString &label, std::optional<double> preferred = {}, QStringList samples = {},
                       double extra = 0, double minimum = 0)
{
    TableColumnSpec spec;
    spec.label = label;
    spec.preferredWidth = preferred;
    spec.sampleValues = samples;
    spec.extraContentWidth = extra;
    spec.minimumWidth = minimum;
    return spec;
}

} // namespace

// Qt Test finds the tests by slot name: X_data supplies the rows for X, so the two must be renamed
// together. Slots without such a partner run once.
class TestTableGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows cover three sources in order of priority: a stored width, then the preferred width,
    // then an automatic one. The automatic width is the larger of label + 28 and widest sample +
    // extra, plus 16, held between 72 and 480.
    void columnWidth_data()
    {
        QTest::addColumn<TableColumnSpec>("spec");
        QTest::addColumn<std::optional<double>>("resized");
        QTest::addColumn<double>("expected");
        const std::optional<double> none;
        QTest::newRow("stored 30 shows as the 56 minimum") << column("Name") << std::optional<double>(30) << 56.0;
        // A stored width may go up to 1200, well past the 480 that limits automatic widths.
        QTest::newRow("stored 2000 shows as 1200") << column("Name") << std::optional<double>(2000) << 1200.0;
        QTest::newRow("stored width wins over the preferred one")
            << column("Name", 220) << std::optional<double>(300) << 300.0;
        QTest::newRow("preferred 220 without a stored width") << column("Name", 220) << none << 220.0;
        QTest::newRow("preferred below the minimum") << column("Name", 10) << none << 56.0;
        // 2 x 7 = 14, and 14 + 28 + 16 = 58, which is raised to the automatic floor of 72.
        QTest::newRow("automatic: short label, nothing else, is 72") << column("Id") << none << 72.0;
        // "Description" = 11 x 7 = 77; 77 + 28 + 16.
        QTest::newRow("automatic: the label's width") << column("Description") << none << 121.0;
        // widest distinct sample 20 x 7 = 140, + 24 extra, + 16.
        QTest::newRow("automatic: widest sample plus extra")
            << column("N", {}, {"short", "exactly twenty chars", "short"}, 24) << none << 180.0;
        // 200 x 7 + 16 = 1416, so one very long value cannot push the column past 480.
        QTest::newRow("automatic: never above 480") << column("N", {}, {QString(200, u'x')}) << none << 480.0;
        QTest::newRow("automatic: a large minimum wins up to 480") << column("N", {}, {}, 0, 300) << none << 300.0;
        // Here the minimum, 900, lies above the cap, 480. The cap has to be applied last for this
        // row to hold.
        QTest::newRow("automatic: the cap wins over the minimum") << column("N", {}, {}, 0, 900) << none << 480.0;
        // Blank samples count as 0 px, so the label decides: 7 + 28 + 16 = 51, raised to 72.
        QTest::newRow("automatic: empty samples measure nothing") << column("N", {}, {"", ""}) << none << 72.0;
    }
    void columnWidth()
    {
        QFETCH(TableColumnSpec, spec);
        QFETCH(std::optional<double>, resized);
        QFETCH(double, expected);
        QMap<QString, double> widths;
        // Stored widths are looked up by column label. Without a stored width the map stays empty,
        // which is what lets the preferred or automatic width take over.
        if (resized)
            widths.insert(spec.label, *resized);
        QCOMPARE(tg::columnWidth(spec, widths, sevenPerChar), expected);
    }

    // Measuring text is the costly part of an automatic width, so repeated samples must not be
    // measured again. The lambda counts the calls and still returns real widths.
    void measuresEachDistinctSampleOnce()
    {
        int calls = 0;
        const auto counting = [&calls](const QString &text) {
            ++calls;
            return sevenPerChar(text);
        };
        // Neither a preferred nor a stored width is given, so the automatic path runs and has to
        // measure. Measuring all five samples and the label would make six calls.
        tg::columnWidth(column("Name", {}, {"a", "b", "a", "a", "b"}), {}, counting);
        QCOMPARE(calls, 3); // "a", "b" and the label
    }

    // A slot is the column's width plus its share of 20 px, 10 at each outer edge of the table. A
    // lone column has both edges and takes all 20; a middle column has none.
    void slots_data()
    {
        QTest::addColumn<Widths>("widths");
        QTest::addColumn<Widths>("expected");
        QTest::newRow("one column: 20 wider") << Widths{100} << Widths{120};
        QTest::newRow("two columns: outer 10 each") << Widths{100, 80} << Widths{110, 90};
        QTest::newRow("three columns: middle unchanged") << Widths{100, 80, 60} << Widths{110, 80, 70};
        QTest::newRow("no columns") << Widths{} << Widths{};
    }
    void slots()
    {
        QFETCH(Widths, widths);
        QFETCH(Widths, expected);
        QCOMPARE(tg::slotWidths(widths), expected);
    }

    // Padding is 10 at the table's outer edges and 5 on inner sides, so two neighbours leave 5 + 5
    // = 10 between them. A lone column is the exception, with 0 on both sides.
    void padding()
    {
        QCOMPARE(tg::slotPadding(0, 1).start, 0.0);
        QCOMPARE(tg::slotPadding(0, 1).end, 0.0);
        QCOMPARE(tg::slotPadding(0, 3).start, 10.0);
        QCOMPARE(tg::slotPadding(0, 3).end, 5.0);
        QCOMPARE(tg::slotPadding(1, 3).start, 5.0);
        QCOMPARE(tg::slotPadding(2, 3).end, 10.0);
    }

    // Stored order is a list of labels, while the result lists indexes into the declared columns,
    // in the order they are shown. Every declared column must appear in it exactly once.
    void displayOrder_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<Order>("expected");
        const QStringList abc{"A", "B", "C"};
        QTest::newRow("nothing stored: declared order") << QStringList{} << abc << Order{0, 1, 2};
        QTest::newRow("stored order kept") << QStringList{"C", "A", "B"} << abc << Order{2, 0, 1};
        // C gives 2, Gone matches nothing, A gives 0; B and D were not stored, so 1 and 3 follow.
        QTest::newRow("stale labels drop out, new ones follow in declared order")
            << QStringList{"C", "Gone", "A"} << QStringList{"A", "B", "C", "D"} << Order{2, 0, 1, 3};
        // Labels are the only link to the stored order, so B2 counts as a new column and goes
        // last, although B was stored second.
        QTest::newRow("a renamed label loses its place")
            << QStringList{"C", "B", "A"} << QStringList{"A", "B2", "C"} << Order{2, 0, 1};
        // Without this rule index 1 would appear twice and the column would be shown twice.
        QTest::newRow("repeats count once") << QStringList{"B", "B", "A"} << abc << Order{1, 0, 2};
        QTest::newRow("no columns") << QStringList{"A"} << QStringList{} << Order{};
    }
    void displayOrder()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, labels);
        QFETCH(Order, expected);
        QList<TableColumnSpec> columns;
        for (const QString &label : labels)
            columns << column(label);
        QCOMPARE(tg::displayOrder(stored, columns), expected);
    }

    // A dragged column is taken out and put back in front of its target. An empty result means the
    // move is refused, which differs from a valid move that leaves the order as it was.
    void reorder_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<std::optional<Order>>("expected");
        const Order abc{0, 1, 2};
        // Taking out 0 leaves 1, 2; putting it back before 2 gives 1, 0, 2.
        QTest::newRow("A onto C lands before C") << 0 << 2 << std::optional<Order>(Order{1, 0, 2});
        QTest::newRow("C onto A lands before A") << 2 << 0 << std::optional<Order>(Order{2, 0, 1});
        // B already stands before C, so the move is accepted and returns the same order, not an
        // empty result.
        QTest::newRow("B onto C stays where it is") << 1 << 2 << std::optional<Order>(Order{0, 1, 2});
        QTest::newRow("onto itself is refused") << 0 << 0 << std::optional<Order>();
        QTest::newRow("outside the order is refused") << 0 << 3 << std::optional<Order>();
        QTest::newRow("no source is refused") << -1 << 1 << std::optional<Order>();
    }
    void reorder()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(std::optional<Order>, expected);
        QCOMPARE(tg::reorder(Order{0, 1, 2}, from, to), expected);
    }

    // A double tap needs the same row, a gap under 350 ms and a row that accepts double taps. The
    // rows at 349 and 350 pin the limit as exclusive.
    void taps_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("secondRow");
        QTest::addColumn<bool>("takesDoubleTap");
        QTest::addColumn<bool>("doubleTap");
        QTest::newRow("same row 349 ms apart") << 349 << 0 << true << true;
        QTest::newRow("same row 350 ms apart") << 350 << 0 << true << false;
        QTest::newRow("other row 10 ms apart") << 10 << 1 << true << false;
        QTest::newRow("row without a double tap") << 10 << 0 << false << false;
    }
    void taps()
    {
        QFETCH(int, gapMs);
        QFETCH(int, secondRow);
        QFETCH(bool, takesDoubleTap);
        QFETCH(bool, doubleTap);
        std::chrono::milliseconds now{1000};
        // The tracker reads the time through this callback, so moving the captured variable
        // forward stands in for waiting.
        tg::TapTracker tracker([&now] { return now; });
        QCOMPARE(tracker.tap(0, takesDoubleTap), tg::TapTracker::Outcome::single);
        now += std::chrono::milliseconds(gapMs);
        QCOMPARE(tracker.tap(secondRow, takesDoubleTap) == tg::TapTracker::Outcome::doubleTap, doubleTap);
    }

    // A double tap uses up both of its taps. All gaps here are 100 ms, so a tracker that
    // remembered the second tap would report the third as another double tap.
    void thirdQuickTapStartsANewPair()
    {
        // Starting at zero also checks that the very first tap is not paired with an imagined
        // earlier one at time 0.
        std::chrono::milliseconds now{0};
        tg::TapTracker tracker([&now] { return now; });
        QCOMPARE(tracker.tap(4, true), tg::TapTracker::Outcome::single);
        now += std::chrono::milliseconds(100);
        QCOMPARE(tracker.tap(4, true), tg::TapTracker::Outcome::doubleTap);
        now += std::chrono::milliseconds(100);
        QCOMPARE(tracker.tap(4, true), tg::TapTracker::Outcome::single);
        now += std::chrono::milliseconds(100);
        QCOMPARE(tracker.tap(4, true), tg::TapTracker::Outcome::doubleTap);
    }

    void typeAhead_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<int>>("row");
        QTest::newRow("B finds beta, the first from the top") << "B" << std::optional<int>(1);
        QTest::newRow("lower case too") << "b" << std::optional<int>(1);
        QTest::newRow("a letter no row starts with") << "z" << std::optional<int>();
        QTest::newRow("a digit") << "1" << std::optional<int>();
        QTest::newRow("a letter with an accent") << QString(QChar(0x00E9)) << std::optional<int>();
        QTest::newRow("a space") << " " << std::optional<int>();
        QTest::newRow("two characters") << "be" << std::optional<int>();
    }
    void typeAhead()
    {
        QFETCH(QString, key);
        QFETCH(std::optional<int>, row);
        // "4all" and the accented label are there so that the digit and accent rows fail because
        // of the key itself, not for want of a matching row. "be" likewise would match "beta" as a
        // prefix.
        const QStringList labels{"Alpha", "beta", "Bravo", "4all", "\u00e9clair"};
        QCOMPARE(tg::typeAheadRow(key, int(labels.size()), [&](int i) { return labels[i]; }), row);
    }

    // Rows are 28 px high, so 280 px show ten of them. The offset puts the row's bottom edge at
    // the bottom of the view, held between 0 and the largest offset.
    void typeAheadOffset_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<double>("viewport");
        QTest::addColumn<double>("maxOffset");
        QTest::addColumn<double>("expected");
        QTest::newRow("row 3 in 280 px goes to the top") << 3 << 280.0 << 2520.0 << 0.0;
        // The row ends at 21 x 28 = 588, and 588 - 280 = 308.
        QTest::newRow("row 20 becomes the last visible") << 20 << 280.0 << 2520.0 << 308.0;
        QTest::newRow("the last row stops at the largest offset") << 99 << 280.0 << 2520.0 << 2520.0;
        QTest::newRow("no overflow") << 3 << 280.0 << 0.0 << 0.0;
    }
    void typeAheadOffset()
    {
        QFETCH(int, row);
        QFETCH(double, viewport);
        QFETCH(double, maxOffset);
        QFETCH(double, expected);
        QCOMPARE(tg::typeAheadOffset(row, 28, viewport, maxOffset), expected);
    }

    // Thumb length is viewport / (viewport + maxOffset) x viewport, raised to the minimum. Its
    // position is offset / maxOffset of the travel left over, which is viewport minus length.
    void thumb_data()
    {
        QTest::addColumn<double>("viewport");
        QTest::addColumn<double>("maxOffset");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("thumbOffset");
        // 10,000 rows of 28 px in 600 px: 600 / 280,000 x 600 = 1.29, raised to 8.
        QTest::newRow("10,000 rows: vertical thumb is 8") << 600.0 << 279400.0 << 0.0 << 8.0 << 8.0 << 0.0;
        QTest::newRow("horizontal thumb never below 30") << 600.0 << 100000.0 << 0.0 << 30.0 << 30.0 << 0.0;
        QTest::newRow("half the content: half the strip") << 600.0 << 600.0 << 600.0 << 8.0 << 300.0 << 300.0;
        // Length 300 leaves 300 of travel, and 300 / 600 of that is 150.
        QTest::newRow("middle offset") << 600.0 << 600.0 << 300.0 << 8.0 << 300.0 << 150.0;
    }
    void thumb()
    {
        QFETCH(double, viewport);
        QFETCH(double, maxOffset);
        QFETCH(double, offset);
        QFETCH(double, minimum);
        QFETCH(double, length);
        QFETCH(double, thumbOffset);
        const auto t = tg::thumb(viewport, maxOffset, offset, minimum);
        QVERIFY(t);
        QCOMPARE(t->length, length);
        QCOMPARE(t->offset, thumbOffset);
    }

    // Nothing to scroll, or no viewport, gives an empty result instead of a division by zero or a
    // thumb without a strip.
    void noThumbWithoutOverflow()
    {
        QVERIFY(!tg::thumb(600, 0, 0, 8));
        QVERIFY(!tg::thumb(0, 100, 0, 8));
        // A viewport smaller than the smallest thumb keeps the thumb inside the strip.
        const auto tiny = tg::thumb(5, 1000, 0, 8);
        QVERIFY(tiny);
        QCOMPARE(tiny->length, 8.0);
        // 5 - 8 would be negative; travel stops at 0.
        QCOMPARE(tiny->travel, 0.0);
    }

    void pressAndDrag()
    {
        // The thumb is 8 long, leaving 592 of travel, so one pixel of drag moves the content by
        // about 472.
        const auto t = *tg::thumb(600, 279400, 0, 8);
        // Below the thumb: 90 % of the viewport down; on the thumb: nothing.
        QCOMPARE(tg::pressTo(t, 600, 279400, 0, 300), std::optional<double>(540));
        QCOMPARE(tg::pressTo(t, 600, 279400, 0, 4), std::optional<double>());
        // At offset 1000 the thumb starts about 2.1 px down, so a press at 0 lies above it and
        // pages up: 1000 - 540 = 460. From offset 100 the same press stops at 0.
        const auto moved = *tg::thumb(600, 279400, 1000, 8);
        QCOMPARE(tg::pressTo(moved, 600, 279400, 1000, 0), std::optional<double>(460));
        QCOMPARE(tg::pressTo(moved, 600, 279400, 100, 0), std::optional<double>(0));
        // A drag of the whole travel covers the whole content, and stops at its end.
        QCOMPARE(tg::dragTo(t, 600, 279400, 0, t.travel), 279400.0);
        QCOMPARE(tg::dragTo(t, 600, 279400, 0, 2 * t.travel), 279400.0);
        QCOMPARE(tg::dragTo(t, 600, 279400, 0, -10), 0.0);
    }

    void boundedNeverCrosses()
    {
        QCOMPARE(tg::bounded(5, 0, 10), 5.0);
        QCOMPARE(tg::bounded(5, 10, 0), 10.0); // crossed bounds: the lower one, not undefined behaviour
        // A negative largest offset puts the upper bound below the lower one, and the result is
        // still 0.
        QCOMPARE(tg::typeAheadOffset(3, 28, 280, -5), 0.0);
    }

    void sortByString_data()
    {
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ascending, case ignored") << true << QStringList{"alpha", "Beta", "beta", "Charlie"};
        QTest::newRow("descending") << false << QStringList{"Charlie", "Beta", "beta", "alpha"};
    }
    void sortByString()
    {
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        std::vector<QString> items{"Charlie", "Beta", "alpha", "beta"};
        // The callback returns the text to sort by, so the sort works on any item type.
        tg::sortByString<QString>(ascending, items, [](const QString &s) { return s; });
        QStringList got(items.begin(), items.end());
        // Equal texts keep no particular order; compare them case-blind.
        QCOMPARE(got.join(u',').toLower(), expected.join(u',').toLower());
    }

    // A descending comparison written as !less(a, b) is no strict weak ordering: many equal
    // keys then read out of bounds inside std::sort. less(b, a) sorts them safely.
    void descendingSortOfManyEqualKeys()
    {
        // So many equal keys take std::sort past the small ranges it handles by insertion. The
        // single "zed" is added last and must travel to the front, which shows that the sort
        // really ran in descending order.
        std::vector<QString> items(5000, QStringLiteral("same"));
        items.push_back(QStringLiteral("zed"));
        tg::sortByString<QString>(false, items, [](const QString &s) { return s; });
        QCOMPARE(items.front(), QStringLiteral("zed"));
        QCOMPARE(items.size(), std::size_t(5001));
    }
};

// Starts without a GUI application, so code tested here must not create widgets or use fonts.
QTEST_GUILESS_MAIN(TestTableGeometry)
#include "test_table_geometry.moc"

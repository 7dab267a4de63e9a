#include <QtTest>

#include <cmath>
#include <limits>

#include "models/settings/table_column_layout.h"

using Widths = TableColumnLayout::TableWidths;
using Orders = TableColumnLayout::TableOrders;

namespace {
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();
} // namespace

class TestTableColumnLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesWidthsTolerantly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Widths>("expected");

        QTest::newRow("tables and columns")
            << R"({"services": {"Name": 220.0, "Status": 96.5}, "env": {"Value": 300}})"
            << Widths{{"services", {{"Name", 220}, {"Status", 96.5}}}, {"env", {{"Value", 300}}}};
        QTest::newRow("a width that is not a number is skipped")
            << R"({"t": {"a": "wide", "b": 100}})" << Widths{{"t", {{"b", 100}}}};
        QTest::newRow("flags and nulls are not numbers")
            << R"({"t": {"a": true, "b": null, "c": [1], "d": 5}})" << Widths{{"t", {{"d", 5}}}};
        QTest::newRow("an overflowing number is a format error") << R"({"t": {"a": 1e999, "b": 7}})" << Widths{};
        QTest::newRow("a table that is not an object is skipped")
            << R"({"t": [1, 2], "u": {"a": 1}})" << Widths{{"u", {{"a", 1}}}};
        QTest::newRow("an empty table stays") << R"({"t": {}})" << Widths{{"t", {}}};
        QTest::newRow("an array") << "[1,2]" << Widths{};
        QTest::newRow("a number") << "42" << Widths{};
        QTest::newRow("broken JSON") << R"({"t": {"a": 1)" << Widths{};
        QTest::newRow("empty text") << "" << Widths{};
    }

    void decodesWidthsTolerantly()
    {
        QFETCH(QString, text);
        QFETCH(Widths, expected);
        QCOMPARE(TableColumnLayout::decode(text), expected);
    }

    void decodesOrdersTolerantly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Orders>("expected");

        QTest::newRow("orders") << R"({"t": ["b", "a"], "u": []})" << Orders{{"t", {"b", "a"}}, {"u", {}}};
        QTest::newRow("repeats after the first are dropped")
            << R"({"t": ["b", "x", "b", "a", "x"]})" << Orders{{"t", {"b", "x", "a"}}};
        QTest::newRow("only non-empty texts count") << R"({"t": ["", 3, null, "a", {"b": 1}]})" << Orders{{"t", {"a"}}};
        QTest::newRow("a table that is not an array is skipped")
            << R"({"t": "a,b", "u": ["c"]})" << Orders{{"u", {"c"}}};
        QTest::newRow("not an object") << R"(["a"])" << Orders{};
        QTest::newRow("broken JSON") << R"({"t": [)" << Orders{};
    }

    void decodesOrdersTolerantly()
    {
        QFETCH(QString, text);
        QFETCH(Orders, expected);
        QCOMPARE(TableColumnLayout::decodeOrder(text), expected);
    }

    void nothingDecodesToNothing()
    {
        QVERIFY(TableColumnLayout::decode(std::nullopt).isEmpty());
        QVERIFY(TableColumnLayout::decodeOrder(std::nullopt).isEmpty());
    }

    void encodedLayoutsDecodeToThemselves()
    {
        const Widths widths{{"services", {{"Name", 220}, {"Status", 96.5}}}, {"empty", {}}};
        QCOMPARE(TableColumnLayout::decode(TableColumnLayout::encode(widths)), widths);
        const Orders orders{{"t", {"b", "a", "c"}}, {"u", {}}};
        QCOMPARE(TableColumnLayout::decodeOrder(TableColumnLayout::encodeOrder(orders)), orders);
    }

    void clampsResizableWidths_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("expected");

        QTest::newRow("within the limits") << 220.5 << 56.0 << 220.5;
        QTest::newRow("below the minimum") << 30.0 << 56.0 << 56.0;
        QTest::newRow("read minimum of 1 keeps 20") << 20.0 << 1.0 << 20.0;
        QTest::newRow("above 1200") << 5000.0 << 1.0 << 1200.0;
        QTest::newRow("exactly 1200") << 1200.0 << 56.0 << 1200.0;
        QTest::newRow("not a number") << notANumber << 56.0 << 56.0;
        QTest::newRow("infinite") << infinity << 56.0 << 56.0;
        QTest::newRow("minus infinity") << -infinity << 1.0 << 1.0;
        QTest::newRow("minimum zero means 56") << 10.0 << 0.0 << 56.0;
        QTest::newRow("negative minimum means 56") << 10.0 << -3.0 << 56.0;
        QTest::newRow("minimum not a number means 56") << 100.0 << notANumber << 100.0;
        QTest::newRow("minimum above 1200 still gives it") << 100.0 << 1500.0 << 1500.0;
    }

    void clampsResizableWidths()
    {
        QFETCH(double, width);
        QFETCH(double, minimum);
        QFETCH(double, expected);
        QCOMPARE(TableColumnLayout::clampResizable(width, minimum), expected);
    }

    void widthOfAnUnsizedColumn_data()
    {
        QTest::addColumn<QList<double>>("contents");
        QTest::addColumn<double>("extra");
        QTest::addColumn<double>("header");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("expected");

        QTest::newRow("header only: 40 + 28 + 16") << QList<double>{} << 0.0 << 40.0 << 0.0 << 84.0;
        QTest::newRow("wide contents are capped") << QList<double>{900} << 0.0 << 40.0 << 0.0 << 480.0;
        QTest::newRow("nothing at all") << QList<double>{} << 0.0 << 0.0 << 0.0 << 72.0;
        QTest::newRow("widest content plus extra") << QList<double>{50, 120, 80} << 24.0 << 40.0 << 0.0 << 160.0;
        QTest::newRow("header wins only when greater") << QList<double>{40} << 28.0 << 40.0 << 0.0 << 84.0;
        QTest::newRow("unusable values count as 0")
            << QList<double>{notANumber, -10, infinity} << notANumber << -5.0 << infinity << 72.0;
        QTest::newRow("the column's minimum") << QList<double>{} << 0.0 << 10.0 << 150.0 << 150.0;
        QTest::newRow("480 beats the minimum") << QList<double>{} << 0.0 << 10.0 << 600.0 << 480.0;
    }

    void widthOfAnUnsizedColumn()
    {
        QFETCH(QList<double>, contents);
        QFETCH(double, extra);
        QFETCH(double, header);
        QFETCH(double, minimum);
        QFETCH(double, expected);
        QCOMPARE(TableColumnLayout::fixedWidth(contents, extra, header, minimum), expected);
    }

    void resolvesTheOrder_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("stored positions, unknown dropped, repeats once")
            << QStringList{"b", "x", "a", "b"} << QStringList{"a", "b", "c"} << QStringList{"b", "a", "c"};
        QTest::newRow("no stored order") << QStringList{} << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"};
        QTest::newRow("new columns follow in their own order")
            << QStringList{"c"} << QStringList{"a", "b", "c", "d"} << QStringList{"c", "a", "b", "d"};
        QTest::newRow("no current columns") << QStringList{"a"} << QStringList{} << QStringList{};
    }

    void resolvesTheOrder()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, current);
        QFETCH(QStringList, expected);
        QCOMPARE(TableColumnLayout::resolveOrder(stored, current), expected);
    }
};

QTEST_GUILESS_MAIN(TestTableColumnLayout)
#include "test_table_column_layout.moc"

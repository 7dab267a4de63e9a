#include <QtTest>

#include "models/base/csv_fields.h"

// The quoted-field reader is what comparisons look at before reading a record whole: where it
// accepts a record, each field, its pairs undone, must be the general rule's field, and its
// comparison must say what comparing that text says.
class TestCsvFields : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quotedFieldsAreTheGeneralRulesFields_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("count");
        const qsizetype all = std::numeric_limits<qsizetype>::max();

        QTest::newRow("one field") << "\"a\"" << all << true << 1;
        QTest::newRow("empty fields") << "\"\",\"\",\"\"" << all << true << 3;
        QTest::newRow("commas and line breaks inside") << "\"a,b\",\"one\ntwo\"" << all << true << 2;
        QTest::newRow("pairs anywhere in a field") << "\"\"\"x\"\"\",\"a\"\"\"\"b\",\"\"\"\"" << all << true << 3;
        QTest::newRow("a field ending in a pair") << "\"ends \"\"\",\"x\"" << all << true << 2;
        QTest::newRow("longer than a block of quotes")
            << "\"a\",\"\",\"bb\",\"\"\"\",\"c\",\"\",\"\",\"dddddddddddddddddd\",\"\"" << all << true << 9;
        QTest::newRow("an unquoted field") << "\"a\",b" << all << false << 0;
        QTest::newRow("text after a closing quote") << "\"a\"x,\"b\"" << all << false << 0;
        QTest::newRow("an unclosed field") << "\"a\",\"b" << all << false << 0;
        QTest::newRow("a trailing comma") << "\"a\"," << all << false << 0;
        QTest::newRow("an empty record") << "" << all << false << 0;
        QTest::newRow("malformed past the limit") << "\"a\",\"b\"\"c\",\"d\"x\"" << qsizetype(2) << true << 2;
        QTest::newRow("unclosed past the limit") << "\"a\",\"b\",\"c" << qsizetype(2) << true << 2;
        QTest::newRow("fewer fields than the limit") << "\"a\",\"b\"" << qsizetype(7) << true << 2;
        QTest::newRow("malformed before the limit") << "\"a\"x,\"b\",\"c\"" << qsizetype(2) << false << 0;
    }
    void quotedFieldsAreTheGeneralRulesFields()
    {
        QFETCH(QString, record);
        QFETCH(qsizetype, limit);
        QFETCH(bool, accepted);
        QFETCH(int, count);

        csv::QuotedFieldList fields;
        QCOMPARE(csv::quotedFields(record, fields, limit), accepted);
        if (!accepted)
            return;
        QCOMPARE(int(fields.size()), count);
        const QStringList general = csv::splitFields(record);
        for (int i = 0; i < count; ++i) {
            const QString expected = general.at(i);
            QVERIFY(fields[i].holds(expected));
            QCOMPARE(fields[i].escaped, expected.contains(QLatin1Char('"')));
            // Another text is not held, be it shorter, longer or different in one place.
            QVERIFY(!fields[i].holds(expected + QLatin1Char('"')));
            QVERIFY(!fields[i].holds(expected + QLatin1Char('x')));
            if (!expected.isEmpty()) {
                QVERIFY(!fields[i].holds(expected.chopped(1)));
                QString changed = expected;
                changed[changed.size() - 1] = changed.back() == QLatin1Char('"') ? QLatin1Char('x') : QLatin1Char('"');
                QVERIFY(!fields[i].holds(changed));
            }
        }
        // The views of the whole split say the same.
        if (limit == std::numeric_limits<qsizetype>::max()) {
            const csv::FieldViews views(record);
            QCOMPARE(int(views.size()), count);
            for (int i = 0; i < count; ++i)
                QCOMPARE(views.at(i).toString(), general.at(i));
        }
    }
};

QTEST_APPLESS_MAIN(TestCsvFields)
#include "test_csv_fields.moc"

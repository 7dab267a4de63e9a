#include <QtTest>

#include "models/base/csv_fields.h"

#include <array>
#include <random>
#include <span>
#include <vector>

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

    // The block reader must take exactly the records the quote-by-quote reader takes, with the
    // same number of fields and the same kept ones, wherever quotes, pairs and commas fall
    // against its blocks of 32: every short record of quotes, commas and letters, and long
    // records of the listing's shape, some with each of their units changed in turn.
    void layoutIsTheQuoteByQuoteReading()
    {
        const auto check = [](const QString &record, std::span<const qsizetype> positions) {
            std::vector<csv::QuotedField> expected(positions.size());
            qsizetype count = 0;
            const bool accepted =
                csv::forEachQuoted(record, std::numeric_limits<qsizetype>::max(), [&](const csv::QuotedField &field) {
                    for (std::size_t i = 0; i < positions.size(); ++i) {
                        if (positions[i] == count)
                            expected[i] = field;
                    }
                    ++count;
                });
            std::vector<csv::QuotedField> kept(positions.size(), csv::QuotedField{QStringView(u"stale"), true});
            const qsizetype layout = csv::quotedLayout(record, positions, kept);
            if (layout != (accepted ? count : -1))
                return QStringLiteral("%1 fields for \"%2\"").arg(layout).arg(record);
            for (std::size_t i = 0; accepted && i < positions.size(); ++i) {
                if (kept[i].inner != expected[i].inner || kept[i].escaped != expected[i].escaped ||
                    kept[i].inner.data() != expected[i].inner.data())
                    return QStringLiteral("field %1 of \"%2\"").arg(positions[i]).arg(record);
            }
            return QString();
        };
        static constexpr std::array<qsizetype, 3> some = {0, 2, 7};
        static constexpr std::array<qsizetype, 1> first = {0};

        const QString alphabet = QStringLiteral("\",a");
        for (int length = 0; length <= 9; ++length) {
            int combinations = 1;
            for (int i = 0; i < length; ++i)
                combinations *= int(alphabet.size());
            for (int n = 0; n < combinations; ++n) {
                QString record;
                for (int i = 0, rest = n; i < length; ++i, rest /= int(alphabet.size()))
                    record += alphabet[rest % alphabet.size()];
                const QString fault = check(record, some);
                QVERIFY2(fault.isEmpty(), qPrintable(fault));
            }
        }

        // Short endings after a first field of every length, so each falls on every place of a
        // block and across its end.
        const QStringList endings = {QStringLiteral("\",,\"b\""), QStringLiteral("\",\"b"),
                                     QStringLiteral("\",\"\""),   QStringLiteral("\",\"\","),
                                     QStringLiteral("\"x,\"b\""), QStringLiteral("\"\"\",\"\""),
                                     QStringLiteral("\",\","),    QStringLiteral("\",\"\"\"\"")};
        for (int length = 0; length <= 70; ++length) {
            for (const QString &ending : endings) {
                const QString fault = check(QLatin1Char('"') + QString(length, QLatin1Char('x')) + ending, some);
                QVERIFY2(fault.isEmpty(), qPrintable(fault));
            }
        }

        std::mt19937 random(20261217);
        const QStringList pieces = {QStringLiteral("a"),    QStringLiteral("bcd"), QStringLiteral(","),
                                    QStringLiteral("\"\""), QStringLiteral("\n"),  QStringLiteral("0123456789abcdef")};
        const QString changes = QStringLiteral("\",x");
        for (int round = 0; round < 300; ++round) {
            QStringList fields;
            const int fieldCount = 1 + int(random() % 40);
            for (int f = 0; f < fieldCount; ++f) {
                QString field;
                for (int p = int(random() % 4); p > 0; --p)
                    field += pieces[random() % pieces.size()];
                fields << QLatin1Char('"') + field + QLatin1Char('"');
            }
            const QString record = fields.join(QLatin1Char(','));
            QString fault = check(record, some);
            if (fault.isEmpty())
                fault = check(record, first);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            // Each unit in turn made a quote, a comma or a letter, and one unit left out.
            for (qsizetype at = 0; round % 10 == 0 && at < record.size(); ++at) {
                for (const QChar change : changes) {
                    QString changed = record;
                    changed[at] = change;
                    fault = check(changed, some);
                    QVERIFY2(fault.isEmpty(), qPrintable(fault));
                }
                fault = check(QString(record).remove(at, 1), some);
                QVERIFY2(fault.isEmpty(), qPrintable(fault));
            }
        }
    }
};

QTEST_APPLESS_MAIN(TestCsvFields)
#include "test_csv_fields.moc"

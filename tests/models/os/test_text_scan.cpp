#include <QtTest>

#include "models/os/text_scan.h"

// The scans step 32 or eight units at a time and finish one at a time: each answer must
// be the plain loop's, wherever the wanted character falls against those steps.
class TestTextScan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findsTheFirstOfTwoAnywhere()
    {
        for (qsizetype size = 0; size <= 80; ++size) {
            for (qsizetype at = 0; at <= size; ++at) {
                QString text(size, QLatin1Char('a'));
                if (at < size)
                    text[at] = QLatin1Char(at % 2 ? '\n' : '\r');
                if (at + 3 < size)
                    text[at + 3] = QLatin1Char('\n'); // a later one is not the answer
                const auto *units = reinterpret_cast<const char16_t *>(text.constData());
                QCOMPARE(text_scan::findEither(units, 0, size, u'\r', u'\n'), at);
                // Starting past it finds the later one, or the end.
                if (at < size)
                    QCOMPARE(text_scan::findEither(units, at + 1, size, u'\r', u'\n'), at + 3 < size ? at + 3 : size);
            }
        }
        // A unit whose low or high byte is the wanted one is another character.
        const QString near = QString(QChar(0x0A0D)) + QChar(0x220A) + QChar(0x0D22);
        QCOMPARE(text_scan::findEither(reinterpret_cast<const char16_t *>(near.constData()), 0, 3, u'\r', u'\n'), 3);
    }

    // Every hit is met once, in order, wherever it falls in a block of eight or 32, at the
    // text's end too, and the end is answered from then on.
    void meetsEveryHitInOrder()
    {
        for (qsizetype size = 0; size <= 80; ++size) {
            for (qsizetype stride = 1; stride <= 33; ++stride) {
                QString text(size, QLatin1Char('x'));
                std::vector<qsizetype> expected;
                for (qsizetype i = stride - 1; i < size; i += stride) {
                    text[i] = QLatin1Char('"');
                    expected.push_back(i);
                }
                if (size > 0 && text.back() != QLatin1Char('"')) {
                    text[size - 1] = QLatin1Char('"');
                    expected.push_back(size - 1);
                }
                if (size > 1 && text[0] != QLatin1Char('"'))
                    text[0] = QChar(0x2222); // a quote in both bytes, yet no quote
                text_scan::Hits hits(reinterpret_cast<const char16_t *>(text.constData()), size, u'"');
                std::vector<qsizetype> met;
                for (qsizetype at = hits.next(); at < size; at = hits.next())
                    met.push_back(at);
                QCOMPARE(met, expected);
                QCOMPARE(hits.next(), size);
            }
        }
    }

    void countsEveryOne()
    {
        for (const qsizetype size : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 95, 96, 97, 300000}) {
            QString text(size, QLatin1Char('x'));
            qsizetype expected = 0;
            for (qsizetype i = 0; i + 1 < size; i += (i % 5) + 1) {
                text[i] = QLatin1Char('"');
                ++expected;
            }
            if (size > 0)
                text[size - 1] = QChar(0x2222); // a quote in both bytes, yet no quote
            QCOMPARE(text_scan::count(reinterpret_cast<const char16_t *>(text.constData()), size, u'"'), expected);
        }
        // More of them than a 16-bit counter holds, in every one of its lanes.
        const QString quotes(0x90005, QLatin1Char('"'));
        QCOMPARE(text_scan::count(reinterpret_cast<const char16_t *>(quotes.constData()), quotes.size(), u'"'),
                 qsizetype(0x90005));
    }

    void widensAsciiUpToTheFirstOtherByte()
    {
        for (qsizetype size = 0; size <= 40; ++size) {
            for (qsizetype at = 0; at <= size; ++at) {
                QByteArray bytes(size, 'a');
                for (qsizetype i = 0; i < size; ++i)
                    bytes[i] = char(0x20 + (i * 7) % 95);
                if (at < size)
                    bytes[at] = char(0xC3);
                std::vector<char16_t> out(std::size_t(size) + 1, u'#');
                QCOMPARE(text_scan::widenAscii(bytes.constData(), size, out.data()), at);
                for (qsizetype i = 0; i < at; ++i)
                    QCOMPARE(out[std::size_t(i)], char16_t(bytes[i]));
            }
        }
    }
};

QTEST_APPLESS_MAIN(TestTextScan)
#include "test_text_scan.moc"

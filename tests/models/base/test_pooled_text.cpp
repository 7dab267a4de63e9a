#include <QtTest>

#include <thread>
#include <vector>

#include "models/base/pooled_text.h"

namespace {

// Texts made on a thread of their own: a thread keeps its latest texts until it ends, so only
// texts of an ended thread show when their last holder lets go.
std::vector<PooledText> madeOnAnEndedThread(const QStringList &texts)
{
    std::vector<PooledText> made;
    std::thread([&] {
        for (const QString &text : texts)
            made.emplace_back(text);
    }).join();
    return made;
}

} // namespace

class TestPooledText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void equalTextsShareOneEntry()
    {
        const std::size_t before = PooledText::pooledCount();
        const QString text = QStringLiteral("pooled-shared-%1").arg(1);
        auto made = madeOnAnEndedThread({text, text, QString(text).toLower(), text + QString()});
        QCOMPARE(PooledText::pooledCount(), before + 1);
        QVERIFY(made[0] == made[1]);
        QVERIFY(made[0] == made[3]);
        QCOMPARE(made[2].text(), text);
        const PooledText kept = made[0];
        made.clear();
        QCOMPARE(PooledText::pooledCount(), before + 1); // kept still holds it
        auto other = madeOnAnEndedThread({"pooled-other"});
        QVERIFY(kept != other[0]);
        QCOMPARE(kept, text);
    }

    void anEntryGoesWithItsLastHolder()
    {
        const std::size_t before = PooledText::pooledCount();
        auto made = madeOnAnEndedThread({"pooled-a", "pooled-b", "pooled-a"});
        QCOMPARE(PooledText::pooledCount(), before + 2);
        PooledText copy = made[0];
        PooledText moved = std::move(made[1]);
        made.clear();
        QCOMPARE(PooledText::pooledCount(), before + 2);
        copy = moved; // the last holder of "pooled-a" lets go
        QCOMPARE(PooledText::pooledCount(), before + 1);
        QCOMPARE(copy.text(), QString("pooled-b"));
        copy.clear();
        moved = PooledText();
        QCOMPARE(PooledText::pooledCount(), before);
    }

    void emptyTextIsNoEntry()
    {
        const std::size_t before = PooledText::pooledCount();
        const PooledText none;
        const PooledText empty{QString()};
        const PooledText blank{QStringLiteral("")};
        QCOMPARE(PooledText::pooledCount(), before);
        QVERIFY(none.isEmpty() && empty.isEmpty() && blank.isEmpty());
        QVERIFY(none == blank);
        QVERIFY(!none.text().isNull());
        QCOMPARE(none.size(), 0);
    }

    // Holders of the same texts made, copied and dropped on several threads at once: every
    // entry must go exactly once, when the last holder anywhere lets go.
    void holdersOnManyThreads()
    {
        const std::size_t before = PooledText::pooledCount();
        const QStringList texts{"pooled-t0", "pooled-t1", "pooled-t2", "pooled-t3"};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&texts, t] {
                std::vector<PooledText> held;
                for (int i = 0; i < 20000; ++i) {
                    held.emplace_back(texts.at((i + t) % texts.size()));
                    if (held.size() > 8) {
                        PooledText copy = held.front();
                        held.erase(held.begin(), held.begin() + 4);
                        held.push_back(std::move(copy));
                    }
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(PooledText::pooledCount(), before);
    }
};

QTEST_GUILESS_MAIN(TestPooledText)
#include "test_pooled_text.moc"

// The text pool's per-thread cache under the Windows toolchain, where a thread's own storage is
// freed before the destructors of its thread_local objects run.
#include <QThread>
#include <QtTest>

#include <malloc.h>

#include <memory>
#include <vector>

#include "models/base/pooled_text.h"

class TestQtPooledTextThreads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Threads that pool texts and end, as the thread pool's do when idle: each entry their caches
    // held goes exactly once, and the heap is whole afterwards.
    void endingThreadsLetGoOfTheirTexts()
    {
        const std::size_t before = PooledText::pooledCount();
        for (int round = 0; round < 8; ++round) {
            std::unique_ptr<QThread> thread(QThread::create([round] {
                std::vector<PooledText> held;
                for (int i = 0; i < 400; ++i)
                    held.emplace_back(QStringLiteral("thread-%1-text-%2").arg(round).arg(i % 60));
            }));
            thread->start();
            QVERIFY(thread->wait(10000));
        }
        QCOMPARE(PooledText::pooledCount(), before);
        QCOMPARE(_heapchk(), _HEAPOK);
    }
};

QTEST_GUILESS_MAIN(TestQtPooledTextThreads)
#include "test_qt_pooled_text_threads.moc"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtTest>

#include <nlohmann/json.hpp>

#include "controllers/common/central_event_processor.h"
#include "models/base/json_text.h"
#include "models/settings/app_settings.h"
#include "models/startup/startup_entity.h"
#include "support/await_task.h"
#include "support/engine_harness.h"
#include "support/task_outcome.h"

using Json = nlohmann::ordered_json;

namespace {

std::shared_ptr<StartupEntity> entry(int i, const QString &note = {})
{
    auto item = std::make_shared<StartupEntity>();
    item->identity = QStringLiteral("Registry|HKCU\\Run|App %1").arg(i);
    item->name = QStringLiteral("App %1").arg(i);
    item->startupType = QStringLiteral("Registry");
    item->command = item->applicationPathName = QStringLiteral("C:\\Apps\\%1\\app.exe").arg(i);
    item->userNote = note;
    return item;
}

void writeStartupStore(int count)
{
    Json array = Json::array();
    for (int i = 0; i < count; ++i)
        array.push_back(entry(i)->toJson());
    const QString path = EngineHarness::storeHostPath(AppSettings::startupStoreFile());
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json_text::dumpBytes(array, 2));
}

int storedCount(const QString &note)
{
    const QByteArray bytes = EngineHarness::readHostFile(EngineHarness::storeHostPath(AppSettings::startupStoreFile()));
    return int(QString::fromUtf8(bytes).count(note));
}

} // namespace

// The engine over store files that load and save on worker threads.
class TestEngineStoreFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    void engineTornDownWhileItsStoresLoad()
    {
        EngineHarness h;
        writeStartupStore(2000);
        h.create({false, false, false, false});
        auto started = runTask(h.engine().initialise());
        QVERIFY(!started->done); // the stores are still being read
        h.destroyEngine();
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);

        // The file the torn-down engine was reading is whole, and the next engine reads it.
        QVERIFY(h.start({false, false, false, false}));
        QCOMPARE(h.engine().startupStore().items().size(), std::size_t(2000));
        QVERIFY(!h.engine().startupStore().isFirstRun());
    }

    void savesStillBeingWrittenReachTheDiskAtExit()
    {
        EngineHarness h;
        writeStartupStore(300);
        QVERIFY(h.start({false, false, false, false}));
        for (int i = 0; i < 20; ++i)
            runTask(h.engine().startupStore().addUpdate(entry(i, QStringLiteral("<decided>"))));
        auto stopped = runTask(h.engine().stopAllWatchesAndCloseWindows());
        // Before the event loop runs again: the stop itself waited for the writes.
        QCOMPARE(storedCount(QStringLiteral("<decided>")), 20);
        QTRY_VERIFY(stopped->done);
    }

    void savesStillBeingWrittenReachTheDiskWhenTheEngineGoes()
    {
        EngineHarness h;
        writeStartupStore(300);
        QVERIFY(h.start({false, false, false, false}));
        for (int i = 0; i < 20; ++i)
            runTask(h.engine().startupStore().addUpdate(entry(i, QStringLiteral("<decided>"))));
        h.destroyEngine();
        QCOMPARE(storedCount(QStringLiteral("<decided>")), 20);
    }
};

QTEST_GUILESS_MAIN(TestEngineStoreFiles)
#include "test_engine_store_files.moc"

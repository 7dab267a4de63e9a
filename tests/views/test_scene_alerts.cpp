#include <QApplication>
#include <QtTest>

#include "controllers/common/notification_action_bridge.h"
#include "models/common/notification_item.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"
#include "support/task_outcome.h"
#include "support/test_support.h"
#include "support/views/scene_shots.h"
#include "support/test_items.h"
#include "views/widgets/alert_window_factory.h"

// Renders every kind of alert in light and dark into <build>/scenes/ for a look by eye.

using Alert = std::shared_ptr<NotificationItem>;
Q_DECLARE_METATYPE(Alert)

namespace {

std::shared_ptr<StartupEntity> startup(const QString &command, const QString &state = QStringLiteral("Enabled"))
{
    return items::userRunEntry(QStringLiteral("Northwind Sync"), command).state(state);
}

std::shared_ptr<ServiceEntity> service(const QString &startMode)
{
    const QString path = QStringLiteral("\"C:\\Program Files\\Northwind\\Update\\nwupdate.exe\" /service");
    return items::service(QStringLiteral("NwUpdateSvc"))
        .caption(QStringLiteral("Northwind Update Service"))
        .startMode(startMode)
        .pathName(path)
        .shownPath(path);
}

std::shared_ptr<ScheduledTaskEntity> task(const QString &state)
{
    return items::task(QStringLiteral("\\Northwind\\Nightly Cleanup"))
        .command(QStringLiteral("C:\\Program Files\\Northwind\\cleanup.exe"))
        .arguments(QStringLiteral("--quiet --days 30"))
        .fullPath(QStringLiteral("C:\\Windows\\System32\\Tasks\\Northwind\\Nightly Cleanup"))
        .state(state);
}

std::shared_ptr<EnvironmentVariableEntity> variable(const QString &value)
{
    return items::variable(QStringLiteral("User"), QStringLiteral("Path"), value);
}

Alert alert(SourceTypeEnum kind, EventType event, std::shared_ptr<BaseAppItem> live,
            std::shared_ptr<BaseAppItem> stored = {}, const QString &description = {})
{
    auto record = std::make_shared<NotificationItem>(event, std::move(live), kind);
    record->storedItem = std::move(stored);
    record->changeDescription = description;
    return record;
}

} // namespace

class SceneAlerts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(scenes::prepare()); }

    void render_data()
    {
        using K = SourceTypeEnum;
        using E = EventType;
        const QString userPath = QStringLiteral("C:\\Users\\User\\bin;%USERPROFILE%\\AppData\\Local\\Programs");
        QTest::addColumn<Alert>("notification");
        QTest::newRow("startup-new") << alert(K::STARTUP_APPLICATION, E::ENTRY_CREATE,
                                              startup("\"C:\\Program Files\\Northwind\\sync.exe\" --background"));
        QTest::newRow("startup-changed") << alert(K::STARTUP_APPLICATION, E::ENTRY_MODIFY,
                                                  startup("C:\\Tools\\Northwind\\sync2.exe --tray"),
                                                  startup("C:\\Tools\\Northwind\\sync.exe --tray"));
        QTest::newRow("startup-deleted") << alert(K::STARTUP_APPLICATION, E::ENTRY_DELETE,
                                                  startup("C:\\Tools\\Northwind\\sync.exe --tray"));
        QTest::newRow("service-new") << alert(K::service, E::ENTRY_CREATE, service("Auto"));
        QTest::newRow("service-changed") << alert(K::service, E::ENTRY_MODIFY, service("Disabled"), service("Manual"));
        QTest::newRow("service-deleted") << alert(K::service, E::ENTRY_DELETE, service("Manual"));
        QTest::newRow("task-new") << alert(K::SCHEDULED_TASK, E::ENTRY_CREATE, task("Enabled"));
        QTest::newRow("task-changed") << alert(K::SCHEDULED_TASK, E::ENTRY_MODIFY, task("Disabled"), task("Enabled"));
        QTest::newRow("task-deleted") << alert(K::SCHEDULED_TASK, E::ENTRY_DELETE, task("Enabled"));
        QTest::newRow("environment-new") << alert(K::ENVIRONMENT_VARIABLE, E::ENTRY_CREATE, variable(userPath));
        QTest::newRow("environment-changed")
            << alert(K::ENVIRONMENT_VARIABLE, E::ENTRY_MODIFY, variable(userPath + ";C:\\Tools"), variable(userPath));
        QTest::newRow("environment-deleted") << alert(K::ENVIRONMENT_VARIABLE, E::ENTRY_DELETE, variable(userPath));
        QTest::newRow("startup-summary") << alert(K::STARTUP_APPLICATION, E::ENTRY_MODIFY, startup("C:\\a.exe"),
                                                  startup("C:\\a.exe"), "Publisher changed");
    }

    void render() { renderEach(QString()); }

    // The same window asking to confirm a reject, and after a refused decision.
    void renderStates_data() { render_data(); }
    void renderStates()
    {
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        if (tag != QLatin1String("startup-new") && tag != QLatin1String("environment-deleted"))
            QSKIP("one creation and one deletion are enough");
        renderEach(QStringLiteral("confirm"));
        renderEach(QStringLiteral("error"));
    }

private:
    static QCoro::Task<QString> refuse(WindowMessage) { co_return QStringLiteral("error: Access is denied."); }

    void renderEach(const QString &state)
    {
        QFETCH(Alert, notification);
        for (const bool dark : {false, true}) {
            ScopedSimRoot root;
            WindowBroker broker;
            registerAlertWindowFactory(broker, scenes::alertWindowOptions(dark));
            broker.mainChannel().setMethodHandler(&SceneAlerts::refuse);
            auto created = runTask(broker.createWindow(NotificationActionBridge::windowArgumentText(*notification)));
            QVERIFY(created->value);
            runTask(broker.setFrame(*created->value, QRectF(0, 60, 500, 920)));

            NotificationDialog *window = scenes::openAlertWindow(broker);
            QVERIFY(window);
            QTRY_VERIFY(window->isVisible());
            if (state == QLatin1String("confirm"))
                window->handleShowRejectOkCancel();
            if (state == QLatin1String("error")) {
                window->handleAccept();
                QTRY_VERIFY(window->errorText().has_value());
            }
            QTRY_COMPARE(window->fitTracker().fittedSignature(), std::optional<QString>(window->contentSignature()));
            QTRY_VERIFY(window->isVisible());
            const QString name = state.isEmpty() ? QString::fromLatin1(QTest::currentDataTag())
                                                 : QString::fromLatin1(QTest::currentDataTag()) + u'-' + state;
            QVERIFY(scenes::save(*window, QStringLiteral("alert-") + name, dark));
        }
    }
};

QTEST_MAIN(SceneAlerts)
#include "test_scene_alerts.moc"

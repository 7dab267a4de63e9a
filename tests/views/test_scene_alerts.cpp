#include <QApplication>
#include <QDir>
#include <QtTest>

#include "controllers/common/notification_action_bridge.h"
#include "models/common/notification_item.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"
#include "support/task_outcome.h"
#include "support/test_support.h"
#include "views/app_asset_image.h"
#include "views/widgets/alert_window_factory.h"

// Renders every kind of alert in light and dark into <build>/scenes/ for a look by eye.

using Alert = std::shared_ptr<NotificationItem>;
Q_DECLARE_METATYPE(Alert)

namespace {

std::shared_ptr<StartupEntity> startup(const QString &command, const QString &state = QStringLiteral("Enabled"))
{
    auto entry = std::make_shared<StartupEntity>();
    entry->name = QStringLiteral("Northwind Sync");
    entry->identity = QStringLiteral("Registry|HKCU|Northwind Sync");
    entry->command = entry->applicationPathName = command;
    entry->setStartupState(state);
    return entry;
}

std::shared_ptr<ServiceEntity> service(const QString &startMode)
{
    auto entry = std::make_shared<ServiceEntity>();
    entry->name = QStringLiteral("NwUpdateSvc");
    entry->caption = QStringLiteral("Northwind Update Service");
    entry->startMode = startMode;
    entry->pathName = entry->applicationPathName =
        QStringLiteral("\"C:\\Program Files\\Northwind\\Update\\nwupdate.exe\" /service");
    return entry;
}

std::shared_ptr<ScheduledTaskEntity> task(const QString &state)
{
    auto entry = std::make_shared<ScheduledTaskEntity>();
    entry->setUri(QStringLiteral("\\Northwind\\Nightly Cleanup"));
    entry->command = QStringLiteral("C:\\Program Files\\Northwind\\cleanup.exe");
    entry->commandArguments = QStringLiteral("--quiet --days 30");
    entry->fullPath = QStringLiteral("C:\\Windows\\System32\\Tasks\\Northwind\\Nightly Cleanup");
    entry->setStartupState(state);
    return entry;
}

std::shared_ptr<EnvironmentVariableEntity> variable(const QString &value)
{
    return std::make_shared<EnvironmentVariableEntity>(QStringLiteral("User"), QStringLiteral("Path"), value);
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
    void initTestCase()
    {
        runTask(AppAssetImage::ensureMaterialIconsLoaded());
        _folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../scenes"));
        QVERIFY(QDir().mkpath(_folder));
    }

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
            AlertWindowOptions options;
            options.systemPrefersDark = [dark] { return dark; };
            options.platform.readGeometry = [](const QWidget &window) {
                const QRect frame = window.frameGeometry();
                return std::optional<os::WindowsWindowGeometry>(os::WindowsWindowGeometry{
                    frame.x(), frame.y(), frame.width(), frame.height(), window.height(), 0, 2000});
            };
            registerAlertWindowFactory(broker, options);
            broker.mainChannel().setMethodHandler(&SceneAlerts::refuse);
            auto created = runTask(broker.createWindow(NotificationActionBridge::windowArgumentText(*notification)));
            QVERIFY(created->value);
            runTask(broker.setFrame(*created->value, QRectF(0, 60, 500, 920)));

            NotificationDialog *window = nullptr;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<NotificationDialog *>(widget);
                    dialog && broker.isOpen(dialog->windowId()))
                    window = dialog;
            }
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
            const QString file = QStringLiteral("%1/alert-%2-%3.png")
                                     .arg(_folder, name, dark ? QStringLiteral("dark") : QStringLiteral("light"));
            QVERIFY(window->grab().save(file));
        }
    }

    QString _folder;
};

QTEST_MAIN(SceneAlerts)
#include "test_scene_alerts.moc"

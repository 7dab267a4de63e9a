#include <QtTest>

#include <functional>

#include "controllers/common/everything_controller.h"
#include "models/common/everything_row.h"
#include "models/environmentvariables/environment_store.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/services/service_store.h"
#include "models/startup/startup_entity.h"
#include "models/startup/startup_store.h"
#include "support/test_support.h"
#include "support/test_items.h"

using RowBuilder = std::function<EverythingRow()>;
Q_DECLARE_METATYPE(RowBuilder)

namespace {

std::shared_ptr<ServiceEntity> service(const QString &name, const QString &displayName, const QString &startMode,
                                       const QString &state)
{
    return items::service(name)
        .displayName(displayName)
        .startMode(startMode)
        .runState(state)
        .pathName(QStringLiteral("C:\\Windows\\svc.exe"))
        .set(&ServiceEntity::startName, QStringLiteral("LocalSystem"));
}

std::shared_ptr<ScheduledTaskEntity> task(const QString &uri, const QString &fullPath)
{
    return items::task(uri).fullPath(fullPath).shownPath(QStringLiteral("C:\\Tools\\run.exe"));
}

std::shared_ptr<StartupEntity> startup(const QString &name, const QString &command, const QString &location)
{
    return items::startup(name)
        .identity(QStringLiteral("HKCU|") + name)
        .set(&StartupEntity::command, command)
        .location(location)
        .publisher(QStringLiteral("Contoso"));
}

EverythingRow row(SourceTypeEnum source, const QString &name, const QString &detail = {}, const QString &status = {})
{
    EverythingRow made;
    made.source = source;
    made.name = name;
    made.detail = detail;
    made.status = status;
    return made;
}

QStringList namesOf(const std::vector<EverythingRow> &rows)
{
    QStringList names;
    for (const EverythingRow &r : rows)
        names << r.name;
    return names;
}

} // namespace

class TestEverythingRow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsTakeTheFieldsOfTheirKind_data()
    {
        QTest::addColumn<RowBuilder>("build");
        // name, detail, status, secondary status, publisher, selection key, search text
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("service: display name, start mode normalised") << RowBuilder([] {
            return EverythingRow::fromService(service("Spooler", "Print Spooler", "Auto", "Running"));
        }) << QStringList{"Print Spooler", "C:\\Windows\\svc.exe", "Automatic", "Running", "LocalSystem", "Spooler",
                          "Spooler"};
        QTest::newRow("service: empty display name shows the key name, empty mode stays empty") << RowBuilder([] {
            auto item = service("wuauserv", "", "", "");
            item->serviceStatus = QStringLiteral("OK");
            item->pathName.clear();
            item->applicationPathName = QStringLiteral("C:\\fallback.exe");
            return EverythingRow::fromService(item);
        }) << QStringList{"wuauserv", "C:\\fallback.exe", "", "OK", "LocalSystem", "wuauserv", "wuauserv"};
        QTest::newRow("task: uri equal to name gives no search text, file path is the key") << RowBuilder([] {
            auto item = task("Backup", "C:\\Windows\\System32\\Tasks\\Backup");
            item->uri = item->name;
            return EverythingRow::fromScheduledTask(item);
        }) << QStringList{"Backup", "C:\\Tools\\run.exe", "Ready", "", "", "C:\\Windows\\System32\\Tasks\\Backup", ""};
        QTest::newRow("task: no file path keys by uri, a disabled task shows its state") << RowBuilder([] {
            auto item = task("\\Vendor\\Updater", "");
            item->setState(QStringLiteral("false"));
            return EverythingRow::fromScheduledTask(item);
        }) << QStringList{"Updater", "C:\\Tools\\run.exe", "Disabled",         "",
                          "",        "\\Vendor\\Updater",  "\\Vendor\\Updater"};
        QTest::newRow("task: no path and no uri keys by name and gives no search text") << RowBuilder([] {
            auto item = task("", "");
            item->name = QStringLiteral("Loose");
            return EverythingRow::fromScheduledTask(item);
        }) << QStringList{"Loose", "C:\\Tools\\run.exe", "Ready", "", "", "Loose", ""};
        QTest::newRow("startup: command as detail, key of four parts") << RowBuilder([] {
            return EverythingRow::fromStartup(startup("Tool", "tool.exe -q", "HKCU\\Run"));
        }) << QStringList{"Tool", "tool.exe -q", "Enabled", "", "Contoso", "Registry|HKCU\\Run|Tool|HKCU|Tool", "Tool"};
        QTest::newRow("startup: no command shows the location") << RowBuilder([] {
            auto item = startup("Link", "", "C:\\Startup");
            item->startupType = QStringLiteral("Folder");
            item->setStatus(false);
            return EverythingRow::fromStartup(item);
        }) << QStringList{"Link", "C:\\Startup", "Disabled", "", "Contoso", "Folder|C:\\Startup|Link|HKCU|Link",
                          "Link"};
        QTest::newRow("environment: scope before the value") << RowBuilder([] {
            return EverythingRow::fromEnvironment(
                std::make_shared<EnvironmentVariableEntity>("User", "Path", "C:\\bin"));
        }) << QStringList{"Path", "User: C:\\bin", "User", "", "", "User|Path", "Path"};
        QTest::newRow("environment: empty scope shows the value alone and the state") << RowBuilder([] {
            auto item = std::make_shared<EnvironmentVariableEntity>("", "TEMP", "C:\\tmp");
            item->setStartupState(QStringLiteral("Always"));
            return EverythingRow::fromEnvironment(item);
        }) << QStringList{"TEMP", "C:\\tmp", "Always", "", "", "|TEMP", "TEMP"};
    }

    void rowsTakeTheFieldsOfTheirKind()
    {
        QFETCH(RowBuilder, build);
        QFETCH(QStringList, expected);
        const EverythingRow made = build();
        const QStringList actual{made.name,      made.detail,       made.status,    made.secondaryStatus,
                                 made.publisher, made.selectionKey, made.searchText};
        QCOMPARE(actual, expected);
    }

    void rowsKeepNotesAndFirstDetectedText()
    {
        auto item = startup("Tool", "tool.exe", "HKCU\\Run");
        item->userNote = QStringLiteral("mine");
        item->firstDetected = *ItemTime::parse(QStringLiteral("2025-03-05T09:07:00.000123"));
        const EverythingRow made = EverythingRow::fromStartup(item);
        QCOMPARE(made.notes, QStringLiteral("mine"));
        QCOMPARE(made.firstDetected, QStringLiteral("2025-03-05T09:07:00.000123"));
        QCOMPARE(made.source, SourceTypeEnum::STARTUP_APPLICATION);
    }

    void aNullItemIsRefused() { QVERIFY_THROWS_EXCEPTION(std::invalid_argument, EverythingRow::fromService(nullptr)); }

    void statusLineAndActivity_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("active");

        QTest::newRow("both differ") << "Automatic"
                                     << "Running"
                                     << "Automatic \u2022 Running" << true;
        QTest::newRow("equal ignoring case") << "Running"
                                             << "running"
                                             << "Running" << true;
        QTest::newRow("no secondary") << "Disabled"
                                      << ""
                                      << "Disabled" << false;
        QTest::newRow("no status") << ""
                                   << "Stopped"
                                   << "" << false;
        QTest::newRow("manual and stopped") << "Manual"
                                            << "Stopped"
                                            << "Manual \u2022 Stopped" << true;
        QTest::newRow("ready task") << "Ready"
                                    << ""
                                    << "Ready" << true;
        QTest::newRow("user scope") << "User"
                                    << ""
                                    << "User" << false;
    }

    void statusLineAndActivity()
    {
        QFETCH(QString, status);
        QFETCH(QString, secondary);
        QFETCH(QString, line);
        QFETCH(bool, active);
        EverythingRow made = row(SourceTypeEnum::service, QStringLiteral("x"), {}, status);
        made.secondaryStatus = secondary;
        QCOMPARE(made.statusLine(), line);
        QCOMPARE(made.isActiveStatus(), active);
    }

    void filterByKindAndSearch_data()
    {
        QTest::addColumn<QList<SourceTypeEnum>>("kinds");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");

        const QList<SourceTypeEnum> all{SourceTypeEnum::service, SourceTypeEnum::SCHEDULED_TASK,
                                        SourceTypeEnum::STARTUP_APPLICATION, SourceTypeEnum::ENVIRONMENT_VARIABLE};
        QTest::newRow("star is everything") << all << " * " << QStringList{"Spooler", "Backup", "Tool", "Path"};
        QTest::newRow("blank is everything") << all << "  " << QStringList{"Spooler", "Backup", "Tool", "Path"};
        QTest::newRow("type label finds the kind") << all << "startup app" << QStringList{"Tool"};
        QTest::newRow("kinds narrow the rows")
            << QList<SourceTypeEnum>{SourceTypeEnum::service} << "*" << QStringList{"Spooler"};
        QTest::newRow("detail, any case") << all << "c:\\BIN" << QStringList{"Path"};
        QTest::newRow("notes") << all << "remember" << QStringList{"Backup"};
        QTest::newRow("search text") << all << "\\vendor" << QStringList{"Backup"};
        QTest::newRow("status") << all << "disabled" << QStringList{"Tool"};
        QTest::newRow("no match") << all << "nothing like it" << QStringList{};
        QTest::newRow("publisher is not searched") << all << "contoso" << QStringList{};
    }

    void filterByKindAndSearch()
    {
        QFETCH(QList<SourceTypeEnum>, kinds);
        QFETCH(QString, search);
        QFETCH(QStringList, names);

        std::vector<EverythingRow> rows{row(SourceTypeEnum::service, "Spooler", "C:\\spool.exe", "Automatic"),
                                        row(SourceTypeEnum::SCHEDULED_TASK, "Backup", "C:\\backup.exe", "Ready"),
                                        row(SourceTypeEnum::STARTUP_APPLICATION, "Tool", "tool.exe", "Disabled"),
                                        row(SourceTypeEnum::ENVIRONMENT_VARIABLE, "Path", "User: C:\\bin", "User")};
        rows[1].notes = QStringLiteral("Remember this");
        rows[1].searchText = QStringLiteral("\\Vendor\\Backup");
        rows[2].publisher = QStringLiteral("Contoso");

        const QSet<SourceTypeEnum> kindSet(kinds.begin(), kinds.end());
        QCOMPARE(namesOf(EverythingRow::filter(kindSet, search, rows)), names);
    }

    void sameContentIgnoresPublisherAndSearchText()
    {
        const EverythingRow base = EverythingRow::fromService(service("Spooler", "Print Spooler", "Auto", "Running"));
        EverythingRow other = base;
        other.publisher = QStringLiteral("NetworkService");
        other.searchText = QStringLiteral("else");
        QVERIFY(base.sameContentAs(other));

        const std::vector<std::function<void(EverythingRow &)>> changes{
            [](EverythingRow &r) { r.source = SourceTypeEnum::SCHEDULED_TASK; },
            [](EverythingRow &r) { r.name += 'x'; },
            [](EverythingRow &r) { r.detail += 'x'; },
            [](EverythingRow &r) { r.status += 'x'; },
            [](EverythingRow &r) { r.notes += 'x'; },
            [](EverythingRow &r) { r.firstDetected += 'x'; },
            [](EverythingRow &r) { r.selectionKey += 'x'; },
            [](EverythingRow &r) { r.secondaryStatus += 'x'; },
        };
        for (std::size_t i = 0; i < changes.size(); ++i) {
            EverythingRow changed = base;
            changes[i](changed);
            QVERIFY2(!base.sameContentAs(changed), qPrintable(QString::number(i)));
        }
    }

    void collectRowsReadsTheStoresInOrder()
    {
        ScopedSimRoot root;
        QVERIFY(EverythingController::collectRows(EverythingSources{}).empty());
        QVERIFY(EverythingController::collectRows(static_cast<CentralEventProcessor *>(nullptr)).empty());

        ServiceStore services(QStringLiteral("C:\\Data\\s.json"));
        StartupStore startupStore(QStringLiteral("C:\\Data\\u.json"));
        EnvironmentStore environment(QStringLiteral("C:\\Data\\e.json"));
        services.add(service("Spooler", "Print Spooler", "Auto", "Running"));
        services.add(service("W32Time", "", "Manual", "Stopped"));
        startupStore.add(startup("Tool", "tool.exe", "HKCU\\Run"));
        environment.add(std::make_shared<EnvironmentVariableEntity>("User", "Path", "C:\\bin"));

        EverythingSources sources;
        sources.services = &services;
        sources.startup = &startupStore;
        sources.environment = &environment;
        QCOMPARE(namesOf(EverythingController::collectRows(sources)),
                 (QStringList{"Print Spooler", "W32Time", "Tool", "Path"}));
    }
};

QTEST_GUILESS_MAIN(TestEverythingRow)
#include "test_everything_row.moc"

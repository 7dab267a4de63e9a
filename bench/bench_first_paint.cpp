// The main window's first paint after the program starts, with N stored items in each of the
// four store files (0 and 10 000 by default), on a fresh simulated machine with monitoring off:
// what the store loading costs the window before the user sees it. One start per process (the
// program's instances are process-wide), so each run is a child process of this one.
// Run from a Release build; the platform is offscreen.
//
//   bench_first_paint [runs]          -> the table of both sizes
//   bench_first_paint --child N       -> one start with N items per store, printing milliseconds
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app_entry.h"
#include "models/base/json_text.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/os/host_paths.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/settings/app_settings.h"
#include "models/startup/startup_entity.h"
#include "services/user_preferences.h"
#include "support/await_task.h"
#include "support/test_support.h"
#include "views/host_window.h"

namespace {

using Json = nlohmann::ordered_json;

void writeStore(const QString &windowsFile, int count, Json (*item)(int))
{
    Json array = Json::array();
    for (int i = 0; i < count; ++i)
        array.push_back(item(i));
    const QString host = os::toHostPath(windowsFile);
    QDir().mkpath(QFileInfo(host).absolutePath());
    QFile file(host);
    file.open(QIODevice::WriteOnly);
    file.write(json_text::dumpBytes(array, 2));
}

Json startupItem(int i)
{
    StartupEntity entry;
    entry.startupType = QStringLiteral("Registry");
    entry.name = QStringLiteral("Updater %1").arg(i);
    entry.identity =
        QStringLiteral("Registry|HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|Updater %1").arg(i);
    entry.location = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    entry.command = entry.applicationPathName = QStringLiteral("\"C:\\Program Files\\Vendor\\u%1.exe\" --bg").arg(i);
    return entry.toJson();
}

Json serviceItem(int i)
{
    ServiceEntity service;
    service.name = QStringLiteral("VendorService%1").arg(i);
    service.caption = service.displayName = QStringLiteral("Vendor Service %1").arg(i);
    service.pathName = service.applicationPathName = QStringLiteral("C:\\Program Files\\Vendor\\svc%1.exe").arg(i);
    service.startMode = QStringLiteral("Auto");
    QStringList row;
    for (const auto &column : ServiceEntity::columns())
        row << column.of(service);
    service.setRow(row);
    return service.toJson();
}

Json environmentItem(int i)
{
    return EnvironmentVariableEntity(QStringLiteral("User"), QStringLiteral("VAR_%1").arg(i),
                                     QStringLiteral("C:\\Tools\\%1\\bin").arg(i))
        .toJson();
}

Json taskItem(int i)
{
    ScheduledTaskEntity task;
    task.setUri(QStringLiteral("\\Vendor\\Task %1").arg(i));
    task.name = QStringLiteral("Task %1").arg(i);
    return task.toJson();
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->window()->isVisible())
                painted = true;
        }
        return false;
    }
    bool painted = false;
};

int child(int argc, char **argv, int count)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QApplication> application = makeQuorvaneApplication(argc, argv);
    ScopedSimRoot root;
    {
        UserPreferences preferences;
        awaitTask(preferences.initialise());
        awaitTask(preferences.setMonitorServices(false));
        awaitTask(preferences.setMonitorScheduledTasks(false));
        awaitTask(preferences.setMonitorEnvironment(false));
        awaitTask(preferences.setMonitorStartup(false));
    }
    writeStore(AppSettings::startupStoreFile(), count, startupItem);
    writeStore(AppSettings::servicesStoreFile(), count, serviceItem);
    writeStore(AppSettings::environmentStoreFile(), count, environmentItem);
    writeStore(AppSettings::scheduledTasksStoreFile(), count, taskItem);

    FirstPaint paint;
    application->installEventFilter(&paint);
    QElapsedTimer clock;
    clock.start();
    auto session = std::make_unique<QuorvaneSession>(QStringList{}, std::make_unique<QtHostWindow>());
    session->start();
    while (!paint.painted && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 elapsed = clock.elapsed();
    std::printf("%lld\n", static_cast<long long>(elapsed));
    std::fflush(stdout);
    std::_Exit(paint.painted ? 0 : 1); // the measurement is taken; the program's own exit is not measured
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && QByteArray(argv[1]) == "--child")
        return child(argc, argv, QByteArray(argv[2]).toInt());
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    std::printf("%-28s %12s\n", "items per store", "first paint (median ms)");
    for (const int count : {0, 10000}) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            QProcess process;
            process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QString::number(count)});
            process.waitForFinished(120000);
            bool ok = false;
            // The program logs to standard output too: the figure is the child's last line.
            const QStringList lines =
                QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            const double ms = lines.isEmpty() ? 0 : lines.last().trimmed().toDouble(&ok);
            if (ok && process.exitCode() == 0)
                times.push_back(ms);
        }
        std::printf("%-28d %12.0f  (%zu runs)\n", count, median(times), times.size());
    }
    return 0;
}

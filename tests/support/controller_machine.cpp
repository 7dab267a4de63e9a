#include "support/controller_machine.h"

#include "models/base/json_text.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include "models/os/host_paths.h"
#include "models/settings/app_settings.h"

ControllerMachine::ControllerMachine()
{
    // The changes of the pages and of the engine alike reach winsim, unless a test scripts them.
    sources().windows = std::make_shared<SystemMonitoredSources>(_harness.processes());
    QDir().mkpath(os::toHostPath(AppSettings::workingDirectory()));
}

bool ControllerMachine::start(EngineHarness::Monitors monitors)
{
    if (!_machine.ready())
        return false;
    if (!_harness.start(monitors))
        return false;
    return QTest::qWaitFor(
        [this] {
            return !engine().startupCollecting() && !engine().environmentCollecting() && !engine().servicesCollecting();
        },
        10000);
}

bool ControllerMachine::create(EngineHarness::Monitors monitors)
{
    if (!_machine.ready())
        return false;
    _harness.create(monitors);
    return true;
}

bool ControllerMachine::collect(PolledSource source, const QStringList &lines)
{
    const std::chrono::milliseconds interval = source == PolledSource::services ? EngineHarness::servicesInterval
                                               : source == PolledSource::environment
                                                   ? EngineHarness::environmentInterval
                                                   : EngineHarness::startupInterval;
    QSignalSpy done(&engine(), &CentralEventProcessor::collectionFinished);
    sources().setOutput(source, lines);
    if (_harness.timers().fire(interval) != 1)
        return false;
    return QTest::qWaitFor([&] { return !done.isEmpty(); }, 10000);
}

int ControllerMachine::alertCount()
{
    QCoreApplication::processEvents();
    return int(engine().alertQueue().size()) + (engine().activeAlert() ? 1 : 0);
}

QList<ControllerMachine::DesktopAction> ControllerMachine::desktopActions() const
{
    QList<DesktopAction> actions;
    for (const Json &line : _machine.journal()) {
        if (line.value("persona", std::string()) != "desktop")
            continue;
        DesktopAction action;
        action.action = json_text::fromStd(line.value("action", std::string()));
        for (const Json &argument : line.value("argv", Json::array()))
            action.argv << json_text::fromStd(argument.get<std::string>());
        actions << action;
    }
    return actions;
}

QStringList ControllerMachine::personaRuns(const QString &persona) const
{
    QStringList runs;
    for (const Json &line : _machine.journal()) {
        if (json_text::fromStd(line.value("persona", std::string())) != persona)
            continue;
        QStringList argv;
        for (const Json &argument : line.value("argv", Json::array()))
            argv << json_text::fromStd(argument.get<std::string>());
        runs << argv.join(QLatin1Char(' '));
    }
    return runs;
}

QByteArray ControllerMachine::storeFile(const QString &windowsPath)
{
    return EngineHarness::readHostFile(os::toHostPath(windowsPath));
}

#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

#include "support/engine_harness.h"
#include "support/test_machine.h"

// The page controllers' world: an engine whose collections answer what the test scripts
// (EngineHarness, FakeMonitoredSources), on a winsim machine that answers the Windows changes
// (made through the engine's sources, which pass on what the test has not scripted) and shell
// actions. The machine is made after the harness, so its root is the
// one every Windows path maps to while the fixture lives.
class ControllerMachine {
public:
    using Json = nlohmann::ordered_json;

    ControllerMachine();

    EngineHarness &harness() { return _harness; }
    CentralEventProcessor &engine() { return _harness.engine(); }
    FakeMonitoredSources &sources() { return _harness.sources(); }
    TestMachine &machine() { return _machine; }

    // Starts the engine with only the given source monitored (none for tasks: they are driven
    // by hand) and waits for its first collections to end.
    bool start(EngineHarness::Monitors monitors);
    // Makes the engine without starting it: its stores are empty and the live-task catalogue has
    // loaded nothing, as before the start-up warm-up, so a test sees the catalogue's own loads.
    bool create(EngineHarness::Monitors monitors);

    // Runs one collection of a polled source through its poll timer with these lines and waits
    // until it has been compared.
    bool collect(PolledSource source, const QStringList &lines);

    // Alerts queued or on show.
    int alertCount();

    // The desktop actions journalled since the last clear: action name and arguments.
    struct DesktopAction {
        QString action;
        QStringList argv;
    };
    QList<DesktopAction> desktopActions() const;
    // The persona runs journalled ("powershell", "schtasks", ...), argv joined by blanks.
    QStringList personaRuns(const QString &persona) const;

    // Reads a store file of the working folder.
    static QByteArray storeFile(const QString &windowsPath);

private:
    EngineHarness _harness;
    TestMachine _machine;
};

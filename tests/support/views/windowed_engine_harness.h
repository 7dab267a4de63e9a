#pragma once

#include <QStringList>

#include <memory>

#include "support/engine_harness.h"

class NotificationDialog;

// The engine harness with the program's own alert window in place of drivers, on the same
// display as the engine, with its browser and Explorer requests recorded instead of run.
class WindowedEngineHarness : public EngineHarness {
public:
    explicit WindowedEngineHarness(Sources kind = Sources::fake);

    // The window of the newest open sub-window, null when none is open or its preferences are
    // still being read.
    NotificationDialog *alertWindow() const;
    // "search <text>", "url <address>", "explore <path>", in order.
    const QStringList &desktopRequests() const { return *_desktopRequests; }

private:
    WindowedEngineHarness(Sources kind, std::shared_ptr<QStringList> requests);

    std::shared_ptr<QStringList> _desktopRequests;
};

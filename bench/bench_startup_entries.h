/*
 * Fills an engine's startup store with made-up entries whose names are scattered but the same on
 * every run, so page benchmarks sort and filter comparable data.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

#include "controllers/common/central_event_processor.h"
#include "models/startup/startup_entity.h"

// Startup entries for the page benchmarks: spread over a few vendors, in an order no sort
// finds ready.
namespace bench {

inline void fillStartupStore(CentralEventProcessor &engine, int count)
{
    const QStringList vendors{"Northwind", "Contoso", "Fabrikam", "Litware", "Adatum", "Tailspin"};
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_shared<StartupEntity>();
        // Scatters the numbers: with a count of 10 000, i = 1, 2, 3 give 5761, 1522, 7283, and
        // 5761 % 6 = 1 picks Contoso. The product needs 64 bits. A count of zero never gets here.
        const int n = int((std::uint64_t(i) * 2654435761u) % std::uint64_t(count));
        entry->startupType = i % 3 == 0 ? QStringLiteral("Folder") : QStringLiteral("Registry");
        entry->name = QStringLiteral("%1 Updater %2").arg(vendors[n % vendors.size()]).arg(n);
        entry->command = QStringLiteral("\"C:\\Program Files\\%1\\updater%2.exe\" --background")
                             .arg(vendors[n % vendors.size()])
                             .arg(n);
        entry->applicationPathName = entry->command;
        entry->location = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        entry->publisher = vendors[n % vendors.size()];
        // Built from i, not n, so identities are unique however the names fall.
        entry->identity = QStringLiteral("id-%1").arg(i);
        engine.startupStore().add(entry);
    }
}

} // namespace bench

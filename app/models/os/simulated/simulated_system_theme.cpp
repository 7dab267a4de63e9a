#include "models/os/system_theme.h"

#include <QtGlobal>

#ifndef Q_OS_WIN

#include "models/os/simulated/simulated_machine.h"

namespace os {

bool systemPrefersDark()
{
    const winsim::Registry registry = simulated::registry();
    const winsim::RegistryKey *key =
        registry.key(QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"));
    const winsim::RegistryValue *value = key ? key->value(QStringLiteral("AppsUseLightTheme")) : nullptr;
    // Windows reads the value as a DWORD; any other kind is unreadable and counts as light.
    return value && value->kind == winsim::ValueKind::DWord && value->number == 0;
}

} // namespace os

#endif

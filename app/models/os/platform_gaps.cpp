#include "models/os/platform_gaps.h"

#include <QStringList>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace os {

bool runsUnderWine()
{
#ifdef Q_OS_WIN
    // Wine's ntdll exports its version; Windows' never does.
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
#else
    return false;
#endif
}

bool namesCallWineLacks(const QString &frameworkMessage)
{
    // The calls as Qt's Windows platform names them in its failure messages.
    static const QStringList calls = {
        QStringLiteral("EnableNonClientDpiScaling()"),
        QStringLiteral("SetProcessDpiAwarenessContext("),
    };
    for (const QString &call : calls) {
        if (frameworkMessage.startsWith(call) && frameworkMessage.contains(QLatin1String("failed")))
            return true;
    }
    return false;
}

bool isUnimplementedUnderWine(const QString &frameworkMessage)
{
    return runsUnderWine() && namesCallWineLacks(frameworkMessage);
}

} // namespace os

// The Windows side of the system-theme seam.
#include "models/os/system_theme.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "models/os/windows/win32_system_theme.h"

namespace os {

bool systemPrefersDark()
{
    return win32::systemPrefersDark();
}

} // namespace os

#endif

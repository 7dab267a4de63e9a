#include "models/os/file_security.h"

#ifdef Q_OS_WIN

#include "models/os/windows/win32_file_security.h"

namespace os {

UnelevatedWriteAccess unelevatedWriteAccess(const QString &path)
{
    switch (win32::unelevatedWriteAccess(path.toStdWString())) {
    case win32::UnelevatedWriteAccess::denied:
        return UnelevatedWriteAccess::denied;
    case win32::UnelevatedWriteAccess::allowed:
        return UnelevatedWriteAccess::allowed;
    case win32::UnelevatedWriteAccess::unknown:
        break;
    }
    return UnelevatedWriteAccess::unknown;
}

} // namespace os

#endif

#include "models/os/file_access.h"

#ifdef Q_OS_WIN

namespace os {

// The system refuses at the access itself, and the readers turn its "Access is denied." into
// the denied outcome.
bool isAccessDenied(const QString &)
{
    return false;
}

QString simulatedControlsFile()
{
    return {};
}

} // namespace os

#endif

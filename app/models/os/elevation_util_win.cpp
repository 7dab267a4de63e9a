#include "models/os/elevation_util.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "models/os/windows/win32_elevation.h"
#include "services/log.h"

bool ElevationUtil::isRunningAsAdministrator()
{
    const win32::ElevationAnswer answer = win32::processTokenElevation();
    if (answer.failedCall.empty())
        return answer.elevated;
    Log(QStringLiteral("ElevationUtil"))
        .e(QStringLiteral("Failed to query elevation status"), QString::fromStdString(answer.failedCall) +
                                                                   QStringLiteral(" failed with Windows error ") +
                                                                   QString::number(answer.errorCode));
    return false;
}

#endif

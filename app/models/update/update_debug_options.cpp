#include "models/update/update_debug_options.h"

UpdateDebugOptions UpdateDebugOptions::fromBuild()
{
    UpdateDebugOptions options;
    const QString manifest = QStringLiteral(QRV_UPDATE_TEST_MANIFEST_URL);
    if (!manifest.isEmpty())
        options.testManifestUrl = QUrl(manifest);
    options.ignoreDailyLimit = QRV_UPDATE_IGNORE_DAILY_LIMIT;
    const QString version = QStringLiteral(QRV_UPDATE_VERSION_OVERRIDE);
    if (!version.isEmpty())
        options.versionOverride = version;
    options.realInstall = QRV_UPDATE_REAL_INSTALL;
    return options;
}

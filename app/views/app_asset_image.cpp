#include "views/app_asset_image.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>

#include "services/log.h"

namespace {

// Fonts are registered with the process-wide font database, so the family is too.
QString &loadedFamily()
{
    static QString family;
    return family;
}

} // namespace

QString AppAssetImage::fontFile(const QString &executableDir)
{
    return QDir(executableDir).filePath(QStringLiteral("data/kestrine_assets/fonts/MaterialIcons-Regular.otf"));
}

QCoro::Task<> AppAssetImage::ensureMaterialIconsLoaded()
{
    return ensureMaterialIconsLoaded(QCoreApplication::applicationDirPath());
}

QCoro::Task<> AppAssetImage::ensureMaterialIconsLoaded(const QString &executableDir)
{
    if (!loadedFamily().isEmpty())
        co_return;
    QFile file(fontFile(executableDir));
    if (!file.exists())
        co_return;
    const Log log(QStringLiteral("AppAssetImage"));
    if (!file.open(QIODevice::ReadOnly)) {
        log.e(QStringLiteral("Could not read the icon font"), file.errorString());
        co_return;
    }
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        log.e(QStringLiteral("Could not register the icon font"), file.fileName());
        co_return;
    }
    loadedFamily() = families.first();
    co_return;
}

QString AppAssetImage::iconFontFamily()
{
    return loadedFamily();
}

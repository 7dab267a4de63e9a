#include "models/os/package_info.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <stdexcept>

#ifdef Q_OS_WIN
#include "models/os/windows/win32_version_info.h"
#endif

PackageInfo PackageInfo::fromProductVersion(const QString &productVersion)
{
    const qsizetype plus = productVersion.indexOf(QLatin1Char('+'));
    if (plus < 0)
        return {productVersion, QString()};
    return {productVersion.left(plus), productVersion.mid(plus + 1)};
}

namespace os {

PackageInfo packageInfo()
{
#ifdef Q_OS_WIN
    const std::optional<std::wstring> product =
        win32::productVersionOf(QCoreApplication::applicationFilePath().toStdWString());
    if (!product)
        throw std::runtime_error("The executable carries no product version");
    return PackageInfo::fromProductVersion(QString::fromStdWString(*product));
#else
    return PackageInfo::fromProductVersion(QStringLiteral(QUORVANE_PRODUCT_VERSION));
#endif
}

} // namespace os

#include "models/os/file_access.h"

#include <QFile>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include "models/os/host_paths.h"

#ifndef Q_OS_WIN

namespace os {
namespace {

// Lower-cased, backslashes, single separators, no trailing backslash: how winsim compares.
QString comparable(QString path)
{
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    static const QRegularExpression repeated(QStringLiteral(R"(\\{2,})"));
    path.replace(repeated, QStringLiteral("\\"));
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path.toLower();
}

bool isAtOrBelow(const QString &path, const QString &base)
{
    return path == base || path.startsWith(base + QLatin1Char('\\'));
}

QString windowsForm(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral(R"(^[A-Za-z]:([\\/]|$))"));
    return drive.match(path).hasMatch() ? path : toWindowsPath(path);
}

} // namespace

QString simulatedControlsFile()
{
    return simulatedRoot() + QStringLiteral("/state/controls.json");
}

// Read at every access, so a test or a person changing the controls is seen at once; the file
// is small and winsim replaces it by rename, so it is never read half-written.
bool isAccessDenied(const QString &path)
{
    const QString target = windowsForm(path);
    if (target.isEmpty())
        return false;
    QFile file(simulatedControlsFile());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto controls = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!controls.is_object())
        return false;
    const auto elevatedValue = controls.find("elevated");
    const bool elevated =
        (elevatedValue != controls.end() && elevatedValue->is_boolean() && elevatedValue->get<bool>()) ||
        qEnvironmentVariable("WINSIM_ELEVATED") == QLatin1String("1");
    const auto protectedPaths = controls.find("protectedPaths");
    if (protectedPaths == controls.end() || !protectedPaths->is_array())
        return false;
    const QString wanted = comparable(target);
    for (const auto &entry : *protectedPaths) {
        if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string())
            continue;
        const auto evenElevated = entry.find("evenElevated");
        const bool system = evenElevated != entry.end() && evenElevated->is_boolean() && evenElevated->get<bool>();
        if (elevated && !system)
            continue;
        const QString base = comparable(QString::fromStdString(entry["path"].get<std::string>()));
        if (!base.isEmpty() && isAtOrBelow(wanted, base))
            return true;
    }
    return false;
}

} // namespace os

#endif

#include "models/os/system_theme.h"

#include <QtGlobal>

#ifndef Q_OS_WIN

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include "models/os/host_paths.h"

namespace os {
namespace {

using Json = nlohmann::ordered_json;

bool sameText(const Json &value, QLatin1String expected)
{
    return value.is_string() &&
           QString::fromStdString(value.get<std::string>()).compare(expected, Qt::CaseInsensitive) == 0;
}

} // namespace

// The simulated machine keeps its registry in <root>/state/registry.json:
// {"keys": [{"path": "HKCU\\...", "values": [{"name": ..., "kind": "REG_DWORD", "data": 0}]}]}.
// The state is replaced by rename, so a read without the machine's lock still sees a whole file.
bool systemPrefersDark()
{
    QFile file(QDir(simulatedRoot()).filePath(QStringLiteral("state/registry.json")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const Json registry = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!registry.is_object() || !registry.contains("keys") || !registry["keys"].is_array())
        return false;
    const QLatin1String keyPath("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
    for (const Json &key : registry["keys"]) {
        if (!key.is_object() || !sameText(key.value("path", Json()), keyPath))
            continue;
        const Json values = key.value("values", Json::array());
        if (!values.is_array())
            return false;
        for (const Json &value : values) {
            if (!value.is_object() || !sameText(value.value("name", Json()), QLatin1String("AppsUseLightTheme")))
                continue;
            // Windows reads the value as a DWORD; any other kind is unreadable and counts as light.
            const Json data = value.value("data", Json());
            return sameText(value.value("kind", Json()), QLatin1String("REG_DWORD")) && data.is_number_integer() &&
                   data.get<long long>() == 0;
        }
        return false;
    }
    return false;
}

} // namespace os

#endif

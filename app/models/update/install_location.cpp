#include "models/update/install_location.h"

#include <QRegularExpression>
#include <QSet>

namespace {

QString normalised(QString path)
{
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    static const QRegularExpression runs(QStringLiteral("\\\\{2,}"));
    path.replace(runs, QStringLiteral("\\"));
    return path.toLower();
}

} // namespace

bool InstallLocation::isOfficialInstall(const QString &executablePath, const QProcessEnvironment &environment)
{
    QSet<QString> folders;
    for (const QString &name : {QStringLiteral("ProgramW6432"), QStringLiteral("ProgramFiles")}) {
        if (environment.contains(name))
            folders.insert(environment.value(name));
    }
    const QString path = normalised(executablePath);
    for (const QString &folder : folders) {
        if (path == normalised(folder + QStringLiteral("\\Quorvane\\quorvane.exe")))
            return true;
    }
    return false;
}

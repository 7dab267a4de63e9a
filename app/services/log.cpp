#include "services/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <cstdio>

#include "models/settings/app_settings.h"
#include "models/os/host_paths.h"

Log::Log(const QString &name) : _name(name) {}

void Log::info(const QString &message) const
{
    writeLogEntry(QStringLiteral("INFO"), _name, message);
}

void Log::e(const QString &message, const QString &error, const QString &stackTrace) const
{
    writeLogEntry(QStringLiteral("SEVERE"), _name, message, error, stackTrace);
    std::fprintf(stdout, "SEVERE: %s: %s\n", qPrintable(_name), qPrintable(message));
    if (!error.isEmpty())
        std::fprintf(stdout, "%s\n", qPrintable(error));
    if (!stackTrace.isEmpty())
        std::fprintf(stdout, "%s\n", qPrintable(stackTrace));
}

void Log::warning(const QString &message, const QString &error) const
{
    writeLogEntry(QStringLiteral("WARNING"), _name, message, error);
    std::fprintf(stdout, "WARNING: %s: %s\n", qPrintable(_name), qPrintable(message));
}

void Log::debug(const QString &message) const
{
    if (QUORVANE_VERBOSE_LOGGING)
        std::fprintf(stdout, "FINE: %s: %s\n", qPrintable(_name), qPrintable(message));
}

void Log::writeLogEntry(const QString &level, const QString &loggerName, const QString &message,
                        const QString &error, const QString &stackTrace)
{
    const QDateTime now = QDateTime::currentDateTime();
    QString entry = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral(" PID ") +
                    QString::number(QCoreApplication::applicationPid()) + QLatin1Char(' ') + level +
                    QStringLiteral(": ") + loggerName + QStringLiteral(": ") + message + QLatin1Char('\n');
    if (!error.isEmpty())
        entry += error + QLatin1Char('\n');
    if (!stackTrace.isEmpty())
        entry += stackTrace + QLatin1Char('\n');
    const QByteArray bytes = entry.toUtf8();

    QStringList folders;
    const QString appData = AppSettings::applicationDataPath();
    if (!appData.isEmpty())
        folders << os::toHostPath(os::joinWindowsPath({appData, QStringLiteral("Quorvane"), QStringLiteral("logs")}));
    folders << QDir::tempPath() + QStringLiteral("/Quorvane/logs");
    QString lastError;
    for (const QString &folder : folders) {
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            lastError = QStringLiteral("Cannot create ") + folder;
            continue;
        }
        QFile file(folder + QStringLiteral("/Quorvane.log"));
        if (file.open(QIODevice::Append) && file.write(bytes) == bytes.size() && file.flush())
            return;
        lastError = file.errorString();
    }
    std::fprintf(stderr, "Could not write the Quorvane error log.\n%s\n\n", qPrintable(lastError));
}

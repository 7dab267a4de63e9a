#pragma once

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtTest>

// A simulated machine with an existing Windows task folder, and the file operations the
// watch tests make in it. Paths are given relative to the task folder with '/'.
class TaskFolder {
public:
    TaskFolder() { QDir().mkpath(host()); }

    static QString windowsFolder() { return QStringLiteral("C:\\Windows\\System32\\Tasks"); }
    QString host(const QString &relative = {}) const
    {
        const QString base = _root.path() + QStringLiteral("/drive_c/Windows/System32/Tasks");
        return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
    }
    // A folder of the same machine outside the task folder, for moves in and out.
    QString outside(const QString &relative = {}) const
    {
        const QString base = _root.path() + QStringLiteral("/drive_c/Elsewhere");
        QDir().mkpath(base);
        return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
    }
    static QString windows(const QString &relative)
    {
        QString rel = relative;
        rel.replace(QLatin1Char('/'), QLatin1Char('\\'));
        return windowsFolder() + QLatin1Char('\\') + rel;
    }

    // Written in place, as the task scheduler writes its files.
    static void writeFile(const QString &hostPath, const QByteArray &content = "<Task/>")
    {
        QDir().mkpath(QFileInfo(hostPath).absolutePath());
        QFile file(hostPath);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(hostPath));
        file.write(content);
    }
    void write(const QString &relative, const QByteArray &content = "<Task/>") const
    {
        writeFile(host(relative), content);
    }
    void remove(const QString &relative) const { QVERIFY(QFile::remove(host(relative))); }
    static void move(const QString &fromHost, const QString &toHost)
    {
        QDir().mkpath(QFileInfo(toHost).absolutePath());
        QVERIFY2(QDir().rename(fromHost, toHost), qPrintable(fromHost + " -> " + toHost));
    }

private:
    ScopedSimRoot _root;
};

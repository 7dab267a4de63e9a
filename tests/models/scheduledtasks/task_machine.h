#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

#include "support/test_support.h"

// A fresh simulated machine for one test, with the task folder and the winsim verbs the task
// tests need. Task paths are written as Task Scheduler names them ("\Vendor\Updater").
class TaskMachine {
public:
    TaskMachine() { QDir().mkpath(host(QString())); }

    static QString tasksFolder() { return QStringLiteral("C:\\Windows\\System32\\Tasks"); }
    static QString windowsFile(const QString &taskPath) { return tasksFolder() + taskPath; }
    QString root() const { return _root.path(); }
    // The host path of a task file (or of the task folder for "").
    QString host(const QString &taskPath) const
    {
        QString relative = taskPath;
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return _root.path() + QStringLiteral("/drive_c/Windows/System32/Tasks") + relative;
    }
    // The host path of a Windows path on the simulated C: drive.
    QString hostOf(const QString &windowsPath) const
    {
        QString relative = windowsPath.mid(2);
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return _root.path() + QStringLiteral("/drive_c") + relative;
    }

    void writeTask(const QString &taskPath, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(host(taskPath)).absolutePath());
        QFile file(host(taskPath));
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(host(taskPath)));
        file.write(bytes);
    }
    static QByteArray fixture(const QString &name)
    {
        QFile file(QStringLiteral(QUORVANE_TEST_DATA_DIR "/tasks/") + name);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing fixture %s", qPrintable(name));
        return file.readAll();
    }

    // Runs a winsim verb on this machine; answers its exit code.
    int winsim(const QStringList &arguments) const
    {
        QProcess process;
        process.start(qEnvironmentVariable("QUORVANE_WINSIM"),
                      QStringList{QStringLiteral("--root"), root()} + arguments);
        if (!process.waitForFinished(20000))
            return -1;
        return process.exitCode();
    }
    // A task added by winsim the way Task Scheduler writes it (UTF-16 LE with BOM).
    void addTask(const QString &taskPath, const QStringList &options = {}) const
    {
        QCOMPARE(winsim(QStringList{QStringLiteral("task"), QStringLiteral("add"), taskPath} + options), 0);
    }
    // The user may not read the path; with evenElevated not even as administrator.
    void protect(const QString &windowsPath, bool evenElevated = false) const
    {
        QStringList arguments{QStringLiteral("control"), QStringLiteral("protect"), windowsPath};
        if (evenElevated)
            arguments << QStringLiteral("--even-elevated");
        QCOMPARE(winsim(arguments), 0);
    }
    void setElevated(bool on) const
    {
        QCOMPARE(winsim({QStringLiteral("control"), QStringLiteral("elevated"),
                         on ? QStringLiteral("on") : QStringLiteral("off")}),
                 0);
    }
    // Every PowerShell start fails with this exit code and output.
    void failPowershell(int exitCode, const QString &stdoutText = {}, const QString &stderrText = {}) const
    {
        QStringList arguments{QStringLiteral("control"), QStringLiteral("fail"), QStringLiteral("powershell"),
                              QStringLiteral("--exit"), QString::number(exitCode)};
        if (!stdoutText.isEmpty())
            arguments << QStringLiteral("--stdout") << stdoutText;
        if (!stderrText.isEmpty())
            arguments << QStringLiteral("--stderr") << stderrText;
        QCOMPARE(winsim(arguments), 0);
    }

    // Whether winsim refused a command of the program as one it does not know (the persona
    // still being finished); such a test cannot say anything yet.
    bool refusedUnknownCommand() const
    {
        QFile journal(root() + QStringLiteral("/state/journal.jsonl"));
        if (!journal.open(QIODevice::ReadOnly))
            return false;
        return journal.readAll().contains("\"unrecognised\":true");
    }

private:
    ScopedSimRoot _root;
};

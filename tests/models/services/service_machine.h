#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <optional>

#include "support/test_support.h"

// A fresh, empty simulated machine for one service test, changed through winsim's verbs and
// read back from its state files.
class ServiceMachine {
public:
    using Json = nlohmann::ordered_json;

    ServiceMachine() { _ready = winsim({QStringLiteral("init")}) == 0; }

    bool ready() const { return _ready; }
    QString root() const { return _root.path(); }

    int winsim(const QStringList &arguments) const
    {
        QProcess process;
        process.start(qEnvironmentVariable("QUORVANE_WINSIM"),
                      QStringList{QStringLiteral("--root"), root()} + arguments);
        if (!process.waitForFinished(20000))
            return -1;
        if (process.exitCode() != 0)
            qWarning("winsim %s: %s", qPrintable(arguments.join(' ')), process.readAllStandardError().constData());
        return process.exitCode();
    }

    // `service add NAME` with its options ("--start-mode", "Manual", ...), then each field
    // of `fields` set ("acceptPause" -> "true", ...).
    bool addService(const QString &name, const QStringList &options = {},
                    const QList<std::pair<QString, QString>> &fields = {}) const
    {
        if (winsim(QStringList{QStringLiteral("service"), QStringLiteral("add"), name} + options) != 0)
            return false;
        for (const auto &[field, value] : fields) {
            if (winsim({QStringLiteral("service"), QStringLiteral("set"), name, field, value}) != 0)
                return false;
        }
        return true;
    }

    bool consent(bool accept) const
    {
        return winsim({QStringLiteral("control"), QStringLiteral("consent"),
                       accept ? QStringLiteral("accept") : QStringLiteral("refuse")}) == 0;
    }

    // The service as the machine keeps it; none when it is gone.
    std::optional<Json> service(const QString &name) const
    {
        const Json state = stateFile(QStringLiteral("services.json"));
        for (const Json &service : state.value("services", Json::array())) {
            if (service.value("name", std::string()) == name.toStdString())
                return service;
        }
        return std::nullopt;
    }
    QString field(const QString &name, const char *key) const
    {
        const std::optional<Json> found = service(name);
        return found ? QString::fromStdString(found->value(key, std::string())) : QString();
    }

    // The DelayedAutoStart DWORD of the service's key; none when there is no such value.
    std::optional<qint64> delayedAutoStart(const QString &name) const
    {
        const std::string path = ("HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + name).toLower().toStdString();
        const Json state = stateFile(QStringLiteral("registry.json"));
        for (const Json &key : state.value("keys", Json::array())) {
            if (QString::fromStdString(key.value("path", std::string())).toLower().toStdString() != path)
                continue;
            for (const Json &value : key.value("values", Json::array())) {
                if (value.value("name", std::string()) == "DelayedAutoStart")
                    return value["data"].is_number()
                               ? value["data"].get<qint64>()
                               : QString::fromStdString(value["data"].get<std::string>()).toLongLong();
            }
        }
        return std::nullopt;
    }

    QList<Json> journal() const
    {
        QList<Json> lines;
        QFile file(root() + QStringLiteral("/state/journal.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                lines << Json::parse(line.toStdString());
        }
        return lines;
    }
    void clearJournal() const { QFile::resize(root() + QStringLiteral("/state/journal.jsonl"), 0); }
    // How many consent prompts were answered with `answer` ("accepted", "refused").
    int consentPrompts(const char *answer) const
    {
        int count = 0;
        for (const Json &line : journal())
            count += line.contains("consent") && line["consent"].is_string() && line["consent"] == answer;
        return count;
    }

private:
    Json stateFile(const QString &name) const
    {
        QFile file(root() + QStringLiteral("/state/") + name);
        if (!file.open(QIODevice::ReadOnly))
            return Json::object();
        return Json::parse(file.readAll().toStdString(), nullptr, false);
    }

    ScopedSimRoot _root;
    bool _ready = false;
};

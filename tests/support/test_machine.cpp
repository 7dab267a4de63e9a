#include "support/test_machine.h"

#include "models/base/json_text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "models/os/host_paths.h"

namespace {

QString winsimProgram()
{
    return qEnvironmentVariable("QUORVANE_WINSIM");
}

} // namespace

TestMachine::TestMachine()
{
    if (winsimProgram().isEmpty()) {
        _initError = QStringLiteral("QUORVANE_WINSIM is not set");
        return;
    }
    const Run init = winsim({QStringLiteral("init")});
    if (init.exitCode != 0)
        _initError = QStringLiteral("winsim init failed: ") + init.error + init.output;
}

TestMachine::Run TestMachine::winsim(const QStringList &arguments) const
{
    QProcess process;
    process.start(winsimProgram(), QStringList{QStringLiteral("--root"), _root.path()} + arguments);
    Run run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(30000)) {
        run.error = process.errorString();
        process.kill();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.error = QString::fromUtf8(process.readAllStandardError());
    return run;
}

bool TestMachine::writeFile(const QString &windowsPath, const QByteArray &bytes) const
{
    const QString host = os::toHostPath(windowsPath);
    if (!QDir().mkpath(QFileInfo(host).absolutePath()))
        return false;
    QFile file(host);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool TestMachine::fileExists(const QString &windowsPath) const
{
    return QFileInfo::exists(os::toHostPath(windowsPath));
}

std::optional<TestMachine::Json> TestMachine::registryValues(const QString &key) const
{
    QFile file(_root.path() + QStringLiteral("/state/registry.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const Json registry = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!registry.is_object() || !registry.contains("keys"))
        return std::nullopt;
    for (const Json &entry : registry["keys"]) {
        if (fromSimText(json_text::fromStd(entry.value("path", ""))).compare(key, Qt::CaseInsensitive) == 0)
            return entry.value("values", Json::array());
    }
    return std::nullopt;
}

std::optional<TestMachine::Json> TestMachine::registryValue(const QString &key, const QString &name) const
{
    const std::optional<Json> values = registryValues(key);
    if (!values)
        return std::nullopt;
    for (const Json &value : *values) {
        if (fromSimText(json_text::fromStd(value.value("name", ""))).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QString TestMachine::simText(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate() || c.unicode() == 0xFDD0) {
            out += QChar(char16_t(0xFDD0)) + QString::number(c.unicode(), 16).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

QString TestMachine::fromSimText(const QString &text)
{
    static const QRegularExpression escaped(QStringLiteral("\\x{FDD0}(D[89A-F][0-9A-F]{2}|FDD0)"));
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = escaped.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        out += QChar(char16_t(m.captured(1).toUInt(nullptr, 16)));
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

QString TestMachine::simTextOf(const Json &value)
{
    return value.is_string() ? fromSimText(json_text::fromStd(value.get<std::string>())) : QString();
}

QList<TestMachine::Json> TestMachine::services() const
{
    QList<Json> all;
    QFile file(_root.path() + QStringLiteral("/state/services.json"));
    if (!file.open(QIODevice::ReadOnly))
        return all;
    const Json state = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (state.is_object() && state.contains("services"))
        for (const Json &service : state["services"])
            all << service;
    return all;
}

QByteArray TestMachine::snapshot() const
{
    QByteArray all;
    for (const char *state : {"registry.json", "services.json", "tasks.json"}) {
        QFile file(_root.path() + QStringLiteral("/state/") + QLatin1String(state));
        all += state;
        all += '\n';
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    QStringList files;
    QDirIterator it(_root.path() + QStringLiteral("/drive_c"), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    // The program's own folder (its log, its stores) is not Windows'.
    const QString own = os::toHostPath(QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Quorvane"));
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(own + QLatin1Char('/')))
            files << path;
    }
    files.sort();
    for (const QString &path : files) {
        QFile file(path);
        all += '\n' + path.toUtf8() + '\n';
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

QList<TestMachine::Json> TestMachine::journal() const
{
    QList<Json> lines;
    QFile file(_root.path() + QStringLiteral("/state/journal.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(Json::parse(line.toStdString(), nullptr, false));
    }
    return lines;
}

void TestMachine::clearJournal() const
{
    winsim({QStringLiteral("journal"), QStringLiteral("--clear")});
}

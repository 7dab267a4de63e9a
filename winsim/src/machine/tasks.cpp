#include "machine/tasks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace winsim {

Json TaskState::toJson() const
{
    Json j;
    j["path"] = jsonText(path);
    j["status"] = status.toStdString();
    j["adminRequired"] = adminRequired;
    j["lastRunTime"] = lastRunTime.toStdString();
    j["nextRunTime"] = nextRunTime.toStdString();
    j["lastResult"] = lastResult;
    return j;
}

TaskState TaskState::fromJson(const Json &j)
{
    TaskState t;
    t.path = toQString(j.value("path", Json()));
    t.status = toQString(j.value("status", Json()), t.status);
    t.adminRequired = j.value("adminRequired", false);
    t.lastRunTime = toQString(j.value("lastRunTime", Json()));
    t.nextRunTime = toQString(j.value("nextRunTime", Json()));
    t.lastResult = j.value("lastResult", 0);
    return t;
}

const TaskState *TaskTable::find(const QString &taskPath) const
{
    const auto p = taskfiles::normaliseTaskPath(taskPath);
    if (!p)
        return nullptr;
    for (const TaskState &t : _states)
        if (t.path.compare(*p, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

TaskState &TaskTable::ensure(const QString &taskPath)
{
    const auto p = taskfiles::normaliseTaskPath(taskPath);
    if (!p)
        throw MachineError(QStringLiteral("not a task path: %1").arg(taskPath));
    _dirty = true;
    for (TaskState &t : _states)
        if (t.path.compare(*p, Qt::CaseInsensitive) == 0)
            return t;
    TaskState fresh;
    fresh.path = *p;
    _states << fresh;
    return _states.last();
}

bool TaskTable::remove(const QString &taskPath)
{
    const auto p = taskfiles::normaliseTaskPath(taskPath);
    if (!p)
        return false;
    for (qsizetype i = 0; i < _states.size(); ++i) {
        if (_states.at(i).path.compare(*p, Qt::CaseInsensitive) == 0) {
            _states.removeAt(i);
            _dirty = true;
            return true;
        }
    }
    return false;
}

Json TaskTable::toJson() const
{
    Json list = Json::array();
    for (const TaskState &t : _states)
        list.push_back(t.toJson());
    Json out;
    out["tasks"] = list;
    return out;
}

TaskTable TaskTable::fromJson(const Json &json)
{
    TaskTable t;
    for (const Json &j : json.value("tasks", Json::array()))
        t._states << TaskState::fromJson(j);
    return t;
}

namespace taskfiles {

QString tasksFolder()
{
    return QStringLiteral("C:\\Windows\\System32\\Tasks");
}

std::optional<QString> normaliseTaskPath(const QString &taskPath)
{
    // Blanks are kept: " Task " and "Task" are two names.
    QString p = taskPath;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QStringList parts = p.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    return QLatin1Char('\\') + parts.join(QLatin1Char('\\'));
}

QString windowsFile(const QString &taskPath)
{
    return tasksFolder() + normaliseTaskPath(taskPath).value_or(QString());
}

QByteArray encode(const QString &xml)
{
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : xml) {
        const ushort u = c.unicode();
        out.append(char(u & 0xFF));
        out.append(char(u >> 8));
    }
    return out;
}

std::optional<QString> decode(const QByteArray &bytes)
{
    auto utf16 = [&](bool little) {
        QString s;
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
            const uchar a = uchar(bytes.at(i)), b = uchar(bytes.at(i + 1));
            s.append(QChar(little ? ushort(a | (b << 8)) : ushort((a << 8) | b)));
        }
        return s;
    };
    if (bytes.startsWith("\xFF\xFE"))
        return utf16(true);
    if (bytes.startsWith("\xFE\xFF"))
        return utf16(false);
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void writeInPlace(const QString &hostPath, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(hostPath).absolutePath());
    QFile file(hostPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw MachineError(QStringLiteral("cannot write the task file %1").arg(hostPath));
    if (file.write(bytes) != bytes.size())
        throw MachineError(QStringLiteral("cannot write the task file %1").arg(hostPath));
}

namespace {

const QRegularExpression settingsOpen(QStringLiteral("<Settings(\\s[^>]*)?>"));
const QRegularExpression settingsEmpty(QStringLiteral("<Settings(\\s[^>]*)?/>"));
const QRegularExpression enabledElement(QStringLiteral("<Enabled>\\s*([^<]*?)\\s*</Enabled>"));

} // namespace

std::optional<bool> enabledIn(const QString &xml)
{
    const auto open = settingsOpen.match(xml);
    if (!open.hasMatch())
        return settingsEmpty.match(xml).hasMatch() ? std::optional<bool>(true) : std::nullopt;
    const qsizetype close = xml.indexOf(QStringLiteral("</Settings>"), open.capturedEnd());
    const QString settings = xml.mid(open.capturedEnd(), close < 0 ? -1 : close - open.capturedEnd());
    const auto enabled = enabledElement.match(settings);
    if (!enabled.hasMatch())
        return true;
    return enabled.captured(1).compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

QString withEnabled(const QString &xml, bool enabled)
{
    const QString value = enabled ? QStringLiteral("true") : QStringLiteral("false");
    QString out = xml;
    const auto open = settingsOpen.match(out);
    if (!open.hasMatch()) {
        const auto empty = settingsEmpty.match(out);
        const QString block = QStringLiteral("<Settings>\r\n    <Enabled>%1</Enabled>\r\n  </Settings>").arg(value);
        if (empty.hasMatch())
            return out.replace(empty.capturedStart(), empty.capturedLength(), block);
        const qsizetype end = out.lastIndexOf(QStringLiteral("</Task>"));
        if (end < 0)
            return out;
        return out.insert(end, QStringLiteral("  ") + block + QStringLiteral("\r\n"));
    }
    const qsizetype close = out.indexOf(QStringLiteral("</Settings>"), open.capturedEnd());
    const qsizetype length = close < 0 ? out.size() - open.capturedEnd() : close - open.capturedEnd();
    QString settings = out.mid(open.capturedEnd(), length);
    const auto existing = enabledElement.match(settings);
    if (existing.hasMatch())
        settings.replace(existing.capturedStart(1), existing.capturedLength(1), value);
    else
        settings.prepend(QStringLiteral("\r\n    <Enabled>%1</Enabled>").arg(value));
    return out.replace(open.capturedEnd(), length, settings);
}

QString uriIn(const QString &xml)
{
    static const QRegularExpression uri(QStringLiteral("<URI>([^<]*)</URI>"));
    const auto m = uri.match(xml);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString defaultXml(const QString &taskPath, const Definition &d)
{
    auto escape = [](const QString &s) { return s.toHtmlEscaped(); };
    QString xml;
    xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n");
    xml += QStringLiteral("<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n");
    xml += QStringLiteral("  <RegistrationInfo>\r\n");
    xml += QStringLiteral("    <Date>%1</Date>\r\n").arg(d.date);
    xml += QStringLiteral("    <Author>%1</Author>\r\n").arg(escape(d.author));
    if (!d.description.isEmpty())
        xml += QStringLiteral("    <Description>%1</Description>\r\n").arg(escape(d.description));
    xml += QStringLiteral("    <URI>%1</URI>\r\n").arg(escape(normaliseTaskPath(taskPath).value_or(QString())));
    xml += QStringLiteral("  </RegistrationInfo>\r\n");
    xml +=
        QStringLiteral("  <Triggers>\r\n    <LogonTrigger>\r\n      <Enabled>true</Enabled>\r\n    </LogonTrigger>\r\n"
                       "  </Triggers>\r\n");
    xml += QStringLiteral(
        "  <Principals>\r\n    <Principal id=\"Author\">\r\n      <LogonType>InteractiveToken</LogonType>\r\n"
        "      <RunLevel>LeastPrivilege</RunLevel>\r\n    </Principal>\r\n  </Principals>\r\n");
    xml += QStringLiteral("  <Settings>\r\n");
    xml += QStringLiteral("    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n");
    xml += QStringLiteral("    <DisallowStartIfOnBatteries>true</DisallowStartIfOnBatteries>\r\n");
    xml += QStringLiteral("    <StopIfGoingOnBatteries>true</StopIfGoingOnBatteries>\r\n");
    xml += QStringLiteral("    <Enabled>%1</Enabled>\r\n")
               .arg(d.enabled ? QStringLiteral("true") : QStringLiteral("false"));
    xml += QStringLiteral("    <ExecutionTimeLimit>PT72H</ExecutionTimeLimit>\r\n");
    xml += QStringLiteral("  </Settings>\r\n");
    xml += QStringLiteral("  <Actions Context=\"Author\">\r\n    <Exec>\r\n");
    xml += QStringLiteral("      <Command>%1</Command>\r\n").arg(escape(d.command));
    if (!d.arguments.isEmpty())
        xml += QStringLiteral("      <Arguments>%1</Arguments>\r\n").arg(escape(d.arguments));
    xml += QStringLiteral("    </Exec>\r\n  </Actions>\r\n</Task>\r\n");
    return xml;
}

QList<TaskFile> list(const DrivePaths &drive)
{
    QList<TaskFile> out;
    const QString root = drive.toHost(tasksFolder());
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString host = it.next();
        QString rel = host.mid(root.size());
        rel.replace(QLatin1Char('/'), QLatin1Char('\\'));
        out << TaskFile{rel, host};
    }
    std::sort(out.begin(), out.end(), [](const TaskFile &a, const TaskFile &b) {
        return a.taskPath.compare(b.taskPath, Qt::CaseInsensitive) < 0;
    });
    return out;
}

} // namespace taskfiles
} // namespace winsim

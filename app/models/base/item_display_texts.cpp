#include "models/base/item_display_texts.h"

#include <QRegularExpression>
#include <QStringList>

#include "models/os/desktop_actions.h"

namespace item_texts {

std::optional<QString> executablePathFromCommand(const QString &command)
{
    QString text = os::expandEnvironmentReferences(command.trimmed());
    if (text.isEmpty())
        return std::nullopt;
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == u'"')
        ++start;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    text = text.mid(start);
    if (text.isEmpty())
        return std::nullopt;

    static const QRegularExpression program(
        QStringLiteral(R"re(^(.*?\.(?:exe|dll|sys|bat|cmd|com|ps1|ahk|vbs|js|wsf|lnk|scr|msi))"*(?:\s|$))re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    if (const auto match = program.match(text); match.hasMatch())
        return match.captured(1);

    qsizetype end = 0;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    const QString first = text.left(end);
    if (first.contains(u'\\') || first.contains(u'/'))
        return first;
    return text;
}

namespace {

QStringList segments(const QString &value)
{
    if (!value.contains(u';'))
        return value.isEmpty() ? QStringList() : QStringList{value};
    QStringList parts;
    for (const QString &part : value.split(u';')) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts;
}

QStringList missingFrom(const QStringList &from, const QStringList &other)
{
    QStringList lowered;
    for (const QString &part : other)
        lowered.append(part.toLower());
    QStringList missing;
    for (const QString &part : from) {
        if (!lowered.contains(part.toLower()))
            missing.append(part);
    }
    return missing;
}

QString modifyText(const QString &previous, const QString &value)
{
    if (!previous.contains(u';') && !value.contains(u';')) {
        if (previous == value)
            return value;
        return QStringLiteral("Changed from:\n") + previous + QStringLiteral("\n\nto:\n") + value;
    }
    const QStringList before = segments(previous);
    const QStringList after = segments(value);
    const QStringList removed = missingFrom(before, after);
    const QStringList added = missingFrom(after, before);
    if (removed.isEmpty() && added.isEmpty())
        return QStringLiteral("Segment order changed:\n") + after.join(u'\n');
    QStringList blocks;
    if (!removed.isEmpty())
        blocks.append(QStringLiteral("Removed:\n") + removed.join(u'\n'));
    if (!added.isEmpty())
        blocks.append(QStringLiteral("Added:\n") + added.join(u'\n'));
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace

QString environmentValueDiff(const QString &value, EventType eventType, const std::optional<QString> &previousValue,
                             const QString &name)
{
    if (eventType == EventType::ENTRY_CREATE || eventType == EventType::ENTRY_DELETE) {
        const QString trimmedName = name.trimmed();
        if (!trimmedName.isEmpty())
            return trimmedName + u'=' + value;
        return value.isEmpty() ? QStringLiteral("(none)") : value;
    }
    return modifyText(previousValue.value_or(QString()), value);
}

} // namespace item_texts

#include "models/os/powershell_text.h"

#include <QByteArray>

namespace powershell {

namespace {

bool isSingleQuote(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\'' || (u >= 0x2018 && u <= 0x201B);
}

} // namespace

QString escapeSingleQuoted(QStringView text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        escaped.append(c);
        if (isSingleQuote(c))
            escaped.append(c);
    }
    return escaped;
}

QString singleQuoted(QStringView text)
{
    return QLatin1Char('\'') + escapeSingleQuoted(text) + QLatin1Char('\'');
}

QString encodeCommand(QStringView script)
{
    QByteArray bytes;
    bytes.reserve(script.size() * 2);
    for (const QChar c : script) {
        const char16_t u = c.unicode();
        bytes.append(static_cast<char>(u & 0xFF));
        bytes.append(static_cast<char>(u >> 8));
    }
    return QString::fromLatin1(bytes.toBase64());
}

QString utf8OutputPrelude()
{
    return QStringLiteral("[Console]::OutputEncoding=[System.Text.UTF8Encoding]::new($false);");
}

bool hasNul(QStringView text)
{
    return text.contains(QChar(u'\0'));
}

} // namespace powershell

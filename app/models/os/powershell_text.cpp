#include "models/os/powershell_text.h"

#include <QByteArray>
#include <QStringList>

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
    if (hasLoneSurrogate(text)) {
        QStringList units;
        units.reserve(text.size());
        for (const QChar c : text)
            units << QString::number(c.unicode());
        return QStringLiteral("([string]::new([char[]](") + units.join(QLatin1Char(',')) + QStringLiteral(")))");
    }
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

QString utf16Base64(QStringView text)
{
    return encodeCommand(text);
}

std::optional<QString> fromUtf16Base64(QStringView base64)
{
    for (const QChar c : base64)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    const QByteArray ascii = base64.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() % 2 != 0)
        return std::nullopt;
    // Strict: only the padded text PowerShell prints, so a cut or altered column is not taken
    // for a shorter name.
    if (decoded.decoded.toBase64() != ascii)
        return std::nullopt;
    QString text;
    text.reserve(decoded.decoded.size() / 2);
    for (qsizetype i = 0; i < decoded.decoded.size(); i += 2)
        text.append(QChar(char16_t(uchar(decoded.decoded.at(i)) | (uchar(decoded.decoded.at(i + 1)) << 8))));
    return text;
}

bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

QString withoutLoneSurrogates(QStringView text)
{
    QString out = text.toString();
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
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

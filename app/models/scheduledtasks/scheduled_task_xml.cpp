#include "models/scheduledtasks/scheduled_task_xml.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include "models/exceptions/app_exception.h"

namespace task_xml {

namespace {

QString fromUtf16(const QByteArray &bytes, qsizetype start, bool littleEndian)
{
    const qsizetype units = (bytes.size() - start) / 2;
    QString text;
    text.reserve(units);
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData()) + start;
    auto unitAt = [&](qsizetype i) -> char16_t {
        const uchar a = data[2 * i];
        const uchar b = data[2 * i + 1];
        return littleEndian ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
    };
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = unitAt(i);
        if (QChar::isHighSurrogate(unit) && i + 1 < units && QChar::isLowSurrogate(unitAt(i + 1))) {
            text += QChar(unit);
            text += QChar(unitAt(++i));
        } else if (QChar::isSurrogate(unit)) {
            text += QChar(QChar::ReplacementCharacter);
        } else {
            text += QChar(unit);
        }
    }
    return text;
}

std::optional<QString> fromUtf8Strict(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> decode(const QByteArray &bytes)
{
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? uchar(bytes.at(i)) : 0; };
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE)
        return fromUtf16(bytes, 2, true);
    if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF)
        return fromUtf16(bytes, 2, false);
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return fromUtf8Strict(QByteArrayView(bytes).sliced(3));
    return fromUtf8Strict(bytes);
}

Definition parse(const QString &xml)
{
    Definition found;
    QXmlStreamReader reader(xml);
    // Depth of each open container of interest; -1 while it is not open. Only the first of each
    // kind is ever opened.
    int depth = 0;
    int execDepth = -1;
    int registrationDepth = -1;
    int settingsDepth = -1;
    bool haveCommand = false, haveArguments = false, haveUri = false, haveAuthor = false, haveDescription = false,
         haveEnabled = false;
    auto take = [&reader](bool &have, QString &field) {
        const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        if (!have) {
            field = text;
            have = true;
        }
    };

    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = reader.name();
            if (execDepth >= 0 && depth == execDepth + 1 &&
                (name == QLatin1String("Command") || name == QLatin1String("Arguments"))) {
                if (name == QLatin1String("Command"))
                    take(haveCommand, found.command);
                else
                    take(haveArguments, found.arguments);
                --depth;
                continue;
            }
            if (registrationDepth >= 0 && depth == registrationDepth + 1 &&
                (name == QLatin1String("URI") || name == QLatin1String("Author") ||
                 name == QLatin1String("Description"))) {
                if (name == QLatin1String("URI"))
                    take(haveUri, found.uri);
                else if (name == QLatin1String("Author"))
                    take(haveAuthor, found.author);
                else
                    take(haveDescription, found.description);
                --depth;
                continue;
            }
            if (settingsDepth >= 0 && depth == settingsDepth + 1 && name == QLatin1String("Enabled")) {
                take(haveEnabled, found.enabled);
                --depth;
                continue;
            }
            if (name == QLatin1String("Exec") && !found.hasExec) {
                found.hasExec = true;
                execDepth = depth;
            } else if (name == QLatin1String("RegistrationInfo") && !found.hasRegistrationInfo) {
                found.hasRegistrationInfo = true;
                registrationDepth = depth;
            } else if (name == QLatin1String("Settings") && !found.hasSettings) {
                found.hasSettings = true;
                settingsDepth = depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == execDepth)
                execDepth = -1;
            if (depth == registrationDepth)
                registrationDepth = -1;
            if (depth == settingsDepth)
                settingsDepth = -1;
            --depth;
        }
    }
    if (reader.hasError()) {
        throw AppException(QStringLiteral("The task definition is not well-formed XML (line %1, column %2): %3")
                               .arg(reader.lineNumber())
                               .arg(reader.columnNumber())
                               .arg(reader.errorString()));
    }
    found.enabled = found.enabled.trimmed();
    return found;
}

QByteArray encodeUtf16(const QString &xml)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + xml.size() * 2);
    for (const QChar c : xml) {
        const char16_t unit = c.unicode();
        bytes.append(char(unit & 0xFF));
        bytes.append(char(unit >> 8));
    }
    return bytes;
}

} // namespace task_xml

#include "models/base/json_text.h"

#include <QStringDecoder>

#include <utility>

#include "models/base/csv_fields.h"
#include "models/exceptions/app_exception.h"
#include "models/os/powershell_text.h"

namespace json_text {

QString fromStd(const std::string &text)
{
    const QByteArrayView bytes(text.data(), qsizetype(text.size()));
    // QString::fromUtf8 drops a leading byte-order mark, which inside a JSON text is a character;
    // only such a text pays for a decoder of its own.
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

std::string dump(const Json &value, int indent)
{
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

QByteArray dumpBytes(const Json &value, int indent)
{
    const std::string text = dump(value, indent);
    return QByteArray(text.data(), qsizetype(text.size()));
}

IndentedArrayText::IndentedArrayText()
{
    _text = "[";
}

void IndentedArrayText::append(const Json &element)
{
    _text += _empty ? "\n  " : ",\n  ";
    _empty = false;
    // Written at the depth of an array element: its own lines indented one level more.
    nlohmann::detail::serializer<Json> serializer(nlohmann::detail::output_adapter<char>(_text), ' ',
                                                  Json::error_handler_t::replace);
    serializer.dump(element, true, false, 2, 2);
}

std::string IndentedArrayText::take()
{
    _text += _empty ? "]" : "\n]";
    _empty = true;
    return std::exchange(_text, std::string("["));
}

Json parse(const QByteArray &bytes)
{
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::parse_error &) {
        // Qt's decoder replaces every malformed sequence; retry only when that changed anything.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        const QByteArray repaired = QString(decoder(bytes)).toUtf8();
        if (repaired == bytes)
            throw;
        return Json::parse(repaired.constBegin(), repaired.constEnd());
    }
}

namespace {

[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw AppException(
        QStringLiteral("JSON key \"%1\" is not %2").arg(QString::fromUtf8(key), QString::fromUtf8(expected)));
}

[[noreturn]] void missing(const char *key)
{
    throw AppException(QStringLiteral("JSON key \"%1\" is missing").arg(QString::fromUtf8(key)));
}

} // namespace

namespace {

const char *const exactKey = "utf16Base64";

// The exact form of a text read from `key`, where the object keeps one.
QString exact(const Json &object, const char *key, QString text)
{
    const auto texts = object.find(exactKey);
    if (texts == object.end() || !texts->is_object())
        return text;
    const auto it = texts->find(key);
    if (it == texts->end() || !it->is_string())
        return text;
    const QString base64 = fromStd(it->get_ref<const std::string &>());
    return csv::losslessName(text, &base64);
}

} // namespace

void putText(Json &object, const char *key, const QString &text)
{
    if (!powershell::hasLoneSurrogate(text)) {
        object[key] = toStd(text);
        return;
    }
    object[key] = toStd(powershell::withoutLoneSurrogates(text));
    object[exactKey][key] = toStd(powershell::utf16Base64(text));
}

std::optional<QString> optionalText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        wrongType(key, "a text");
    return exact(object, key, fromStd(it->get_ref<const std::string &>()));
}

std::optional<bool> optionalBool(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        wrongType(key, "a boolean");
    return it->get<bool>();
}

QString textOr(const Json &object, const char *key, const QString &fallback)
{
    return optionalText(object, key).value_or(fallback);
}

bool boolOr(const Json &object, const char *key, bool fallback)
{
    return optionalBool(object, key).value_or(fallback);
}

QString requiredText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        missing(key);
    if (!it->is_string())
        wrongType(key, "a text");
    return exact(object, key, fromStd(it->get_ref<const std::string &>()));
}

bool requiredBool(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        missing(key);
    if (!it->is_boolean())
        wrongType(key, "a boolean");
    return it->get<bool>();
}

void requireObject(const Json &value, const char *what)
{
    if (!value.is_object())
        throw AppException(QStringLiteral("%1 is not a JSON object").arg(QString::fromUtf8(what)));
}

} // namespace json_text

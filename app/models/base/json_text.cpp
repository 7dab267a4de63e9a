#include "models/base/json_text.h"

#include <QStringDecoder>

#include <utility>

#include "models/base/csv_fields.h"
#include "models/exceptions/app_exception.h"
#include "models/os/powershell_text.h"

namespace json_text {

namespace {

QString decoded(const std::string &text)
{
    const QByteArrayView bytes(text.data(), qsizetype(text.size()));
    // QString::fromUtf8 drops a leading byte-order mark, which inside a JSON text is a character;
    // only such a text pays for a decoder of its own.
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

thread_local SharedTexts *sharedTexts = nullptr;

// Longer texts (descriptions, command lines) rarely repeat; remembering them would only churn.
constexpr std::size_t longestShared = 96;
constexpr std::size_t slotCount = 4096;

} // namespace

QString fromStd(const std::string &text)
{
    return sharedTexts ? sharedTexts->text(text) : decoded(text);
}

SharedTexts::SharedTexts() : _slots(slotCount)
{
}

SharedTexts::~SharedTexts() = default;

SharedTexts::Scope::Scope(SharedTexts &texts) : _previous(std::exchange(sharedTexts, &texts))
{
}

SharedTexts::Scope::~Scope()
{
    sharedTexts = _previous;
}

QString SharedTexts::text(const std::string &utf8)
{
    if (utf8.size() > longestShared)
        return decoded(utf8);
    // Two places per text, the newer first, so that two frequent texts of one place both stay.
    const std::size_t hash = qHash(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    Slot &first = _slots[hash % slotCount];
    if (first.bytes == utf8)
        return first.text;
    Slot &second = _slots[(hash / slotCount) % slotCount];
    if (&second != &first && second.bytes == utf8) {
        std::swap(first, second);
        return first.text;
    }
    if (&second != &first)
        std::swap(first, second);
    first.bytes.assign(utf8);
    first.text = decoded(utf8);
    return first.text;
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

void ValueFields::text(const char *key, const QString &text)
{
    _object[key] = toStd(text);
}

void ValueFields::exactText(const char *key, const QString &text)
{
    putText(_object, key, text);
}

void ValueFields::boolean(const char *key, bool value)
{
    _object[key] = value;
}

void ValueFields::texts(const char *key, qsizetype count, const std::function<QString(qsizetype)> &at)
{
    Json array = Json::array();
    for (qsizetype i = 0; i < count; ++i)
        array.push_back(toStd(at(i)));
    _object[key] = std::move(array);
}

namespace {

// The member indents of an object that is an element of a top-level array.
constexpr std::string_view memberIndent = "\n    ";
constexpr std::string_view innerIndent = "\n      ";

// Appends the text as a JSON string, escaped as the serializer escapes it (quote, backslash
// and control characters only; the rest is UTF-8 as it stands). False at a lone surrogate.
bool appendQuoted(std::string &out, const QString &text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char32_t unit = units[i];
        if (unit >= 0x20 && unit < 0x80) {
            if (unit == u'"' || unit == u'\\')
                out += '\\';
            out += char(unit);
        } else if (unit < 0x20) {
            switch (unit) {
            case u'\b':
                out += "\\b";
                break;
            case u'\t':
                out += "\\t";
                break;
            case u'\n':
                out += "\\n";
                break;
            case u'\f':
                out += "\\f";
                break;
            case u'\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += hex[unit >> 4];
                out += hex[unit & 0xF];
            }
        } else if (unit < 0x800) {
            out += char(0xC0 | (unit >> 6));
            out += char(0x80 | (unit & 0x3F));
        } else if (unit < 0xD800 || unit > 0xDFFF) {
            out += char(0xE0 | (unit >> 12));
            out += char(0x80 | ((unit >> 6) & 0x3F));
            out += char(0x80 | (unit & 0x3F));
        } else {
            if (unit > 0xDBFF || i + 1 == size || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            const char32_t point = 0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00);
            out += char(0xF0 | (point >> 18));
            out += char(0x80 | ((point >> 12) & 0x3F));
            out += char(0x80 | ((point >> 6) & 0x3F));
            out += char(0x80 | (point & 0x3F));
        }
    }
    out += '"';
    return true;
}

} // namespace

void ObjectText::member(const char *key)
{
    _out += _empty ? "{" : ",";
    _empty = false;
    _out += memberIndent;
    // The kinds' keys are plain ASCII names: nothing in them to escape.
    _out += '"';
    _out += key;
    _out += "\": ";
}

void ObjectText::text(const char *key, const QString &text)
{
    if (_failed)
        return;
    member(key);
    _failed = !appendQuoted(_out, text);
}

void ObjectText::exactText(const char *key, const QString &text)
{
    ObjectText::text(key, text);
}

void ObjectText::boolean(const char *key, bool value)
{
    if (_failed)
        return;
    member(key);
    _out += value ? "true" : "false";
}

void ObjectText::texts(const char *key, qsizetype count, const std::function<QString(qsizetype)> &at)
{
    if (_failed)
        return;
    member(key);
    if (count == 0) {
        _out += "[]";
        return;
    }
    _out += '[';
    for (qsizetype i = 0; i < count && !_failed; ++i) {
        if (i > 0)
            _out += ',';
        _out += innerIndent;
        _failed = !appendQuoted(_out, at(i));
    }
    _out += memberIndent;
    _out += ']';
}

bool ObjectText::finish()
{
    if (_failed)
        return false;
    _out += _empty ? "{}" : "\n  }";
    return true;
}

IndentedArrayText::IndentedArrayText(std::size_t expected) : _text("[")
{
    // A little over: the record usually grows between two saves, and one more growth would
    // copy all of it.
    _text.reserve(expected + expected / 16);
}

void IndentedArrayText::separate()
{
    _text += _empty ? "\n  " : ",\n  ";
    _empty = false;
}

void IndentedArrayText::append(const Json &element)
{
    separate();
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

ObjectReader::ObjectReader(const Json &object)
{
    if (!object.is_object())
        return;
    _members = object.get_ptr<const Json::object_t *>();
    const auto texts = _members->find(exactKey);
    if (texts != _members->end() && texts->second.is_object())
        _exact = &texts->second;
}

const Json *ObjectReader::find(const char *key)
{
    if (!_members)
        return nullptr;
    const std::string_view wanted(key);
    const std::size_t count = _members->size();
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t at = _next + step < count ? _next + step : _next + step - count;
        const auto member = _members->begin() + std::ptrdiff_t(at);
        if (member->first == wanted) {
            _next = at + 1;
            return &member->second;
        }
    }
    return nullptr;
}

// The exact form of a text read from `key`, where the object keeps one.
QString ObjectReader::text(const char *key, const Json &value) const
{
    QString plain = fromStd(value.get_ref<const std::string &>());
    if (!_exact)
        return plain;
    const auto it = _exact->find(key);
    if (it == _exact->end() || !it->is_string())
        return plain;
    const QString base64 = fromStd(it->get_ref<const std::string &>());
    return csv::losslessName(plain, &base64);
}

std::optional<QString> ObjectReader::optionalText(const char *key)
{
    const Json *value = find(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a text");
    return text(key, *value);
}

std::optional<bool> ObjectReader::optionalBool(const char *key)
{
    const Json *value = find(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    return value->get<bool>();
}

QString ObjectReader::textOr(const char *key, const QString &fallback)
{
    return optionalText(key).value_or(fallback);
}

bool ObjectReader::boolOr(const char *key, bool fallback)
{
    return optionalBool(key).value_or(fallback);
}

QString ObjectReader::requiredText(const char *key)
{
    const Json *value = find(key);
    if (!value)
        missing(key);
    if (!value->is_string())
        wrongType(key, "a text");
    return text(key, *value);
}

bool ObjectReader::requiredBool(const char *key)
{
    const Json *value = find(key);
    if (!value)
        missing(key);
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    return value->get<bool>();
}

std::optional<QString> optionalText(const Json &object, const char *key)
{
    return ObjectReader(object).optionalText(key);
}

std::optional<bool> optionalBool(const Json &object, const char *key)
{
    return ObjectReader(object).optionalBool(key);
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
    return ObjectReader(object).requiredText(key);
}

bool requiredBool(const Json &object, const char *key)
{
    return ObjectReader(object).requiredBool(key);
}

void requireObject(const Json &value, const char *what)
{
    if (!value.is_object())
        throw AppException(QStringLiteral("%1 is not a JSON object").arg(QString::fromUtf8(what)));
}

} // namespace json_text

#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// The JSON boundary of the item model: texts cross as UTF-8, invalid UTF-8 is replaced on
// the way in and out instead of throwing, and the lenient and strict field readers share one
// set of error texts.
namespace json_text {

using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &text)
{
    return text.toStdString();
}
// Keeps a leading U+FEFF: "\ufeffPath" is another variable than "Path".
QString fromStd(const std::string &text);

// Indented (two spaces, the stores' file form) or compact text; never throws for bad UTF-8.
std::string dump(const Json &value, int indent = -1);
QByteArray dumpBytes(const Json &value, int indent = -1);

// The text of an array written element by element, exactly as dump(array, 2) writes it, so a
// long array is never held whole as a value beside its text.
class IndentedArrayText {
public:
    IndentedArrayText();
    void append(const Json &element);
    // The text; the writer is empty afterwards.
    std::string take();

private:
    std::string _text;
    bool _empty = true;
};

// Decodes JSON text; a byte sequence that is not UTF-8 is replaced (U+FFFD) rather than
// failing the whole document. Throws nlohmann::json::parse_error for text that is not JSON.
Json parse(const QByteArray &bytes);

// Lenient readers: a missing or null key gives nothing; a present key of another type throws
// AppException naming the key.
std::optional<QString> optionalText(const Json &object, const char *key);
std::optional<bool> optionalBool(const Json &object, const char *key);
QString textOr(const Json &object, const char *key, const QString &fallback = {});
bool boolOr(const Json &object, const char *key, bool fallback);

// Strict readers: the key must be present with the right type.
QString requiredText(const Json &object, const char *key);
bool requiredBool(const Json &object, const char *key);

// Throws AppException unless the value is a JSON object.
void requireObject(const Json &value, const char *what);

} // namespace json_text

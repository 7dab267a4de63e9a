#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// While a scope of one is open on a thread, a text that fromStd read there a little earlier is
// answered with the same QString: a store's items repeat a few texts ("Auto", "Running", the
// machine's name) thousands of times, and each would otherwise hold a copy. It remembers a
// bounded number of recent short texts, so a file of unique texts costs only the lookups.
class SharedTexts {
public:
    SharedTexts();
    ~SharedTexts();
    SharedTexts(const SharedTexts &) = delete;
    SharedTexts &operator=(const SharedTexts &) = delete;

    class Scope {
    public:
        explicit Scope(SharedTexts &texts);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        SharedTexts *_previous;
    };

    QString text(const std::string &utf8);

private:
    struct Slot {
        std::string bytes;
        QString text;
    };
    std::vector<Slot> _slots;
};

// Indented (two spaces, the stores' file form) or compact text; never throws for bad UTF-8.
std::string dump(const Json &value, int indent = -1);
QByteArray dumpBytes(const Json &value, int indent = -1);

// The members of one object, in the order they are given, written either into a value or
// straight into a file's text: a kind lists its keys once for both.
class FieldWriter {
public:
    // The text as UTF-8.
    virtual void text(const char *key, const QString &text) = 0;
    // The text as putText writes it: exactly, even with a lone surrogate.
    virtual void exactText(const char *key, const QString &text) = 0;
    virtual void boolean(const char *key, bool value) = 0;
    // An array of `count` texts, the i-th `at(i)`.
    virtual void texts(const char *key, qsizetype count, const std::function<QString(qsizetype)> &at) = 0;

protected:
    ~FieldWriter() = default;
};

// Into an object value.
class ValueFields final : public FieldWriter {
public:
    explicit ValueFields(Json &object) : _object(object) {}
    void text(const char *key, const QString &text) override;
    void exactText(const char *key, const QString &text) override;
    void boolean(const char *key, bool value) override;
    void texts(const char *key, qsizetype count, const std::function<QString(qsizetype)> &at) override;

private:
    Json &_object;
};

// Into the text of an element of an indented array, without making a value first. It cannot
// place the exact form of a lone surrogate where a value would, so it gives up at one: the
// caller writes that object through a value instead (a name Windows allows and almost nobody has).
class ObjectText final : public FieldWriter {
public:
    explicit ObjectText(std::string &out) : _out(out) {}
    void text(const char *key, const QString &text) override;
    void exactText(const char *key, const QString &text) override;
    void boolean(const char *key, bool value) override;
    void texts(const char *key, qsizetype count, const std::function<QString(qsizetype)> &at) override;
    // Closes the object; false when a text held a lone surrogate, and what was written is void.
    bool finish();

private:
    void member(const char *key);

    std::string &_out;
    bool _empty = true;
    bool _failed = false;
};

// The text of an array written element by element, exactly as dump(array, 2) writes it, so a
// long array is never held whole as a value beside its text.
class IndentedArrayText {
public:
    // Room for `expected` bytes of text is made at once.
    explicit IndentedArrayText(std::size_t expected = 0);
    void append(const Json &element);
    // An item written from its fields, as append(item.toJson()) would write it.
    template <class Item> void appendItem(const Item &item)
    {
        const std::size_t mark = _text.size();
        const bool wasEmpty = _empty;
        separate();
        ObjectText fields(_text);
        item.writeFields(fields);
        if (fields.finish())
            return;
        _text.resize(mark);
        _empty = wasEmpty;
        append(item.toJson());
    }
    // The text; the writer is empty afterwards.
    std::string take();

private:
    void separate();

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

// The readers above over the keys of one object (any other value reads as an empty one). Each
// key is looked for from just after the one read last, and the object's exact texts are found
// once: a kind's reader takes the keys in the order it writes them, so reading its n keys
// costs n steps rather than n * n.
class ObjectReader {
public:
    explicit ObjectReader(const Json &object);

    std::optional<QString> optionalText(const char *key);
    std::optional<bool> optionalBool(const char *key);
    QString textOr(const char *key, const QString &fallback = {});
    bool boolOr(const char *key, bool fallback);
    QString requiredText(const char *key);
    bool requiredBool(const char *key);
    // The key's value, or null.
    const Json *find(const char *key);

private:
    QString text(const char *key, const Json &value) const;

    const Json::object_t *_members = nullptr;
    const Json *_exact = nullptr;
    std::size_t _next = 0;
};

// Throws AppException unless the value is a JSON object.
void requireObject(const Json &value, const char *what);

} // namespace json_text

#pragma once

#include <QString>

#include <cstddef>
#include <utility>

// A text that every holder of the same text shares: one pointer wide, where a QString is three.
// Meant for the columns that take a handful of values across thousands of items (a service's
// state, start mode, account, CIM class names): the items then hold a pointer each instead of
// a QString each. Equal texts are one entry, so comparing two is comparing two pointers. An
// entry goes when its last holder does; copies may cross threads.
class PooledText {
public:
    PooledText() noexcept = default;
    PooledText(const QString &text);
    PooledText(QStringView text);
    PooledText(QLatin1StringView text);
    PooledText(const char16_t *text) : PooledText(QStringView(text)) {}
    PooledText(const char *utf8) : PooledText(QString::fromUtf8(utf8)) {}
    PooledText(const PooledText &other) noexcept;
    PooledText(PooledText &&other) noexcept : _entry(std::exchange(other._entry, nullptr)) {}
    PooledText &operator=(const PooledText &other) noexcept;
    PooledText &operator=(PooledText &&other) noexcept;
    ~PooledText() { release(); }

    // The empty text for no text; never a null QString.
    const QString &text() const noexcept;
    operator const QString &() const noexcept { return text(); }

    bool isEmpty() const noexcept { return !_entry; }
    qsizetype size() const noexcept { return text().size(); }
    void clear() noexcept { release(); }

    // Forwarded for the callers that treat a column as a QString.
    QString trimmed() const { return text().trimmed(); }

    friend bool operator==(const PooledText &a, const PooledText &b) noexcept { return a._entry == b._entry; }
    friend bool operator!=(const PooledText &a, const PooledText &b) noexcept { return a._entry != b._entry; }
    friend bool operator==(const PooledText &a, const QString &b) noexcept { return a.text() == b; }
    friend bool operator==(const QString &a, const PooledText &b) noexcept { return a == b.text(); }
    friend bool operator!=(const PooledText &a, const QString &b) noexcept { return a.text() != b; }
    friend bool operator!=(const QString &a, const PooledText &b) noexcept { return a != b.text(); }
    friend bool operator==(const PooledText &a, QStringView b) noexcept { return a.text() == b; }
    friend bool operator!=(const PooledText &a, QStringView b) noexcept { return a.text() != b; }
    friend bool operator==(const PooledText &a, QLatin1StringView b) noexcept { return a.text() == b; }
    friend bool operator!=(const PooledText &a, QLatin1StringView b) noexcept { return a.text() != b; }
    friend bool operator==(const PooledText &a, const char16_t *b) noexcept { return a.text() == QStringView(b); }
    friend bool operator!=(const PooledText &a, const char16_t *b) noexcept { return a.text() != QStringView(b); }
    friend bool operator==(const PooledText &a, const char *utf8) { return a.text() == QString::fromUtf8(utf8); }
    friend bool operator!=(const PooledText &a, const char *utf8) { return !(a == utf8); }
    friend QString operator+(const PooledText &a, const QString &b) { return a.text() + b; }
    friend QString operator+(const QString &a, const PooledText &b) { return a + b.text(); }

    // How many distinct texts are pooled now, for tests.
    static std::size_t pooledCount();

    struct Entry; // the pool's own

private:
    void release() noexcept;

    Entry *_entry = nullptr;
};

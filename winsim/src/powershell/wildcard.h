#pragma once

#include <QString>

namespace winsim::ps {

// PowerShell's wildcard patterns: * any run, ? one character, [abc] and [a-z] one of a set,
// a backtick makes the next character literal. Matching ignores case, as the registry
// provider and the service cmdlets do.
class WildcardPattern {
public:
    explicit WildcardPattern(QString pattern);
    bool matches(const QString &text) const;

    // True when the text holds *, ? or [ not escaped by a backtick.
    static bool containsWildcards(const QString &text);
    // The pattern's literal text: backtick escapes removed (for a name without wildcards).
    static QString unescape(const QString &text);

private:
    bool matchFrom(qsizetype p, const QString &text, qsizetype t) const;
    QString _pattern;
};

} // namespace winsim::ps

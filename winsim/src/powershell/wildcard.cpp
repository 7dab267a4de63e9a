#include "powershell/wildcard.h"

namespace winsim::ps {

WildcardPattern::WildcardPattern(QString pattern) : _pattern(std::move(pattern))
{
}

bool WildcardPattern::containsWildcards(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('`')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('['))
            return true;
    }
    return false;
}

QString WildcardPattern::unescape(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('`') && i + 1 < text.size())
            ++i;
        out += text.at(i);
    }
    return out;
}

bool WildcardPattern::matches(const QString &text) const
{
    return matchFrom(0, text, 0);
}

bool WildcardPattern::matchFrom(qsizetype p, const QString &text, qsizetype t) const
{
    while (p < _pattern.size()) {
        const QChar c = _pattern.at(p);
        if (c == QLatin1Char('*')) {
            while (p < _pattern.size() && _pattern.at(p) == QLatin1Char('*'))
                ++p;
            if (p == _pattern.size())
                return true;
            for (qsizetype k = t; k <= text.size(); ++k)
                if (matchFrom(p, text, k))
                    return true;
            return false;
        }
        if (t >= text.size())
            return false;
        if (c == QLatin1Char('?')) {
            ++p;
            ++t;
            continue;
        }
        if (c == QLatin1Char('[')) {
            const qsizetype close = _pattern.indexOf(QLatin1Char(']'), p + 1);
            if (close < 0)
                return false; // an unclosed set matches nothing, as in PowerShell
            const QString set = _pattern.mid(p + 1, close - p - 1);
            const QChar ch = text.at(t).toLower();
            bool hit = false;
            for (qsizetype i = 0; i < set.size() && !hit; ++i) {
                QChar lo = set.at(i);
                if (lo == QLatin1Char('`') && i + 1 < set.size())
                    lo = set.at(++i);
                if (i + 2 < set.size() && set.at(i + 1) == QLatin1Char('-')) {
                    const QChar hi = set.at(i + 2);
                    hit = ch >= lo.toLower() && ch <= hi.toLower();
                    i += 2;
                } else {
                    hit = ch == lo.toLower();
                }
            }
            if (!hit)
                return false;
            p = close + 1;
            ++t;
            continue;
        }
        QChar literal = c;
        if (c == QLatin1Char('`') && p + 1 < _pattern.size())
            literal = _pattern.at(++p);
        if (literal.toLower() != text.at(t).toLower())
            return false;
        ++p;
        ++t;
    }
    return t == text.size();
}

} // namespace winsim::ps

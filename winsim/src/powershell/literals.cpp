#include "powershell/literals.h"

namespace winsim::ps {

bool isSingleQuote(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\'' || u == 0x2018 || u == 0x2019 || u == 0x201A || u == 0x201B;
}

bool isDoubleQuote(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'"' || u == 0x201C || u == 0x201D || u == 0x201E;
}

bool isDash(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'-' || u == 0x2013 || u == 0x2014 || u == 0x2015;
}

std::optional<Literal> readSingleQuoted(const QString &text, qsizetype start)
{
    if (start >= text.size() || !isSingleQuote(text.at(start)))
        return std::nullopt;
    Literal lit;
    for (qsizetype i = start + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isSingleQuote(c)) {
            if (i + 1 < text.size() && isSingleQuote(text.at(i + 1))) {
                lit.value += text.at(i + 1);
                ++i;
                continue;
            }
            lit.end = i + 1;
            return lit;
        }
        lit.value += c;
    }
    return std::nullopt;
}

std::optional<Literal> readDoubleQuoted(const QString &text, qsizetype start)
{
    if (start >= text.size() || !isDoubleQuote(text.at(start)))
        return std::nullopt;
    Literal lit;
    for (qsizetype i = start + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('`') && i + 1 < text.size()) {
            const QChar n = text.at(++i);
            switch (n.unicode()) {
            case u'n':
                lit.value += QLatin1Char('\n');
                break;
            case u't':
                lit.value += QLatin1Char('\t');
                break;
            case u'r':
                lit.value += QLatin1Char('\r');
                break;
            case u'0':
                lit.value += QChar(0);
                break;
            case u'a':
                lit.value += QChar(7);
                break;
            case u'b':
                lit.value += QChar(8);
                break;
            case u'f':
                lit.value += QChar(12);
                break;
            case u'v':
                lit.value += QChar(11);
                break;
            default:
                lit.value += n;
                break;
            }
            continue;
        }
        if (c == QLatin1Char('$') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('(')) {
            int depth = 0;
            qsizetype j = i + 1;
            for (; j < text.size(); ++j) {
                if (text.at(j) == QLatin1Char('('))
                    ++depth;
                else if (text.at(j) == QLatin1Char(')') && --depth == 0)
                    break;
            }
            lit.value += text.mid(i, j - i + 1);
            i = j;
            continue;
        }
        if (isDoubleQuote(c)) {
            if (i + 1 < text.size() && isDoubleQuote(text.at(i + 1))) {
                lit.value += text.at(i + 1);
                ++i;
                continue;
            }
            lit.end = i + 1;
            return lit;
        }
        lit.value += c;
    }
    return std::nullopt;
}

QString singleQuoted(const QString &text)
{
    QString out = QStringLiteral("'");
    for (QChar c : text) {
        out += c;
        if (isSingleQuote(c))
            out += c;
    }
    return out + QLatin1Char('\'');
}

} // namespace winsim::ps

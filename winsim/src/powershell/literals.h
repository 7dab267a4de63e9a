#pragma once

#include <QString>
#include <optional>

namespace winsim::ps {

// PowerShell's quote characters: ' and the four typographic single quotes U+2018..U+201B;
// " and U+201C..U+201E. Any of them opens or closes a literal of its kind.
bool isSingleQuote(QChar c);
bool isDoubleQuote(QChar c);
// PowerShell also takes the en dash, em dash and horizontal bar for the parameter dash.
bool isDash(QChar c);

struct Literal {
    QString value;
    qsizetype end = 0; // index just past the closing quote
};

// Reads the single-quoted literal that opens at text[start]. Inside, any single-quote
// character closes the literal unless another one follows at once: then the pair stands
// for the second character. nullopt when the literal never closes.
std::optional<Literal> readSingleQuoted(const QString &text, qsizetype start);

// Reads a double-quoted literal: `x escapes (`n `t `0 `a `b `f `r `v, any other char
// itself), a doubled quote stands for one, $(...) is copied as written. Variables are not
// expanded here (expandable == true tells the caller).
std::optional<Literal> readDoubleQuoted(const QString &text, qsizetype start);

// 'text' with every single quote doubled: how winsim itself writes a literal in its output.
QString singleQuoted(const QString &text);

} // namespace winsim::ps

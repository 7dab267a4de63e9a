#include "powershell/parser.h"

#include "powershell/literals.h"

#include <QRegularExpression>

namespace winsim::ps {
namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0xA0) || c == QLatin1Char('\f') ||
           c == QLatin1Char('\v');
}

bool isNewLine(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Characters that end a bare word in argument mode.
bool endsWord(QChar c)
{
    return isBlank(c) || isNewLine(c) || c == QLatin1Char(';') || c == QLatin1Char('|') || c == QLatin1Char('(') ||
           c == QLatin1Char(')') || c == QLatin1Char('{') || c == QLatin1Char('}') || c == QLatin1Char(',');
}

bool isVariableChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char(':') || c == QLatin1Char('?');
}

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

class Tokenizer {
public:
    explicit Tokenizer(const QString &text) : _s(text) {}

    // Reads tokens until the closing character (or the end when close is null).
    QList<Token> run(QChar close, qsizetype openAt)
    {
        QList<Token> out;
        while (!_error) {
            skipBlanksAndComments();
            if (_i >= _s.size()) {
                if (!close.isNull())
                    fail(close == QLatin1Char(')') ? QStringLiteral("Missing closing ')' in expression.")
                         : close == QLatin1Char('}')
                             ? QStringLiteral("Missing closing '}' in statement block or type definition.")
                             : QStringLiteral("Missing closing '%1'.").arg(close),
                         close == QLatin1Char(')') ? QStringLiteral("MissingEndParenthesisInExpression")
                                                   : QStringLiteral("MissingEndCurlyBrace"),
                         openAt, openAt + 1);
                break;
            }
            const QChar c = _s.at(_i);
            if (!close.isNull() && c == close) {
                ++_i;
                break;
            }
            if (c == QLatin1Char(')') || c == QLatin1Char('}')) {
                fail(QStringLiteral("Unexpected token '%1' in expression or statement.").arg(c),
                     QStringLiteral("UnexpectedToken"), _i, _i + 1);
                break;
            }
            out << next();
        }
        return out;
    }

    std::optional<ParseError> error() const { return _error; }

private:
    void fail(const QString &message, const QString &id, qsizetype start, qsizetype end)
    {
        if (!_error)
            _error = ParseError{message, id, start, end};
    }

    void skipBlanksAndComments()
    {
        while (_i < _s.size()) {
            const QChar c = _s.at(_i);
            if (isBlank(c)) {
                ++_i;
            } else if (c == QLatin1Char('`') && _i + 1 < _s.size() && isNewLine(_s.at(_i + 1))) {
                // line continuation
                _i += 2;
                if (_i < _s.size() && _s.at(_i - 1) == QLatin1Char('\r') && _s.at(_i) == QLatin1Char('\n'))
                    ++_i;
            } else if (c == QLatin1Char('<') && _i + 1 < _s.size() && _s.at(_i + 1) == QLatin1Char('#')) {
                const qsizetype end = _s.indexOf(QStringLiteral("#>"), _i + 2);
                _i = end < 0 ? _s.size() : end + 2;
            } else if (c == QLatin1Char('#')) {
                while (_i < _s.size() && !isNewLine(_s.at(_i)))
                    ++_i;
            } else {
                break;
            }
        }
    }

    Token make(Token::Kind kind, qsizetype start)
    {
        Token t;
        t.kind = kind;
        t.start = start;
        t.end = _i;
        t.text = _s.mid(start, _i - start);
        return t;
    }

    Token group(Token::Kind kind, qsizetype start, qsizetype openLength, QChar close)
    {
        _i = start + openLength;
        QList<Token> inner = run(close, start);
        Token t = make(kind, start);
        t.children = inner;
        return t;
    }

    void readMembers(Token &t)
    {
        while (_i < _s.size() && !_error) {
            bool isStatic = false;
            if (_s.mid(_i, 2) == QLatin1String("::")) {
                isStatic = true;
            } else if (_s.at(_i) == QLatin1Char('.') && _i + 1 < _s.size() && isIdentifierChar(_s.at(_i + 1))) {
            } else if (_s.at(_i) == QLatin1Char('[') && t.kind == Token::Kind::Variable) {
                // an index: kept in the text only
                const qsizetype close = _s.indexOf(QLatin1Char(']'), _i);
                _i = close < 0 ? _s.size() : close + 1;
                continue;
            } else {
                break;
            }
            _i += isStatic ? 2 : 1;
            const qsizetype nameStart = _i;
            while (_i < _s.size() && isIdentifierChar(_s.at(_i)))
                ++_i;
            Member m;
            m.name = _s.mid(nameStart, _i - nameStart);
            m.isStatic = isStatic;
            if (_i < _s.size() && _s.at(_i) == QLatin1Char('(')) {
                const qsizetype open = _i;
                ++_i;
                m.isCall = true;
                m.arguments = run(QLatin1Char(')'), open);
            }
            t.members << m;
        }
        t.end = _i;
        t.text = _s.mid(t.start, _i - t.start);
    }

    Token next()
    {
        const qsizetype start = _i;
        const QChar c = _s.at(_i);
        const QChar n = _i + 1 < _s.size() ? _s.at(_i + 1) : QChar();

        if (isNewLine(c)) {
            ++_i;
            if (c == QLatin1Char('\r') && n == QLatin1Char('\n'))
                ++_i;
            return make(Token::Kind::NewLine, start);
        }
        if (c == QLatin1Char(';')) {
            ++_i;
            return make(Token::Kind::Semicolon, start);
        }
        if (c == QLatin1Char('|')) {
            ++_i;
            return make(Token::Kind::Pipe, start);
        }
        if (c == QLatin1Char(',')) {
            ++_i;
            return make(Token::Kind::Comma, start);
        }
        if (c == QLatin1Char('=') && n != QLatin1Char('=')) {
            ++_i;
            return make(Token::Kind::Assign, start);
        }
        // Only where a token starts: inside a bare word ("a+b") it stays part of the word.
        if (c == QLatin1Char('+')) {
            ++_i;
            Token t = make(Token::Kind::Operator, start);
            t.value = QStringLiteral("+");
            return t;
        }
        if (c == QLatin1Char('(')) {
            Token t = group(Token::Kind::Group, start, 1, QLatin1Char(')'));
            readMembers(t);
            return t;
        }
        if (c == QLatin1Char('{'))
            return group(Token::Kind::Block, start, 1, QLatin1Char('}'));
        if (c == QLatin1Char('@') && n == QLatin1Char('('))
            return group(Token::Kind::ArrayExpr, start, 2, QLatin1Char(')'));
        if (c == QLatin1Char('@') && n == QLatin1Char('{'))
            return group(Token::Kind::HashExpr, start, 2, QLatin1Char('}'));
        if (c == QLatin1Char('$') && n == QLatin1Char('(')) {
            Token t = group(Token::Kind::SubExpr, start, 2, QLatin1Char(')'));
            readMembers(t);
            return t;
        }
        if (isSingleQuote(c)) {
            const auto lit = readSingleQuoted(_s, _i);
            if (!lit) {
                fail(QStringLiteral("The string is missing the terminator: %1.").arg(c),
                     QStringLiteral("TerminatorExpectedAtEndOfString"), start, _s.size());
                _i = _s.size();
                return make(Token::Kind::String, start);
            }
            _i = lit->end;
            Token t = make(Token::Kind::String, start);
            t.value = lit->value;
            return t;
        }
        if (isDoubleQuote(c)) {
            const auto lit = readDoubleQuoted(_s, _i);
            if (!lit) {
                fail(QStringLiteral("The string is missing the terminator: %1.").arg(c),
                     QStringLiteral("TerminatorExpectedAtEndOfString"), start, _s.size());
                _i = _s.size();
                return make(Token::Kind::String, start);
            }
            _i = lit->end;
            Token t = make(Token::Kind::String, start);
            t.value = lit->value;
            t.expandable = true;
            return t;
        }
        if (c == QLatin1Char('$')) {
            ++_i;
            QString name;
            if (_i < _s.size() && _s.at(_i) == QLatin1Char('{')) {
                const qsizetype close = _s.indexOf(QLatin1Char('}'), _i);
                name = _s.mid(_i + 1, close < 0 ? -1 : close - _i - 1);
                _i = close < 0 ? _s.size() : close + 1;
            } else if (_i < _s.size() && (_s.at(_i) == QLatin1Char('$') || _s.at(_i) == QLatin1Char('^') ||
                                          _s.at(_i) == QLatin1Char('?'))) {
                name = _s.at(_i++);
            } else {
                const qsizetype nameStart = _i;
                while (_i < _s.size() && isVariableChar(_s.at(_i))) {
                    // "$a::b" is a static member, not a scope
                    if (_s.at(_i) == QLatin1Char(':') && _i + 1 < _s.size() && _s.at(_i + 1) == QLatin1Char(':'))
                        break;
                    ++_i;
                }
                name = _s.mid(nameStart, _i - nameStart);
            }
            Token t = make(Token::Kind::Variable, start);
            t.value = name;
            readMembers(t);
            return t;
        }
        if (c == QLatin1Char('[')) {
            int depth = 0;
            qsizetype j = _i;
            for (; j < _s.size(); ++j) {
                if (_s.at(j) == QLatin1Char('['))
                    ++depth;
                else if (_s.at(j) == QLatin1Char(']') && --depth == 0)
                    break;
            }
            // In argument position "[a]*" is a word; a type is followed by ::, a cast
            // operand or a member.
            const QChar after = j + 1 < _s.size() ? _s.at(j + 1) : QChar();
            const bool isType = after == QLatin1Char(':') || after == QLatin1Char('(') || after == QLatin1Char('$') ||
                                after == QLatin1Char('[') || isSingleQuote(after) || isDoubleQuote(after);
            if (j < _s.size() && isType && !_s.mid(start + 1, j - start - 1).contains(QLatin1Char('*'))) {
                _i = j + 1;
                Token t = make(Token::Kind::TypeLiteral, start);
                t.value = _s.mid(start + 1, j - start - 1).trimmed();
                readMembers(t);
                return t;
            }
        }
        if (isDash(c) && (n.isLetter() || n == QLatin1Char('_') || n == QLatin1Char('?'))) {
            ++_i;
            const qsizetype nameStart = _i;
            while (_i < _s.size() && !endsWord(_s.at(_i)) && _s.at(_i) != QLatin1Char(':'))
                ++_i;
            Token t;
            t.kind = Token::Kind::Parameter;
            t.value = _s.mid(nameStart, _i - nameStart);
            if (_i < _s.size() && _s.at(_i) == QLatin1Char(':')) {
                ++_i;
                t.colonArgument = true;
            }
            t.start = start;
            t.end = _i;
            t.text = _s.mid(start, _i - start);
            return t;
        }
        // A bare word; a backtick makes the next character part of it.
        QString value;
        while (_i < _s.size()) {
            const QChar w = _s.at(_i);
            if (w == QLatin1Char('`') && _i + 1 < _s.size()) {
                if (isNewLine(_s.at(_i + 1)))
                    break;
                value += _s.at(_i + 1);
                _i += 2;
                continue;
            }
            if (endsWord(w))
                break;
            value += w;
            ++_i;
        }
        static const QRegularExpression number(
            QStringLiteral("^-?(0x[0-9a-fA-F]+|[0-9]+(\\.[0-9]+)?)([kKmMgGtT][bB]|[lLdD])?$"));
        static const QRegularExpression redirect(QStringLiteral("^[0-9*]?>>?(&[0-9])?$"));
        Token t = make(Token::Kind::Word, start);
        t.value = value;
        if (number.match(value).hasMatch())
            t.kind = Token::Kind::Number;
        else if (redirect.match(value).hasMatch())
            t.kind = Token::Kind::Redirect;
        return t;
    }

    const QString &_s;
    qsizetype _i = 0;
    std::optional<ParseError> _error;
};

const QStringList keywords = {
    QStringLiteral("if"),     QStringLiteral("elseif"),  QStringLiteral("else"),     QStringLiteral("foreach"),
    QStringLiteral("for"),    QStringLiteral("while"),   QStringLiteral("do"),       QStringLiteral("try"),
    QStringLiteral("catch"),  QStringLiteral("finally"), QStringLiteral("switch"),   QStringLiteral("function"),
    QStringLiteral("return"), QStringLiteral("exit"),    QStringLiteral("throw"),    QStringLiteral("param"),
    QStringLiteral("trap"),   QStringLiteral("break"),   QStringLiteral("continue"), QStringLiteral("filter"),
};

StatementAst buildStatement(const QString &source, const QList<Token> &tokens)
{
    StatementAst st;
    st.tokens = tokens;
    st.start = tokens.first().start;
    st.end = tokens.last().end;
    st.text = source.mid(st.start, st.end - st.start);
    const Token &first = tokens.first();
    if (first.kind == Token::Kind::Variable && first.members.isEmpty() && tokens.size() >= 2 &&
        tokens.at(1).kind == Token::Kind::Assign) {
        st.kind = StatementAst::Kind::Assignment;
        st.variable = first.value;
        st.value = tokens.mid(2);
        return st;
    }
    if (first.kind == Token::Kind::Word && keywords.contains(first.value.toLower())) {
        st.kind = StatementAst::Kind::Keyword;
        st.keyword = first.value.toLower();
        st.value = tokens.mid(1);
        return st;
    }
    // A pipeline of commands when every element starts with a command name.
    QList<QList<Token>> elements{{}};
    for (const Token &t : tokens) {
        if (t.kind == Token::Kind::Pipe)
            elements << QList<Token>();
        else
            elements.last() << t;
    }
    for (const QList<Token> &e : elements) {
        if (e.isEmpty() || e.first().kind != Token::Kind::Word) {
            st.kind = StatementAst::Kind::Expression;
            st.commands.clear();
            return st;
        }
        CommandAst cmd;
        cmd.name = e.first().value;
        cmd.elements = e.mid(1);
        cmd.start = e.first().start;
        cmd.end = e.last().end;
        st.commands << cmd;
    }
    st.kind = StatementAst::Kind::Pipeline;
    return st;
}

} // namespace

TokenizeResult tokenize(const QString &script)
{
    Tokenizer t(script);
    TokenizeResult r;
    r.tokens = t.run(QChar(), 0);
    r.error = t.error();
    return r;
}

ScriptAst parseScript(const QString &script)
{
    ScriptAst ast;
    ast.source = script;
    TokenizeResult r = tokenize(script);
    ast.tokens = r.tokens;
    ast.error = r.error;
    if (ast.error)
        return ast;
    ast.statements = statementsOf(script, ast.tokens);
    return ast;
}

QList<StatementAst> statementsOf(const QString &source, const QList<Token> &tokens)
{
    QList<StatementAst> statements;
    QList<Token> current;
    for (const Token &t : tokens) {
        if (t.kind == Token::Kind::Semicolon || t.kind == Token::Kind::NewLine) {
            if (!current.isEmpty())
                statements << buildStatement(source, current);
            current.clear();
        } else {
            current << t;
        }
    }
    if (!current.isEmpty())
        statements << buildStatement(source, current);
    return statements;
}

int ScriptAst::lineOf(qsizetype position) const
{
    int line = 1;
    for (qsizetype i = 0; i < position && i < source.size(); ++i)
        if (source.at(i) == QLatin1Char('\n'))
            ++line;
    return line;
}

int ScriptAst::columnOf(qsizetype position) const
{
    const qsizetype lineStart = source.lastIndexOf(QLatin1Char('\n'), position - 1) + 1;
    return int(position - lineStart) + 1;
}

QString ScriptAst::lineText(int line) const
{
    QString text = source.split(QLatin1Char('\n')).value(line - 1);
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

QList<QList<Token>> splitAtCommas(const QList<Token> &tokens)
{
    QList<QList<Token>> parts{{}};
    for (const Token &t : tokens) {
        if (t.kind == Token::Kind::Comma)
            parts << QList<Token>();
        else if (t.kind != Token::Kind::NewLine)
            parts.last() << t;
    }
    if (parts.size() == 1 && parts.first().isEmpty())
        parts.clear();
    return parts;
}

namespace {

bool isSeparator(const Token &t)
{
    return t.kind == Token::Kind::NewLine || t.kind == Token::Kind::Semicolon;
}

// Separators at the ends of a list do not count, and runs of them count as one.
QList<Token> normalised(const QList<Token> &tokens)
{
    QList<Token> out;
    for (const Token &t : tokens) {
        if (isSeparator(t)) {
            if (out.isEmpty() || isSeparator(out.last()))
                continue;
            Token sep = t;
            sep.kind = Token::Kind::Semicolon;
            out << sep;
        } else {
            out << t;
        }
    }
    while (!out.isEmpty() && isSeparator(out.last()))
        out.removeLast();
    return out;
}

std::optional<QString> placeholder(const QString &text, bool bare)
{
    static const QRegularExpression quoted(QStringLiteral("^\\{([A-Za-z_][A-Za-z0-9_]*)\\}$"));
    static const QRegularExpression word(QStringLiteral("^<([A-Za-z_][A-Za-z0-9_]*)>$"));
    const QRegularExpression &re = bare ? word : quoted;
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

bool matchTokens(const QList<Token> &templ, const QList<Token> &script, QMap<QString, QString> &captures);

bool matchMembers(const QList<Member> &a, const QList<Member> &b, QMap<QString, QString> &captures)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).name.compare(b.at(i).name, Qt::CaseInsensitive) != 0 || a.at(i).isStatic != b.at(i).isStatic ||
            a.at(i).isCall != b.at(i).isCall || !matchTokens(a.at(i).arguments, b.at(i).arguments, captures))
            return false;
    }
    return true;
}

bool matchToken(const Token &t, const Token &s, QMap<QString, QString> &captures)
{
    if (t.kind == Token::Kind::String && !t.expandable) {
        if (const auto name = placeholder(t.value, false)) {
            if (const std::optional<QString> units = codeUnitLiteral(s)) {
                captures.insert(*name, *units);
                return true;
            }
            // Only a literal the program quoted singly: in a double-quoted string PowerShell
            // would expand $(...) and $name, which the decoded value here would hide.
            if (s.kind != Token::Kind::String || s.expandable)
                return false;
            captures.insert(*name, s.value);
            return true;
        }
    }
    if (t.kind == Token::Kind::Word) {
        if (const auto name = placeholder(t.value, true)) {
            if (s.kind != Token::Kind::Word && s.kind != Token::Kind::Number)
                return false;
            captures.insert(*name, s.value);
            return true;
        }
    }
    if (t.kind != s.kind)
        return false;
    switch (t.kind) {
    case Token::Kind::Word:
    case Token::Kind::Parameter:
    case Token::Kind::TypeLiteral:
    case Token::Kind::Variable:
        if (t.value.compare(s.value, Qt::CaseInsensitive) != 0 || t.colonArgument != s.colonArgument)
            return false;
        return matchMembers(t.members, s.members, captures);
    case Token::Kind::String:
        return t.value == s.value && t.expandable == s.expandable;
    case Token::Kind::Number:
    case Token::Kind::Redirect:
    case Token::Kind::Operator:
        return t.value.compare(s.value, Qt::CaseInsensitive) == 0;
    case Token::Kind::Group:
    case Token::Kind::Block:
    case Token::Kind::ArrayExpr:
    case Token::Kind::HashExpr:
    case Token::Kind::SubExpr:
        return matchTokens(t.children, s.children, captures) && matchMembers(t.members, s.members, captures);
    default:
        return true;
    }
}

bool matchTokens(const QList<Token> &templ, const QList<Token> &script, QMap<QString, QString> &captures)
{
    const QList<Token> a = normalised(templ);
    const QList<Token> b = normalised(script);
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!matchToken(a.at(i), b.at(i), captures))
            return false;
    return true;
}

} // namespace

std::optional<QString> codeUnitText(const QList<Token> &newArguments)
{
    const QList<Token> args = normalised(newArguments);
    if (args.size() != 2 || args.at(0).kind != Token::Kind::TypeLiteral ||
        args.at(0).value.compare(QLatin1String("char[]"), Qt::CaseInsensitive) != 0 || !args.at(0).members.isEmpty() ||
        args.at(1).kind != Token::Kind::Group || !args.at(1).members.isEmpty())
        return std::nullopt;
    const QList<Token> units = normalised(args.at(1).children);
    QString text;
    for (qsizetype i = 0; i < units.size(); ++i) {
        const Token &u = units.at(i);
        if (i % 2 == 1) {
            if (u.kind != Token::Kind::Comma)
                return std::nullopt;
            continue;
        }
        bool ok = false;
        const uint unit = u.kind == Token::Kind::Number ? u.value.toUInt(&ok) : 0;
        if (!ok || unit > 0xFFFF)
            return std::nullopt;
        text += QChar(char16_t(unit));
    }
    if (!units.isEmpty() && units.size() % 2 == 0)
        return std::nullopt;
    return text;
}

std::optional<QString> codeUnitLiteral(const Token &group)
{
    if (group.kind != Token::Kind::Group || !group.members.isEmpty())
        return std::nullopt;
    const QList<Token> inner = normalised(group.children);
    if (inner.size() != 1 || inner.first().kind != Token::Kind::TypeLiteral)
        return std::nullopt;
    const Token &type = inner.first();
    if (type.value.compare(QLatin1String("string"), Qt::CaseInsensitive) != 0 &&
        type.value.compare(QLatin1String("System.String"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (type.members.size() != 1 || !type.members.first().isStatic || !type.members.first().isCall ||
        type.members.first().name.compare(QLatin1String("new"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return codeUnitText(type.members.first().arguments);
}

std::optional<QMap<QString, QString>> matchTemplate(const QString &templateText, const QString &script)
{
    const TokenizeResult t = tokenize(templateText);
    const TokenizeResult s = tokenize(script);
    if (t.error || s.error)
        return std::nullopt;
    QMap<QString, QString> captures;
    if (!matchTokens(t.tokens, s.tokens, captures))
        return std::nullopt;
    return captures;
}

} // namespace winsim::ps

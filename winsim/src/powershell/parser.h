#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace winsim::ps {

struct Token;

// A member access after a variable or type: .Name, ::Name, .Method(args).
struct Member {
    QString name;
    bool isStatic = false;  // ::
    bool isCall = false;    // followed by (...)
    QList<Token> arguments; // the call's tokens (commas included)
};

// One token of a script in argument mode. Groups carry their inner tokens.
struct Token {
    enum class Kind {
        Word,      // bare word: a command name or an unquoted argument
        Parameter, // -Name (value: Name); -Name:value sets colonArgument
        String,    // '...' or "..." (value: decoded text)
        Variable,  // $name, ${name}, $env:X (value: name without $), members after it
        Number,
        TypeLiteral, // [Type] (value: the type name), members after it
        Group,       // ( ... )
        Block,       // { ... }
        ArrayExpr,   // @( ... )
        HashExpr,    // @{ ... }
        SubExpr,     // $( ... )
        Comma,
        Pipe,
        Semicolon,
        NewLine,
        Assign,   // =
        Redirect, // > >> 2>&1 ...
        Operator, // + at the start of a token (value: the operator)
    };
    Kind kind = Kind::Word;
    QString text; // source text
    QString value;
    bool expandable = false;    // a double-quoted string
    bool colonArgument = false; // -Name: ... the next token is this parameter's argument
    qsizetype start = 0;
    qsizetype end = 0;
    QList<Token> children;
    QList<Member> members;

    bool isLiteral() const { return kind == Kind::String || kind == Kind::Word || kind == Kind::Number; }
};

struct ParseError {
    QString message; // "The string is missing the terminator: '."
    QString errorId; // TerminatorExpectedAtEndOfString
    qsizetype start = 0;
    qsizetype end = 0;
};

// One command of a pipeline: its name and the tokens after it.
struct CommandAst {
    QString name;
    QList<Token> elements;
    qsizetype start = 0;
    qsizetype end = 0;
};

// One statement: a pipeline of commands, an assignment, or anything else (kept as tokens).
struct StatementAst {
    enum class Kind { Pipeline, Assignment, Keyword, Expression };
    Kind kind = Kind::Expression;
    QList<CommandAst> commands; // Pipeline
    QString variable;           // Assignment: the name without $
    QString keyword;            // Keyword: lower-cased (if, foreach, try, exit, ...)
    QList<Token> tokens;        // every token of the statement
    QList<Token> value;         // Assignment: right of =; Keyword: after the keyword
    qsizetype start = 0;
    qsizetype end = 0;
    QString text;
};

struct ScriptAst {
    QString source;
    QList<Token> tokens;
    QList<StatementAst> statements;
    std::optional<ParseError> error;

    int lineOf(qsizetype position) const;   // 1-based
    int columnOf(qsizetype position) const; // 1-based
    QString lineText(int line) const;
};

struct TokenizeResult {
    QList<Token> tokens;
    std::optional<ParseError> error;
};

TokenizeResult tokenize(const QString &script);
ScriptAst parseScript(const QString &script);
// The statements of a block's tokens ({ ... } of try, catch, if).
QList<StatementAst> statementsOf(const QString &source, const QList<Token> &tokens);

// Splits tokens at top-level commas.
QList<QList<Token>> splitAtCommas(const QList<Token> &tokens);

// The program spells a text with a lone surrogate, which neither a UTF-8 command line nor
// -EncodedCommand carries, by its code units: ([string]::new([char[]](84,55296,120))). The
// text of the arguments of that ::new call, or of the whole group; none for anything else.
std::optional<QString> codeUnitText(const QList<Token> &newArguments);
std::optional<QString> codeUnitLiteral(const Token &group);

// Matches a script against a template written as the script itself, with placeholders:
// '{name}' captures the value of a single-quoted string or of a code-unit text as above (a
// double-quoted one, which PowerShell expands, does not match), <name> as a bare word
// captures a word or number. Everything else must match token by token: words, parameters
// and variable names without regard to case, literals exactly; blanks do not count.
std::optional<QMap<QString, QString>> matchTemplate(const QString &templateText, const QString &script);

} // namespace winsim::ps

#pragma once

#include "machine/machine.h"
#include "personas/invocation.h"
#include "powershell/error_record.h"
#include "powershell/host_arguments.h"
#include "powershell/parser.h"

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace winsim::ps {

// A value as the cmdlets see it: a string, a boolean, a list of strings, $null, objects of a
// kind, or an expression winsim does not evaluate (kept as text). Objects by type, items:
//   Service      the service names (Get-Service)
//   Process      the process id (Start-Process -PassThru)
//   RegistryKey  the canonical key path; raw "w" when opened for writing
//   ErrorRecord  message, category (the $_ of a catch block)
//   Exception / CategoryInfo  the message / the category
struct PsValue {
    enum class Kind { Null, Scalar, Array, Objects, Expression, Bool };
    Kind kind = Kind::Null;
    QStringList items;
    QString objectType;
    QString raw;

    static PsValue null() { return {}; }
    static PsValue scalar(const QString &text);
    static PsValue boolean(bool value);
    static PsValue array(const QStringList &items);
    static PsValue objects(const QString &type, const QStringList &names);
    static PsValue expression(const QString &raw);

    bool isNull() const { return kind == Kind::Null; }
    bool isObjects(const QString &type) const { return kind == Kind::Objects && objectType == type; }
    // A scalar's text; an array's items joined with blanks, as PowerShell turns a list into
    // one string; an error record's message.
    QString text() const;
};

// PowerShell's truth: $null, "", $false, an empty list are false; one item counts as itself.
bool isTrue(const PsValue &value);

// A process Start-Process started with -PassThru. One that is still running when the script
// ends is left to run on, as on Windows.
struct TrackedProcess {
    std::unique_ptr<QProcess> process;
    std::optional<int> exitCode;
    QString persona;       // the program's name without ".exe", as Windows names the process
    bool elevated = false; // started through an accepted consent prompt (or by an elevated process)
    ~TrackedProcess();
};

using Variables = QMap<QString, PsValue>; // by lower-cased name

// Double-quoted text with $name, ${name} and $env:NAME replaced.
QString expandVariables(const QString &text, const Variables &variables);
PsValue resolve(const Token &token, const Variables &variables);
// A value made of tokens: one token, or a comma list of them.
PsValue resolveTokens(const QList<Token> &tokens, const Variables &variables);

struct ParameterInfo {
    ParameterInfo(QString name, QStringList aliases = {}, bool isSwitch = false, int position = -1,
                  bool remaining = false)
        : name(std::move(name)), aliases(std::move(aliases)), isSwitch(isSwitch), position(position),
          remaining(remaining)
    {
    }
    QString name;
    QStringList aliases;
    bool isSwitch = false;
    int position = -1;      // positional slot, -1: named only
    bool remaining = false; // takes every positional value left
};

struct BoundParameters {
    QMap<QString, PsValue> values; // by param name
    QMap<QString, bool> switches;
    QMap<QString, qsizetype> positions; // where each parameter was written, for error extents

    bool has(const QString &name) const { return values.contains(name) || switches.contains(name); }
    bool on(const QString &name) const { return switches.value(name, false); }
    PsValue value(const QString &name) const { return values.value(name); }
    QString text(const QString &name) const { return values.value(name).text(); }
};

enum class ErrorAction { Continue, SilentlyContinue, Stop, Ignore, Inquire };

// A terminating error: ends the script (or the statement inside try).
// A cmdlet's terminating error ends its statement; the script goes on with the next one.
// One raised by -ErrorAction Stop (or $ErrorActionPreference = 'Stop') ends the whole script.
// Inside try { } either one goes to catch.
class TerminatingError : public std::exception {
public:
    explicit TerminatingError(ErrorRecord record, bool endsScript = false)
        : record(std::move(record)), endsScript(endsScript)
    {
    }
    const char *what() const noexcept override { return "terminating error"; }
    ErrorRecord record;
    bool endsScript = false;
};

// The script cannot be carried out by winsim's cmdlets (a shape a recogniser let through).
class UnsupportedStatement : public std::exception {
public:
    explicit UnsupportedStatement(QString text) : text(std::move(text)) {}
    const char *what() const noexcept override { return "unsupported statement"; }
    QString text;
};

// One PowerShell run: the decoded script, its variables, streams and outcome.
class PsContext {
public:
    PsContext(Invocation &invocation, HostInvocation host);

    Invocation &invocation;
    HostInvocation host;
    ScriptAst ast;      // Command / EncodedCommand
    QString scriptName; // File: the script's path as given
    Variables variables;
    ErrorAction errorPreference = ErrorAction::Continue;
    bool lastFailed = false;
    std::optional<int> exitCode; // set by "exit N"
    int suppressOutput = 0;      // > 0 while output goes to Out-Null
    int tryDepth = 0;            // > 0 inside try { }: every terminating error goes to catch
    QString capturedOutput;      // what the script printed, for recognisers that post-process
    QString capturedErrors;      // the error records it printed
    std::map<QString, std::shared_ptr<TrackedProcess>> processes; // by process id

    Machine &machine() const { return invocation.machine(); }
    bool elevated() const { return invocation.elevated(); }

    void output(const QString &line);
    // Reports a non-terminating error by the action in effect: printed (Continue), silent
    // (SilentlyContinue, Ignore) or raised as terminating (Stop). Marks the statement failed.
    void error(const ErrorRecord &record, ErrorAction action);
    void writeError(const ErrorRecord &record);
    ErrorAction actionFor(const BoundParameters &parameters) const;

    // Binds a command's tokens to the cmdlet's parameters (and the common ones): names and
    // unique prefixes without regard to case, -Name:value, switches, positions. A binding
    // failure is a terminating error, as in PowerShell.
    // A value that is an expression (an operator, a member, a command in parentheses) is
    // evaluated, so this may run code.
    BoundParameters bind(const CommandAst &command, const QList<ParameterInfo> &parameters);

    int finalExitCode() const { return exitCode.value_or(lastFailed ? 1 : 0); }
};

ErrorRecord commandError(const CommandAst &command, const QString &message, const QString &category,
                         const QString &target, const QString &reason, const QString &errorId,
                         const QString &targetType = QStringLiteral("String"));

} // namespace winsim::ps

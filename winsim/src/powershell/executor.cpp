#include "powershell/executor.h"

#include "powershell/expression.h"
#include "powershell/formatting.h"

#include "powershell/registry_provider.h"
#include "powershell/service_cmdlets.h"
#include "powershell/start_process.h"

namespace winsim::ps {
namespace {

struct ExitScript {
    int code;
};

PsValue writeOutput(PsContext &ctx, const CommandAst &command)
{
    const BoundParameters p = ctx.bind(
        command, {{QStringLiteral("InputObject"), {}, false, 0, true}, {QStringLiteral("NoEnumerate"), {}, true}});
    const PsValue v = p.value(QStringLiteral("InputObject"));
    for (const QString &item : v.items)
        ctx.output(item);
    return v;
}

PsValue voidCmdlet(void (*fn)(PsContext &, const CommandAst &), PsContext &ctx, const CommandAst &command)
{
    fn(ctx, command);
    return PsValue::null();
}

const QMap<QString, Cmdlet> &table()
{
    static const QMap<QString, Cmdlet> cmdlets = [] {
        QMap<QString, Cmdlet> t;
        auto add = [&](std::initializer_list<const char *> names, Cmdlet c) {
            for (const char *n : names)
                t.insert(QString::fromLatin1(n), c);
        };
        add({"get-item", "gi"}, [](PsContext &c, const CommandAst &a) { return voidCmdlet(getItem, c, a); });
        add({"get-itemproperty", "gp"},
            [](PsContext &c, const CommandAst &a) { return voidCmdlet(getItemProperty, c, a); });
        add({"new-item", "ni"}, [](PsContext &c, const CommandAst &a) { return voidCmdlet(newItem, c, a); });
        add({"new-itemproperty"}, [](PsContext &c, const CommandAst &a) { return voidCmdlet(newItemProperty, c, a); });
        add({"set-itemproperty", "sp"},
            [](PsContext &c, const CommandAst &a) { return voidCmdlet(setItemProperty, c, a); });
        add({"remove-itemproperty", "rp"},
            [](PsContext &c, const CommandAst &a) { return voidCmdlet(removeItemProperty, c, a); });
        add({"remove-item", "ri", "del", "rm", "erase", "rd", "rmdir"},
            [](PsContext &c, const CommandAst &a) { return voidCmdlet(removeItem, c, a); });
        add({"get-service", "gsv"}, getService);
        add({"start-service", "sasv", "stop-service", "spsv", "suspend-service", "resume-service", "restart-service"},
            [](PsContext &c, const CommandAst &a) {
                CommandAst named = a;
                static const QMap<QString, QString> aliases = {
                    {QStringLiteral("sasv"), QStringLiteral("Start-Service")},
                    {QStringLiteral("spsv"), QStringLiteral("Stop-Service")}};
                named.name = aliases.value(a.name.toLower(), a.name);
                return controlService(c, named);
            });
        add({"set-service"}, setService);
        add({"start-process", "saps", "start"}, startProcess);
        add({"write-output", "echo", "write"}, writeOutput);
        add({"test-path"}, testPath);
        add({"stop-process", "spps", "kill"}, stopProcess);
        return t;
    }();
    return cmdlets;
}

bool isOutNull(const CommandAst &c)
{
    return c.name.compare(QLatin1String("Out-Null"), Qt::CaseInsensitive) == 0 && c.elements.isEmpty();
}

bool isWhereObject(const CommandAst &c)
{
    const QString n = c.name.toLower();
    return (n == QLatin1String("where-object") || n == QLatin1String("where") || n == QLatin1String("?")) &&
           c.elements.size() == 1 && c.elements.first().kind == Token::Kind::Block;
}

// The items of a pipeline value for which the block holds, with $_ bound to each.
PsValue whereObject(PsContext &ctx, const PsValue &input, const Token &block)
{
    const PsValue saved = ctx.variables.value(QStringLiteral("_"));
    QStringList kept;
    for (const QString &item : input.items) {
        ctx.variables.insert(QStringLiteral("_"), input.kind == PsValue::Kind::Objects
                                                      ? PsValue::objects(input.objectType, {item})
                                                      : PsValue::scalar(item));
        if (isTrue(evaluate(ctx, block.children)))
            kept << item;
    }
    ctx.variables.insert(QStringLiteral("_"), saved);
    if (input.kind == PsValue::Kind::Objects)
        return PsValue::objects(input.objectType, kept);
    return kept.isEmpty() ? PsValue::null() : PsValue::array(kept);
}

// What the console shows for a value that reaches the end of a pipeline.
void printValue(PsContext &ctx, const PsValue &value)
{
    if (value.isNull())
        return;
    if (value.isObjects(QStringLiteral("Service"))) {
        if (value.items.isEmpty())
            return;
        const MachineState s = ctx.machine().load();
        QList<Service> services;
        for (const QString &n : value.items)
            if (const Service *svc = s.services.find(n))
                services << *svc;
        for (const QString &line : formatServiceTable(services))
            ctx.output(line);
        return;
    }
    if (value.kind == PsValue::Kind::Objects) {
        if (value.objectType == QLatin1String("RegistryKey") || value.objectType == QLatin1String("ErrorRecord"))
            for (const QString &item : value.items.mid(0, 1))
                ctx.output(item);
        return;
    }
    for (const QString &item : value.items)
        ctx.output(item);
}

struct OutputSuppressed {
    PsContext &ctx;
    bool on;
    OutputSuppressed(PsContext &c, bool o) : ctx(c), on(o)
    {
        if (on)
            ++ctx.suppressOutput;
    }
    ~OutputSuppressed()
    {
        if (on)
            --ctx.suppressOutput;
    }
};

// cmdlet [| Where-Object {..}]... [| Out-Null]
PsValue runPipeline(PsContext &ctx, const StatementAst &st)
{
    const QList<CommandAst> &cmds = st.commands;
    bool discard = false;
    bool filtered = false;
    for (qsizetype i = 1; i < cmds.size(); ++i) {
        if (isOutNull(cmds.at(i)) && i == cmds.size() - 1)
            discard = true;
        else if (isWhereObject(cmds.at(i)) && !discard)
            filtered = true;
        else
            throw UnsupportedStatement(st.text);
    }
    const Cmdlet *cmdlet = findCmdlet(cmds.first().name);
    if (!cmdlet)
        throw UnsupportedStatement(st.text);
    OutputSuppressed quiet(ctx, discard || filtered);
    PsValue value = (*cmdlet)(ctx, cmds.first());
    for (qsizetype i = 1; i < cmds.size(); ++i)
        if (isWhereObject(cmds.at(i)))
            value = whereObject(ctx, value, cmds.at(i).elements.first());
    if (filtered && !discard) {
        // The filtered objects reach the console; the first command's own table did not.
        --ctx.suppressOutput;
        printValue(ctx, value);
        ++ctx.suppressOutput;
    }
    return value;
}

// Statements that change nothing on the simulated machine; each leaves an effect line.
struct KnownStatement {
    QString shape;
    QString effect; // empty: none
};

const QList<KnownStatement> &knownStatements()
{
    static const QList<KnownStatement> known = {
        {QStringLiteral("if(-not([System.Management.Automation.PSTypeName]'Win32.EnvNotify').Type){Add-Type "
                        "-Namespace Win32 -Name EnvNotify -MemberDefinition '[DllImport(\"user32.dll\",CharSet="
                        "CharSet.Unicode)] public static extern bool SendNotifyMessage(IntPtr hWnd,uint Msg,UIntPtr "
                        "wParam,string lParam);'}"),
         {}},
        {QStringLiteral("[Win32.EnvNotify]::SendNotifyMessage([IntPtr]0xffff,0x1A,[UIntPtr]::Zero,'Environment')"
                        "|Out-Null"),
         QStringLiteral("broadcast WM_SETTINGCHANGE Environment")},
    };
    return known;
}

bool runKnownStatement(PsContext &ctx, const StatementAst &st)
{
    for (const KnownStatement &k : knownStatements()) {
        if (matchTemplate(k.shape, st.text)) {
            if (!k.effect.isEmpty())
                ctx.invocation.effect(k.effect);
            return true;
        }
    }
    return false;
}

// [Console]::OutputEncoding = <encoding>
bool isOutputEncoding(const StatementAst &st)
{
    const QList<Token> &t = st.tokens;
    return t.size() >= 3 && t.first().kind == Token::Kind::TypeLiteral &&
           t.first().value.compare(QLatin1String("Console"), Qt::CaseInsensitive) == 0 &&
           t.first().members.size() == 1 &&
           t.first().members.first().name.compare(QLatin1String("OutputEncoding"), Qt::CaseInsensitive) == 0 &&
           t.at(1).kind == Token::Kind::Assign;
}

void setErrorPreference(PsContext &ctx, const PsValue &value)
{
    const QString a = value.text().toLower();
    ctx.errorPreference = a == QLatin1String("stop")               ? ErrorAction::Stop
                          : a == QLatin1String("silentlycontinue") ? ErrorAction::SilentlyContinue
                          : a == QLatin1String("ignore")           ? ErrorAction::Ignore
                                                                   : ErrorAction::Continue;
}

PsValue errorRecordValue(const ErrorRecord &record)
{
    return PsValue::objects(QStringLiteral("ErrorRecord"), {record.message, record.category});
}

void runTry(PsContext &ctx, const StatementAst &st)
{
    // try { } catch [type] { } [finally { }]
    const QList<Token> &t = st.value;
    if (t.isEmpty() || t.first().kind != Token::Kind::Block)
        throw UnsupportedStatement(st.text);
    const Token *catchBlock = nullptr;
    const Token *finallyBlock = nullptr;
    for (qsizetype i = 1; i < t.size(); ++i) {
        if (t.at(i).kind != Token::Kind::Word)
            continue;
        const QString w = t.at(i).value.toLower();
        qsizetype j = i + 1;
        while (j < t.size() && t.at(j).kind == Token::Kind::TypeLiteral)
            ++j;
        if (j < t.size() && t.at(j).kind == Token::Kind::Block) {
            if (w == QLatin1String("catch"))
                catchBlock = &t.at(j);
            else if (w == QLatin1String("finally"))
                finallyBlock = &t.at(j);
        }
    }
    const ErrorAction saved = ctx.errorPreference;
    std::exception_ptr pending;
    try {
        ++ctx.tryDepth;
        struct Depth {
            PsContext &ctx;
            ~Depth() { --ctx.tryDepth; }
        } depth{ctx};
        executeStatements(ctx, statementsOf(ctx.ast.source, t.first().children));
    } catch (const TerminatingError &e) {
        ctx.errorPreference = saved;
        if (!catchBlock) {
            pending = std::current_exception();
        } else {
            const PsValue previous = ctx.variables.value(QStringLiteral("_"));
            ctx.variables.insert(QStringLiteral("_"), errorRecordValue(e.record));
            ctx.lastFailed = false;
            try {
                executeStatements(ctx, statementsOf(ctx.ast.source, catchBlock->children));
            } catch (...) {
                pending = std::current_exception();
            }
            ctx.variables.insert(QStringLiteral("_"), previous);
        }
    } catch (...) {
        // exit inside try: finally still runs
        pending = std::current_exception();
    }
    if (finallyBlock)
        executeStatements(ctx, statementsOf(ctx.ast.source, finallyBlock->children));
    if (pending)
        std::rethrow_exception(pending);
}

void runStatement(PsContext &ctx, const StatementAst &st)
{
    if (runKnownStatement(ctx, st))
        return;
    switch (st.kind) {
    case StatementAst::Kind::Pipeline:
        ctx.lastFailed = false;
        runPipeline(ctx, st);
        return;
    case StatementAst::Kind::Assignment: {
        ctx.lastFailed = false;
        PsValue value;
        const Token *first = st.value.isEmpty() ? nullptr : &st.value.first();
        if (first && first->kind == Token::Kind::Word && findCmdlet(first->value)) {
            StatementAst pipeline = parseScript(st.text.mid(first->start - st.start)).statements.value(0);
            if (pipeline.kind != StatementAst::Kind::Pipeline)
                throw UnsupportedStatement(st.text);
            // Positions in the inner parse are relative to the value; the command's own
            // position in the script is what errors point at.
            for (CommandAst &c : pipeline.commands) {
                c.start += first->start;
                c.end += first->start;
            }
            OutputSuppressed quiet(ctx, true);
            value = runPipeline(ctx, pipeline);
        } else if (first && first->kind == Token::Kind::Word &&
                   first->value.compare(QLatin1String("if"), Qt::CaseInsensitive) == 0) {
            value = runIf(ctx, st.value.mid(1), true);
        } else {
            value = evaluate(ctx, st.value);
            if (value.kind == PsValue::Kind::Expression)
                throw UnsupportedStatement(st.text);
        }
        const QString name = st.variable.toLower();
        ctx.variables.insert(name, value);
        if (name == QLatin1String("erroractionpreference"))
            setErrorPreference(ctx, value);
        return;
    }
    case StatementAst::Kind::Keyword:
        if (st.keyword == QLatin1String("exit")) {
            const PsValue v = evaluate(ctx, st.value);
            bool ok = false;
            const int code = v.text().toInt(&ok);
            throw ExitScript{st.value.isEmpty() ? (ctx.lastFailed ? 1 : 0) : (ok ? code : 0)};
        }
        if (st.keyword == QLatin1String("if")) {
            runIf(ctx, st.value, false);
            return;
        }
        if (st.keyword == QLatin1String("throw")) {
            const PsValue v = evaluate(ctx, st.value);
            ErrorRecord r;
            r.message = v.isObjects(QStringLiteral("ErrorRecord")) ? v.items.value(0)
                        : v.isNull()                               ? QStringLiteral("ScriptHalted")
                                                                   : v.text();
            r.category =
                v.isObjects(QStringLiteral("ErrorRecord")) ? v.items.value(1) : QStringLiteral("OperationStopped");
            r.target = r.message;
            r.reason = QStringLiteral("RuntimeException");
            r.errorId = r.message;
            r.start = st.start;
            r.end = st.end;
            throw TerminatingError(r, true);
        }
        if (st.keyword == QLatin1String("try")) {
            runTry(ctx, st);
            return;
        }
        throw UnsupportedStatement(st.text);
    case StatementAst::Kind::Expression: {
        if (isOutputEncoding(st)) {
            ctx.invocation.setUtf8Output(st.text.contains(QLatin1String("UTF8"), Qt::CaseInsensitive));
            return;
        }
        // An expression (a method call, usually), optionally piped to Out-Null.
        QList<QList<Token>> parts{{}};
        for (const Token &t : st.tokens) {
            if (t.kind == Token::Kind::Pipe)
                parts << QList<Token>();
            else
                parts.last() << t;
        }
        bool discard = false;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (i == parts.size() - 1 && parts.at(i).size() == 1 && parts.at(i).first().kind == Token::Kind::Word &&
                parts.at(i).first().value.compare(QLatin1String("Out-Null"), Qt::CaseInsensitive) == 0)
                discard = true;
            else
                throw UnsupportedStatement(st.text);
        }
        ctx.lastFailed = false;
        const PsValue v = evaluate(ctx, parts.first());
        if (!discard)
            printValue(ctx, v);
        return;
    }
    }
}

} // namespace

const Cmdlet *findCmdlet(const QString &name)
{
    const auto &t = table();
    auto it = t.constFind(name.toLower());
    return it == t.constEnd() ? nullptr : &*it;
}

void executeStatements(PsContext &ctx, const QList<StatementAst> &statements)
{
    for (const StatementAst &st : statements) {
        try {
            runStatement(ctx, st);
        } catch (const TerminatingError &e) {
            if (e.endsScript || ctx.errorPreference == ErrorAction::Stop || ctx.tryDepth > 0)
                throw TerminatingError(e.record, true);
            // Statement-terminating: reported, and the script goes on.
            ctx.lastFailed = true;
            ctx.writeError(e.record);
        }
    }
}

PsValue runCommandValue(PsContext &ctx, const QList<Token> &tokens)
{
    const QList<StatementAst> statements = statementsOf(ctx.ast.source, tokens);
    if (statements.size() != 1 || statements.first().kind != StatementAst::Kind::Pipeline)
        throw UnsupportedStatement(statements.isEmpty() ? QString() : statements.first().text);
    OutputSuppressed quiet(ctx, true);
    return runPipeline(ctx, statements.first());
}

void executeScript(PsContext &ctx)
{
    try {
        executeStatements(ctx, ctx.ast.statements);
    } catch (const ExitScript &e) {
        ctx.exitCode = e.code;
    } catch (const TerminatingError &e) {
        ctx.lastFailed = true;
        ctx.writeError(e.record);
    }
}

} // namespace winsim::ps

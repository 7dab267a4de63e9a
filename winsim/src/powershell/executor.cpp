#include "powershell/executor.h"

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
        return t;
    }();
    return cmdlets;
}

bool isOutNull(const CommandAst &c)
{
    return c.name.compare(QLatin1String("Out-Null"), Qt::CaseInsensitive) == 0 && c.elements.isEmpty();
}

PsValue runPipeline(PsContext &ctx, const StatementAst &st)
{
    const QList<CommandAst> &cmds = st.commands;
    bool discard = false;
    for (qsizetype i = 1; i < cmds.size(); ++i) {
        if (!isOutNull(cmds.at(i)))
            throw UnsupportedStatement(st.text);
        discard = true;
    }
    const Cmdlet *cmdlet = findCmdlet(cmds.first().name);
    if (!cmdlet)
        throw UnsupportedStatement(st.text);
    if (discard)
        ++ctx.suppressOutput;
    struct Restore {
        PsContext &ctx;
        bool on;
        ~Restore()
        {
            if (on)
                --ctx.suppressOutput;
        }
    } restore{ctx, discard};
    return (*cmdlet)(ctx, cmds.first());
}

void runStatement(PsContext &ctx, const StatementAst &st)
{
    switch (st.kind) {
    case StatementAst::Kind::Pipeline:
        ctx.lastFailed = false;
        runPipeline(ctx, st);
        return;
    case StatementAst::Kind::Assignment: {
        ctx.lastFailed = false;
        PsValue value;
        if (!st.value.isEmpty() && st.value.first().kind == Token::Kind::Word && findCmdlet(st.value.first().value)) {
            StatementAst pipeline = parseScript(st.text.mid(st.value.first().start - st.start)).statements.value(0);
            if (pipeline.kind != StatementAst::Kind::Pipeline)
                throw UnsupportedStatement(st.text);
            // Positions in the inner parse are relative to the value; the command's own
            // position in the script is what errors point at.
            for (CommandAst &c : pipeline.commands) {
                c.start += st.value.first().start;
                c.end += st.value.first().start;
            }
            ++ctx.suppressOutput;
            try {
                value = runPipeline(ctx, pipeline);
            } catch (...) {
                --ctx.suppressOutput;
                throw;
            }
            --ctx.suppressOutput;
        } else {
            value = resolveTokens(st.value, ctx.variables);
            if (value.kind == PsValue::Kind::Expression)
                throw UnsupportedStatement(st.text);
        }
        const QString name = st.variable.toLower();
        ctx.variables.insert(name, value);
        if (name == QLatin1String("erroractionpreference")) {
            const QString a = value.text().toLower();
            ctx.errorPreference = a == QLatin1String("stop")               ? ErrorAction::Stop
                                  : a == QLatin1String("silentlycontinue") ? ErrorAction::SilentlyContinue
                                  : a == QLatin1String("ignore")           ? ErrorAction::Ignore
                                                                           : ErrorAction::Continue;
        }
        return;
    }
    case StatementAst::Kind::Keyword:
        if (st.keyword == QLatin1String("exit")) {
            const PsValue v = resolveTokens(st.value, ctx.variables);
            bool ok = false;
            const int code = v.text().toInt(&ok);
            throw ExitScript{st.value.isEmpty() ? (ctx.lastFailed ? 1 : 0) : (ok ? code : 0)};
        }
        if (st.keyword == QLatin1String("try")) {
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
            try {
                ++ctx.tryDepth;
                executeStatements(ctx, statementsOf(ctx.ast.source, t.first().children));
                --ctx.tryDepth;
            } catch (const TerminatingError &e) {
                --ctx.tryDepth;
                ctx.errorPreference = saved;
                if (!catchBlock)
                    throw;
                ctx.variables.insert(QStringLiteral("_"), PsValue::scalar(e.record.message));
                ctx.lastFailed = false;
                executeStatements(ctx, statementsOf(ctx.ast.source, catchBlock->children));
            }
            if (finallyBlock)
                executeStatements(ctx, statementsOf(ctx.ast.source, finallyBlock->children));
            return;
        }
        throw UnsupportedStatement(st.text);
    case StatementAst::Kind::Expression:
        throw UnsupportedStatement(st.text);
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

#include "powershell/context.h"

#include "powershell/expression.h"

#include <QRegularExpression>

#include <algorithm>

namespace winsim::ps {

PsValue PsValue::scalar(const QString &text)
{
    PsValue v;
    v.kind = Kind::Scalar;
    v.items = {text};
    return v;
}

PsValue PsValue::boolean(bool value)
{
    PsValue v;
    v.kind = Kind::Bool;
    v.items = {value ? QStringLiteral("True") : QStringLiteral("False")};
    return v;
}

bool isTrue(const PsValue &v)
{
    switch (v.kind) {
    case PsValue::Kind::Null:
        return false;
    case PsValue::Kind::Bool:
        return v.items.value(0) == QLatin1String("True");
    case PsValue::Kind::Scalar:
        return !v.items.value(0).isEmpty();
    case PsValue::Kind::Array:
        if (v.items.size() == 1)
            return !v.items.first().isEmpty();
        return !v.items.isEmpty();
    case PsValue::Kind::Objects:
        return !v.items.isEmpty();
    case PsValue::Kind::Expression:
        return true;
    }
    return false;
}

TrackedProcess::~TrackedProcess()
{
    if (process && process->state() != QProcess::NotRunning) {
        // Deleting a QProcess kills its child; a Windows process outlives the script.
        process->closeReadChannel(QProcess::StandardOutput);
        process.release()->setParent(nullptr);
    }
}

PsValue PsValue::array(const QStringList &items)
{
    PsValue v;
    v.kind = Kind::Array;
    v.items = items;
    return v;
}

PsValue PsValue::objects(const QString &type, const QStringList &names)
{
    PsValue v;
    v.kind = Kind::Objects;
    v.objectType = type;
    v.items = names;
    return v;
}

PsValue PsValue::expression(const QString &raw)
{
    PsValue v;
    v.kind = Kind::Expression;
    v.raw = raw;
    return v;
}

QString PsValue::text() const
{
    switch (kind) {
    case Kind::Null:
        return {};
    case Kind::Expression:
        return raw;
    case Kind::Objects:
        if (objectType == QLatin1String("ErrorRecord"))
            return items.value(0);
        return items.join(QLatin1Char(' '));
    default:
        return items.join(QLatin1Char(' '));
    }
}

QString expandVariables(const QString &text, const Variables &variables)
{
    static const QRegularExpression ref(QStringLiteral("\\$(\\{([^}]*)\\}|env:([A-Za-z0-9_()]+)|([A-Za-z0-9_]+))"));
    QString out;
    qsizetype last = 0;
    auto it = ref.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        if (!m.captured(3).isEmpty()) {
            out += qEnvironmentVariable(m.captured(3).toUtf8().constData());
        } else {
            const QString name = (m.captured(2).isEmpty() ? m.captured(4) : m.captured(2)).toLower();
            out += variables.value(name).text();
        }
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

PsValue resolve(const Token &token, const Variables &variables)
{
    switch (token.kind) {
    case Token::Kind::String:
        return PsValue::scalar(token.expandable ? expandVariables(token.value, variables) : token.value);
    case Token::Kind::Word:
    case Token::Kind::Number:
        return PsValue::scalar(token.value);
    case Token::Kind::Variable: {
        if (!token.members.isEmpty())
            return PsValue::expression(token.text);
        const QString name = token.value.toLower();
        if (name == QLatin1String("null"))
            return PsValue::null();
        if (name == QLatin1String("true"))
            return PsValue::scalar(QStringLiteral("True"));
        if (name == QLatin1String("false"))
            return PsValue::scalar(QStringLiteral("False"));
        return variables.value(name);
    }
    case Token::Kind::ArrayExpr:
    case Token::Kind::Group: {
        if (!token.members.isEmpty())
            return PsValue::expression(token.text);
        QList<Token> inner = token.children;
        // A cast such as [byte[]](2,0,0) keeps its values.
        if (!inner.isEmpty() && inner.first().kind == Token::Kind::TypeLiteral && inner.first().members.isEmpty())
            inner.removeFirst();
        if (inner.size() == 1 &&
            (inner.first().kind == Token::Kind::Group || inner.first().kind == Token::Kind::ArrayExpr)) {
            PsValue v = resolve(inner.first(), variables);
            if (token.kind == Token::Kind::ArrayExpr && v.kind == PsValue::Kind::Scalar)
                return PsValue::array(v.items);
            return v;
        }
        QStringList items;
        for (const QList<Token> &part : splitAtCommas(inner)) {
            if (part.size() != 1)
                return PsValue::expression(token.text);
            const PsValue v = resolve(part.first(), variables);
            if (v.kind == PsValue::Kind::Expression || v.kind == PsValue::Kind::Objects)
                return PsValue::expression(token.text);
            items << v.items;
        }
        if (token.kind == Token::Kind::Group && items.size() == 1 && splitAtCommas(inner).size() == 1)
            return PsValue::scalar(items.first());
        return PsValue::array(items);
    }
    default:
        return PsValue::expression(token.text);
    }
}

PsValue resolveTokens(const QList<Token> &tokens, const Variables &variables)
{
    const QList<QList<Token>> parts = splitAtCommas(tokens);
    if (parts.isEmpty())
        return PsValue::null();
    if (parts.size() == 1) {
        if (parts.first().size() != 1)
            return PsValue::expression(QString());
        return resolve(parts.first().first(), variables);
    }
    QStringList items;
    for (const QList<Token> &part : parts) {
        if (part.size() != 1)
            return PsValue::expression(QString());
        items << resolve(part.first(), variables).items;
    }
    return PsValue::array(items);
}

ErrorRecord commandError(const CommandAst &command, const QString &message, const QString &category,
                         const QString &target, const QString &reason, const QString &errorId,
                         const QString &targetType)
{
    ErrorRecord r;
    r.command = command.name;
    r.message = message;
    r.category = category;
    r.target = target;
    r.targetType = targetType;
    r.reason = reason;
    r.errorId = errorId;
    r.commandClass = commandClassFor(command.name);
    r.start = command.start;
    r.end = command.end;
    return r;
}

PsContext::PsContext(Invocation &inv, HostInvocation h) : invocation(inv), host(std::move(h))
{
    if (host.mode == HostInvocation::Mode::Command || host.mode == HostInvocation::Mode::EncodedCommand)
        ast = parseScript(host.script);
    if (host.mode == HostInvocation::Mode::File)
        scriptName = host.file;
}

void PsContext::output(const QString &line)
{
    if (suppressOutput > 0)
        return;
    capturedOutput += line + QLatin1Char('\n');
    invocation.out(line);
}

void PsContext::writeError(const ErrorRecord &record)
{
    const QString text =
        formatErrorRecord(record, host.mode == HostInvocation::Mode::File ? nullptr : &ast, scriptName);
    capturedErrors += text + QLatin1Char('\n');
    invocation.err(text);
}

void PsContext::error(const ErrorRecord &record, ErrorAction action)
{
    lastFailed = true;
    switch (action) {
    case ErrorAction::Stop:
        throw TerminatingError(record, true);
    case ErrorAction::SilentlyContinue:
    case ErrorAction::Ignore:
        return;
    default:
        writeError(record);
    }
}

ErrorAction PsContext::actionFor(const BoundParameters &parameters) const
{
    if (!parameters.has(QStringLiteral("ErrorAction")))
        return errorPreference;
    const QString a = parameters.text(QStringLiteral("ErrorAction")).toLower();
    if (a == QLatin1String("stop"))
        return ErrorAction::Stop;
    if (a == QLatin1String("silentlycontinue"))
        return ErrorAction::SilentlyContinue;
    if (a == QLatin1String("ignore"))
        return ErrorAction::Ignore;
    if (a == QLatin1String("inquire"))
        return ErrorAction::Inquire;
    return ErrorAction::Continue;
}

namespace {

const QList<ParameterInfo> &commonParameters()
{
    static const QList<ParameterInfo> common = {
        {QStringLiteral("ErrorAction"), {QStringLiteral("ea")}},
        {QStringLiteral("WarningAction"), {QStringLiteral("wa")}},
        {QStringLiteral("InformationAction"), {QStringLiteral("infa")}},
        {QStringLiteral("ErrorVariable"), {QStringLiteral("ev")}},
        {QStringLiteral("WarningVariable"), {QStringLiteral("wv")}},
        {QStringLiteral("InformationVariable"), {QStringLiteral("iv")}},
        {QStringLiteral("OutVariable"), {QStringLiteral("ov")}},
        {QStringLiteral("OutBuffer"), {QStringLiteral("ob")}},
        {QStringLiteral("PipelineVariable"), {QStringLiteral("pv")}},
        {QStringLiteral("Verbose"), {QStringLiteral("vb")}, true},
        {QStringLiteral("Debug"), {QStringLiteral("db")}, true},
        {QStringLiteral("WhatIf"), {QStringLiteral("wi")}, true},
        {QStringLiteral("Confirm"), {QStringLiteral("cf")}, true},
    };
    return common;
}

} // namespace

BoundParameters PsContext::bind(const CommandAst &command, const QList<ParameterInfo> &parameters)
{
    QList<ParameterInfo> all = parameters;
    all << commonParameters();
    BoundParameters bound;
    QList<PsValue> positional;
    QList<qsizetype> positionalAt;

    auto bindingError = [&](const QString &message, const QString &errorId, const QString &target, qsizetype at) {
        ErrorRecord r = commandError(command, message, QStringLiteral("InvalidArgument"), target,
                                     QStringLiteral("ParameterBindingException"), errorId);
        if (at >= 0) {
            r.start = at;
            r.end = at + 1;
        }
        return TerminatingError(r);
    };

    auto findParameter = [&](const Token &t) -> const ParameterInfo * {
        const QString word = t.value;
        for (const ParameterInfo &s : all) {
            if (s.name.compare(word, Qt::CaseInsensitive) == 0)
                return &s;
            for (const QString &a : s.aliases)
                if (a.compare(word, Qt::CaseInsensitive) == 0)
                    return &s;
        }
        QList<const ParameterInfo *> matches;
        for (const ParameterInfo &s : all)
            if (s.name.startsWith(word, Qt::CaseInsensitive))
                matches << &s;
        if (matches.size() == 1)
            return matches.first();
        if (matches.size() > 1) {
            QStringList names;
            for (const ParameterInfo *m : matches)
                names << QLatin1Char('-') + m->name;
            throw bindingError(QStringLiteral("Parameter cannot be processed because the parameter name '%1' is "
                                              "ambiguous. Possible matches include: %2.")
                                   .arg(word, names.join(QLatin1Char(' '))),
                               QStringLiteral("AmbiguousParameter,") + commandClassFor(command.name), {}, t.start);
        }
        throw bindingError(QStringLiteral("A parameter cannot be found that matches parameter name '%1'.").arg(word),
                           QStringLiteral("NamedParameterNotFound,") + commandClassFor(command.name), {}, t.start);
    };

    // Takes the value that starts at i: one token, or a comma list of tokens.
    auto takeValue = [&](qsizetype &i) {
        QList<Token> tokens;
        tokens << command.elements.at(i);
        while (i + 2 < command.elements.size() && command.elements.at(i + 1).kind == Token::Kind::Comma) {
            tokens << command.elements.at(i + 1) << command.elements.at(i + 2);
            i += 2;
        }
        if (std::any_of(tokens.cbegin(), tokens.cend(), needsEvaluation))
            return evaluate(*this, tokens);
        return resolveTokens(tokens, variables);
    };

    const QList<Token> &el = command.elements;
    for (qsizetype i = 0; i < el.size(); ++i) {
        const Token &t = el.at(i);
        if (t.kind == Token::Kind::Redirect) {
            ++i; // its target
            continue;
        }
        if (t.kind == Token::Kind::Parameter) {
            const ParameterInfo *param = findParameter(t);
            bound.positions.insert(param->name, t.start);
            if (param->isSwitch) {
                bool value = true;
                if (t.colonArgument && i + 1 < el.size()) {
                    ++i;
                    const QString v = resolve(el.at(i), variables).text().toLower();
                    value = !(v == QLatin1String("false") || v == QLatin1String("0") || v.isEmpty());
                }
                bound.switches.insert(param->name, value);
                continue;
            }
            if (i + 1 >= el.size()) {
                throw bindingError(QStringLiteral("Missing an argument for parameter '%1'. Specify a parameter of "
                                                  "type 'System.String' and try again.")
                                       .arg(param->name),
                                   QStringLiteral("MissingArgument,") + commandClassFor(command.name), {}, t.start);
            }
            ++i;
            bound.values.insert(param->name, takeValue(i));
            continue;
        }
        positionalAt << t.start;
        positional << takeValue(i);
    }

    int slot = 0;
    for (qsizetype p = 0; p < positional.size(); ++p) {
        const ParameterInfo *target = nullptr;
        while (!target) {
            const ParameterInfo *candidate = nullptr;
            for (const ParameterInfo &s : all)
                if (s.position == slot)
                    candidate = &s;
            if (!candidate)
                break;
            ++slot;
            if (!bound.values.contains(candidate->name))
                target = candidate;
        }
        if (!target) {
            for (const ParameterInfo &s : all) {
                if (s.remaining && !bound.values.contains(s.name)) {
                    target = &s;
                    break;
                }
            }
        }
        if (!target) {
            throw bindingError(QStringLiteral("A positional parameter cannot be found that accepts argument '%1'.")
                                   .arg(positional.at(p).text()),
                               QStringLiteral("PositionalParameterNotFound,") + commandClassFor(command.name), {},
                               positionalAt.at(p));
        }
        if (target->remaining) {
            QStringList items;
            for (qsizetype r = p; r < positional.size(); ++r)
                items << positional.at(r).items;
            bound.values.insert(target->name, positional.size() - p == 1 ? positional.at(p) : PsValue::array(items));
            break;
        }
        bound.values.insert(target->name, positional.at(p));
    }
    return bound;
}

} // namespace winsim::ps

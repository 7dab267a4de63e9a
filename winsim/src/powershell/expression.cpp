#include "powershell/expression.h"

#include "powershell/dotnet_registry.h"
#include "powershell/executor.h"
#include "powershell/wildcard.h"

#include <QRegularExpression>

namespace winsim::ps {

QString setValueEffect(const QString &key, const RegistryValue &v)
{
    return QStringLiteral("set %1\\%2 = %3 %4").arg(key, v.name, regKindName(v.kind), v.regDisplay());
}

QString removedValueEffect(const QString &key, const QString &name)
{
    return QStringLiteral("removed value %1\\%2").arg(key, name);
}

namespace {

bool isOperatorParameter(const Token &t)
{
    if (t.kind != Token::Kind::Parameter || t.colonArgument)
        return false;
    static const QStringList operators = {
        QStringLiteral("not"),      QStringLiteral("eq"),       QStringLiteral("ne"),
        QStringLiteral("like"),     QStringLiteral("notlike"),  QStringLiteral("match"),
        QStringLiteral("notmatch"), QStringLiteral("contains"), QStringLiteral("notcontains"),
        QStringLiteral("and"),      QStringLiteral("or"),       QStringLiteral("ieq"),
        QStringLiteral("ine"),      QStringLiteral("imatch"),   QStringLiteral("icontains"),
    };
    return operators.contains(t.value.toLower());
}

QString operatorName(const Token &t)
{
    QString op = t.value.toLower();
    if (op.size() > 2 && op.startsWith(QLatin1Char('i')) && op != QLatin1String("imatch"))
        op = op.mid(1);
    if (op == QLatin1String("imatch"))
        op = QStringLiteral("match");
    return op;
}

ErrorRecord runtimeError(const QString &message, const QString &category, const QString &reason, const QString &errorId)
{
    ErrorRecord r;
    r.message = message;
    r.category = category;
    r.reason = reason;
    r.errorId = errorId;
    return r;
}

[[noreturn]] void methodFailed(const QString &method, qsizetype argumentCount, const DotNetException &e)
{
    throw TerminatingError(runtimeError(QStringLiteral("Exception calling \"%1\" with \"%2\" argument(s): \"%3\"")
                                            .arg(method)
                                            .arg(argumentCount)
                                            .arg(e.message),
                                        QStringLiteral("NotSpecified"), QStringLiteral("MethodInvocationException"),
                                        e.type));
}

PsValue registryKeyValue(const DotNetRegistryKey &key)
{
    PsValue v = PsValue::objects(QStringLiteral("RegistryKey"), {key.path()});
    v.raw = key.writable() ? QStringLiteral("w") : QString();
    return v;
}

DotNetRegistryKey registryKeyOf(PsContext &ctx, const PsValue &v)
{
    return DotNetRegistryKey::at(ctx.machine(), v.items.value(0), v.raw == QLatin1String("w"), ctx.elevated());
}

// The value a registry read hands a script: strings as they are, numbers in decimal.
PsValue scriptValue(const RegistryValue &v)
{
    switch (v.kind) {
    case ValueKind::String:
    case ValueKind::ExpandString:
        return PsValue::scalar(v.text);
    case ValueKind::MultiString:
        return PsValue::array(v.lines);
    case ValueKind::DWord:
    case ValueKind::QWord:
        return PsValue::scalar(QString::number(v.number));
    case ValueKind::Binary: {
        QStringList bytes;
        for (const char b : v.bytes)
            bytes << QString::number(uchar(b));
        return PsValue::array(bytes);
    }
    }
    return PsValue::null();
}

// RegistryKey.SetValue(name, value[, kind]): the .NET conversion of a script value.
RegistryValue dotNetValue(const QString &name, const PsValue &value, const std::optional<ValueKind> &kind)
{
    RegistryValue v;
    v.name = name;
    v.kind = kind.value_or(value.kind == PsValue::Kind::Array ? ValueKind::MultiString : ValueKind::String);
    auto mismatch = [] {
        return DotNetException{QStringLiteral("ArgumentException"),
                               QStringLiteral("The type of the value object did not match the specified "
                                              "RegistryValueKind or the object could not be properly converted.")};
    };
    bool ok = true;
    switch (v.kind) {
    case ValueKind::String:
    case ValueKind::ExpandString:
        v.text = value.text();
        break;
    case ValueKind::MultiString:
        v.lines = value.items;
        break;
    case ValueKind::DWord:
        v.number = value.text().toUInt(&ok);
        break;
    case ValueKind::QWord:
        v.number = value.text().toULongLong(&ok);
        break;
    case ValueKind::Binary:
        for (const QString &item : value.items) {
            const uint b = item.toUInt(&ok);
            if (!ok || b > 255) {
                ok = false;
                break;
            }
            v.bytes.append(char(b));
        }
        break;
    }
    if (!ok)
        throw mismatch();
    return v;
}

class Evaluator {
public:
    Evaluator(PsContext &ctx, const QList<Token> &tokens) : _ctx(ctx), _t(tokens) {}

    PsValue run()
    {
        // A top-level comma list is an array.
        QStringList items;
        bool list = false;
        PsValue first = logical();
        while (_i < _t.size() && _t.at(_i).kind == Token::Kind::Comma) {
            if (!list)
                items << first.items;
            list = true;
            ++_i;
            items << logical().items;
        }
        if (_i < _t.size())
            unsupported();
        return list ? PsValue::array(items) : first;
    }

private:
    [[noreturn]] void unsupported() const
    {
        QStringList texts;
        for (const Token &t : _t)
            texts << t.text;
        throw UnsupportedStatement(texts.join(QLatin1Char(' ')));
    }

    bool atOperator(const QStringList &names) const
    {
        return _i < _t.size() && isOperatorParameter(_t.at(_i)) && names.contains(operatorName(_t.at(_i)));
    }

    PsValue logical()
    {
        PsValue left = comparison();
        while (atOperator({QStringLiteral("and"), QStringLiteral("or")})) {
            const QString op = operatorName(_t.at(_i++));
            const PsValue right = comparison();
            left = PsValue::boolean(op == QLatin1String("and") ? isTrue(left) && isTrue(right)
                                                               : isTrue(left) || isTrue(right));
        }
        return left;
    }

    static bool equalTexts(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

    PsValue comparison()
    {
        PsValue left = additive();
        static const QStringList ops = {QStringLiteral("eq"),       QStringLiteral("ne"),
                                        QStringLiteral("like"),     QStringLiteral("notlike"),
                                        QStringLiteral("match"),    QStringLiteral("notmatch"),
                                        QStringLiteral("contains"), QStringLiteral("notcontains")};
        while (atOperator(ops)) {
            const QString op = operatorName(_t.at(_i++));
            const PsValue right = additive();
            left = compare(op, left, right);
        }
        return left;
    }

    static bool test(const QString &op, const QString &item, const QString &right)
    {
        if (op == QLatin1String("eq"))
            return equalTexts(item, right);
        if (op == QLatin1String("ne"))
            return !equalTexts(item, right);
        if (op == QLatin1String("like") || op == QLatin1String("notlike"))
            return WildcardPattern(right).matches(item) == (op == QLatin1String("like"));
        const QRegularExpression re(right, QRegularExpression::CaseInsensitiveOption);
        return re.match(item).hasMatch() == (op == QLatin1String("match"));
    }

    static PsValue compare(const QString &op, const PsValue &left, const PsValue &right)
    {
        if (op == QLatin1String("contains") || op == QLatin1String("notcontains")) {
            bool found = false;
            for (const QString &item : left.items)
                found = found || equalTexts(item, right.text());
            return PsValue::boolean(found == (op == QLatin1String("contains")));
        }
        if (left.kind == PsValue::Kind::Array) {
            // A list on the left filters: the items for which the comparison holds.
            QStringList kept;
            for (const QString &item : left.items)
                if (test(op, item, right.text()))
                    kept << item;
            return PsValue::array(kept);
        }
        if (left.isNull() || right.isNull()) {
            const bool same = left.isNull() == right.isNull();
            if (op == QLatin1String("eq"))
                return PsValue::boolean(same);
            if (op == QLatin1String("ne"))
                return PsValue::boolean(!same);
        }
        return PsValue::boolean(test(op, left.text(), right.text()));
    }

    PsValue additive()
    {
        PsValue left = unary();
        while (_i < _t.size() && _t.at(_i).kind == Token::Kind::Operator) {
            ++_i;
            const PsValue right = unary();
            if (left.kind == PsValue::Kind::Array)
                left = PsValue::array(left.items + right.items);
            else
                left = PsValue::scalar(left.text() + right.text());
        }
        return left;
    }

    PsValue unary()
    {
        if (_i >= _t.size())
            unsupported();
        const Token &t = _t.at(_i);
        if (isOperatorParameter(t) && operatorName(t) == QLatin1String("not")) {
            ++_i;
            return PsValue::boolean(!isTrue(unary()));
        }
        if (t.kind == Token::Kind::TypeLiteral && t.members.isEmpty() && _i + 1 < _t.size()) {
            ++_i;
            return cast(t.value, unary());
        }
        return primary();
    }

    PsValue cast(const QString &type, const PsValue &value) const
    {
        const QString ty = type.toLower();
        if (ty == QLatin1String("string"))
            return PsValue::scalar(value.text());
        if (ty == QLatin1String("bool"))
            return PsValue::boolean(isTrue(value));
        if (ty == QLatin1String("int") || ty == QLatin1String("byte[]") || ty == QLatin1String("byte"))
            return value;
        if (ty == QLatin1String("microsoft.win32.registryvaluekind")) {
            const auto kind = kindFromDotNetName(value.text());
            if (!kind) {
                throw TerminatingError(runtimeError(
                    QStringLiteral("Cannot convert value \"%1\" to type \"Microsoft.Win32.RegistryValueKind\".")
                        .arg(value.text()),
                    QStringLiteral("InvalidArgument"), QStringLiteral("RuntimeException"),
                    QStringLiteral("InvalidCastFromStringToEnum")));
            }
            return PsValue::scalar(dotNetKindName(*kind));
        }
        unsupported();
    }

    QList<PsValue> arguments(const Member &m)
    {
        QList<PsValue> out;
        for (const QList<Token> &part : splitAtCommas(m.arguments))
            out << evaluate(_ctx, part);
        return out;
    }

    PsValue primary()
    {
        const Token &t = _t.at(_i++);
        PsValue base;
        QList<Member> members = t.members;
        switch (t.kind) {
        case Token::Kind::String:
            base = PsValue::scalar(t.expandable ? expandVariables(t.value, _ctx.variables) : t.value);
            break;
        case Token::Kind::Number:
            base = PsValue::scalar(t.value);
            break;
        case Token::Kind::Word:
            if (findCmdlet(t.value))
                unsupported(); // a command outside parentheses is a statement, not a value
            base = PsValue::scalar(t.value);
            break;
        case Token::Kind::Variable: {
            const QString name = t.value.toLower();
            if (name == QLatin1String("true") || name == QLatin1String("false"))
                base = PsValue::boolean(name == QLatin1String("true"));
            else if (name == QLatin1String("null"))
                base = PsValue::null();
            else
                base = _ctx.variables.value(name);
            break;
        }
        case Token::Kind::Group:
        case Token::Kind::SubExpr:
        case Token::Kind::ArrayExpr: {
            const QList<Token> &inner = t.children;
            if (inner.isEmpty()) {
                base = t.kind == Token::Kind::ArrayExpr ? PsValue::array({}) : PsValue::null();
            } else if (inner.first().kind == Token::Kind::Word && findCmdlet(inner.first().value)) {
                base = runCommandValue(_ctx, inner);
            } else {
                base = evaluate(_ctx, inner);
            }
            if (t.kind == Token::Kind::ArrayExpr && base.kind == PsValue::Kind::Scalar)
                base = PsValue::array(base.items);
            break;
        }
        case Token::Kind::TypeLiteral: {
            if (members.isEmpty() || !members.first().isStatic)
                unsupported();
            base = staticMember(t.value, members.first());
            members.removeFirst();
            break;
        }
        default:
            unsupported();
        }
        for (const Member &m : members)
            base = member(base, m);
        return base;
    }

    PsValue staticMember(const QString &type, const Member &m)
    {
        const QString ty = type.toLower();
        const QString name = m.name.toLower();
        if (ty == QLatin1String("microsoft.win32.registry") || ty == QLatin1String("registry")) {
            static const QMap<QString, QString> hives = {{QStringLiteral("currentuser"), QStringLiteral("HKCU")},
                                                         {QStringLiteral("localmachine"), QStringLiteral("HKLM")},
                                                         {QStringLiteral("classesroot"), QStringLiteral("HKCR")},
                                                         {QStringLiteral("users"), QStringLiteral("HKU")},
                                                         {QStringLiteral("currentconfig"), QStringLiteral("HKCC")}};
            if (!m.isCall && hives.contains(name))
                return registryKeyValue(DotNetRegistryKey::hive(_ctx.machine(), hives.value(name), _ctx.elevated()));
        }
        if ((ty == QLatin1String("string") || ty == QLatin1String("system.string")) && name == QLatin1String("new") &&
            m.isCall) {
            if (const std::optional<QString> text = codeUnitText(m.arguments))
                return PsValue::scalar(*text);
        }
        if ((ty == QLatin1String("system.text.utf8encoding") || ty == QLatin1String("text.utf8encoding")) &&
            name == QLatin1String("new") && m.isCall)
            return PsValue::objects(QStringLiteral("Encoding"), {QStringLiteral("utf-8")});
        if ((ty == QLatin1String("console") || ty == QLatin1String("system.console")) &&
            name == QLatin1String("error") && !m.isCall)
            return PsValue::objects(QStringLiteral("ErrorWriter"), {});
        unsupported();
    }

    PsValue member(const PsValue &base, const Member &m)
    {
        const QString name = m.name.toLower();
        if (base.isNull()) {
            if (!m.isCall)
                return PsValue::null();
            throw TerminatingError(runtimeError(QStringLiteral("You cannot call a method on a null-valued expression."),
                                                QStringLiteral("InvalidOperation"), QStringLiteral("RuntimeException"),
                                                QStringLiteral("InvokeMethodOnNull")));
        }
        if (base.isObjects(QStringLiteral("RegistryKey")))
            return registryMember(base, m);
        if (base.isObjects(QStringLiteral("Process")))
            return processMember(base, m);
        if (base.isObjects(QStringLiteral("ErrorRecord"))) {
            if (name == QLatin1String("exception"))
                return PsValue::objects(QStringLiteral("Exception"), {base.items.value(0)});
            if (name == QLatin1String("categoryinfo"))
                return PsValue::objects(QStringLiteral("CategoryInfo"), {base.items.value(1)});
            if (name == QLatin1String("tostring") && m.isCall)
                return PsValue::scalar(base.items.value(0));
        }
        if (base.isObjects(QStringLiteral("Exception")) && name == QLatin1String("message") && !m.isCall)
            return PsValue::scalar(base.items.value(0));
        if (base.isObjects(QStringLiteral("CategoryInfo")) && name == QLatin1String("category") && !m.isCall)
            return PsValue::scalar(base.items.value(0));
        if (base.isObjects(QStringLiteral("Service")) && !m.isCall) {
            // The objects carry the services' own names: no need to read the machine for them.
            if (name == QLatin1String("name") || name == QLatin1String("servicename"))
                return base.items.size() == 1 ? PsValue::scalar(base.items.first()) : PsValue::array(base.items);
            const MachineState s = _ctx.machine().load();
            QStringList values;
            for (const QString &n : base.items) {
                const Service *svc = s.services.find(n);
                if (!svc)
                    continue;
                if (name == QLatin1String("displayname"))
                    values << svc->displayName;
                else if (name == QLatin1String("status"))
                    values << svc->statusWord();
                else
                    unsupported();
            }
            return values.size() == 1 ? PsValue::scalar(values.first()) : PsValue::array(values);
        }
        if (base.isObjects(QStringLiteral("ErrorWriter")) && name == QLatin1String("writeline") && m.isCall) {
            const QList<PsValue> args = arguments(m);
            _ctx.invocation.err(args.value(0).text());
            return PsValue::null();
        }
        unsupported();
    }

    PsValue registryMember(const PsValue &base, const Member &m)
    {
        const QString name = m.name.toLower();
        const DotNetRegistryKey key = registryKeyOf(_ctx, base);
        if (!m.isCall) {
            if (name == QLatin1String("name"))
                return PsValue::scalar(key.name());
            if (name == QLatin1String("valuecount"))
                return PsValue::scalar(QString::number(key.getValueNames().size()));
            if (name == QLatin1String("subkeycount"))
                return PsValue::scalar(QString::number(key.getSubKeyNames().size()));
            unsupported();
        }
        const QList<PsValue> args = arguments(m);
        try {
            if (name == QLatin1String("opensubkey")) {
                const auto sub = key.openSubKey(args.value(0).text(), args.size() > 1 && isTrue(args.at(1)));
                return sub ? registryKeyValue(*sub) : PsValue::null();
            }
            if (name == QLatin1String("createsubkey")) {
                const auto sub = key.createSubKey(args.value(0).text());
                return sub ? registryKeyValue(*sub) : PsValue::null();
            }
            if (name == QLatin1String("getvaluenames"))
                return PsValue::array(key.getValueNames());
            if (name == QLatin1String("getsubkeynames"))
                return PsValue::array(key.getSubKeyNames());
            if (name == QLatin1String("getvalue")) {
                const bool raw =
                    args.size() > 2 &&
                    args.at(2).text().contains(QLatin1String("DoNotExpandEnvironmentNames"), Qt::CaseInsensitive);
                const auto v = key.getValue(args.value(0).text(), raw);
                if (!v)
                    return args.size() > 1 ? args.at(1) : PsValue::null();
                return scriptValue(*v);
            }
            if (name == QLatin1String("getvaluekind"))
                return PsValue::scalar(dotNetKindName(key.getValueKind(args.value(0).text())));
            if (name == QLatin1String("setvalue")) {
                std::optional<ValueKind> kind;
                if (args.size() > 2) {
                    kind = kindFromDotNetName(args.at(2).text());
                    if (!kind)
                        throw DotNetException{QStringLiteral("ArgumentException"),
                                              QStringLiteral("The specified RegistryValueKind is an invalid value.")};
                }
                const RegistryValue v = dotNetValue(args.value(0).text(), args.value(1), kind);
                key.setValue(v.name, v);
                _ctx.invocation.effect(setValueEffect(key.path(), v));
                return PsValue::null();
            }
            if (name == QLatin1String("deletevalue")) {
                const QString valueName = args.value(0).text();
                const bool existed = key.getValue(valueName, true).has_value();
                key.deleteValue(valueName, args.size() < 2 || isTrue(args.at(1)));
                if (existed)
                    _ctx.invocation.effect(removedValueEffect(key.path(), valueName));
                return PsValue::null();
            }
            if (name == QLatin1String("close") || name == QLatin1String("dispose") || name == QLatin1String("flush"))
                return PsValue::null();
        } catch (const DotNetException &e) {
            methodFailed(m.name, args.size(), e);
        }
        unsupported();
    }

    PsValue processMember(const PsValue &base, const Member &m)
    {
        const QString name = m.name.toLower();
        const QString id = base.items.value(0);
        const auto found = _ctx.processes.find(id);
        if (found == _ctx.processes.end())
            unsupported();
        TrackedProcess &tp = *found->second;
        auto settle = [&] {
            if (!tp.exitCode && tp.process && tp.process->state() == QProcess::NotRunning)
                tp.exitCode = tp.process->exitStatus() == QProcess::NormalExit ? tp.process->exitCode() : 1;
        };
        if (name == QLatin1String("id") && !m.isCall)
            return PsValue::scalar(id);
        if (name == QLatin1String("hasexited") && !m.isCall) {
            settle();
            return PsValue::boolean(tp.exitCode.has_value());
        }
        if (name == QLatin1String("exitcode") && !m.isCall) {
            settle();
            return tp.exitCode ? PsValue::scalar(QString::number(*tp.exitCode)) : PsValue::null();
        }
        if (name == QLatin1String("waitforexit") && m.isCall) {
            const QList<PsValue> args = arguments(m);
            int ms = -1;
            if (!args.isEmpty()) {
                bool ok = false;
                ms = args.first().text().toInt(&ok);
                if (!ok)
                    unsupported();
            }
            if (!tp.exitCode && tp.process)
                tp.process->waitForFinished(ms);
            settle();
            return PsValue::boolean(tp.exitCode.has_value());
        }
        unsupported();
    }

    PsContext &_ctx;
    const QList<Token> &_t;
    qsizetype _i = 0;
};

} // namespace

bool needsEvaluation(const Token &t)
{
    switch (t.kind) {
    case Token::Kind::Variable:
        return !t.members.isEmpty();
    case Token::Kind::TypeLiteral:
    case Token::Kind::Operator:
        return true;
    case Token::Kind::Group:
    case Token::Kind::SubExpr:
        if (!t.members.isEmpty())
            return true;
        if (!t.children.isEmpty() && t.children.first().kind == Token::Kind::Word &&
            findCmdlet(t.children.first().value))
            return true;
        return std::any_of(t.children.cbegin(), t.children.cend(), [](const Token &c) {
            return c.kind == Token::Kind::Operator || isOperatorParameter(c) || needsEvaluation(c);
        });
    default:
        return false;
    }
}

PsValue evaluate(PsContext &ctx, const QList<Token> &tokens)
{
    QList<Token> kept;
    for (const Token &t : tokens)
        if (t.kind != Token::Kind::NewLine)
            kept << t;
    if (kept.isEmpty())
        return PsValue::null();
    return Evaluator(ctx, kept).run();
}

PsValue runIf(PsContext &ctx, const QList<Token> &tokens, bool asValue)
{
    // tokens: (cond) {block} [elseif (cond) {block}]... [else {block}]
    auto runBlock = [&](const Token &block) {
        if (block.kind != Token::Kind::Block)
            throw UnsupportedStatement(block.text);
        if (asValue)
            return evaluate(ctx, block.children);
        executeStatements(ctx, statementsOf(ctx.ast.source, block.children));
        return PsValue::null();
    };
    qsizetype i = 0;
    while (i < tokens.size()) {
        const Token &cond = tokens.at(i);
        if (cond.kind != Token::Kind::Group || i + 1 >= tokens.size())
            throw UnsupportedStatement(cond.text);
        const bool holds = isTrue(evaluate(ctx, QList<Token>{cond}));
        if (holds)
            return runBlock(tokens.at(i + 1));
        i += 2;
        if (i >= tokens.size())
            return PsValue::null();
        const Token &word = tokens.at(i);
        if (word.kind != Token::Kind::Word)
            throw UnsupportedStatement(word.text);
        if (word.value.compare(QLatin1String("else"), Qt::CaseInsensitive) == 0) {
            if (i + 1 >= tokens.size())
                throw UnsupportedStatement(word.text);
            return runBlock(tokens.at(i + 1));
        }
        if (word.value.compare(QLatin1String("elseif"), Qt::CaseInsensitive) != 0)
            throw UnsupportedStatement(word.text);
        ++i;
    }
    return PsValue::null();
}

} // namespace winsim::ps

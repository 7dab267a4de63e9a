/*
 * Carries out the item and property cmdlets of the simulated PowerShell on the registry, and
 * removes and tests files as well. A cmdlet binds its parameters, turns each given path into a
 * provider path and, for the registry, expands that to the keys that exist. Reading cmdlets work
 * on a loaded state; writing ones do their checks and changes inside one update of the machine and
 * record each change as an effect. Problems with a single item are reported through the context
 * and the loop goes on, while unsupported targets and bad arguments are thrown.
 */
#include "powershell/registry_provider.h"

#include "machine/drive_paths.h"
#include "powershell/formatting.h"
#include "powershell/wildcard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace winsim::ps {

namespace provider {

// Sorts a path into registry or file system by provider prefix first, then by drive. Registry
// paths come back in canonical form. An empty result means the path could not be placed; drive is
// filled in just for a drive name that is not known here, so callers may pass null if they do not
// report it.
std::optional<ProviderPath> parse(const QString &path, QString *drive)
{
    // Leading blanks are dropped; trailing ones belong to the last name (a key "Tool ").
    QString p = path;
    // Only the front is trimmed. Using trimmed() would also cut the end and look for another key.
    while (!p.isEmpty() && p.at(0).isSpace())
        p.remove(0, 1);
    // PowerShell takes both slashes as separators, so HKCU:/Software and HKCU:\Software have to
    // give the same key.
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // The prefixes are tested before the drive, because they contain colons themselves:
    // Registry::HKEY_CURRENT_USER would otherwise be read as a drive called Registry.
    for (const QString &prefix :
         {QStringLiteral("Microsoft.PowerShell.Core\\Registry::"), QStringLiteral("Registry::")}) {
        if (p.startsWith(prefix, Qt::CaseInsensitive)) {
            const auto canonical = Registry::canonicalPath(p.mid(prefix.size()));
            if (!canonical)
                return std::nullopt;
            return ProviderPath{ProviderPath::Kind::Registry, *canonical};
        }
    }
    for (const QString &prefix :
         {QStringLiteral("Microsoft.PowerShell.Core\\FileSystem::"), QStringLiteral("FileSystem::")}) {
        if (p.startsWith(prefix, Qt::CaseInsensitive))
            return ProviderPath{ProviderPath::Kind::FileSystem, p.mid(prefix.size())};
    }
    const qsizetype colon = p.indexOf(QLatin1Char(':'));
    // No colon, or one at the very start, means there is no drive name. So notes.txt becomes
    // C:\Users\User\notes.txt.
    if (colon <= 0) {
        // Relative: the location PowerShell starts in.
        return ProviderPath{ProviderPath::Kind::FileSystem, QStringLiteral("C:\\Users\\User\\") + p};
    }
    const QString driveName = p.left(colon);
    // Only these two hives exist as drives here; a path into another hive has to use the Registry
    // prefix. For HKCU:\Environment the joined text has two backslashes after the hive, which
    // canonicalPath has to accept.
    if (driveName.compare(QLatin1String("HKCU"), Qt::CaseInsensitive) == 0 ||
        driveName.compare(QLatin1String("HKLM"), Qt::CaseInsensitive) == 0) {
        const auto canonical = Registry::canonicalPath(driveName + QLatin1Char('\\') + p.mid(colon + 1));
        if (!canonical)
            return std::nullopt;
        return ProviderPath{ProviderPath::Kind::Registry, *canonical};
    }
    // C is the one simulated disk. The path keeps its drive letter, and D:\x falls through to the
    // unknown drive below.
    if (colon == 1 && driveName.at(0).toUpper() == QLatin1Char('C'))
        return ProviderPath{ProviderPath::Kind::FileSystem, p};
    if (drive)
        *drive = driveName;
    return std::nullopt;
}

// Returns the paths of existing keys in their stored spelling. A literal path gives one key or
// none; a pattern can give several. An empty list means nothing matched, and it is left to the
// caller to decide whether that is an error.
QStringList resolveKeys(const Registry &registry, const QString &canonicalPattern, bool literal)
{
    if (literal) {
        const RegistryKey *k = registry.key(canonicalPattern);
        return k ? QStringList{k->path} : QStringList{};
    }
    const QStringList segments = canonicalPattern.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // A pattern made of separators alone leaves no segment, and first() below must not be called
    // on an empty list.
    if (segments.isEmpty())
        return {};
    QStringList current;
    // The hive is looked up by name and not as a pattern, so a wildcard works from the second
    // segment on.
    if (const RegistryKey *hive = registry.key(segments.first()))
        current << hive->path;
    // Goes down one level per segment and keeps the keys reached so far. For HKCU\Software\*\Run
    // it holds HKCU, then Software, then the children of Software, and at last those children that
    // have a Run key. An empty level ends the walk early.
    for (qsizetype i = 1; i < segments.size() && !current.isEmpty(); ++i) {
        const QString &segment = segments.at(i);
        QStringList next;
        for (const QString &parent : current) {
            // Each segment is judged by itself, so a wildcard cannot match across a backslash. A
            // segment without wildcards is unescaped and looked up directly, which lets an escaped
            // bracket stand for the bracket itself.
            if (WildcardPattern::containsWildcards(segment)) {
                const WildcardPattern pattern(segment);
                for (const QString &child : registry.subKeyNames(parent))
                    if (pattern.matches(child))
                        next << parent + QLatin1Char('\\') + child;
            } else if (const RegistryKey *k =
                           registry.key(parent + QLatin1Char('\\') + WildcardPattern::unescape(segment))) {
                next << k->path;
            }
        }
        current = next;
    }
    return current;
}

// Gives the matching names as the key stores them, so messages and effects show the stored
// spelling and not the one typed.
QStringList matchValueNames(const RegistryKey &key, const QString &name, bool literal)
{
    QStringList names;
    // A name without wildcards may still hold escapes, which are removed before the lookup. With
    // -LiteralPath the name is used exactly as given.
    if (literal || !WildcardPattern::containsWildcards(name)) {
        const QString wanted = literal ? name : WildcardPattern::unescape(name);
        if (const RegistryValue *v = key.value(wanted))
            names << v->name;
        return names;
    }
    const WildcardPattern pattern(name);
    for (const RegistryValue &v : key.values)
        if (pattern.matches(v.name))
            names << v.name;
    return names;
}

// Builds the registry value for a kind from the PowerShell value, or nothing when the data does
// not fit. The caller must test the result before it writes; conversionFailed reports the failure.
std::optional<RegistryValue> convertValue(const QString &name, ValueKind kind, const PsValue &value)
{
    RegistryValue v;
    v.name = name;
    v.kind = kind;
    // Hexadecimal text is read as unsigned, so 0x10 gives 16. Other text is read as signed, so
    // that negative numbers are accepted, and its bits are then taken as unsigned.
    auto number = [](const QString &text, bool *ok) {
        const QString t = text.trimmed();
        if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            return t.mid(2).toULongLong(ok, 16);
        const qlonglong signedValue = t.toLongLong(ok);
        return quint64(signedValue);
    };
    switch (kind) {
    case ValueKind::String:
    case ValueKind::ExpandString:
        v.text = value.text();
        return v;
    case ValueKind::MultiString:
        // Each item of the value becomes a line of its own, where the string kinds above take the
        // value's whole text.
        v.lines = value.items;
        return v;
    case ValueKind::DWord:
    case ValueKind::QWord: {
        bool ok = false;
        v.number = number(value.text(), &ok);
        if (!ok)
            return std::nullopt;
        // Cuts the number to 32 bits: -1 arrives with all 64 bits set and is stored as 0xFFFFFFFF,
        // the DWord for -1. A QWord keeps its 64 bits.
        if (kind == ValueKind::DWord)
            v.number &= 0xFFFFFFFFull;
        return v;
    }
    case ValueKind::Binary:
        // One byte per item. A single item that is not a number, or is above 255, rejects the
        // whole value. A negative item fails as well, since -1 becomes a huge unsigned number.
        for (const QString &item : value.items) {
            bool ok = false;
            const quint64 b = number(item, &ok);
            if (!ok || b > 255)
                return std::nullopt;
            v.bytes.append(char(b));
        }
        return v;
    }
    // Reached for a kind without a case above, which is thus treated as not convertible.
    return std::nullopt;
}

} // namespace provider

namespace {

// Path takes the first bare argument, while LiteralPath has no position and must be named. The
// parameters a cmdlet adds therefore count their own positions from 1.
const QList<ParameterInfo> pathParameters(std::initializer_list<ParameterInfo> more)
{
    QList<ParameterInfo> parameters = {
        {QStringLiteral("Path"), {}, false, 0},
        {QStringLiteral("LiteralPath"), {QStringLiteral("PSPath"), QStringLiteral("LP")}},
    };
    parameters << QList<ParameterInfo>(more);
    return parameters;
}

// Keeps the path as it was typed beside the parsed one, because the error messages quote the typed
// form.
struct Target {
    QString given;
    ProviderPath path;
};

// The -Path / -LiteralPath items; unknown drives are reported.
QList<Target> targets(PsContext &ctx, const CommandAst &command, const BoundParameters &p, bool *literal)
{
    *literal = p.has(QStringLiteral("LiteralPath"));
    // When both parameters are present, LiteralPath wins. The flag set through the pointer also
    // tells the caller how to read the names later on.
    const PsValue v = p.value(*literal ? QStringLiteral("LiteralPath") : QStringLiteral("Path"));
    QList<Target> out;
    for (const QString &given : v.items) {
        QString drive;
        const auto parsed = provider::parse(given, &drive);
        if (!parsed) {
            // An unknown drive costs just this item: the error is reported and the remaining paths
            // are still returned.
            ctx.error(
                commandError(command,
                             QStringLiteral("Cannot find drive. A drive with the name '%1' does not exist.").arg(drive),
                             QStringLiteral("ObjectNotFound"), drive, QStringLiteral("DriveNotFoundException"),
                             QStringLiteral("DriveNotFound")),
                ctx.actionFor(p));
            continue;
        }
        out << Target{given, *parsed};
    }
    return out;
}

// The typed path appears both in the message and as the target of the error, so callers pass the
// given text and not the canonical one.
void pathNotFound(PsContext &ctx, const CommandAst &command, const BoundParameters &p, const QString &given)
{
    ctx.error(commandError(command, QStringLiteral("Cannot find path '%1' because it does not exist.").arg(given),
                           QStringLiteral("ObjectNotFound"), given, QStringLiteral("ItemNotFoundException"),
                           QStringLiteral("PathNotFound")),
              ctx.actionFor(p));
}

// The key is shown with the long name of its hive, as the real error does, so the caller can pass
// the short canonical path.
void registryDenied(PsContext &ctx, const CommandAst &command, const BoundParameters &p, const QString &key)
{
    ctx.error(commandError(command, QStringLiteral("Requested registry access is not allowed."),
                           QStringLiteral("PermissionDenied"), Registry::longHiveName(key),
                           QStringLiteral("SecurityException"), QStringLiteral("System.Security.SecurityException")),
              ctx.actionFor(p));
}

// A key marked as needing administrator rights can be written by an elevated process alone; other
// keys are open to both. The writing cmdlets ask this before they touch the registry.
bool mayWrite(const PsContext &ctx, const RegistryKey &key)
{
    return ctx.elevated() || !key.adminRequired;
}

QStringList keysFor(PsContext &ctx, const CommandAst &command, const BoundParameters &p, const Registry &registry,
                    const Target &t, bool literal)
{
    const QStringList keys = provider::resolveKeys(registry, t.path.path, literal);
    // Silence is right for a pattern that matches nothing, as PowerShell treats that as an empty
    // result. A plain name that matches nothing is an error. Under -LiteralPath a star is an
    // ordinary character, so that case is an error too.
    if (keys.isEmpty() && (literal || !WildcardPattern::containsWildcards(t.path.path)))
        pathNotFound(ctx, command, p, t.given);
    return keys;
}

// Throws and so does not return, which is why callers can go on to treat the path as a registry
// path. Ending the whole command makes an unsimulated case visible instead of giving a made-up
// result.
void unsupportedFileSystem(const CommandAst &command)
{
    throw UnsupportedStatement(QStringLiteral("%1 on the file system").arg(command.name));
}

// Prints one key's values as a property list, followed by the item properties that belong to the
// key. The pointers must stay valid during the call, so callers pass values from a state or a list
// they still hold.
void printValueItem(PsContext &ctx, const QString &key, const QList<const RegistryValue *> &values)
{
    QList<QPair<QString, QString>> props;
    for (const RegistryValue *v : values)
        props << qMakePair(v->name.isEmpty() ? QStringLiteral("(default)") : v->name, psDisplay(*v));
    // Appended after the values, so these lines come last in the printed object.
    props << registryItemProperties(key);
    for (const QString &line : formatPropertyList(props))
        ctx.output(line);
}

} // namespace

// Tells whether a Windows path lies in a folder that needs elevation to change. The folder itself
// counts, not just what is below it. Program Files (x86) needs an entry of its own because it
// stands beside Program Files and not inside it.
bool isAdminWriteFolder(const QString &windowsPath)
{
    for (const QString &base :
         {QStringLiteral("C:\\Windows"), QStringLiteral("C:\\Program Files"), QStringLiteral("C:\\Program Files (x86)"),
          QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Start Menu")})
        if (DrivePaths::isAtOrBelow(windowsPath, base))
            return true;
    return false;
}

void getItem(PsContext &ctx, const CommandAst &command)
{
    const BoundParameters p = ctx.bind(command, pathParameters({{QStringLiteral("Force"), {}, true},
                                                                {QStringLiteral("Filter")},
                                                                {QStringLiteral("Include")},
                                                                {QStringLiteral("Exclude")}}));
    bool literal = false;
    const MachineState state = ctx.machine().load();
    // These pointers lead into state, which therefore has to live until the keys are formatted at
    // the end.
    QList<const RegistryKey *> found;
    // The call to targets is evaluated once, before the first pass, so literal is already set when
    // keysFor reads it in the body. The other loops over targets depend on this as well.
    for (const Target &t : targets(ctx, command, p, &literal)) {
        if (t.path.kind != ProviderPath::Kind::Registry)
            unsupportedFileSystem(command);
        for (const QString &k : keysFor(ctx, command, p, state.registry, t, literal))
            found << state.registry.key(k);
    }
    // Formatted in one go after the loop, so keys from several paths are handled as one set of
    // results.
    for (const QString &line : formatRegistryKeys(found))
        ctx.output(line);
}

void getItemProperty(PsContext &ctx, const CommandAst &command)
{
    const BoundParameters p =
        ctx.bind(command, pathParameters({{QStringLiteral("Name"), {QStringLiteral("PSProperty")}, false, 1}}));
    bool literal = false;
    const MachineState state = ctx.machine().load();
    for (const Target &t : targets(ctx, command, p, &literal)) {
        if (t.path.kind != ProviderPath::Kind::Registry)
            unsupportedFileSystem(command);
        for (const QString &k : keysFor(ctx, command, p, state.registry, t, literal)) {
            const RegistryKey *key = state.registry.key(k);
            QList<const RegistryValue *> values;
            // Without -Name the key's values are shown in the order the key holds them, the
            // unnamed one included.
            if (!p.has(QStringLiteral("Name"))) {
                for (const RegistryValue &v : key->values)
                    values << &v;
            } else {
                for (const QString &name : p.value(QStringLiteral("Name")).items) {
                    const QStringList names = provider::matchValueNames(*key, name, literal);
                    // A wildcard that matches nothing stays silent, a plain name that is missing
                    // is reported. The other names are still looked up, so one bad name does not
                    // hide the good ones.
                    if (names.isEmpty() && (literal || !WildcardPattern::containsWildcards(name))) {
                        ctx.error(commandError(command,
                                               QStringLiteral("Property %1 does not exist at path %2.")
                                                   .arg(name, Registry::longHiveName(key->path)),
                                               QStringLiteral("InvalidArgument"), name,
                                               QStringLiteral("PSArgumentException"),
                                               QStringLiteral("System.Management.Automation.PSArgumentException")),
                                  ctx.actionFor(p));
                    }
                    for (const QString &n : names)
                        values << key->value(n);
                }
                // With -Name, a key that has none of the wanted values prints no object, not even
                // its item properties.
                if (values.isEmpty())
                    continue;
            }
            printValueItem(ctx, key->path, values);
        }
    }
}

void newItem(PsContext &ctx, const CommandAst &command)
{
    const BoundParameters p = ctx.bind(command, {{QStringLiteral("Path"), {}, false, 0},
                                                 {QStringLiteral("Name")},
                                                 {QStringLiteral("ItemType"), {QStringLiteral("Type")}},
                                                 {QStringLiteral("Value"), {QStringLiteral("Target")}},
                                                 {QStringLiteral("Force"), {}, true}});
    const bool force = p.on(QStringLiteral("Force"));
    // Holds paths and not pointers, since later items go on changing the registry.
    QList<QString> created;
    ctx.machine().update([&](MachineState &s) {
        for (QString given : p.value(QStringLiteral("Path")).items) {
            // -Path and -Name are joined before parsing, so HKCU:\Software with the name Tool is
            // handled like HKCU:\Software\Tool. The loop takes its item by value because of this
            // change.
            if (p.has(QStringLiteral("Name")))
                given += QLatin1Char('\\') + p.text(QStringLiteral("Name"));
            QString drive;
            const auto path = provider::parse(given, &drive);
            // The call throws, so path is known to hold a registry path from here on and may be
            // dereferenced.
            if (!path || path->kind != ProviderPath::Kind::Registry)
                unsupportedFileSystem(command);
            const QString parent = Registry::parentPath(path->path);
            const RegistryKey *existing = s.registry.key(path->path);
            const RegistryKey *parentKey = s.registry.key(parent);
            // Without -Force an existing key is left alone and reported. With it the key passes on
            // to the write check and is emptied further down.
            if (existing && !force) {
                ctx.error(commandError(command, QStringLiteral("A key at this path already exists."),
                                       QStringLiteral("ResourceExists"), Registry::longHiveName(existing->path),
                                       QStringLiteral("IOException"), QStringLiteral("System.IO.IOException")),
                          ctx.actionFor(p));
                continue;
            }
            // Without -Force the direct parent has to exist. With it, missing levels in between
            // are created along with the key.
            if (!parentKey && !force) {
                pathNotFound(ctx, command, p, given.left(given.lastIndexOf(QLatin1Char('\\'))));
                continue;
            }
            // The nearest existing ancestor decides whether this process may create here.
            QString probe = path->path;
            // For HKCU\A\B\C with only HKCU\A present, the probe goes from C to B and stops at A.
            // It also stops at the hive, whose parent path is empty, so the hive itself must be in
            // the registry for the lookup that follows.
            while (!s.registry.key(probe) && !Registry::parentPath(probe).isEmpty())
                probe = Registry::parentPath(probe);
            if (!mayWrite(ctx, *s.registry.key(probe))) {
                registryDenied(ctx, command, p, path->path);
                continue;
            }
            if (existing) {
                // -Force on an existing key makes it anew: its values and subkeys are gone.
                const QString emptied = existing->path;
                // The path was copied first, because existing points into the registry that is
                // being changed here.
                s.registry.emptyKey(emptied);
                ctx.invocation.effect(QStringLiteral("emptied key %1").arg(emptied));
            } else {
                s.registry.ensureKey(path->path);
                ctx.invocation.effect(QStringLiteral("created key %1").arg(path->path));
            }
            // Looked up again so that the stored spelling is kept, which can differ from the one
            // typed.
            created << s.registry.key(path->path)->path;
        }
    });
    // The new keys are read back from the machine after the update, so the output shows what was
    // stored. A key that can no longer be found is left out.
    const MachineState after = ctx.machine().load();
    QList<const RegistryKey *> keys;
    for (const QString &k : created)
        if (const RegistryKey *key = after.registry.key(k))
            keys << key;
    for (const QString &line : formatRegistryKeys(keys))
        ctx.output(line);
}

namespace {

// An absent parameter gives no kind, and the caller picks its own default: a string in
// newItemProperty, the existing value's kind in setItemProperty. An unknown name ends the command.
std::optional<ValueKind> kindParameter(const CommandAst &command, const BoundParameters &p, const QString &parameter)
{
    if (!p.has(parameter))
        return std::nullopt;
    const QString text = p.text(parameter);
    if (const auto kind = kindFromDotNetName(text))
        return kind;
    // Both texts are filled in by one arg call, so a percent sequence inside the typed value is
    // not taken for a placeholder.
    throw TerminatingError(commandError(
        command,
        QStringLiteral("Cannot bind parameter '%1'. Cannot convert value \"%2\" to type "
                       "\"Microsoft.Win32.RegistryValueKind\". Error: \"Unable to match the identifier name %2 to a "
                       "valid enumerator name. Specify one of the following enumerator names and try again:\r\n"
                       "Unknown, String, ExpandString, Binary, DWord, MultiString, QWord, None\"")
            .arg(parameter, text),
        QStringLiteral("InvalidArgument"), {}, QStringLiteral("ParameterBindingException"),
        QStringLiteral("CannotConvertArgumentNoMessage")));
}

// The caller passes the kind it tried, which decides the type named in the message: Binary speaks
// of a byte array.
void conversionFailed(PsContext &ctx, const CommandAst &command, const BoundParameters &p, ValueKind kind,
                      const PsValue &value)
{
    ctx.error(commandError(command,
                           QStringLiteral("Cannot convert value \"%1\" to type \"%2\".")
                               .arg(value.text(), kind == ValueKind::Binary ? QStringLiteral("System.Byte[]")
                                                                            : QStringLiteral("System.Int32")),
                           QStringLiteral("InvalidArgument"), {}, QStringLiteral("PSInvalidCastException"),
                           QStringLiteral("System.Management.Automation.PSInvalidCastException")),
              ctx.actionFor(p));
}

// Describes a write after conversion, so the recorded effect shows the stored kind and data and
// not the text typed.
QString effectOf(const QString &key, const RegistryValue &v)
{
    return QStringLiteral("set %1\\%2 = %3 %4").arg(key, v.name, regKindName(v.kind), v.regDisplay());
}

} // namespace

void newItemProperty(PsContext &ctx, const CommandAst &command)
{
    const BoundParameters p =
        ctx.bind(command, pathParameters({{QStringLiteral("Name"), {QStringLiteral("PSProperty")}, false, 1},
                                          {QStringLiteral("PropertyType"), {QStringLiteral("Type")}},
                                          {QStringLiteral("Value"), {}, false, 2},
                                          {QStringLiteral("Force"), {}, true}}));
    // Read before the update begins, so a wrong type name stops the command while the registry is
    // still unchanged.
    const auto kind = kindParameter(command, p, QStringLiteral("PropertyType")).value_or(ValueKind::String);
    const QString name = p.text(QStringLiteral("Name"));
    const PsValue value = p.value(QStringLiteral("Value"));
    bool literal = false;
    // Collects copies of what was written, so printing after the update does not depend on
    // pointers into the changed registry.
    QList<QPair<QString, RegistryValue>> written;
    ctx.machine().update([&](MachineState &s) {
        for (const Target &t : targets(ctx, command, p, &literal)) {
            if (t.path.kind != ProviderPath::Kind::Registry)
                unsupportedFileSystem(command);
            for (const QString &k : keysFor(ctx, command, p, s.registry, t, literal)) {
                const RegistryKey *key = s.registry.key(k);
                // An existing value is replaced only with -Force. The check comes before the one
                // for write access, so a key that fails both reports that the property exists.
                if (key->value(name) && !p.on(QStringLiteral("Force"))) {
                    ctx.error(commandError(command, QStringLiteral("The property already exists."),
                                           QStringLiteral("ResourceExists"), Registry::longHiveName(k),
                                           QStringLiteral("IOException"), QStringLiteral("System.IO.IOException")),
                              ctx.actionFor(p));
                    continue;
                }
                if (!mayWrite(ctx, *key)) {
                    registryDenied(ctx, command, p, k);
                    continue;
                }
                const auto converted = provider::convertValue(name, kind, value);
                // The value is converted before anything is stored, so data that does not fit
                // leaves the key as it was.
                if (!converted) {
                    conversionFailed(ctx, command, p, kind, value);
                    continue;
                }
                s.registry.setValue(k, *converted);
                ctx.invocation.effect(effectOf(k, *converted));
                written << qMakePair(k, *converted);
            }
        }
    });
    // Printed after the update, one object per key written. Keys that were refused above do not
    // appear.
    for (const auto &w : written)
        printValueItem(ctx, w.first, {&w.second});
}

void setItemProperty(PsContext &ctx, const CommandAst &command)
{
    const BoundParameters p =
        ctx.bind(command, pathParameters({{QStringLiteral("Name"), {QStringLiteral("PSProperty")}, false, 1},
                                          {QStringLiteral("Value"), {}, false, 2},
                                          {QStringLiteral("Type"), {QStringLiteral("PropertyType")}},
                                          {QStringLiteral("Force"), {}, true},
                                          {QStringLiteral("PassThru"), {}, true}}));
    // Kept optional on purpose: without a type, the kind is chosen separately for each value
    // below.
    const auto kind = kindParameter(command, p, QStringLiteral("Type"));
    const QString name = p.text(QStringLiteral("Name"));
    const PsValue value = p.value(QStringLiteral("Value"));
    bool literal = false;
    ctx.machine().update([&](MachineState &s) {
        for (const Target &t : targets(ctx, command, p, &literal)) {
            if (t.path.kind != ProviderPath::Kind::Registry)
                unsupportedFileSystem(command);
            for (const QString &k : keysFor(ctx, command, p, s.registry, t, literal)) {
                const RegistryKey *key = s.registry.key(k);
                if (!mayWrite(ctx, *key)) {
                    registryDenied(ctx, command, p, k);
                    continue;
                }
                // A wildcard in the name can select several existing values, and each of them
                // receives the same new data.
                QStringList names = provider::matchValueNames(*key, name, literal);
                // Nothing matched, so a new value is made under the given name. Outside the
                // literal case its escapes are removed first, so that they do not end up in the
                // stored name.
                if (names.isEmpty())
                    names << (literal ? name : WildcardPattern::unescape(name));
                for (const QString &n : names) {
                    const RegistryValue *existing = key->value(n);
                    // Without -Type an existing value keeps its kind; a new one is a string.
                    const ValueKind useKind = kind.value_or(existing ? existing->kind : ValueKind::String);
                    // Converted once per value, because the kind can differ between them: the text
                    // abc fits a string but fails for a DWord, and then just that one is reported
                    // and skipped.
                    const auto converted = provider::convertValue(n, useKind, value);
                    if (!converted) {
                        conversionFailed(ctx, command, p, useKind, value);
                        continue;
                    }
                    s.registry.setValue(k, *converted);
                    ctx.invocation.effect(effectOf(k, *converted));
                }
            }
        }
    });
}

void removeItemProperty(PsContext &ctx, const CommandAst &command)
{
    const BoundParameters p =
        ctx.bind(command, pathParameters({{QStringLiteral("Name"), {QStringLiteral("PSProperty")}, false, 1},
                                          {QStringLiteral("Force"), {}, true}}));
    bool literal = false;
    ctx.machine().update([&](MachineState &s) {
        for (const Target &t : targets(ctx, command, p, &literal)) {
            if (t.path.kind != ProviderPath::Kind::Registry)
                unsupportedFileSystem(command);
            for (const QString &k : keysFor(ctx, command, p, s.registry, t, literal)) {
                const RegistryKey *key = s.registry.key(k);
                // Each name is handled by itself, so a missing one does not keep the others from
                // being removed.
                for (const QString &name : p.value(QStringLiteral("Name")).items) {
                    const QStringList names = provider::matchValueNames(*key, name, literal);
                    // Checked before write access: a name that is not there is reported as
                    // missing, even on a key this process may not change.
                    if (names.isEmpty()) {
                        if (literal || !WildcardPattern::containsWildcards(name))
                            ctx.error(commandError(command,
                                                   QStringLiteral("Property %1 does not exist at path %2.")
                                                       .arg(name, Registry::longHiveName(key->path)),
                                                   QStringLiteral("InvalidArgument"), name,
                                                   QStringLiteral("PSArgumentException"),
                                                   QStringLiteral("System.Management.Automation.PSArgumentException")),
                                      ctx.actionFor(p));
                        continue;
                    }
                    if (!mayWrite(ctx, *key)) {
                        registryDenied(ctx, command, p, k);
                        continue;
                    }
                    // Works on the list of names gathered beforehand, so removing values does not
                    // disturb the loop.
                    for (const QString &n : names) {
                        s.registry.removeValue(k, n);
                        ctx.invocation.effect(QStringLiteral("removed value %1\\%2").arg(k, n));
                    }
                }
            }
        }
    });
}

// Removes registry keys and, unlike the other writing cmdlets here, files and folders too. Each
// target takes one of the two branches, so a single command may mix both.
void removeItem(PsContext &ctx, const CommandAst &command)
{
    const BoundParameters p =
        ctx.bind(command, pathParameters({{QStringLiteral("Recurse"), {}, true}, {QStringLiteral("Force"), {}, true}}));
    bool literal = false;
    ctx.machine().update([&](MachineState &s) {
        for (const Target &t : targets(ctx, command, p, &literal)) {
            if (t.path.kind == ProviderPath::Kind::Registry) {
                for (const QString &k : keysFor(ctx, command, p, s.registry, t, literal)) {
                    // A key matched below one already removed with -Recurse is gone with it.
                    const RegistryKey *key = s.registry.key(k);
                    // With a pattern, the list of keys was made before the first removal and can
                    // name keys that are no longer there. Passing them over in silence avoids a
                    // false error.
                    if (!key)
                        continue;
                    if (!mayWrite(ctx, *key)) {
                        registryDenied(ctx, command, p, k);
                        continue;
                    }
                    // A key with subkeys is refused unless -Recurse is given, because removeKey
                    // would otherwise take the whole branch with it. -Force alone is not enough.
                    if (!s.registry.subKeyNames(k).isEmpty() && !p.on(QStringLiteral("Recurse"))) {
                        ctx.error(commandError(command,
                                               QStringLiteral("The item at %1 has children and the Recurse parameter "
                                                              "was not specified.")
                                                   .arg(t.given),
                                               QStringLiteral("InvalidOperation"), t.given,
                                               QStringLiteral("PSInvalidOperationException"),
                                               QStringLiteral("NonInteractiveRecurse")),
                                  ctx.actionFor(p));
                        continue;
                    }
                    s.registry.removeKey(k);
                    ctx.invocation.effect(QStringLiteral("removed key %1").arg(k));
                }
                continue;
            }
            // File system: one file or folder, named literally (wildcards in a -Path file name
            // are rare in the program's commands and not simulated).
            const QString windows = literal ? t.path.path : WildcardPattern::unescape(t.path.path);
            // Translates the simulated Windows path to the place on the host where the file is
            // kept. An empty result means there is no such place, and it is reported below like a
            // missing file.
            const QString host = ctx.machine().hostPath(windows);
            const QFileInfo info(host);
            if (host.isEmpty() || !info.exists()) {
                pathNotFound(ctx, command, p, t.given);
                continue;
            }
            // Two rules can refuse: a denial set in the machine's controls, which is asked with
            // the current elevation, and the protected folders, which matter only to a process
            // that is not elevated. The check comes after the one for existence, so a missing file
            // is reported as missing even there.
            const bool denied =
                s.controls.isDenied(windows, ctx.elevated()) || (!ctx.elevated() && isAdminWriteFolder(windows));
            if (denied) {
                ctx.error(commandError(
                              command,
                              QStringLiteral("Cannot remove item %1: Access to the path '%1' is denied.").arg(windows),
                              QStringLiteral("PermissionDenied"), windows,
                              QStringLiteral("UnauthorizedAccessException"),
                              QStringLiteral("RemoveFileSystemItemUnAuthorizedAccess"),
                              info.isDir() ? QStringLiteral("DirectoryInfo") : QStringLiteral("FileInfo")),
                          ctx.actionFor(p));
                continue;
            }
            // A folder goes with its contents, a file by itself. The kind was read before the
            // removal, while the entry still existed.
            const bool removed = info.isDir() ? QDir(host).removeRecursively() : QFile::remove(host);
            // The effect is recorded only when the removal worked, so the log does not claim a
            // change that did not happen.
            if (removed)
                ctx.invocation.effect(QStringLiteral("removed file %1").arg(windows));
        }
    });
}

// Prints True or False and also returns it, so a script can use the result as a condition. With
// several paths the answer is True only if each of them exists.
PsValue testPath(PsContext &ctx, const CommandAst &command)
{
    const BoundParameters p = ctx.bind(command, pathParameters({{QStringLiteral("PathType"), {QStringLiteral("Type")}},
                                                                {QStringLiteral("IsValid"), {}, true},
                                                                {QStringLiteral("Filter")},
                                                                {QStringLiteral("Include")},
                                                                {QStringLiteral("Exclude")}}));
    const bool literal = p.has(QStringLiteral("LiteralPath"));
    const QString parameter = literal ? QStringLiteral("LiteralPath") : QStringLiteral("Path");
    const PsValue paths = p.value(parameter);
    // PowerShell refuses null and empty paths while binding, before it tests anything. A null
    // QString equals an empty one in Qt, so contains finds an empty item in either form, and one
    // such item rejects the whole call.
    if (paths.isNull() || paths.items.isEmpty() || paths.items.contains(QString())) {
        throw TerminatingError(commandError(
            command,
            paths.isNull() ? QStringLiteral("Cannot bind argument to parameter '%1' because it is null.").arg(parameter)
                           : QStringLiteral("Cannot bind argument to parameter '%1' because it is an empty string.")
                                 .arg(parameter),
            QStringLiteral("InvalidData"), {}, QStringLiteral("ParameterBindingValidationException"),
            QStringLiteral("ParameterArgumentValidationErrorEmptyStringNotAllowed,") + commandClassFor(command.name)));
    }
    // Lower case, so Leaf and LEAF compare alike below. Without -PathType the text is empty and
    // existence alone decides.
    const QString pathType = p.text(QStringLiteral("PathType")).toLower();
    const MachineState state = ctx.machine().load();
    bool all = true;
    for (const QString &given : paths.items) {
        // No drive name is asked for: a path that cannot be placed is no error here, it just does
        // not exist and makes the answer False.
        const auto parsed = provider::parse(given);
        bool exists = false;
        if (parsed && parsed->kind == ProviderPath::Kind::Registry) {
            // Registry keys are containers, so asking for a leaf gives False even when the key
            // exists. A wildcard path counts as existing if it matches at least one key.
            exists = !provider::resolveKeys(state.registry, parsed->path, literal).isEmpty() &&
                     pathType != QLatin1String("leaf");
        } else if (parsed) {
            // Wildcards are expanded for registry paths only; a file name is unescaped and tested
            // as one name.
            const QString windows = literal ? parsed->path : WildcardPattern::unescape(parsed->path);
            const QString host = ctx.machine().hostPath(windows);
            const QFileInfo info(host);
            // The empty host path is checked separately, so a Windows path without a place on the
            // host counts as missing.
            exists = !host.isEmpty() && info.exists();
            if (pathType == QLatin1String("leaf"))
                exists = exists && !info.isDir();
            else if (pathType == QLatin1String("container"))
                exists = exists && info.isDir();
        }
        // May start as true because the check above has already refused an empty list of paths.
        all = all && exists;
    }
    const PsValue result = PsValue::boolean(all);
    ctx.output(result.text());
    return result;
}

} // namespace winsim::ps

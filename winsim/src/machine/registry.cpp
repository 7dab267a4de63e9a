#include "machine/registry.h"

namespace winsim {
namespace {

struct Hive {
    const char *shortName;
    const char *longName;
    bool adminRequired;
};

const Hive hives[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", true}, {"HKCU", "HKEY_CURRENT_USER", false},  {"HKCR", "HKEY_CLASSES_ROOT", true},
    {"HKU", "HKEY_USERS", true},          {"HKCC", "HKEY_CURRENT_CONFIG", true},
};

const Hive *findHive(const QString &name)
{
    for (const Hive &h : hives) {
        if (name.compare(QLatin1String(h.shortName), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String(h.longName), Qt::CaseInsensitive) == 0)
            return &h;
    }
    return nullptr;
}

struct KindName {
    ValueKind kind;
    const char *reg;
    const char *dotNet;
};

const KindName kindNames[] = {
    {ValueKind::String, "REG_SZ", "String"},
    {ValueKind::ExpandString, "REG_EXPAND_SZ", "ExpandString"},
    {ValueKind::Binary, "REG_BINARY", "Binary"},
    {ValueKind::DWord, "REG_DWORD", "DWord"},
    {ValueKind::MultiString, "REG_MULTI_SZ", "MultiString"},
    {ValueKind::QWord, "REG_QWORD", "QWord"},
};

} // namespace

QString regKindName(ValueKind kind)
{
    for (const KindName &k : kindNames)
        if (k.kind == kind)
            return QLatin1String(k.reg);
    return {};
}

std::optional<ValueKind> regKindFromName(const QString &name)
{
    for (const KindName &k : kindNames)
        if (name.compare(QLatin1String(k.reg), Qt::CaseInsensitive) == 0)
            return k.kind;
    return std::nullopt;
}

QString dotNetKindName(ValueKind kind)
{
    for (const KindName &k : kindNames)
        if (k.kind == kind)
            return QLatin1String(k.dotNet);
    return {};
}

std::optional<ValueKind> kindFromDotNetName(const QString &name)
{
    for (const KindName &k : kindNames)
        if (name.compare(QLatin1String(k.dotNet), Qt::CaseInsensitive) == 0)
            return k.kind;
    return std::nullopt;
}

RegistryValue RegistryValue::string(const QString &name, const QString &text, bool expand)
{
    RegistryValue v;
    v.name = name;
    v.kind = expand ? ValueKind::ExpandString : ValueKind::String;
    v.text = text;
    return v;
}

RegistryValue RegistryValue::dword(const QString &name, quint32 number)
{
    RegistryValue v;
    v.name = name;
    v.kind = ValueKind::DWord;
    v.number = number;
    return v;
}

RegistryValue RegistryValue::binary(const QString &name, const QByteArray &bytes)
{
    RegistryValue v;
    v.name = name;
    v.kind = ValueKind::Binary;
    v.bytes = bytes;
    return v;
}

QString RegistryValue::regDisplay() const
{
    switch (kind) {
    case ValueKind::String:
    case ValueKind::ExpandString:
        return text;
    case ValueKind::MultiString:
        return lines.join(QStringLiteral("\\0"));
    case ValueKind::Binary:
        return QString::fromLatin1(bytes.toHex().toUpper());
    case ValueKind::DWord:
    case ValueKind::QWord:
        return QStringLiteral("0x") + QString::number(number, 16);
    }
    return {};
}

QString RegistryKey::name() const
{
    return path.section(QLatin1Char('\\'), -1);
}

const RegistryValue *RegistryKey::value(const QString &name) const
{
    for (const RegistryValue &v : values)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

RegistryValue *RegistryKey::value(const QString &name)
{
    for (RegistryValue &v : values)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

Registry::Registry()
{
    for (const Hive &h : hives) {
        RegistryKey root;
        root.path = QLatin1String(h.shortName);
        root.adminRequired = h.adminRequired;
        _keys.insert(mapKey(root.path), root);
    }
}

std::optional<QString> Registry::canonicalPath(const QString &key)
{
    // Blanks belong to key names ("Tool " is not "Tool"); only the hive's own may be loose.
    QString p = key;
    while (!p.isEmpty() && p.at(0).isSpace())
        p.remove(0, 1);
    for (const QString &prefix :
         {QStringLiteral("Microsoft.PowerShell.Core\\Registry::"), QStringLiteral("Registry::")}) {
        if (p.startsWith(prefix, Qt::CaseInsensitive)) {
            p = p.mid(prefix.size());
            break;
        }
    }
    QStringList parts = p.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    QString hive = parts.first().trimmed();
    if (hive.endsWith(QLatin1Char(':')))
        hive.chop(1);
    const Hive *h = findHive(hive);
    if (!h)
        return std::nullopt;
    parts[0] = QLatin1String(h->shortName);
    return parts.join(QLatin1Char('\\'));
}

QString Registry::longHiveName(const QString &canonical)
{
    const QString hive = canonical.section(QLatin1Char('\\'), 0, 0);
    const Hive *h = findHive(hive);
    if (!h)
        return canonical;
    return QLatin1String(h->longName) + canonical.mid(hive.size());
}

QString Registry::parentPath(const QString &canonical)
{
    const qsizetype slash = canonical.lastIndexOf(QLatin1Char('\\'));
    return slash < 0 ? QString() : canonical.left(slash);
}

const RegistryKey *Registry::key(const QString &path) const
{
    const auto canonical = canonicalPath(path);
    if (!canonical)
        return nullptr;
    auto it = _keys.constFind(mapKey(*canonical));
    return it == _keys.constEnd() ? nullptr : &*it;
}

RegistryKey *Registry::key(const QString &path)
{
    const auto canonical = canonicalPath(path);
    if (!canonical)
        return nullptr;
    auto it = _keys.find(mapKey(*canonical));
    return it == _keys.end() ? nullptr : &*it;
}

RegistryKey &Registry::ensureKey(const QString &path)
{
    const auto canonical = canonicalPath(path);
    if (!canonical)
        throw MachineError(QStringLiteral("not a registry key: %1").arg(path));
    const QStringList parts = canonical->split(QLatin1Char('\\'));
    QString current = parts.first();
    RegistryKey *parent = &_keys[mapKey(current)];
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString spelled = parent->path + QLatin1Char('\\') + parts.at(i);
        auto it = _keys.find(mapKey(spelled));
        if (it == _keys.end()) {
            RegistryKey created;
            created.path = spelled;
            created.adminRequired = parent->adminRequired;
            it = _keys.insert(mapKey(spelled), created);
            _dirty = true;
        }
        parent = &*it;
    }
    return *parent;
}

bool Registry::removeKey(const QString &path)
{
    const auto canonical = canonicalPath(path);
    if (!canonical || !canonical->contains(QLatin1Char('\\')))
        return false; // hives stay
    const QString k = mapKey(*canonical);
    if (!_keys.contains(k))
        return false;
    const QString below = k + QLatin1Char('\\');
    for (auto it = _keys.begin(); it != _keys.end();) {
        if (it.key() == k || it.key().startsWith(below))
            it = _keys.erase(it);
        else
            ++it;
    }
    _dirty = true;
    return true;
}

void Registry::emptyKey(const QString &path)
{
    RegistryKey *k = key(path);
    if (!k)
        return;
    // The key stays where it is, so a caller's pointer to it stays valid: only its values
    // and everything below it go.
    k->values.clear();
    const QString below = mapKey(k->path) + QLatin1Char('\\');
    for (auto it = _keys.lowerBound(below); it != _keys.end() && it.key().startsWith(below);)
        it = _keys.erase(it);
    _dirty = true;
}

QStringList Registry::subKeyNames(const QString &path) const
{
    QStringList names;
    const RegistryKey *k = key(path);
    if (!k)
        return names;
    const QString below = mapKey(k->path) + QLatin1Char('\\');
    for (auto it = _keys.lowerBound(below); it != _keys.constEnd() && it.key().startsWith(below); ++it) {
        const QString rest = it->path.mid(below.size());
        if (!rest.contains(QLatin1Char('\\')))
            names << rest;
    }
    return names;
}

QList<const RegistryKey *> Registry::keys() const
{
    QList<const RegistryKey *> out;
    for (const RegistryKey &k : _keys)
        out << &k;
    return out;
}

void Registry::setValue(const QString &path, const RegistryValue &value)
{
    RegistryKey &k = ensureKey(path);
    if (RegistryValue *existing = k.value(value.name)) {
        const QString spelled = existing->name;
        *existing = value;
        existing->name = spelled; // Windows keeps the first spelling of a value's name
    } else {
        k.values << value;
    }
    _dirty = true;
}

bool Registry::removeValue(const QString &path, const QString &name)
{
    RegistryKey *k = key(path);
    if (!k)
        return false;
    for (qsizetype i = 0; i < k->values.size(); ++i) {
        if (k->values.at(i).name.compare(name, Qt::CaseInsensitive) == 0) {
            k->values.removeAt(i);
            _dirty = true;
            return true;
        }
    }
    return false;
}

void Registry::setAdminRequired(const QString &path, bool required)
{
    RegistryKey &k = ensureKey(path);
    if (k.adminRequired != required) {
        k.adminRequired = required;
        _dirty = true;
    }
}

Json Registry::toJson() const
{
    Json keys = Json::array();
    for (const RegistryKey &k : _keys) {
        Json values = Json::array();
        for (const RegistryValue &v : k.values) {
            Json jv;
            jv["name"] = stateText(v.name);
            jv["kind"] = regKindName(v.kind).toStdString();
            switch (v.kind) {
            case ValueKind::String:
            case ValueKind::ExpandString:
                jv["data"] = stateText(v.text);
                break;
            case ValueKind::MultiString: {
                Json lines = Json::array();
                for (const QString &l : v.lines)
                    lines.push_back(stateText(l));
                jv["data"] = lines;
                break;
            }
            case ValueKind::Binary:
                jv["data"] = v.bytes.toHex(' ').toStdString();
                break;
            case ValueKind::DWord:
            case ValueKind::QWord:
                jv["data"] = v.number;
                break;
            }
            values.push_back(jv);
        }
        Json jk;
        jk["path"] = stateText(k.path);
        jk["adminRequired"] = k.adminRequired;
        jk["values"] = values;
        keys.push_back(jk);
    }
    Json out;
    out["keys"] = keys;
    return out;
}

Registry Registry::fromJson(const Json &json)
{
    Registry r;
    if (!json.contains("keys"))
        return r;
    for (const Json &jk : json.at("keys")) {
        const QString path = toQString(jk.value("path", Json()));
        RegistryKey &k = r.ensureKey(path);
        k.adminRequired = jk.value("adminRequired", k.adminRequired);
        for (const Json &jv : jk.value("values", Json::array())) {
            RegistryValue v;
            v.name = toQString(jv.value("name", Json()));
            const auto kind = regKindFromName(toQString(jv.value("kind", Json())));
            if (!kind)
                throw MachineError(QStringLiteral("registry value %1\\%2 has an unknown kind").arg(path, v.name));
            v.kind = *kind;
            const Json &data = jv.contains("data") ? jv.at("data") : Json();
            switch (v.kind) {
            case ValueKind::String:
            case ValueKind::ExpandString:
                v.text = toQString(data);
                break;
            case ValueKind::MultiString:
                if (data.is_array())
                    for (const Json &l : data)
                        v.lines << toQString(l);
                break;
            case ValueKind::Binary:
                v.bytes = QByteArray::fromHex(toQString(data).toLatin1());
                break;
            case ValueKind::DWord:
            case ValueKind::QWord:
                v.number = data.is_number() ? data.get<quint64>() : 0;
                break;
            }
            k.values << v;
        }
    }
    r._dirty = false;
    return r;
}

} // namespace winsim

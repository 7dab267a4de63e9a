#include "machine/controls.h"

#include "machine/drive_paths.h"

namespace winsim {

QString consentName(Consent consent)
{
    switch (consent) {
    case Consent::Accept:
        return QStringLiteral("accept");
    case Consent::Refuse:
        return QStringLiteral("refuse");
    case Consent::Delay:
        return QStringLiteral("delay");
    }
    return {};
}

Json InjectedFailure::toJson() const
{
    Json j;
    j["kind"] = kind.toStdString();
    j["exitCode"] = exitCode;
    j["stdout"] = stdoutText.toStdString();
    j["stderr"] = stderrText.toStdString();
    j["hangMs"] = hangMs;
    j["remaining"] = remaining;
    return j;
}

InjectedFailure InjectedFailure::fromJson(const Json &j)
{
    InjectedFailure f;
    f.kind = toQString(j.value("kind", Json()));
    f.exitCode = j.value("exitCode", 1);
    f.stdoutText = toQString(j.value("stdout", Json()));
    f.stderrText = toQString(j.value("stderr", Json()));
    f.hangMs = j.value("hangMs", 0);
    f.remaining = j.value("remaining", -1);
    return f;
}

std::optional<InjectedFailure> Controls::takeFailure(const QStringList &kinds)
{
    for (const QString &kind : kinds) {
        for (qsizetype i = 0; i < failures.size(); ++i) {
            InjectedFailure &f = failures[i];
            if (f.kind.compare(kind, Qt::CaseInsensitive) != 0 || f.remaining == 0)
                continue;
            const InjectedFailure taken = f;
            if (f.remaining > 0) {
                --f.remaining;
                if (f.remaining == 0)
                    failures.removeAt(i);
                dirty = true;
            }
            return taken;
        }
    }
    return std::nullopt;
}

void Controls::setFailure(const InjectedFailure &failure)
{
    clearFailure(failure.kind);
    failures << failure;
    dirty = true;
}

bool Controls::clearFailure(const QString &kind)
{
    for (qsizetype i = 0; i < failures.size(); ++i) {
        if (failures.at(i).kind.compare(kind, Qt::CaseInsensitive) == 0) {
            failures.removeAt(i);
            dirty = true;
            return true;
        }
    }
    return false;
}

bool Controls::isDenied(const QString &windowsPath, bool processElevated) const
{
    for (const ProtectedPath &p : protectedPaths) {
        if (processElevated && !p.evenElevated)
            continue;
        if (DrivePaths::isAtOrBelow(windowsPath, p.path))
            return true;
    }
    return false;
}

Json Controls::toJson() const
{
    Json j;
    j["elevated"] = elevated;
    j["consent"] = consentName(consent).toStdString();
    Json fs = Json::array();
    for (const InjectedFailure &f : failures)
        fs.push_back(f.toJson());
    j["failures"] = fs;
    Json ps = Json::array();
    for (const ProtectedPath &p : protectedPaths) {
        Json jp;
        jp["path"] = p.path.toStdString();
        jp["evenElevated"] = p.evenElevated;
        ps.push_back(jp);
    }
    j["protectedPaths"] = ps;
    j["oemCodePage"] = oemCodePage;
    return j;
}

Controls Controls::fromJson(const Json &j)
{
    Controls c;
    c.elevated = j.value("elevated", false);
    const QString consent = toQString(j.value("consent", Json()), QStringLiteral("accept"));
    c.consent = consent == QLatin1String("refuse")  ? Consent::Refuse
                : consent == QLatin1String("delay") ? Consent::Delay
                                                    : Consent::Accept;
    for (const Json &f : j.value("failures", Json::array()))
        c.failures << InjectedFailure::fromJson(f);
    for (const Json &p : j.value("protectedPaths", Json::array()))
        c.protectedPaths << ProtectedPath{toQString(p.value("path", Json())), p.value("evenElevated", false)};
    const Json page = j.value("oemCodePage", Json());
    if (page.is_number_integer() && codepages::isSupported(page.get<int>()))
        c.oemCodePage = page.get<int>();
    return c;
}

} // namespace winsim

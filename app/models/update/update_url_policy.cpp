#include "models/update/update_url_policy.h"

#include "models/settings/build_config.h"

UpdateUrlPolicy::UpdateUrlPolicy(QSet<QString> origins) : _origins(std::move(origins))
{
}

UpdateUrlPolicy UpdateUrlPolicy::production()
{
    const QString host = QString::fromLatin1(BuildConfig::updateSiteHost).toLower();
    return UpdateUrlPolicy({QStringLiteral("https://www.") + host + QStringLiteral(":443"),
                            QStringLiteral("https://") + host + QStringLiteral(":443")});
}

UpdateUrlPolicy UpdateUrlPolicy::sameOriginAs(const QUrl &address)
{
    return UpdateUrlPolicy({originOf(address)});
}

QString UpdateUrlPolicy::originOf(const QUrl &address)
{
    const QString scheme = address.scheme().toLower();
    const int port = address.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + address.host().toLower() + QLatin1Char(':') + QString::number(port);
}

bool UpdateUrlPolicy::isTrusted(const QUrl &address) const
{
    if (!address.isValid())
        return false;
    const QString scheme = address.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return false;
    if (!address.userInfo().isEmpty() || address.authority().contains(QLatin1Char('@')))
        return false;
    if (address.host().isEmpty())
        return false;
    return _origins.contains(originOf(address));
}

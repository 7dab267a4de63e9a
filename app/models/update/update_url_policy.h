#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

// The web origins that update addresses may name. An origin is "scheme://host:port" with scheme
// and host in lower case and the port always written (443 for https, 80 otherwise, when the
// address names none), so an explicit :443 is the same origin as none.
class UpdateUrlPolicy {
public:
    explicit UpdateUrlPolicy(QSet<QString> origins);

    // The release origins: https on 443 for "www." + the site host and the site host itself.
    static UpdateUrlPolicy production();
    // Only the origin of `address` (test builds, which may serve over plain http).
    static UpdateUrlPolicy sameOriginAs(const QUrl &address);

    static QString originOf(const QUrl &address);
    bool isTrusted(const QUrl &address) const;
    const QSet<QString> &origins() const { return _origins; }

private:
    QSet<QString> _origins;
};

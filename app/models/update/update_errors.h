#pragma once

#include <QString>
#include <QUrl>

#include <stdexcept>

// The manifest broke one of its rules; `reason` names the rule.
class InvalidUpdateManifestException : public std::runtime_error {
public:
    explicit InvalidUpdateManifestException(const QString &reason)
        : std::runtime_error(("Invalid update manifest: " + reason).toStdString()), _reason(reason)
    {
    }
    const QString &reason() const { return _reason; }

private:
    QString _reason;
};

// An answer other than 200 from the update site (redirects included: they are never followed).
class UpdateHttpException : public std::runtime_error {
public:
    UpdateHttpException(const QUrl &address, int status)
        : std::runtime_error(QStringLiteral("HTTP %1 from %2").arg(status).arg(address.toString()).toStdString()),
          _address(address), _status(status)
    {
    }
    const QUrl &address() const { return _address; }
    int status() const { return _status; }

private:
    QUrl _address;
    int _status;
};

// The downloaded installer failed its size or SHA-256 test.
class UpdateVerificationException : public std::runtime_error {
public:
    explicit UpdateVerificationException(const QString &reason)
        : std::runtime_error(("Installer verification failed: " + reason).toStdString()), _reason(reason)
    {
    }
    const QString &reason() const { return _reason; }

private:
    QString _reason;
};

// The verified installer could not be saved in the target folder (a full or read-only disk).
class UpdateWriteException : public std::runtime_error {
public:
    explicit UpdateWriteException(const QString &reason)
        : std::runtime_error(("Installer not saved: " + reason).toStdString()), _reason(reason)
    {
    }
    const QString &reason() const { return _reason; }

private:
    QString _reason;
};

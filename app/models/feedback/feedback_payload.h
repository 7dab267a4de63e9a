#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "models/base/event_type.h"
#include "models/base/source_type_enum.h"

enum class FeedbackSinkKind { live, local, staging };
QString sinkKindName(FeedbackSinkKind kind);

// The payload's JSON text passed the size limit.
class FeedbackPayloadException : public std::runtime_error {
public:
    FeedbackPayloadException() : std::runtime_error("The feedback message is too large.") {}
};

// What the user typed and where the dialog was opened.
struct FeedbackInput {
    QString type;
    QString location;
    QString message;
    QString email;
    QString source; // "main" or "alert"
    bool includeDiagnostics = true;
    std::optional<SourceTypeEnum> alertSource;
    std::optional<EventType> alertType;
};

// The facts of this machine and run that diagnostics carry.
struct FeedbackFacts {
    QString appVersion;
    QString buildNumber;
    QString windowsVersion;
    QString runtimeDescription;
    QString locale;
    bool systemDark = false;
    QString executablePath;
    bool monitorStartup = false;
    bool monitorScheduledTasks = false;
    bool monitorServices = false;
    bool monitorEnvironment = false;
    bool launchAtWindowsStartup = false;
    bool elevation = false;
    qint64 uptimeSeconds = 0;
    double viewWidth = 0;
    double viewHeight = 0;
    double devicePixelRatio = 1;
    int localOffsetSeconds = 0;
};

// Assembles the payload in its fixed key order and enforces the size limit.
class FeedbackPayloadBuilder {
public:
    static constexpr qsizetype maxCharacters = 32768;

    static nlohmann::ordered_json build(const FeedbackInput &input, const FeedbackFacts &facts,
                                        std::chrono::system_clock::time_point now, FeedbackSinkKind sink,
                                        const std::array<std::uint8_t, 6> &random);

    // "QRV-FEED-", milliseconds since 1970, "-", 12 hex digits.
    static QString referenceId(std::chrono::system_clock::time_point now, const std::array<std::uint8_t, 6> &random);
    // ISO-8601 UTC with milliseconds, and microseconds when they are not zero, and "Z".
    static QString timestampUtc(std::chrono::system_clock::time_point now);
    // Hours:minutes:seconds.microseconds, "-" west of UTC: 1:00:00.000000, -5:00:00.000000.
    static QString offsetText(int offsetSeconds);
    static QString architectureOf(const QString &runtimeDescription);
    static QString installKindOf(const QString &executablePath);
    static QString alertAreaOf(SourceTypeEnum source);
    static QString alertTypeOf(EventType type);
    // The JSON text as sent; its length in UTF-16 characters is what the limit counts.
    static QString encode(const nlohmann::ordered_json &payload);
};

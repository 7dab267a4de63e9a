#include "models/feedback/feedback_payload.h"

#include <cmath>

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

QString sinkKindName(FeedbackSinkKind kind)
{
    switch (kind) {
    case FeedbackSinkKind::local:
        return QStringLiteral("local");
    case FeedbackSinkKind::staging:
        return QStringLiteral("staging");
    case FeedbackSinkKind::live:
        break;
    }
    return QStringLiteral("live");
}

QString FeedbackPayloadBuilder::referenceId(std::chrono::system_clock::time_point now,
                                            const std::array<std::uint8_t, 6> &random)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    QString hex;
    for (std::uint8_t byte : random)
        hex += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    return QStringLiteral("QRV-FEED-%1-%2").arg(ms).arg(hex);
}

QString FeedbackPayloadBuilder::timestampUtc(std::chrono::system_clock::time_point now)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const qint64 ms = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
    const int extra = int(micros - ms * 1000);
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (extra != 0)
        text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

QString FeedbackPayloadBuilder::offsetText(int offsetSeconds)
{
    const int magnitude = std::abs(offsetSeconds);
    return QStringLiteral("%1%2:%3:%4.000000")
        .arg(offsetSeconds < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 3600)
        .arg((magnitude / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

QString FeedbackPayloadBuilder::architectureOf(const QString &runtimeDescription)
{
    if (runtimeDescription.contains(QLatin1String("x64")))
        return QStringLiteral("x64");
    if (runtimeDescription.contains(QLatin1String("ARM64")))
        return QStringLiteral("arm64");
    return QStringLiteral("unknown");
}

QString FeedbackPayloadBuilder::installKindOf(const QString &executablePath)
{
    const QString path = executablePath.toLower();
    if (path.contains(QLatin1String("\\program files\\")) || path.contains(QLatin1String("\\program files (x86)\\")))
        return QStringLiteral("installed");
    return QStringLiteral("developer build");
}

QString FeedbackPayloadBuilder::alertAreaOf(SourceTypeEnum source)
{
    switch (source) {
    case SourceTypeEnum::service:
        return QStringLiteral("Services");
    case SourceTypeEnum::SCHEDULED_TASK:
        return QStringLiteral("Scheduled Tasks");
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return QStringLiteral("Environment");
    case SourceTypeEnum::STARTUP_APPLICATION:
        return QStringLiteral("Startup Apps");
    default:
        return QStringLiteral("General");
    }
}

QString FeedbackPayloadBuilder::alertTypeOf(EventType type)
{
    switch (type) {
    case EventType::ENTRY_CREATE:
        return QStringLiteral("new");
    case EventType::ENTRY_DELETE:
        return QStringLiteral("deleted");
    default:
        return QStringLiteral("changed");
    }
}

QString FeedbackPayloadBuilder::encode(const nlohmann::ordered_json &payload)
{
    return QString::fromStdString(payload.dump());
}

nlohmann::ordered_json FeedbackPayloadBuilder::build(const FeedbackInput &input, const FeedbackFacts &facts,
                                                     std::chrono::system_clock::time_point now, FeedbackSinkKind sink,
                                                     const std::array<std::uint8_t, 6> &random)
{
    const std::string timestamp = utf8(timestampUtc(now));
    const std::string sinkName = utf8(sinkKindName(sink));
    nlohmann::ordered_json payload;
    payload["schemaVersion"] = 1;
    payload["id"] = utf8(referenceId(now, random));
    payload["type"] = utf8(input.type);
    payload["location"] = utf8(input.location);
    payload["message"] = utf8(input.message.trimmed());
    payload["timestampUtc"] = timestamp;
    payload["channel"] = "release";
    payload["sink"] = sinkName;
    payload["source"] = utf8(input.source);
    const QString email = input.email.trimmed();
    if (!email.isEmpty())
        payload["email"] = utf8(email);
    payload["env"] = sinkName;

    nlohmann::ordered_json diagnostics;
    diagnostics["timestampUtc"] = timestamp;
    if (input.includeDiagnostics)
        diagnostics["timestampLocalOffset"] = utf8(offsetText(facts.localOffsetSeconds));
    diagnostics["appVersion"] = utf8(facts.appVersion);
    diagnostics["buildNumber"] = utf8(facts.buildNumber);
    if (input.includeDiagnostics) {
        const QString size =
            QStringLiteral("%1x%2").arg(qint64(std::round(facts.viewWidth))).arg(qint64(std::round(facts.viewHeight)));
        diagnostics["channel"] = "release";
        diagnostics["sink"] = sinkName;
        diagnostics["env"] = sinkName;
        diagnostics["windowsVersion"] = utf8(facts.windowsVersion);
        diagnostics["architecture"] = utf8(architectureOf(facts.runtimeDescription));
        diagnostics["locale"] = utf8(facts.locale);
        diagnostics["theme"] = facts.systemDark ? "dark" : "light";
        diagnostics["installKind"] = utf8(installKindOf(facts.executablePath));
        diagnostics["monitorStartup"] = facts.monitorStartup;
        diagnostics["monitorScheduledTasks"] = facts.monitorScheduledTasks;
        diagnostics["monitorServices"] = facts.monitorServices;
        diagnostics["monitorEnvironment"] = facts.monitorEnvironment;
        diagnostics["launchAtWindowsStartup"] = facts.launchAtWindowsStartup;
        diagnostics["elevation"] = facts.elevation;
        diagnostics["dialogSource"] = utf8(input.source);
        diagnostics["uptimeSeconds"] = facts.uptimeSeconds;
        diagnostics["screenSize"] = utf8(size);
        diagnostics["windowSize"] = utf8(size);
        diagnostics["devicePixelRatio"] = facts.devicePixelRatio;
        if (input.alertSource)
            diagnostics["alertArea"] = utf8(alertAreaOf(*input.alertSource));
        if (input.alertType)
            diagnostics["alertType"] = utf8(alertTypeOf(*input.alertType));
    }
    payload["diagnostics"] = diagnostics;
    if (encode(payload).size() > maxCharacters)
        throw FeedbackPayloadException();
    return payload;
}

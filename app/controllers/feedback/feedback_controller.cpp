#include "controllers/feedback/feedback_controller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTimeZone>

#include "models/feedback/feedback_debug_options.h"
#include "models/feedback/http_feedback_sink.h"
#include "models/os/elevation_util.h"
#include "models/os/http_client.h"
#include "models/os/package_info.h"

namespace {

std::unique_ptr<FeedbackController> &current()
{
    static std::unique_ptr<FeedbackController> controller;
    return controller;
}

std::array<std::uint8_t, 6> secureRandomBytes()
{
    std::array<std::uint8_t, 6> bytes{};
    for (std::uint8_t &byte : bytes)
        byte = std::uint8_t(QRandomGenerator::system()->bounded(256));
    return bytes;
}

} // namespace

FeedbackController::FeedbackController(Setup setup) : _setup(std::move(setup))
{
    _created = _setup.clock ? _setup.clock() : std::chrono::system_clock::now();
}

FeedbackController &FeedbackController::instance()
{
    if (!current()) {
        Setup setup;
        setup.facts = &FeedbackController::systemFacts;
        setup.endpoint = HttpFeedbackSink::releaseEndpoint();
        setup.sink = feedbackSinkFromBuild();
        current() = std::make_unique<FeedbackController>(std::move(setup));
    }
    return *current();
}

void FeedbackController::install(std::unique_ptr<FeedbackController> controller)
{
    current() = std::move(controller);
}

QCoro::Task<FeedbackFacts> FeedbackController::systemFacts()
{
    FeedbackFacts facts;
    try {
        const PackageInfo package = os::packageInfo();
        facts.appVersion = package.version;
        facts.buildNumber = package.buildNumber;
    } catch (...) {
    }
    facts.windowsVersion = QSysInfo::prettyProductName();
    facts.runtimeDescription = QSysInfo::buildAbi() + QLatin1Char(' ') + QSysInfo::currentCpuArchitecture();
    if (QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64"))
        facts.runtimeDescription += QStringLiteral(" x64");
    else if (QSysInfo::currentCpuArchitecture() == QLatin1String("arm64"))
        facts.runtimeDescription += QStringLiteral(" ARM64");
    facts.executablePath = QCoreApplication::applicationFilePath();
    facts.elevation = ElevationUtil::isRunningAsAdministrator();
    co_return facts;
}

QCoro::Task<nlohmann::ordered_json> FeedbackController::buildPayload(FeedbackInput input, FeedbackContext context)
{
    // Not a conditional expression: GCC 12 destroys an awaited result inside ?: twice.
    FeedbackFacts facts;
    if (_setup.facts)
        facts = co_await _setup.facts();
    const auto now = _setup.clock ? _setup.clock() : std::chrono::system_clock::now();
    facts.viewWidth = context.width;
    facts.viewHeight = context.height;
    facts.devicePixelRatio = context.devicePixelRatio;
    facts.systemDark = context.systemDark;
    facts.locale = context.locale;
    facts.uptimeSeconds = std::chrono::duration_cast<std::chrono::seconds>(now - _created).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(), Qt::LocalTime);
    facts.localOffsetSeconds = local.offsetFromUtc();
    co_return FeedbackPayloadBuilder::build(input, facts, now, _setup.sink, secureRandomBytes());
}

QCoro::Task<QString> FeedbackController::send(nlohmann::ordered_json payload)
{
    std::shared_ptr<HttpClient> client = _setup.makeClient ? _setup.makeClient() : std::make_shared<HttpClient>();
    HttpFeedbackSink sink(_setup.endpoint, client, _setup.timeLimit);
    co_return co_await sink.send(std::move(payload));
}

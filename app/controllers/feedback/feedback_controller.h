#pragma once

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>

#include "models/feedback/feedback_payload.h"

class HttpClient;

// What the view tells about itself.
struct FeedbackContext {
    double width = 0;
    double height = 0;
    double devicePixelRatio = 1;
    bool systemDark = false;
    QString locale;
};

// Gathers the diagnostics, builds the payload and sends it, one fresh HTTP client per send.
class FeedbackController {
public:
    // The machine's facts that the controller does not know itself (versions, preferences,
    // elevation, the start-at-sign-in task).
    using FactsProvider = std::function<QCoro::Task<FeedbackFacts>()>;
    using ClientFactory = std::function<std::shared_ptr<HttpClient>()>;

    struct Setup {
        FactsProvider facts;
        QUrl endpoint;
        ClientFactory makeClient; // null: a client with the system's trust only
        std::chrono::milliseconds timeLimit{20000};
        FeedbackSinkKind sink = FeedbackSinkKind::live;
        std::function<std::chrono::system_clock::time_point()> clock; // null: the wall clock
    };

    explicit FeedbackController(Setup setup);

    // The process-wide controller; made on first use when start-up has not made it.
    static FeedbackController &instance();
    static void install(std::unique_ptr<FeedbackController> controller);
    // This controller's setup, to make its successor from.
    Setup setupForReplacement() const { return _setup; }

    QCoro::Task<nlohmann::ordered_json> buildPayload(FeedbackInput input, FeedbackContext context);
    QCoro::Task<QString> send(nlohmann::ordered_json payload);

    // The facts of this build and machine, without the view's.
    static QCoro::Task<FeedbackFacts> systemFacts();

private:
    Setup _setup;
    std::chrono::system_clock::time_point _created;
};

#include "models/services/services_collector.h"

#include "models/os/os_commands.h"
#include "models/services/service_listing.h"
#include "services/log.h"

namespace {

// The listing's "#TYPE" line and its header.
constexpr int headerLines = 2;

} // namespace

struct ServicesCollector::Relay {
    CommandWrapperAsyncFX::Callback onMessage;
    ServiceRecordJoiner joiner;
    Log log{QStringLiteral("ServicesCollector")};

    void dropOpenRecord(const QString &why)
    {
        if (!joiner.hasOpenRecord())
            return;
        log.e(QStringLiteral("Dropped an unfinished service record ") + why + QStringLiteral(".\nCSV line: '") +
              joiner.dropOpenRecord() + QLatin1Char('\''));
    }

    void receive(const UIMessage &message)
    {
        switch (message.type) {
        case MessageType::LOG:
            if (std::optional<QString> record = joiner.add(message.text))
                onMessage({MessageType::LOG, std::move(*record)});
            break;
        case MessageType::ERROR:
            dropOpenRecord(QStringLiteral("after a failure of the listing"));
            onMessage(message);
            break;
        case MessageType::TASK_COMPLETE:
            dropOpenRecord(QStringLiteral("at the end of the listing"));
            onMessage(message);
            break;
        }
    }
};

ServicesCollector::ServicesCollector(CommandWrapperAsyncFX::Callback onMessage, BackgroundProcessManager &processes)
    : _relay(std::make_shared<Relay>()), _command(OsCommands::buildServicesListingCommand()),
      _runner(
          _command, [relay = _relay](const UIMessage &message) { relay->receive(message); }, processes)
{
    _relay->onMessage = std::move(onMessage);
    _runner.setSkipCount(headerLines);
}

ServicesCollector::~ServicesCollector() = default;

#include "models/environmentvariables/environment_collector.h"

#include "models/os/os_commands.h"

EnvironmentCollector::EnvironmentCollector(CommandWrapperAsyncFX::Callback onMessage,
                                           BackgroundProcessManager &processes)
    : _command(OsCommands::buildEnvironmentListingCommand()), _runner(_command, std::move(onMessage), processes)
{
    _runner.setSkipCount(1);
    _runner.setJoinRecordsByQuoteBalance();
}

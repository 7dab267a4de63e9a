#include "models/startup/startup_collector.h"

#include "models/os/os_commands.h"

StartupCollector::StartupCollector(CommandWrapperAsyncFX::Callback onMessage, BackgroundProcessManager &processes)
    : _command(OsCommands::buildStartupListingCommand()), _runner(_command, std::move(onMessage), processes)
{
    _runner.setSkipCount(1);
    _runner.setJoinRecordsByQuoteBalance();
}

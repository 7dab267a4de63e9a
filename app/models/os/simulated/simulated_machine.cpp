#include "models/os/simulated/simulated_machine.h"

#ifndef Q_OS_WIN

#include "models/os/host_paths.h"

namespace os::simulated {
namespace {

// Read at every use, so a test or a person changing the machine is seen at once; not logged,
// since a broken file would be reported at every file access and every theme check.
template <class Part, class Read> Part readOrEmpty(Read read)
{
    try {
        return read(machine());
    } catch (const std::exception &) {
        return Part{};
    }
}

} // namespace

winsim::Machine machine()
{
    return winsim::Machine(simulatedRoot());
}

winsim::Controls controls()
{
    return readOrEmpty<winsim::Controls>([](const winsim::Machine &m) { return m.readControls(); });
}

winsim::Registry registry()
{
    return readOrEmpty<winsim::Registry>([](const winsim::Machine &m) { return m.readRegistry(); });
}

} // namespace os::simulated

#endif

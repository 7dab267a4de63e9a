#pragma once

namespace host {

// The whole life of the host process, from the crash filter to the shutdown; its exit code.
int runHost();

} // namespace host

#pragma once

#include <QtGlobal>

#if defined(QUORVANE_APP_LIBRARY)
#define QUORVANE_APP_EXPORT Q_DECL_EXPORT
#else
#define QUORVANE_APP_EXPORT Q_DECL_IMPORT
#endif

// The one entry every instance runs; the host calls it with the process arguments.
QUORVANE_APP_EXPORT int quorvaneMain(int argc, char **argv);

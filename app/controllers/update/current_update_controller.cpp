/*
 * Keeps one raw, non-owning pointer, null at first, which set() replaces and get() returns.
 */
#include "controllers/update/current_update_controller.h"

namespace current_update_controller {
namespace {
UpdateController *current = nullptr;
}

UpdateController *get()
{
    return current;
}

void set(UpdateController *controller)
{
    current = controller;
}

} // namespace current_update_controller

#pragma once

class UpdateController;

// The process-wide current update controller that the Settings page reads: none until the main
// window's start-up has made it, none again once the root state is gone.
namespace current_update_controller {

UpdateController *get();
void set(UpdateController *controller);

} // namespace current_update_controller

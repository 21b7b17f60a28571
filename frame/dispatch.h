// The module's input routine: one step of the shop's state machine.
#pragma once

// Descriptor slot 2. Returns 1 to keep the user, 0 after a failed hand-back.
int onInput();

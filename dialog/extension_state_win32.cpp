// The one ExtensionState of the loaded extension, zero at load.
#include "dialog/extension_state.h"

ExtensionState gState;

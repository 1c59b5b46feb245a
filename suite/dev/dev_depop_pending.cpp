// Temporary: the device-trait table comes with the periphery-core transfer
// work; until it lands no device has a device trait.
#include "suite/dev/dev.h"

bool DEV_BASIC_INFO::has_device_trait(int) const { return false; }

#include "host/U_PluginHost.h"

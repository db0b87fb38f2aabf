#include "windows/wipe.h"

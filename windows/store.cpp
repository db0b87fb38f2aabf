#include "windows/store.h"

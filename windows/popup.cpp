#include "windows/popup.h"

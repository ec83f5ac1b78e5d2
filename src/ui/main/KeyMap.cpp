#include "KeyMap.h"

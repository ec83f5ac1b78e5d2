#include "TagText.h"

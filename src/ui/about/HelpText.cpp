#include "HelpText.h"

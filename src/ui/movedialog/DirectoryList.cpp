#include "DirectoryList.h"

#include "archive/format.h"
#include "tools/velpack/io/files.h"

#include "tools/velpack/io/files.h"

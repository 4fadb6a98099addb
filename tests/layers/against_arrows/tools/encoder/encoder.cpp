#include "archive/format.h"
#include "tools/encoder/encoder.h"
#include "tools/velpack/payload/encode.h"

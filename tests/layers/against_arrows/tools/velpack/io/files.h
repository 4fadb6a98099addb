#pragma once
#include "support/text.h"
#include "tools/velpack/io/bytes.h"
#include "tools/velpack/pe/pe_image.h"

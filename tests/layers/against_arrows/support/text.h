#pragma once
#include "archive/format.h"
#include "support/mem.h"

#pragma once
// The application runtime of ZEPHOR in one include.
#include "codepage.h"
#include "dates.h"
#include "files.h"
#include "settings.h"
#include "strings.h"
#include "value.h"

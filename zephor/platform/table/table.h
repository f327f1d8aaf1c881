#pragma once
// The table class library of ZEPHOR in one include.
#include "createtable.h"
#include "dbserver.h"
#include "fieldspec.h"
#include "filespec.h"
#include "hyperlabel.h"
#include "notice.h"
#include "record_stamp.h"
#include "status.h"

#pragma once
// Every file of the box parser logs under one tag.
#define LOG_TAG "VexaDashParser"
#include "foundation/ALog.h"

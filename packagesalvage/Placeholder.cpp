#include "docsalvage/CDocRepairEngine.h"

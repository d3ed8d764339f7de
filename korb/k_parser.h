// The console's view of the packet library's receive side: framing and every parse operation.
#pragma once

#include "k_frame.h"
#include "k_rpt_config.h"
#include "k_rpt_io.h"
#include "k_rpt_nav.h"
#include "k_rpt_status.h"
#include "k_rpt_sysdata.h"

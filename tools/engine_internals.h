// Every engine-internal header the tool uses, in one place: the consistency check, the header
// layout and byte order, the key encoding, the journal's name and the platform layer's file calls. Everything else
// goes through include/tarn32.h.
#pragma once

#include "byte_order.h"
#include "consistency_check.h"
#include "file_format.h"
#include "index_keys.h"
#include "journal.h"
#include "platform.h"

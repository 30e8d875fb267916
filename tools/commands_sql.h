// tarn sql (native builds): kept apart from the other commands because it links SQLite.
#pragma once

#include <iosfwd>

#include "tool.h"

namespace tarn::tool {

int commandSql(const Request& r, std::ostream& out, std::ostream& err);

}  // namespace tarn::tool

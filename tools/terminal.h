// The little the tool needs from the operating system beyond the engine: whether standard
// error is a terminal (for the progress bar) and binary standard streams. One file per system.
#pragma once

namespace tarn::tool {

bool standardErrorIsTerminal();
// Standard input and output carry bytes unchanged (no CR LF translation on Windows).
void useBinaryStandardStreams();

}  // namespace tarn::tool

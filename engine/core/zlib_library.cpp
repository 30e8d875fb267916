// Finds the compression library at start-up (see zlib_library.h).
#include "zlib_library.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "engine_state.h"

namespace tarn {

namespace {
ZlibFunctions functions;
}  // namespace

void loadCompressionLibrary() {
    std::vector<std::string> names = platform::compressionLibraryNames();
    // Test seam: TARN_ZLIB_NAME replaces the library names, so that a test can run the engine
    // in a process where the library cannot be found (a name that does not exist).
    if (const char* name = std::getenv("TARN_ZLIB_NAME")) names = {name};
    for (const std::string& name : names) {
        void* library = platform::loadLibrary(name);
        if (!library) continue;
        auto c2 = reinterpret_cast<ZlibCompress2>(platform::librarySymbol(library, "compress2"));
        auto cb = reinterpret_cast<ZlibCompressBound>(platform::librarySymbol(library, "compressBound"));
        auto un = reinterpret_cast<ZlibUncompress>(platform::librarySymbol(library, "uncompress"));
        if (c2 && cb && un) {
            functions = ZlibFunctions{c2, cb, un};
            return;
        }
    }
}

const ZlibFunctions& zlibFunctions() {
    engine();  // initialises the engine, which looks the library up
    return functions;
}

bool compressionAvailable() {
    const ZlibFunctions& f = zlibFunctions();
    return f.compress2 && f.compressBound && f.uncompress;
}

}  // namespace tarn

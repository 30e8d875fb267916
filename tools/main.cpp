// tarn: the command-line tool. Connects the process's streams to the tool's functions.
#include <iostream>

#include "terminal.h"
#ifdef TARN_TOOL_SQL
#include "commands_sql.h"
#endif
#include "tool.h"

int main(int argc, char** argv) {
    tarn::tool::useBinaryStandardStreams();
    std::ios::sync_with_stdio(false);
#ifdef TARN_TOOL_SQL
    // When SQL is built in, the handler ignores the input stream and passes the rest to
    // commandSql.
    tarn::tool::sqlHandler = [](const tarn::tool::Request& r, std::istream&, std::ostream& out, std::ostream& err) {
        return tarn::tool::commandSql(r, out, err);
    };
#endif
    tarn::tool::Request request;
    // A non-negative code from parseArguments is the exit status at once; only a negative one goes
    // on to run the request.
    int code = tarn::tool::parseArguments(argc, argv, &request, std::cout, std::cerr);
    if (code >= 0) return code;
    // Progress is reported only when standard error is a terminal.
    request.progress = tarn::tool::standardErrorIsTerminal();
    code = tarn::tool::runRequest(request, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return code;
}

// tarn: the command-line tool. Connects the process's streams to the tool's functions.
#include <iostream>

#include "terminal.h"
#include "tool.h"

int main(int argc, char** argv) {
    tarn::tool::useBinaryStandardStreams();
    std::ios::sync_with_stdio(false);
    tarn::tool::Request request;
    int code = tarn::tool::parseArguments(argc, argv, &request, std::cout, std::cerr);
    if (code >= 0) return code;
    request.progress = tarn::tool::standardErrorIsTerminal();
    code = tarn::tool::runRequest(request, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return code;
}

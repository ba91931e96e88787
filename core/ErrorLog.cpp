#include "core/ErrorLog.h"

#include <cstdio>

void HandleError(const GameException& error) {
    std::FILE* log = std::fopen(kErrorLogFile, "a");
    if (log == nullptr) {
        std::fprintf(stderr, "%s\n%s\n\n", error.message, error.place);
        throw GameException{"Cannot open error_log", "main.cpp : HandleError"};
    }
    std::fputs(error.message, log);
    std::fputs("\n", log);
    std::fputs(error.place, log);
    std::fputs("\n", log);
    std::fputs("\n", log);
    std::fclose(log);
}

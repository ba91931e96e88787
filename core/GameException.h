#pragma once

// The one exception type of fatal errors. Both fields point at string literals; the exception
// owns nothing. Thrown and caught by value.
struct GameException {
    const char* message;
    const char* place;  // "Class::Method", or a phrase such as "Initialization"
};

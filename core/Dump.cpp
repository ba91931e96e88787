// The world state as JSON, written at exit for scripts and tests.

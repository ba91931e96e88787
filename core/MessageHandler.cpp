#include "core/MessageHandler.h"

void MessageHandler::Step() {}

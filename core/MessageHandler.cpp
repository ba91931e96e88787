#include "core/MessageHandler.h"

#include <algorithm>
#include <utility>

#include "core/Globals.h"

// The global instance (core/Globals.h).
MessageHandler messageHandler TAMO_GLOBAL(kMessageHandler);

namespace {
const GlobalReset messageHandlerReset(ResetStep::kMessageHandler,
                                      [] { messageHandler = MessageHandler(); });
}  // namespace

namespace {

CommandTable& InstalledTable() {
    static CommandTable table;
    return table;
}

}  // namespace

void SetGameCommandTable(CommandTable table) {
    InstalledTable() = std::move(table);
}

const CommandTable& GameCommandTable() {
    return InstalledTable();
}

void MessageHandler::Post(const Message& message) {
    queue.push_back(message);
}

void MessageHandler::PostCommand(Command command, int32_t player) {
    Message message;
    // No local player (-1) becomes 255, which no agent table index reaches.
    message.player = static_cast<uint8_t>(player);
    message.code = CommandCode(command);
    Post(message);
}

int MessageHandler::ProcessMessages(int32_t agentCount) {
    // Within one frame every move applies before any fire, fire before pick-up, pick-up before
    // the jumps and the look last; equal codes keep their posting order across players.
    std::stable_sort(queue.begin(), queue.end(),
                     [](const Message& x, const Message& y) { return x.code < y.code; });
    // The table may post again (it should not); work on this frame's messages only.
    std::vector<Message> messages;
    messages.swap(queue);
    const CommandTable& table = commandTable ? commandTable : GameCommandTable();
    int accepted = 0;
    for (const Message& message : messages) {
        if (static_cast<int32_t>(message.player) >= agentCount) {
            continue;
        }
        if (!IsCommandCode(message.code)) {
            continue;
        }
        if (table && table(message)) {
            ++accepted;
        }
    }
    return accepted;
}

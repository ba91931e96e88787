#pragma once
// The one queue of agent commands. Commands are posted at any time during a frame (key
// bindings, the bots' fire rule, the network step) and applied together once a frame, sorted by
// command code, through the command table.
//
// A frame uses it in this order: Post and PostCommand while input, menus and the network run;
// ProcessMessages in frame loop step 5; posts made later in the frame (bots) wait for the next.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/Command.h"
#include "core/Initializer.h"

// Applies one message to its agent; returns false when the message was dropped (an empty
// agent slot, arguments the command does not accept). It never raises for bad input: in a
// network game one malformed datagram must not end every machine's game.
using CommandTable = std::function<bool(const Message&)>;

// The game's command table, used by every MessageHandler that has no table of its own. The
// agents subsystem installs it; until then every message is dropped.
void SetGameCommandTable(CommandTable table);
const CommandTable& GameCommandTable();

class MessageHandler : public Initializer {
  public:
    void initialize() override {}
    void destroy() override {}

    // Appends a copy of the message to the end of the queue.
    void Post(const Message& message);
    // Posts `command` for `player`, the local player's number (none, -1, becomes 255), with all
    // arguments 0.
    void PostCommand(Command command, int32_t player);

    // Frame loop step 5: stable-sorts the queue by code, applies each message whose player is
    // below `agentCount` (the world's seated agents) and whose code is 1 to 12 through the
    // command table, and empties the queue. Returns the number of messages the table accepted.
    int ProcessMessages(int32_t agentCount);

    // The messages posted since the last ProcessMessages, in posting order.
    std::vector<Message> queue;
    // Replaces the game's command table for this handler (tests); empty: the game's table.
    CommandTable commandTable;
};

extern MessageHandler messageHandler;

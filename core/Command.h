#pragma once
// The agent commands: the one vocabulary that input, the bots' fire rule, the agents, the
// network and the message handler share, and the message that carries one of them.
#include <cstdint>

// The command codes 1 to 12. Codes 6 and 8 are accepted and do nothing.
enum class Command : int32_t {
    MoveForward = 1,
    MoveBack = 2,
    MoveLeft = 3,
    MoveRight = 4,
    Fire = 5,  // a: the arm number, 1 or 2
    Idle6 = 6,
    PickUp = 7,
    Idle8 = 8,
    JumpPress = 9,
    JumpHold = 10,
    JumpRelease = 11,
    Look = 12,  // a, b: the mouse movement, x and y
};

constexpr Command kFirstCommand = Command::MoveForward;
constexpr Command kLastCommand = Command::Look;

// The code a message or the wire carries for a command.
constexpr int32_t CommandCode(Command command) {
    return static_cast<int32_t>(command);
}

// Whether a code names one of the twelve commands; anything else is dropped before it reaches
// an agent.
constexpr bool IsCommandCode(int32_t code) {
    return code >= CommandCode(kFirstCommand) && code <= CommandCode(kLastCommand);
}

// One agent command. The code stays a plain number because messages also come from the wire,
// where any byte may arrive; IsCommandCode tells the twelve apart.
struct Message {
    uint8_t player = 0;  // agent table index; 255 when posted with no local player
    int32_t code = 0;
    int16_t a = 0;  // arm number of a fire command, horizontal mouse movement of a look
    int16_t b = 0;  // vertical mouse movement of a look
    int16_t c = 0;  // always 0; carried on the wire
};

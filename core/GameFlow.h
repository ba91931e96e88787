#pragma once
// The game flow: which screen the player is on, and the changes of screen asked for during a
// frame. Anything may ask (a menu button, the match clock, the Escape binding, the network);
// game/ applies what was asked at the frame's flow points, so no screen comes or goes while a
// menu or the world is being stepped:
//   - right after the menu step: CloseMenu (the menu started a game, so the title scene leaves
//     the world before the match's first physics step); it waits while no menu is active;
//   - at the end of the frame, in this order: HideGameOver, EndMatch (which also hides the
//     game-over screen and the title scene), ShowTitle.
// A later screen (a pause menu, a settings screen, a replays screen) is one more Screen value
// and, when it needs one, one more request applied at the end of the frame; an overlay over a
// match keeps the match's world and only sets the active menu.
#include <cstdint>

class Menu;
namespace platform {
class Window;
enum class WindowMessage;
}  // namespace platform

// What the player sees.
enum class Screen : uint8_t {
    None,      // before start-up shows anything
    Logo,      // the logo screen
    Title,     // the title menu (and the instructions over it)
    Match,     // a match is being played
    GameOver,  // the game-over screen over the ended match
    Settings,  // the settings screen (over the screen it was opened from)
};

// A change asked for during a frame; several may be pending at once.
enum class FlowRequest : uint8_t {
    CloseMenu = 1,     // after the menu step: close the title scene and the active menu
    HideGameOver = 2,  // frame end: take the game-over screen down
    EndMatch = 4,      // frame end: the game-over screen and the title scene go, the match ends
    ShowTitle = 8,     // frame end, after EndMatch: show the title menu
    ShowPause = 16,    // frame end, last: open the pause menu over the match
    ShowReplays = 32,  // after the menu step: open the replays screen over the title
};

class GameFlow {
  public:
    // Asks for a change; applied at its flow point.
    void Request(FlowRequest request) { pending_ |= Bit(request); }
    // Whether a change is waiting.
    bool Requested(FlowRequest request) const { return (pending_ & Bit(request)) != 0; }
    // Withdraws a request that no longer applies (a join replaced the menu's world).
    void Cancel(FlowRequest request) { pending_ &= static_cast<uint8_t>(~Bit(request)); }
    // game/: takes a waiting request off to apply it; false when none waits.
    bool Take(FlowRequest request) {
        const bool waiting = Requested(request);
        Cancel(request);
        return waiting;
    }

    // Asks the frame loop to end after this frame; the window procedure does when the window
    // closes. A waiting loop (the network's) ends at once.
    void RequestQuit() { quit_ = true; }
    bool QuitRequested() const { return quit_; }

    // The screen shown; each screen sets it as it shows itself.
    Screen screen = Screen::None;
    // The menu the frame's menu step drives; none during a match.
    Menu* activeMenu = nullptr;

  private:
    static uint8_t Bit(FlowRequest request) { return static_cast<uint8_t>(request); }
    uint8_t pending_ = 0;
    bool quit_ = false;
};

extern GameFlow gameFlow;
// The program's main window; none before start-up creates it and after shutdown.
extern platform::Window* mainWindow;

// The window procedure game/ installs, for loops that wait outside the frame loop (the network's
// searches) and must still answer the window; without one a message is dropped.
using WindowProcedure = long (*)(platform::WindowMessage);
void SetWindowProcedure(WindowProcedure procedure);
long DispatchWindowMessage(platform::WindowMessage message);

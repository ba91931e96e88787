// `tamo --replay FILE`: the replay checked and played, in a window with the player's controls,
// or headless as fast as the machine allows (--verify checks every recorded checksum).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "agents/Agent.h"
#include "core/ErrorLog.h"
#include "core/GameException.h"
#include "core/GameFlow.h"
#include "core/MessageHandler.h"
#include "core/Random.h"
#include "game/Game.h"
#include "game/ReplaysScreen.h"
#include "graphics/GraphicsManager.h"
#include "graphics/Renderer.h"
#include "input/KeyState.h"
#include "match/FollowCamera.h"
#include "match/MatchControl.h"
#include "match/WorldData.h"
#include "platform/clock/Clock.h"
#include "platform/gfx/PngWriter.h"
#include "platform/window/Window.h"
#include "replay/Replay.h"
#include "replay/VideoOut.h"
#include "sound/SoundManager.h"

namespace {

// Key codes of the playback controls (keyboard scan codes as DirectInput numbers them).
constexpr int kKey1 = 0x02;  // 1 to 8 follow agents 0 to 7
constexpr int kKey0 = 0x0B;  // the free camera
constexpr int kKeyMinus = 0x0C;
constexpr int kKeyEquals = 0x0D;  // "+" without shift
constexpr int kKeyPadMinus = 0x4A;
constexpr int kKeyPadPlus = 0x4E;
constexpr int kKeyPeriod = 0x34;  // one frame on while paused
constexpr int kKeyQ = 0x10;
constexpr int kKeyF = 0x21;
constexpr int kKeyHome = 0xC7;
constexpr int kKeyEnd = 0xCF;

// Speeds from a quarter to eight times, doubling.
constexpr double kSpeeds[] = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0};
constexpr int kNormalSpeed = 2;
constexpr int kSpeedCount = static_cast<int>(sizeof kSpeeds / sizeof kSpeeds[0]);
// The arrows seek by ten seconds of 60 frames.
constexpr int64_t kSeekFrames = 600;
constexpr int64_t kFramesPerSecond = 60;
// The free camera's speed (units a frame) and turn (radians a mouse count).
constexpr float kFreeSpeed = 0.5f;
constexpr float kFreeTurn = 0.004f;
// The progress bar's width in characters.
constexpr int kBarCells = 30;

struct PlaybackControls {
    bool paused = false;
    int speed = kNormalSpeed;
    double credit = 0;
    bool freeCamera = false;
    float freeYaw = 0;
    float freePitch = 0;
    TextHandle bar{};
    bool barMade = false;
};

bool Pressed(int key) {
    return keyState.keys[static_cast<size_t>(key)] == kKeyPressed;
}

bool Down(int key) {
    const int32_t state = keyState.keys[static_cast<size_t>(key)];
    return state == kKeyPressed || state == kKeyHeld;
}

std::wstring Clock(int64_t frames) {
    const int64_t seconds = frames / kFramesPerSecond;
    std::wstring text = std::to_wstring(seconds / 60) + L":";
    if (seconds % 60 < 10) {
        text += L"0";
    }
    return text + std::to_wstring(seconds % 60);
}

// Runs frames of the replay without drawing them or sounding their effects, up to `target`
// frames played.
void PlayUpTo(int64_t target) {
    SetFrameRendering(false);
    soundManager.SetEffectsHeard(false);
    while (replay::PlaybackFrame() < target && !replay::PlaybackFinished() &&
           !gameFlow.QuitRequested()) {
        RunFrame();
    }
    soundManager.SetEffectsHeard(true);
    SetFrameRendering(true);
}

// Seeking: forward by playing on, back by playing again from the start.
void SeekTo(int64_t target) {
    target = std::clamp<int64_t>(target, 1, replay::PlaybackFrameCount());
    if (target < replay::PlaybackFrame()) {
        EndMatch();
        messageHandler.queue.clear();
        replay::RewindPlayback();
        const replay::ReplayHeader& header = replay::PlaybackReplay().header;
        if (!header.joined) {
            RequestMatch(header.mode == 1 ? "tm" : "dm", header.stage, header.bots);
        }
    }
    PlayUpTo(target);
}

void FollowAgent(PlaybackControls& controls, int player) {
    if (player < worldData.agentCount && worldData.agents[player] != nullptr) {
        controls.freeCamera = false;
        followCamera.SetSubject(worldData.agents[player]);
    }
}

void StartFreeCamera(PlaybackControls& controls) {
    controls.freeCamera = true;
    Camera& view = followCamera.viewCamera;
    const float dx = view.target.x - view.eye.x;
    const float dy = view.target.y - view.eye.y;
    const float dz = view.target.z - view.eye.z;
    controls.freeYaw = std::atan2(dx, dz);
    controls.freePitch = std::atan2(dy, std::sqrt(dx * dx + dz * dz));
    followCamera.SetSubject(nullptr);
}

// WASD moves the free camera along its view, Q and E down and up, the mouse turns it.
void MoveFreeCamera(PlaybackControls& controls) {
    controls.freeYaw -= kFreeTurn * static_cast<float>(keyState.mouseX);
    controls.freePitch = std::clamp(
        controls.freePitch - kFreeTurn * static_cast<float>(keyState.mouseY), -1.5f, 1.5f);
    const float cp = std::cos(controls.freePitch);
    const float fx = std::sin(controls.freeYaw) * cp;
    const float fy = std::sin(controls.freePitch);
    const float fz = std::cos(controls.freeYaw) * cp;
    const float sx = std::cos(controls.freeYaw);
    const float sz = -std::sin(controls.freeYaw);
    float forward = 0;
    float side = 0;
    float lift = 0;
    forward += Down(dik::kW) ? kFreeSpeed : 0.0f;
    forward -= Down(dik::kS) ? kFreeSpeed : 0.0f;
    side += Down(dik::kD) ? kFreeSpeed : 0.0f;
    side -= Down(dik::kA) ? kFreeSpeed : 0.0f;
    lift += Down(dik::kE) ? kFreeSpeed : 0.0f;
    lift -= Down(kKeyQ) ? kFreeSpeed : 0.0f;
    Camera& view = followCamera.viewCamera;
    view.eye.x += forward * fx - side * sx;
    view.eye.y += forward * fy + lift;
    view.eye.z += forward * fz - side * sz;
    view.target = CameraPoint{view.eye.x + fx, view.eye.y + fy, view.eye.z + fz};
    view.up = CameraPoint{0, 1, 0};
}

// The bar at the bottom: state, speed, time played of the whole, and a bar of cells.
void ShowProgress(PlaybackControls& controls) {
    // The match's own start and end empty the text list; the bar is made again then.
    bool listed = false;
    for (auto entry = graphicsManager.Texts().begin(); entry != graphicsManager.Texts().end();
         ++entry) {
        listed = listed || (controls.barMade && entry == controls.bar);
    }
    if (!listed) {
        controls.bar = graphicsManager.AddText(L"ReplayBar");
        controls.barMade = true;
    }
    const int64_t played = replay::PlaybackFrame();
    const int64_t total = replay::PlaybackFrameCount();
    const int filled = total > 0 ? static_cast<int>(kBarCells * played / total) : 0;
    std::wstring text = controls.paused ? L"PAUSED " : L"PLAY ";
    const double speed = kSpeeds[controls.speed];
    text += speed < 1 ? (speed == 0.25 ? L"0.25x " : L"0.5x ")
                      : std::to_wstring(static_cast<int>(speed)) + L"x ";
    text += Clock(played) + L" / " + Clock(total) + L" [";
    for (int k = 0; k < kBarCells; ++k) {
        text += k < filled ? L'#' : L'-';
    }
    text += L"]";
    ScreenText& label = controls.bar->second;
    label.text = text;
    label.font = graphicsManager.FindFont(L"ScoreFont");
    label.x = 0.5f;
    label.y = 0.04f;
    label.lineHeight = 0.023333333f;
    label.lineWidth = 0.9f;
    label.align = 0x22;
    label.wrap = false;
    label.visible = true;
}

// The video of --video, while one is made.
std::unique_ptr<replay::VideoOut> video;

// The PNG frames of --frames-out, scaled to the chosen size, and the frames of --video.
void WriteFrame(const GameOptions& options, int64_t frame) {
    const bool picture = !options.framesOut.empty() && frame % options.framesEvery == 0;
    const bool filmed = video != nullptr && frame % options.framesEvery == 0;
    if ((!picture && !filmed) || graphicsManager.Device() == nullptr) {
        return;
    }
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
    if (graphicsManager.Device()->ReadBackBuffer(rgba, width, height) !=
            platform::gfx::Result::Ok ||
        width == 0 || height == 0) {
        return;
    }
    if (filmed) {
        video->AddFrame(frame, rgba, width, height);
    }
    if (!picture) {
        return;
    }
    const uint32_t w = options.frameWidth > 0 ? static_cast<uint32_t>(options.frameWidth) : width;
    const uint32_t h =
        options.frameHeight > 0 ? static_cast<uint32_t>(options.frameHeight) : height;
    const std::vector<uint8_t> scaled = replay::ScaleFrame(rgba, width, height, w, h);
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(frame));
    const std::string path = options.framesOut + "/" + name;
    if (!platform::gfx::WritePngRgb(path, scaled, w, h)) {
        std::fprintf(stderr, "tamo: could not write %s\n", path.c_str());
    }
}

}  // namespace

namespace {
int64_t PlaybackLoop(const GameOptions& options) {
    const int64_t total = replay::PlaybackFrameCount();
    // Verification, and frames written out: every frame once, as fast as it goes.
    const bool writing = !options.framesOut.empty() || !options.video.empty();
    if (options.verify || writing) {
        int64_t frames = 0;
        // Drawing changes nothing the world or the dump holds; only written frames need it.
        SetFrameRendering(writing);
        while (!gameFlow.QuitRequested()) {
            ++frames;
            if ((frames >= total || (options.verify && replay::FirstMismatch())) &&
                mainWindow != nullptr) {
                mainWindow->PostMessage(platform::WindowMessage::Close);
            }
            RunFrame();
            WriteFrame(options, frames);
            platform::ActiveClock().EndFrame();
        }
        return frames;
    }
    // Watching: the loop runs once per shown frame and plays as many replay frames as the speed
    // asks; the last of them is drawn, or, when none ran, the still world is drawn again.
    PlaybackControls controls;
    int64_t loops = 0;
    bool mismatchReported = false;
    while (!gameFlow.QuitRequested()) {
        if (const std::optional<replay::Mismatch> mismatch = replay::FirstMismatch();
            mismatch && !mismatchReported) {
            std::fprintf(stderr, "tamo: the replay differs from its recording at frame %lld\n",
                         static_cast<long long>(mismatch->frame));
            mismatchReported = true;
        }
        if (++loops == options.frames && mainWindow != nullptr) {
            mainWindow->PostMessage(platform::WindowMessage::Close);
        }
        keyState.PollKeyboard();
        keyState.PollMouse();
        keyState.PollPads();
        bool step = false;
        if (Pressed(dik::kEscape)) {
            // A replay chosen on the title goes back there; one named on the command line
            // ends the program.
            if (PlayingFromTitle()) {
                ReturnFromReplay();
                return loops;
            }
            WindowProc(platform::WindowMessage::Close);
            break;
        }
        if (Pressed(dik::kSpace)) {
            controls.paused = !controls.paused;
            controls.credit = 0;
        }
        if (Pressed(kKeyMinus) || Pressed(kKeyPadMinus)) {
            controls.speed = std::max(controls.speed - 1, 0);
        }
        if (Pressed(kKeyEquals) || Pressed(kKeyPadPlus)) {
            controls.speed = std::min(controls.speed + 1, kSpeedCount - 1);
        }
        if (Pressed(kKeyPeriod)) {
            controls.paused = true;
            step = true;
        }
        const int64_t at = replay::PlaybackFrame();
        if (Pressed(dik::kLeft)) {
            SeekTo(at - kSeekFrames);
        } else if (Pressed(dik::kRight)) {
            SeekTo(at + kSeekFrames);
        } else if (Pressed(kKeyHome)) {
            SeekTo(1);
        } else if (Pressed(kKeyEnd)) {
            SeekTo(total);
        }
        for (int k = 0; k < 8; ++k) {
            if (Pressed(kKey1 + k)) {
                FollowAgent(controls, k);
            }
        }
        if (Pressed(kKey0) || Pressed(kKeyF)) {
            StartFreeCamera(controls);
        }
        if (controls.freeCamera) {
            MoveFreeCamera(controls);
        }
        ShowProgress(controls);

        int run = 0;
        if (!replay::PlaybackFinished()) {
            if (controls.paused) {
                run = step ? 1 : 0;
            } else {
                controls.credit += kSpeeds[controls.speed];
                run = static_cast<int>(controls.credit);
                controls.credit -= run;
            }
            // Never past the last recorded frame: a frame without its commands is not the match.
            run = static_cast<int>(
                std::min<int64_t>(run, replay::PlaybackFrameCount() - replay::PlaybackFrame()));
        }
        for (int k = 0; k < run && !gameFlow.QuitRequested(); ++k) {
            SetFrameRendering(k == run - 1);
            RunFrame();
        }
        SetFrameRendering(true);
        if (run == 0 && !gameFlow.QuitRequested()) {
            // A still frame: drawn, and one window message taken, as the frame loop does.
            RenderFrame();
            platform::WindowMessage message;
            if (mainWindow != nullptr && mainWindow->PeekMessage(message)) {
                WindowProc(message);
            }
        }
        platform::ActiveClock().EndFrame();
    }
    return loops;
}

}  // namespace

int64_t RunPlaybackLoop(const GameOptions& options) {
    try {
        return PlaybackLoop(options);
    } catch (const GameException& error) {
        HandleError(error);
    }
    return replay::PlaybackFrame();
}

int RunReplay(const GameOptions& given) {
    replay::LoadError error;
    std::optional<replay::Replay> loaded = replay::LoadReplay(given.replay, error);
    if (!loaded) {
        std::fprintf(stderr, "tamo: %s %s\n", given.replay.c_str(), error.reason.c_str());
        return 2;
    }
    const std::string reason = replay::CheckPlayable(*loaded);
    if (!reason.empty()) {
        std::fprintf(stderr, "tamo: %s %s\n", given.replay.c_str(), reason.c_str());
        return 2;
    }
    // Frames or a video into a folder that does not exist: refused before anything plays.
    std::error_code missing;
    if (!given.video.empty()) {
        const std::filesystem::path folder = std::filesystem::path(given.video).parent_path();
        if (!std::filesystem::is_directory(folder, missing)) {
            std::fprintf(stderr, "tamo: cannot write the video %s: the folder %s does not exist\n",
                         given.video.c_str(), folder.c_str());
            return 2;
        }
    }
    if (!given.framesOut.empty() && !std::filesystem::is_directory(given.framesOut, missing)) {
        std::fprintf(stderr, "tamo: cannot write the frames: the folder %s does not exist\n",
                     given.framesOut.c_str());
        return 2;
    }
    // Without ffmpeg there is no video: said before anything plays.
    if (!given.video.empty() && replay::VideoOut::FindEncoder().empty()) {
        std::fprintf(stderr,
                     "tamo: --video needs the ffmpeg program, which is not installed (or not on "
                     "the PATH); --frames-out DIR writes the frames as PNG instead\n");
        return 2;
    }
    const replay::ReplayHeader& header = loaded->header;
    if (!loaded->end) {
        std::fprintf(stderr, "tamo: %s was cut short; it plays to its last whole frame, %zu\n",
                     given.replay.c_str(), loaded->frames.size());
    }
    GameOptions options = given;
    options.match = header.joined ? "" : (header.mode == 1 ? "tm" : "dm");
    options.stage = header.stage;
    options.bots = header.bots;
    options.autopilot = header.autopilot;
    options.host = false;
    options.join = false;
    if (header.seedLocked) {
        LockSeed(header.seed);
    }
    if (header.botRules.empty()) {
        unsetenv("TAMO_BOT_RULES");
    } else {
        setenv("TAMO_BOT_RULES", header.botRules.c_str(), 1);
    }
    const std::string path = given.replay;
    replay::BeginPlayback(std::move(*loaded));
    if (!options.video.empty()) {
        video = std::make_unique<replay::VideoOut>(options.video, options.framesEvery,
                                                   static_cast<uint32_t>(options.frameWidth),
                                                   static_cast<uint32_t>(options.frameHeight));
    }
    int status = RunGame(options);
    if (video != nullptr) {
        const bool made = video->Finish();
        if (made) {
            std::fprintf(stderr, "tamo: wrote %lld frames to %s\n",
                         static_cast<long long>(video->FramesWritten()), options.video.c_str());
        } else {
            std::fprintf(stderr, "tamo: the video %s was not made: %s\n", options.video.c_str(),
                         video->Failure().c_str());
        }
        video.reset();
        if (!made && status == 0) {
            status = 1;
        }
    }
    if (status != 0 || !options.verify) {
        return status;
    }
    if (const std::optional<replay::Mismatch> mismatch = replay::FirstMismatch()) {
        std::printf("frame %lld differs: recorded world checksum %016llx, replayed %016llx\n",
                    static_cast<long long>(mismatch->frame),
                    static_cast<unsigned long long>(mismatch->recorded),
                    static_cast<unsigned long long>(mismatch->replayed));
        return 1;
    }
    std::printf("ok %lld frames\n", static_cast<long long>(replay::PlaybackFrame()));
    return 0;
}

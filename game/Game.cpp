#include "game/Game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "agents/Agent.h"
#include "agents/BotBrain.h"
#include "agents/MatchReport.h"
#include "core/Configuration.h"
#include "core/ErrorLog.h"
#include "core/FrameTrace.h"
#include "core/GameFlow.h"
#include "core/GameTimer.h"
#include "core/Globals.h"
#include "core/MessageHandler.h"
#include "core/Profiler.h"
#include "core/Settings.h"
#include "core/Timers.h"
#include "core/UserDirs.h"
#include "frontend/Notice.h"
#include "frontend/PauseMenu.h"
#include "frontend/Screens.h"
#include "frontend/SettingsScreen.h"
#include "game/DefaultBindings.h"
#include "game/Dump.h"
#include "game/ReplaysScreen.h"
#include "game/StartUpTimes.h"
#include "graphics/GraphicsManager.h"
#include "graphics/Renderer.h"
#include "graphics/Screenshot.h"
#include "input/KeyConfiguration.h"
#include "input/KeyState.h"
#include "mapdata/ObjectManager.h"
#include "match/FollowCamera.h"
#include "match/MatchControl.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "physics/CollisionTreeCache.h"
#include "physics/PhysicsEngine.h"
#include "platform/Utf8.h"
#include "platform/clock/Clock.h"
#include "platform/framework/DeviceFramework.h"
#include "platform/gfx/null_device.h"
#include "platform/net/memory_sockets.h"
#include "platform/window/TerminationSignals.h"
#include "replay/Replay.h"
#include "sound/SoundManager.h"

namespace {

// The physics step is always told that 60 steps make a second, whatever the frame time.
constexpr float kStepsPerSecond = 60.0f;
// Network frames one display frame runs at most while a client catches up with its host.
constexpr int kMaxCatchUpFrames = 8;
// Sound 1 of the sound table is the title music.
constexpr int kTitleMusic = 1;

// Remembered from start-up for the configuration save at shutdown.
bool keepConfigurationFile = false;
// Off for the frames a replay runs through without showing them.
bool renderFrames = true;
// --profile: the profiler reports at shutdown; otherwise it stays quiet.
bool profileReport = false;

void PreloadResources() {
    // The preload runs inside the lifetime of a temporary sound manager that nothing uses.
    [[maybe_unused]] SoundManager preloadSound;
    graphicsManager.PreloadSharedResources();
    keyConfiguration.CreatePreloadAxes();
    RegisterBindings(keyConfiguration, keyState, settings.bindings, EscapeAction);
}

// The match lens: the horizontal degrees of the setting on a 4:3 back buffer, as a vertical
// angle. The default, 72 degrees, is the lens of 1 radian the game has always had.
float LensOf(int horizontalDegrees) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kOldLens = 1.0;
    const double half = horizontalDegrees * kPi / 360.0;
    const double reference = Settings::kDefaultFieldOfView * kPi / 360.0;
    // tan(v / 2) grows with tan(h / 2); scaled so that the default gives the old lens.
    return static_cast<float>(
        2.0 * std::atan(std::tan(half) / std::tan(reference) * std::tan(kOldLens / 2)));
}

void ReportStartUpFailure(platform::Window& window, const char* message, const char* place) {
    std::fprintf(stderr, "%s\n", message);
    if (place != nullptr) {
        std::fprintf(stderr, "%s\n", place);
    }
    if (window.Exists()) {
        std::string text = message;
        if (place != nullptr) {
            text += std::string("\n") + place;
        }
        window.ShowMessageBox(L"Tamo Framework", platform::FromUtf8(text));
    }
    mainWindow = nullptr;
}

// Takes the game-over screen down when it is shown; the ended match is beneath it.
void HideGameOver() {
    if (gameFlow.screen == Screen::GameOver) {
        HideGameOverScreen();
        gameFlow.screen = Screen::Match;
    }
}

// The frame end's flow point, in its fixed order.
void ApplyFrameEndRequests() {
    if (gameFlow.Take(FlowRequest::HideGameOver)) {
        HideGameOver();
    }
    if (gameFlow.Take(FlowRequest::EndMatch)) {
        HideGameOver();
        // The match end empties every draw list: a title scene still built goes first, so the
        // title is built anew on live records.
        CloseTitleScene();
        TraceStep("end match");
        EndMatch();
    }
    if (gameFlow.Take(FlowRequest::ShowTitle)) {
        TraceStep("show title menu");
        ShowTitleMenu();
    }
    // The pause menu closed during the frame goes, one asked for opens over the match.
    TraceStep("pause menu");
    UpdatePauseMenuAtFrameEnd();
}

// The pictures the preload, the logo screen and the title menu load, in that order (a match
// asked for on the command line skips the logo). A file left out is only read when loaded.
std::vector<std::wstring> StartUpPictures(bool logo) {
    std::vector<std::wstring> files = {L"Assets\\Reticle.dds", L"Assets\\CoordinateSphere.dds",
                                       L"Assets\\EnvCubemap.dds", L"whiteParticle.dds"};
    if (logo) {
        files.push_back(L"Assets/Menus/Logos.dds");
    }
    files.insert(files.end(),
                 {L"Menus/TitleMenu.dds", L"Assets/Menus/MenuButtons.dds",
                  L"Assets/Menus/TitleChars.dds", L"Assets/Menus/InstructionScreen.dds"});
    return files;
}

}  // namespace

void StartUp(const GameOptions& options, platform::Window& window) {
    // A match asked for on the command line skips the logo: the title menu is the active menu
    // its first frame closes, as a match button would.
    const bool matchRequested = options.match == "dm" || options.match == "tm";
    // The start-up's pictures are read on a thread of their own while the window and the device
    // start, which keeps the main thread in the driver for tens of milliseconds.
    graphicsManager.PrefetchTextures(StartUpPictures(!matchRequested));
    // 1. The main window.
    StartUpStep("create window");
    platform::WindowDesc desc;
    desc.title = L"Tamo Framework";
    desc.className = L"TamoFRAMEWORK";
    if (!window.Create(desc)) {
        throw std::runtime_error("Could not create the window");
    }
    mainWindow = &window;
    // Loops that wait outside the frame loop (the network's searches) answer the window too.
    SetWindowProcedure(WindowProc);

    // 2. Configuration, then the managers in their order.
    StartUpStep("read configuration");
    const int displaySetting = ReadDisplaySetting();
    keepConfigurationFile = options.windowed;
    profileReport = options.profile;
    profiler.SetMeasuring(options.profile);
    const bool windowed = options.windowed || displaySetting == 0;
    graphicsManager.SetWindowedSize(static_cast<unsigned>(settings.windowWidth),
                                    static_cast<unsigned>(settings.windowHeight));
    StartUpStep("graphics start");
    UseNullGraphicsBackend(options.headless);
    SetUncappedPresent(options.uncapped || options.headless);
    graphicsManager.InitializeDevice(windowed, mainWindow);
    StartUpStep("world data start");
    worldData.initialize();
    InstallFollowCamera();
    InstallAgentCommandTable();
    InstallBotBrains();
    replay::InstallRecorder();
    SetAutopilot(options.autopilot);
    // A match of the command line has its own skill; the title's matches the player's.
    SetBotSkill(options.match.empty() ? settings.botSkill : options.botSkill);
    SetMatchReport(options.scores);
    StartUpStep("sound start");
    UseNullAudioBackend(options.headless && !options.audio);
    soundManager.Start();
    StartUpStep("physics start");
    physicsEngine.initialize();
    StartUpStep("network start");
    // Real sockets when not headless or when hosting or joining, else an in-memory network of
    // this process only.
    if (options.headless && !options.host && !options.join) {
        platform::net::SetActiveSockets(std::make_unique<platform::net::MemorySockets>(
            std::make_shared<platform::net::MemoryNetwork>()));
    }
    networkingManager.Configure(options.headless, options.host, options.join, options.broadcast);
    networkingManager.initialize();
    networkingManager.InstallDesyncReport([] { return BuildDump(0).dump(); },
                                          [] { return replay::CurrentReplayPath().string(); });
    StartUpStep("input start");
    keyState.SelectDevices(options.headless, options.script);
    keyState.initialize();
    keyConfiguration.initialize();
    StartUpStep("frame clock start");
    frameClock.initialize();
    gameFlow.activeMenu = nullptr;
    ApplySettings();
    settingsChangedHook = SettingsChanged;

    // 3 to 5. The keyboard and mouse axes, then the default binding targets.
    StartUpStep("analog axes");
    keyConfiguration.CreateAnalogAxes();
    StartUpStep("binding targets");
    keyConfiguration.FillDefaultTargets();
    // 6. The title music.
    StartUpStep("title music");
    soundManager.Play(kTitleMusic);
    // 7. Shared resources and every key binding.
    StartUpStep("preload");
    PreloadResources();
    // 8 to 10. The logo screen (unless a match was asked for) and the title menu.
    gameFlow.Cancel(FlowRequest::ShowTitle);
    StartUpStep("logo screen");
    if (!matchRequested) {
        ShowLogoScreen();
    }
    StartUpStep("build title menu");
    BuildTitleMenu();
    if (matchRequested) {
        ShowTitleMenu();
    }
}

void SetFrameRendering(bool on) {
    renderFrames = on;
}

namespace {
const GlobalReset windowProcedureReset(ResetStep::kWindowProcedure,
                                       [] { SetWindowProcedure(WindowProc); });
const GlobalReset frameRenderingReset(ResetStep::kFrameRendering, [] { SetFrameRendering(true); });
}  // namespace

float MatchFieldOfView(int horizontalDegrees) {
    return LensOf(horizontalDegrees);
}

void ApplySettings() {
    LookFeel& look = keyConfiguration.look;
    look.mouseSensitivity = settings.mouseSensitivity;
    look.invert = settings.invertLook;
    look.padSensitivity = settings.padLookSensitivity;
    look.padDeadZone = static_cast<float>(settings.padDeadZone) / 100.0f;
    soundManager.SetVolumes(static_cast<float>(settings.musicVolume) / 100.0f,
                            static_cast<float>(settings.effectsVolume) / 100.0f);
    followCamera.SetFieldOfView(MatchFieldOfView(settings.fieldOfView));
    // Bindings exist from the preload on; before it, the preload registers the settings' own.
    if (!keyConfiguration.bindings.empty()) {
        RebindKeys(settings.bindings);
    }
    const unsigned width = static_cast<unsigned>(settings.windowWidth);
    const unsigned height = static_cast<unsigned>(settings.windowHeight);
    if (graphicsManager.SetWindowedSize(width, height) && !graphicsManager.FullScreen()) {
        graphicsManager.ChangeResolution(width, height, 0);
        PlaceScreensForSize();
    }
}

void SettingsChanged() {
    ApplySettings();
    SaveSettings();
}

void RunFrame() {
    // 1, 2. Input and bindings. A replay's commands come from its file, and its player's keys
    // drive the playback, which polls them itself.
    if (!replay::PlaybackActive()) {
        TraceStep("poll keyboard");
        keyState.PollKeyboard();
        TraceStep("poll mouse");
        keyState.PollMouse();
        TraceStep("poll pads");
        keyState.PollPads();
        TraceStep("key configuration");
        keyConfiguration.Update();
    }

    // 3. The active menu, and its close step when a game has started from it. A match asked
    // for on the command line starts here, the way the menu's match buttons start one.
    StartRequestedMatch();
    if (gameFlow.activeMenu != nullptr) {
        TraceStep("drive menu");
        if (!gameFlow.Requested(FlowRequest::CloseMenu)) {
            DriveReplaysScreen();
            gameFlow.activeMenu->Drive();
        }
        // The title's Replays button.
        if (gameFlow.Take(FlowRequest::ShowReplays)) {
            ShowReplaysScreen();
        }
        // The first flow point: a game started from the menu closes it.
        if (gameFlow.Take(FlowRequest::CloseMenu)) {
            TraceStep("close menu");
            CloseTitleScene();
            gameFlow.activeMenu = nullptr;
        }
    }

    // 4 to 10. The world; it stands still while the pause menu is open over a local game, and
    // the commands of those frames are dropped. A client behind its host runs the frames it
    // already holds at once, several before one display frame, to catch up; each is a frame of
    // the replay.
    TraceStep("network");
    networkingManager.RunFrame();
    if (WorldPaused()) {
        messageHandler.queue.clear();
    } else {
        for (int step = 1;; ++step) {
            // The commands about to be applied are the frame's input: recorded, or replaced by a
            // replay's.
            TraceStep("replay");
            replay::AfterNetwork(step > 1);
            TraceStep("messages");
            messageHandler.ProcessMessages(worldData.agentCount);
            TraceStep("flush removals");
            objectManager.FlushPendingRemovals();
            TraceStep("physics");
            physicsEngine.Step(kStepsPerSecond);
            TraceStep("timers");
            UpdateTimers();
            TraceStep("flush removals");
            objectManager.FlushPendingRemovals();
            TraceStep("world step");
            UpdateAutopilot();
            worldData.WorldStep();
            ReportMatchProgress();
            if (step >= kMaxCatchUpFrames || gameFlow.QuitRequested() ||
                gameFlow.Requested(FlowRequest::EndMatch) ||
                gameFlow.Requested(FlowRequest::ShowTitle) || !networkingManager.FrameWaiting()) {
                break;
            }
            // A frame caught up ends here; the last one ends after the frame's end requests.
            TraceStep("replay frame end");
            replay::FrameEnd();
            TraceStep("network");
            networkingManager.RunFrame();
        }
    }

    // 11, 12. Output.
    UpdateNotice();
    if (renderFrames) {
        TraceStep("render");
        RenderFrame();
        FirstFramePresented();
        TakeScreenshots();
    }
    TraceStep("sound update");
    soundManager.Update();

    // 13. The second flow point: the match ends before the title menu is shown.
    ApplyFrameEndRequests();

    // The world as the frame leaves it: checksums recorded or compared.
    TraceStep("replay frame end");
    replay::FrameEnd();

    // 14. At most one window message; the loop never waits for messages or time.
    TraceStep("pump message");
    platform::WindowMessage message;
    if (platform::TakeTerminationRequest()) {
        // SIGINT and SIGTERM close the window, as the player would.
        WindowProc(platform::WindowMessage::Close);
    } else if (mainWindow != nullptr && mainWindow->PeekMessage(message)) {
        WindowProc(message);
    }
}

int64_t RunFrameLoop(int64_t frameLimit) {
    int64_t frames = 0;
    try {
        while (!gameFlow.QuitRequested()) {
            // --frames: the last frame's message pump finds the window closed.
            if (++frames == frameLimit && mainWindow != nullptr) {
                mainWindow->PostMessage(platform::WindowMessage::Close);
            }
            RunFrame();
            platform::ActiveClock().EndFrame();
            // A replay chosen on the title's Replays screen plays until it returns there.
            if (StartChosenReplay() && !gameFlow.QuitRequested()) {
                GameOptions watch;
                watch.frames = frameLimit > 0 ? std::max<int64_t>(frameLimit - frames, 1) : -1;
                frames += RunPlaybackLoop(watch);
            }
        }
    } catch (const GameException& error) {
        HandleError(error);
    }
    return frames;
}

void ShutDown() {
    TraceStep("stop recording");
    replay::StopRecording();
    TraceStep("profiler report");
    if (profileReport) {
        profiler.Report();
        ReportStartUp(stderr);
    }
    profiler.Reset();
    TraceStep("hide title menu");
    HideTitleMenu();
    if (screens.titleSceneBuilt) {
        TraceStep("tear down title scene");
        CloseTitleScene();
    }
    TraceStep("release preloads");
    graphicsManager.ReleasePreloadedResources();
    TraceStep("end match");
    EndMatch();
    TraceStep("save configuration");
    if (!keepConfigurationFile) {
        SaveConfiguration(graphicsManager.FullScreen());
    }
    TraceStep("managers stop");
    graphicsManager.destroy();
    worldData.destroy();
    soundManager.Shutdown();
    networkingManager.destroy();
    TraceStep("input release");
    keyState.destroy();
    keyConfiguration.destroy();
    objectManager.ClearRegistries();
    TraceStep("frame clock stop");
    frameClock.destroy();
    TraceStep("collision trees");
    collisionTreeCache.Empty();
}

long WindowProc(platform::WindowMessage message) {
    switch (message) {
        case platform::WindowMessage::Destroy:
            gameFlow.RequestQuit();
            return platform::Framework().MsgProc(message);
        case platform::WindowMessage::Close:
            // Destroying the window delivers its Destroy message at once.
            if (mainWindow != nullptr && mainWindow->Exists()) {
                mainWindow->Destroy();
                WindowProc(platform::WindowMessage::Destroy);
            }
            gameFlow.RequestQuit();
            return platform::Framework().MsgProc(message);
    }
    return 0;
}

void EscapeAction() {
    // A search for a network game begun from the title ends, and the title stays.
    if (networkingManager.Searching()) {
        networkingManager.CancelSearch();
        return;
    }
    // A screen over the match (the pause menu, the game-over screen) takes Escape as its back.
    if (!InMatch(worldData.matchState) || gameFlow.activeMenu != nullptr) {
        return;
    }
    RequestPauseMenu();
}

int RunGame(const GameOptions& options) {
    // Network games pace themselves by real time.
    // A replay brings its own clock.
    if (options.headless && !options.realtime && !options.host && !options.join &&
        !replay::PlaybackActive()) {
        // The virtual clock goes on from the real time, so the time stamps the globals took
        // while being constructed stay comparable with the ones taken from now on.
        platform::SteadyClock steady;
        platform::SetActiveClock(std::make_unique<platform::VirtualClock>(steady.Milliseconds()));
    }
    std::unique_ptr<platform::Window> window =
        options.headless ? platform::CreateHeadlessWindow() : platform::CreateSdlWindow();
    // Nothing in a run of the game reads the null device's call log: building it took a
    // quarter of a headless frame.
    platform::gfx::NullBackend().logCalls = false;
    // Nor does anything read its picture.
    graphicsManager.SetDrawScene(!options.headless);
    // The player's settings, before anything they set starts.
    LoadSettings(GetUserDirs().config);
    // Start-up runs outside the frame loop's handler: its errors end the process with status 1,
    // shown in a message box when the window exists and always on standard error.
    try {
        StartUp(options, *window);
    } catch (const GameException& error) {
        ReportStartUpFailure(*window, error.message, error.place);
        return 1;
    } catch (const std::exception& error) {
        ReportStartUpFailure(*window, error.what(), nullptr);
        return 1;
    }
    std::vector<ScreenshotShot> shots;
    for (const ScreenshotRequest& request : options.screenshots) {
        shots.push_back(ScreenshotShot{request.frame, request.path});
    }
    RequestScreenshots(std::move(shots));
    RequestMatch(options.match, options.stage, options.bots);
    MarkStartUp("first frame");
    const int64_t frames =
        replay::PlaybackActive() ? RunPlaybackLoop(options) : RunFrameLoop(options.frames);
    ReportMissedScreenshots();
    PrintMatchReport(stdout);
    if (!options.dump.empty()) {
        WriteDump(options.dump, frames);
    }
    ShutDown();
    mainWindow = nullptr;
    return 0;
}

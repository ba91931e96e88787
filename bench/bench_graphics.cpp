// Graphics costs: loading the preload set, loading a 10,000-face mesh, and a frame with 16 lines
// of HUD text against an empty frame. With a display the OpenGL device is measured; without
// one, the null device (file parsing and checks only).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "graphics/GraphicsManager.h"
#include "platform/framework/DeviceFramework.h"
#include "platform/window/Window.h"
#include "tests/support/GraphicsManagerProbe.h"

namespace {

struct Setup {
    // Declared before the manager and so destroyed after it, since InitializeDevice is handed a
    // plain pointer to this window.
    std::unique_ptr<platform::Window> window;
    GraphicsManager manager;
    bool gl = false;

    // Chooses the device in two steps. A set DISPLAY only makes OpenGL worth trying. If the window
    // then can't be created, gl falls back to false and a headless window takes its place, so gl
    // afterwards tells which device the figures belong to.
    Setup() {
        platform::Framework().SetSearchRoot(std::filesystem::current_path());
        gl = std::getenv("DISPLAY") != nullptr;
        window = gl ? platform::CreateSdlWindow() : platform::CreateHeadlessWindow();
        platform::WindowDesc desc;
        // With no display, the short circuit skips Create here; the block below then makes a new
        // headless window and creates that one.
        gl = gl && window->Create(desc);
        if (!gl) {
            window = platform::CreateHeadlessWindow();
            window->Create(desc);
        }
        manager.UseBackend(gl ? platform::gfx::Backend::OpenGL : platform::gfx::Backend::Null);
        manager.SetUncapped(true);
        if (manager.InitializeDevice(true, window.get()) != 0) {
            std::fprintf(stderr, "graphics device did not start (run from the data directory)\n");
            std::exit(1);
        }
    }
    ~Setup() { manager.destroy(); }
};

// Built on the first call and shared by the benchmarks below, so device start-up falls outside
// their timed loops and whatever one benchmark leaves in the manager is seen by the next.
Setup& Graphics() {
    static Setup setup;
    return setup;
}

void BM_PreloadSet(benchmark::State& state) {
    Setup& g = Graphics();
    state.SetLabel(g.gl ? "OpenGL" : "null device");
    for (auto _ : state) {
        g.manager.PreloadSharedResources();
        state.PauseTiming();
        // The preload set is released with the clock stopped, so that the next iteration has to
        // load it again instead of finding it present.
        for (const wchar_t* name : {L"Reticle", L"Object", L"PointParticle"}) {
            g.manager.ReleaseTexture(g.manager.FindTexture(name));
        }
        g.manager.ReleaseTexture(GraphicsManagerProbe(g.manager).sky.cubeMap);
        // Takes the first mesh until none is left, which ends only because ReleaseMesh removes the
        // entry it is given.
        while (!g.manager.Meshes().empty()) {
            g.manager.ReleaseMesh(MeshHandle(&GraphicsManagerProbe(g.manager).meshes,
                                             GraphicsManagerProbe(g.manager).meshes.begin()));
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PreloadSet)->Unit(benchmark::kMillisecond);

// A 50 x 100 grid of quads: 5,000 quads, 10,000 triangles, with normals and coordinates.
std::filesystem::path WriteGridMesh() {
    // The process id keeps two runs side by side from writing or removing the same file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("tamo-bench-grid-" + std::to_string(getpid()) + ".x");
    constexpr int kW = 51, kH = 101;
    std::ofstream out(path);
    out << "xof 0303txt 0032\nMesh grid {\n" << kW * kH << ";\n";
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            out << x << ";" << y << ";0;" << (x + 1 == kW && y + 1 == kH ? ";\n" : ",\n");
        }
    }
    // 50 * 100 quads of two triangles give 10,000, the number the benchmark checks after loading.
    const int faces = (kW - 1) * (kH - 1) * 2;
    out << faces << ";\n";
    int written = 0;
    for (int y = 0; y + 1 < kH; ++y) {
        for (int x = 0; x + 1 < kW; ++x) {
            // Index of the quad's first corner, with rows kW apart. Quad 0 gives triangles 0,1,51
            // and 1,52,51, which share the edge from 1 to 51.
            const int i = y * kW + x;
            out << "3;" << i << "," << i + 1 << "," << i + kW << ";,\n";
            ++written;
            // Only a quad's second triangle can be the last face, so the first one always ends in
            // a comma and the test for the closing semicolon is needed only here.
            out << "3;" << i + 1 << "," << i + kW + 1 << "," << i + kW << ";"
                << (++written == faces ? ";\n" : ",\n");
        }
    }
    // A single normal serves the whole flat grid, so each face below refers to index 0 three
    // times.
    out << "MeshNormals {\n1;\n0;0;1;;\n" << faces << ";\n";
    for (int f = 0; f < faces; ++f) {
        out << "3;0,0,0;" << (f + 1 == faces ? ";\n" : ",\n");
    }
    out << "}\nMeshTextureCoords {\n" << kW * kH << ";\n";
    for (int v = 0; v < kW * kH; ++v) {
        // Column and row scaled to 0..1: the last vertex, 5150, is column 50 and row 100, which
        // gives 1 and 1.
        out << (v % kW) / 50.0 << ";" << (v / kW) / 100.0 << ";"
            << (v + 1 == kW * kH ? ";\n" : ",\n");
    }
    out << "}\n}\n";
    // The stream closes as the function returns, so the file is complete before the caller loads
    // it.
    return path;
}

void BM_Load10000FaceMesh(benchmark::State& state) {
    Setup& g = Graphics();
    state.SetLabel(g.gl ? "OpenGL" : "null device");
    const auto path = WriteGridMesh();
    const std::wstring file = path.wstring();
    for (auto _ : state) {
        MeshHandle mesh = g.manager.LoadMesh(L"Grid", file);
        if (mesh->mesh->Data().faces.size() != 10000) {
            state.SkipWithError("the grid did not load with 10,000 faces");
            break;
        }
        // Released inside the timed part, so the figure covers a load and a release together.
        g.manager.ReleaseMesh(mesh);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_Load10000FaceMesh)->Unit(benchmark::kMillisecond);

// One frame (clear, texts, present) with the given number of HUD lines.
void BM_FrameWithHudLines(benchmark::State& state) {
    Setup& g = Graphics();
    state.SetLabel(g.gl ? "OpenGL" : "null device");
    g.manager.EmptyTexts();
    for (int64_t i = 0; i < state.range(0); ++i) {
        ScreenText& t = g.manager.AddText(L"hud")->second;
        // For i = 3 this reads "Player 4   Score 21   Time 02:33".
        t.text = L"Player " + std::to_wstring(i + 1) + L"   Score " + std::to_wstring(i * 7) +
                 L"   Time 02:3" + std::to_wstring(i % 10);
        t.font = g.manager.FindFont(i % 2 ? L"ScoreFont" : L"ScoreFont2");
        t.visible = true;
        t.x = 0.02f;
        // Sixteen lines run from 0.95 down to 0.20, each at its own height.
        t.y = 0.95f - 0.05f * static_cast<float>(i);
        t.lineHeight = 0.03f;
        t.lineWidth = 1.0f;
        t.align = 0x11;
    }
    g.manager.Render();  // the glyphs are cached from here on
    for (auto _ : state) {
        g.manager.Render();
    }
    g.manager.EmptyTexts();
}
// The run with 0 lines is the empty frame; subtracting it from the run with 16 leaves the cost of
// the text.
BENCHMARK(BM_FrameWithHudLines)->Arg(0)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace

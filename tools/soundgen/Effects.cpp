// The sound effects: short mono sounds shaped from sweeps, noise and bell tones. Each kind
// takes its length from the recipe and is scaled to the same peak.
#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "tools/soundgen/Synth.h"

namespace soundgen {
namespace {

// Shortest and longest effect, in seconds.
constexpr double kShortest = 0.05;
constexpr double kLongest = 2.0;

struct Params {
    double length;  // seconds
    double pitch;   // Hz, the kind's main frequency
    double power;   // 1, 2 or 3: how big the sound is
    uint32_t seed;
};

using Writer = std::function<void(Buffer&, const Params&)>;

// Calls `sample(t)` for every frame of the sound and writes its value.
template <typename F>
void Fill(Buffer& out, const Params& p, F sample) {
    for (int64_t i = 0; i < out.Frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double v = sample(t) * Edges(t, p.length, 0.002, std::min(0.03, p.length * 0.2));
        out.Add(i, v, v);
    }
}

// Frequency falling (or rising) exponentially from `from` to `to` over `length`.
double Glide(double t, double length, double from, double to) {
    return from * std::pow(to / from, std::min(1.0, t / length));
}

// A laser shot: a falling pulse sweep; more power adds detuned layers, a low boom and a
// noise burst, and makes it longer.
void Shot(Buffer& out, const Params& p) {
    Noise noise(p.seed);
    Svf filter;
    double phases[3] = {0.0, 0.3, 0.6};
    double boom = 0.0;
    Fill(out, p, [&](double t) {
        const double hz = Glide(t, p.length * 0.8, p.pitch, p.pitch / (2.0 + p.power));
        double v = 0.0;
        for (int k = 0; k < static_cast<int>(p.power); ++k) {
            phases[k] += hz * (1.0 + 0.012 * k) / kRate;
            v += k == 0 ? Square(phases[k], 0.3) : Saw(phases[k]);
        }
        filter.Set(hz * 4.0, 0.7);
        filter.Run(v / p.power);
        boom += Glide(t, 0.2, 160.0, 45.0) / kRate;
        const double boomLevel = (p.power - 1.0) * 0.35 * std::exp(-t * 10.0);
        const double hiss = (p.power - 1.0) * 0.25 * noise.Next() * std::exp(-t * 30.0);
        return (filter.low * std::exp(-t * (9.0 / p.length) * 0.5) + boomLevel * Sine(boom) + hiss);
    });
}

// A hit: a thump under a burst of filtered noise; heavier hits crunch.
void Impact(Buffer& out, const Params& p) {
    Noise noise(p.seed);
    Svf filter;
    filter.Set(p.pitch * 8.0, 0.8);
    double phase = 0.0;
    Fill(out, p, [&](double t) {
        phase += Glide(t, p.length, p.pitch, p.pitch * 0.5) / kRate;
        filter.Run(noise.Next());
        const double thump = Sine(phase) * std::exp(-t * 14.0 / p.power);
        const double burst = filter.band * std::exp(-t * 35.0 / p.power);
        const double v = thump + 0.8 * burst;
        return std::tanh(v * (1.0 + p.power)) / std::tanh(1.0 + p.power);
    });
}

// A jump: noise through a band that sweeps up, over a rising tone.
void Whoosh(Buffer& out, const Params& p) {
    Noise noise(p.seed);
    Svf filter;
    double phase = 0.0;
    Fill(out, p, [&](double t) {
        const double x = t / p.length;
        filter.Set(Glide(t, p.length, 250.0, 4500.0), 0.35);
        filter.Run(noise.Next());
        phase += Glide(t, p.length, p.pitch, p.pitch * 3.0) / kRate;
        const double env = std::sin(kPi * std::pow(x, 0.6));
        return (filter.band * 1.2 + 0.25 * Sine(phase)) * env;
    });
}

// A bell-like tone of the given frequency starting at `start`.
double BellTone(double t, double start, double hz, double decay) {
    const double u = t - start;
    if (u < 0.0) {
        return 0.0;
    }
    const double index = 1.5 * std::exp(-u * 8.0);
    return std::sin(kTwoPi * hz * u + index * std::sin(kTwoPi * hz * 3.5 * u)) *
           AttackDecay(u, 0.003, decay);
}

// Notes in semitones above the pitch, one after another `gap` seconds apart, as bells.
void Arpeggio(Buffer& out, const Params& p, std::vector<int> notes, double gap, double decay) {
    Fill(out, p, [&](double t) {
        double v = 0.0;
        for (size_t i = 0; i < notes.size(); ++i) {
            v += BellTone(t, gap * static_cast<double>(i), p.pitch * std::pow(2.0, notes[i] / 12.0),
                          decay);
        }
        return v;
    });
}

// Square-wave beeps at the given semitone steps, each `gap` long.
void Beeps(Buffer& out, const Params& p, std::vector<int> notes, double gap, double width) {
    double phase = 0.0;
    Svf filter;
    filter.Set(p.pitch * 3.0, 1.0);
    Fill(out, p, [&](double t) {
        const size_t i = std::min(notes.size() - 1, static_cast<size_t>(t / gap));
        const double u = t - gap * static_cast<double>(i);
        phase += p.pitch * std::pow(2.0, notes[i] / 12.0) / kRate;
        filter.Run(Square(phase, width));
        // Each beep rings down like a plucked tone, so a menu click is light rather than a buzz.
        return (0.6 * filter.low + 0.4 * Sine(phase)) * AttackDecay(u, 0.003, 6.0 / gap) *
               Edges(u, gap, 0.003, 0.01);
    });
}

// A wobbling voice-like tone that slides (a taunt).
void Warble(Buffer& out, const Params& p) {
    double phase = 0.0;
    Svf formant;
    Fill(out, p, [&](double t) {
        const double slide = p.power > 1.5 ? Glide(t, p.length, p.pitch, p.pitch * 0.6)
                                           : p.pitch * (1.0 + 0.25 * std::sin(kTwoPi * 2.5 * t));
        phase += slide * (1.0 + 0.03 * std::sin(kTwoPi * 7.0 * t)) / kRate;
        formant.Set(700.0 + 500.0 * std::sin(kTwoPi * 3.0 * t), 0.4);
        formant.Run(Saw(phase));
        return formant.band;
    });
}

// A low hum with slow beating between two close tones.
void Hum(Buffer& out, const Params& p) {
    double a = 0.0;
    double b = 0.0;
    Fill(out, p, [&](double t) {
        a += p.pitch / kRate;
        b += (p.pitch * 1.01) / kRate;
        const double env = std::sin(kPi * t / p.length);
        return (Sine(a) + 0.7 * Sine(b) + 0.3 * Sine(2.0 * a)) * env;
    });
}

// Something passing by: pitch and brightness rise while it comes and fall as it leaves.
void Doppler(Buffer& out, const Params& p) {
    Noise noise(p.seed);
    Svf filter;
    double phase = 0.0;
    Fill(out, p, [&](double t) {
        const double x = t / p.length - 0.5;
        const double shift = 1.0 - 0.35 * std::tanh(x * 8.0);
        const double env = std::exp(-x * x * 18.0);
        filter.Set(1500.0 * shift, 0.4);
        filter.Run(noise.Next());
        phase += p.pitch * shift / kRate;
        return (filter.band + 0.35 * Saw(phase) * 0.5) * env;
    });
}

// An agent lost: a long falling tone over a crumbling noise burst.
void Death(Buffer& out, const Params& p) {
    Noise noise(p.seed);
    Svf filter;
    double phase = 0.0;
    double phase2 = 0.0;
    Fill(out, p, [&](double t) {
        const double hz = Glide(t, p.length, p.pitch, p.pitch / 6.0);
        phase += hz / kRate;
        phase2 += hz * 1.5 / kRate;
        filter.Set(Glide(t, p.length, 3000.0, 200.0), 0.6);
        filter.Run(noise.Next());
        const double tone = (Saw(phase) * 0.5 + Square(phase2) * 0.3) * std::exp(-t * 1.2);
        const double rumble = filter.low * 1.4 * std::exp(-t * 3.0);
        return std::tanh(tone + rumble);
    });
}

// A soft fizzle: high noise with a falling whistle.
void Fizzle(Buffer& out, const Params& p) {
    Noise noise(p.seed);
    Svf filter;
    filter.Set(5000.0, 0.6);
    double phase = 0.0;
    Fill(out, p, [&](double t) {
        phase += Glide(t, p.length, p.pitch, p.pitch * 0.4) / kRate;
        filter.Run(noise.Next());
        return (filter.band + 0.3 * Sine(phase)) * std::exp(-t * 9.0);
    });
}

// A short low thud.
void Thud(Buffer& out, const Params& p) {
    Noise noise(p.seed);
    OnePole low;
    low.Set(400.0);
    double phase = 0.0;
    Fill(out, p, [&](double t) {
        phase += Glide(t, p.length, p.pitch, p.pitch * 0.6) / kRate;
        return (Sine(phase) * 0.8 + low.Run(noise.Next()) * 2.0) * std::exp(-t * 30.0);
    });
}

// A part coming loose: a springy pop that bends down.
void Pop(Buffer& out, const Params& p) {
    Noise noise(p.seed);
    double phase = 0.0;
    Fill(out, p, [&](double t) {
        const double hz = p.pitch * (1.0 + 1.5 * std::exp(-t * 25.0)) *
                          (1.0 + 0.08 * std::sin(kTwoPi * 18.0 * t) * std::exp(-t * 5.0));
        phase += Glide(t, p.length, hz, hz * 0.5) / kRate;
        const double click = noise.Next() * std::exp(-t * 300.0);
        return Sine(phase) * std::exp(-t * 7.0) + 0.5 * click;
    });
}

const std::map<std::string, Writer>& Kinds() {
    static const std::map<std::string, Writer> kinds = {
        {"shot", Shot},
        {"impact", Impact},
        {"whoosh", Whoosh},
        {"chime",
         [](Buffer& b, const Params& p) {
             Arpeggio(b, p, {0, 4, 7, 12}, 0.07, 5.0);
         }},
        {"fanfare",
         [](Buffer& b, const Params& p) {
             Arpeggio(b, p, {0, 4, 7, 12, 16, 19, 24}, 0.12, 1.6);
         }},
        {"teamup",
         [](Buffer& b, const Params& p) {
             Arpeggio(b, p, {0, 7, 4, 12}, 0.1, 4.0);
         }},
        {"select",
         [](Buffer& b, const Params& p) {
             Beeps(b, p, {0, 7}, p.length / 2, 0.5);
         }},
        {"back",
         [](Buffer& b, const Params& p) {
             Beeps(b, p, {7, 0}, p.length / 2, 0.5);
         }},
        {"blip", [](Buffer& b, const Params& p) { Beeps(b, p, {0}, p.length, 0.25); }},
        {"alert",
         [](Buffer& b, const Params& p) {
             Beeps(b, p, {0, 6, 0, 6}, p.length / 4, 0.5);
         }},
        {"warble", Warble},
        {"hum", Hum},
        {"doppler", Doppler},
        {"death", Death},
        {"fizzle", Fizzle},
        {"thud", Thud},
        {"pop", Pop},
    };
    return kinds;
}

}  // namespace

// The fades every effect gets at its ends, in seconds: short enough to keep a shot's attack.
constexpr double kEffectFadeIn = 0.003;
constexpr double kEffectFadeOut = 0.006;

std::string GenerateEffect(const assetgen::RecipeSection& section) {
    const std::string& kind = section.Text("kind");
    const auto found = Kinds().find(kind);
    if (found == Kinds().end()) {
        throw std::runtime_error(section.output + ": unknown sound kind " + kind);
    }
    Params p;
    p.length = section.Number("length", 0.3);
    p.pitch = section.Number("pitch", 440.0);
    p.power = std::clamp(section.Number("power", 1.0), 1.0, 3.0);
    p.seed = static_cast<uint32_t>(section.Integer("seed", 1));
    if (p.length < kShortest || p.length > kLongest) {
        throw std::runtime_error(section.output + ": effects last 0.05 to 2 seconds");
    }
    Buffer out(static_cast<int64_t>(std::lround(p.length * kRate)), false);
    found->second(out, p);
    // Every effect starts and ends without a click and carries no DC offset: mixed by the dozen,
    // offsets add up and eat the headroom.
    out.FadeWithoutOffset(kEffectFadeIn, kEffectFadeOut);
    out.Normalize(section.Number("peak", 0.5));
    return EncodeWav(out, false);
}

}  // namespace soundgen

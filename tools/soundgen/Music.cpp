// The music tracks: looping space techno built from a kick, a clap, hats, a side-chained bass
// line, a pad, an arpeggio and a lead whose phrase changes from section to section. Everything
// is written into a wrapping buffer, so the tails of the last bar (pad release, delay echoes)
// sound over the first one and the loop has no seam.
#include <algorithm>
#include <array>
#include <stdexcept>

#include "tools/soundgen/Synth.h"

namespace soundgen {
namespace {

constexpr std::array<int, 7> kMinorScale = {0, 2, 3, 5, 7, 8, 10};
constexpr int kStepsPerBar = 16;

// What plays in one bar.
struct BarPlan {
    bool kick = true;
    bool clap = true;
    bool hats = true;
    bool openHats = false;
    bool bass = true;
    bool pad = false;
    bool arp = false;
    int lead = -1;  // lead variation, -1 for none
    bool riser = false;
    bool crash = false;
    bool fill = false;  // claps on the last two sixteenths, into the next phrase
    bool roll = false;  // a clap roll growing over the bar, into the drop
};

struct Style {
    std::array<int, 4> chordDegrees;            // scale degree of each bar's chord, cycling
    std::array<int, kStepsPerBar> bassPattern;  // 0 rest, 1 root, 2 octave, 3 fifth
    double bassCutoff;
    double leadWidth;  // pulse width of the lead
    int swingSteps;    // 0, or 3 for dotted lead rhythms
};

struct LeadNote {
    int step;    // from the phrase start
    int length;  // in steps
    int tone;    // diatonic steps above the chord root
};

class Song {
  public:
    explicit Song(const assetgen::RecipeSection& section)
        : bpm_(section.Number("bpm", 124.0)),
          bars_(section.Integer("bars", 16)),
          key_(section.Integer("key", 45)),
          seed_(static_cast<uint32_t>(section.Integer("seed", 1))),
          styleName_(section.Text("style", "title")),
          step_(static_cast<int64_t>(std::lround(kRate * 60.0 / bpm_ / 4.0))),
          frames_(step_ * kStepsPerBar * bars_),
          drums_(frames_, true),
          ducked_(frames_, true),
          melodic_(frames_, true),
          duck_(static_cast<size_t>(frames_), 1.0f) {
        if (bars_ < 4 || bars_ % 4 != 0 || bpm_ < 60.0 || bpm_ > 200.0) {
            throw std::runtime_error(section.output + ": music needs 4n bars and 60-200 bpm");
        }
        style_ = MakeStyle(styleName_);
    }

    std::string Render() {
        for (int bar = 0; bar < bars_; ++bar) {
            RenderBar(bar, Plan(bar));
        }
        ApplyDuck();
        PingPongDelay(melodic_, step_ * 3, 0.38, 0.35);
        Buffer mix(frames_, true);
        mix.Mix(drums_, 1.0);
        mix.Mix(ducked_, 1.0);
        mix.Mix(melodic_, 1.0);
        // A gentle saturation glues the parts together before the final level.
        for (size_t i = 0; i < mix.left.size(); ++i) {
            mix.left[i] = static_cast<float>(std::tanh(mix.left[i] * 1.2));
            mix.right[i] = static_cast<float>(std::tanh(mix.right[i] * 1.2));
        }
        mix.Normalize(0.35);
        return EncodeWav(mix, true);
    }

  private:
    static Style MakeStyle(const std::string& name) {
        if (name == "title") {
            return {{0, 5, 2, 6}, {0, 0, 1, 2, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0, 1, 3}, 700.0, 0.5, 0};
        }
        if (name == "match") {
            return {{0, 0, 5, 6}, {0, 1, 1, 2, 0, 1, 1, 3, 0, 1, 1, 2, 0, 1, 3, 2}, 950.0, 0.3, 0};
        }
        if (name == "hot") {
            return {{0, 6, 5, 6}, {1, 0, 0, 1, 0, 0, 3, 0, 1, 0, 0, 2, 0, 0, 3, 0}, 800.0, 0.4, 3};
        }
        throw std::runtime_error("unknown music style " + name);
    }

    // The arrangement in phrases of four bars: a groove, the lead, a second lead, a breakdown
    // without the kick that builds with a riser, and the full drop; the last phrase leads back
    // into the first, which starts with the groove at once.
    BarPlan Plan(int bar) const {
        const int phrase = bar / 4;
        const int phrases = bars_ / 4;
        const int inPhrase = bar % 4;
        BarPlan plan;
        const bool breakdown = phrases >= 4 && phrase == phrases - 2;
        const bool last = phrase == phrases - 1;
        if (phrase == 0) {
            plan.arp = true;
            plan.pad = styleName_ == "title";
            plan.clap = styleName_ != "title";
        } else if (breakdown) {
            plan.kick = false;
            plan.clap = false;
            plan.hats = inPhrase >= 2;
            plan.bass = inPhrase >= 1;
            plan.pad = true;
            plan.arp = true;
            plan.lead = 2;
            plan.riser = inPhrase == 3;
            plan.roll = inPhrase == 3;
        } else if (last) {
            plan.openHats = true;
            plan.pad = true;
            plan.lead = 3;
            plan.crash = inPhrase == 0;
        } else {
            plan.openHats = phrase >= 2;
            plan.arp = phrase % 2 == 0;
            plan.lead = (phrase - 1) % 2;
            plan.crash = inPhrase == 0;
        }
        plan.fill = inPhrase == 3 && !breakdown;
        return plan;
    }

    int ChordDegree(int bar) const { return style_.chordDegrees[static_cast<size_t>(bar % 4)]; }

    // MIDI note of a diatonic tone above the bar's chord root, `octave` octaves above the key.
    double Tone(int bar, int tone, int octave) const {
        const int degree = ChordDegree(bar) + tone;
        const int wrapped = ((degree % 7) + 7) % 7;
        const int octaves = (degree - wrapped) / 7;
        return key_ + 12 * (octave + octaves) + kMinorScale[static_cast<size_t>(wrapped)];
    }

    int64_t StepFrame(int bar, double step) const {
        return static_cast<int64_t>(std::lround((bar * kStepsPerBar + step) * step_));
    }

    void RenderBar(int bar, const BarPlan& plan) {
        for (int beat = 0; beat < 4; ++beat) {
            if (plan.kick) {
                Kick(StepFrame(bar, beat * 4));
            }
            if (plan.clap && (beat == 1 || beat == 3)) {
                Clap(StepFrame(bar, beat * 4), bar * 4 + beat, 1.0);
            }
        }
        if (plan.fill) {
            Clap(StepFrame(bar, 14), bar * 4 + 5, 0.5);
            Clap(StepFrame(bar, 15), bar * 4 + 6, 0.7);
        }
        if (plan.roll) {
            // Eighths, then sixteenths, louder towards the drop.
            for (int s = 0; s < kStepsPerBar; s += s < 8 ? 2 : 1) {
                Clap(StepFrame(bar, s), bar * 16 + s, 0.25 + 0.6 * s / kStepsPerBar);
            }
        }
        if (plan.hats) {
            for (int s = 0; s < kStepsPerBar; ++s) {
                const double accent = s % 4 == 2 ? 1.0 : (s % 2 == 1 ? 0.45 : 0.65);
                if (plan.openHats && s % 4 == 2) {
                    Hat(StepFrame(bar, s), true, 0.9, bar * 16 + s);
                } else {
                    Hat(StepFrame(bar, s), false, accent, bar * 16 + s);
                }
            }
        }
        if (plan.bass) {
            for (int s = 0; s < kStepsPerBar; ++s) {
                const int kind = style_.bassPattern[static_cast<size_t>(s)];
                if (kind == 0) {
                    continue;
                }
                // The bass's root stays between about 50 and 100 Hz, low but still heard on
                // small speakers.
                const int octave = key_ < 43 ? 0 : -1;
                const double root = Tone(bar, 0, octave);
                const double note =
                    kind == 2 ? root + 12 : (kind == 3 ? Tone(bar, 4, octave) : root);
                Bass(StepFrame(bar, s), step_ * 1.7, note, s % 4 == 2 ? 1.0 : 0.6);
            }
        }
        if (plan.pad) {
            for (int tone : {0, 2, 4}) {
                Pad(StepFrame(bar, 0), step_ * kStepsPerBar, Tone(bar, tone, 1));
            }
        }
        if (plan.arp) {
            static constexpr std::array<int, 8> kArp = {0, 2, 4, 7, 4, 2, 9, 4};
            for (int s = 0; s < kStepsPerBar; s += 2) {
                const int tone = kArp[static_cast<size_t>((s / 2 + bar) % 8)];
                Bell(StepFrame(bar, s), Tone(bar, tone, 2), (s / 2) % 2 == 0 ? -0.5 : 0.5);
            }
        }
        if (plan.lead >= 0) {
            for (const LeadNote& n : LeadPhrase(plan.lead, bar % 4)) {
                const int octave = plan.lead == 3 ? 3 : 2;
                Lead(StepFrame(bar, n.step), step_ * n.length, Tone(bar, n.tone, octave),
                     plan.lead == 2 ? 0.5 : 1.0);
            }
        }
        if (plan.riser) {
            Riser(StepFrame(bar, 0), step_ * kStepsPerBar, static_cast<uint32_t>(bar));
        }
        if (plan.crash) {
            Crash(StepFrame(bar, 0), static_cast<uint32_t>(bar));
        }
    }

    // The lead's notes in one bar of a phrase. Variation 0 is the motif, 1 answers it with a
    // new rhythm, 2 is a slow line for the breakdown and 3 the motif an octave up with the
    // answer's ending. The motif's shape comes from the track's seed; its notes follow the
    // chord of each bar, so it moves with the harmony.
    std::vector<LeadNote> LeadPhrase(int variation, int barInPhrase) const {
        assetgen::Stream rng(seed_ * 7919u + static_cast<uint32_t>(variation == 3 ? 0 : variation));
        static constexpr std::array<std::array<int, 8>, 4> kRhythms = {{
            {0, 2, 3, 6, 8, 10, 12, 14},
            {0, 3, 6, 8, 10, 11, 12, 14},
            {0, 3, 6, 9, 12, 14, -1, -1},
            {0, 2, 4, 7, 10, 12, 13, -1},
        }};
        std::vector<LeadNote> notes;
        if (variation == 2) {
            const int first = barInPhrase % 2 == 0 ? 4 : 2;
            notes.push_back({0, 8, first});
            notes.push_back({8, 6, barInPhrase == 3 ? 7 : first + 1});
            return notes;
        }
        // Two bars of motif, the second phrase half ends differently.
        const int which = barInPhrase % 2;
        const uint32_t pick = static_cast<uint32_t>(rng.Next01() * 4.0) % 4;
        const std::array<int, 8>& rhythm =
            kRhythms[(pick + static_cast<uint32_t>(which) + (style_.swingSteps > 0 ? 2u : 0u)) % 4];
        int tone = static_cast<int>(rng.Next01() * 3.0) * 2;
        for (int j = 0; j < which * 8; ++j) {
            rng.Next01();
        }
        for (size_t i = 0; i < rhythm.size() && rhythm[i] >= 0; ++i) {
            const int next = i + 1 < rhythm.size() && rhythm[i + 1] >= 0 ? rhythm[i + 1] : 16;
            const double r = rng.Next01();
            tone += r < 0.3 ? -1 : (r < 0.55 ? 1 : (r < 0.75 ? 2 : (r < 0.9 ? -2 : 0)));
            tone = std::clamp(tone, -2, 9);
            notes.push_back({rhythm[i], std::max(1, next - rhythm[i] - (r < 0.5 ? 1 : 0)), tone});
        }
        if (barInPhrase == 3 || (variation == 3 && barInPhrase == 1)) {
            // The phrase closes on a long chord tone.
            notes.back().length = std::max(notes.back().length, 3);
            notes.back().tone = (notes.back().tone / 2) * 2;
        }
        if (variation == 3) {
            // Grace notes a step above the long ones.
            std::vector<LeadNote> ornamented;
            for (const LeadNote& n : notes) {
                if (n.length >= 3) {
                    ornamented.push_back({n.step, 1, n.tone + 1});
                    ornamented.push_back({n.step + 1, n.length - 1, n.tone});
                } else {
                    ornamented.push_back(n);
                }
            }
            return ornamented;
        }
        return notes;
    }

    void Kick(int64_t t0) {
        const int64_t length = kRate * 35 / 100;
        double phase = 0.0;
        for (int64_t i = 0; i < length; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double hz = 48.0 + 120.0 * std::exp(-t * 28.0);
            phase += hz / kRate;
            const double env = std::exp(-t * 6.5) * Edges(t, 0.35, 0.001, 0.04);
            // The beater's click rises over half a millisecond: a transient, not a step.
            const double click = std::exp(-t * 400.0) * 0.3 * std::min(1.0, t * 2000.0);
            const double v = std::tanh(1.6 * Sine(phase) * env) + click;
            drums_.Add(t0 + i, v, v);
        }
        // The bass and the pad give way to the kick.
        for (int64_t i = 0; i < kRate / 3; ++i) {
            const double t = static_cast<double>(i) / kRate;
            float& d = duck_[static_cast<size_t>((t0 + i) % frames_)];
            d = std::min(d, static_cast<float>(1.0 - 0.7 * std::exp(-t * 9.0)));
        }
    }

    void Clap(int64_t t0, int salt, double gain) {
        Noise noise(seed_ * 131u + static_cast<uint32_t>(salt));
        Svf filter;
        filter.Set(1400.0, 0.9);
        const int64_t length = kRate / 4;
        for (int64_t i = 0; i < length; ++i) {
            const double t = static_cast<double>(i) / kRate;
            // Three quick bursts, then the tail.
            const double bursts = t < 0.03 ? std::exp(-std::fmod(t, 0.01) * 300.0) : 0.0;
            const double env = std::max(bursts, (t >= 0.02 ? std::exp(-(t - 0.02) * 16.0) : 0.0));
            filter.Run(noise.Next());
            const double v = filter.band * env * 0.75 * gain * Edges(t, 0.25, 0.0005, 0.03);
            drums_.Add(t0 + i, v * 0.9, v);
        }
    }

    void Hat(int64_t t0, bool open, double accent, int salt) {
        Noise noise(seed_ * 977u + static_cast<uint32_t>(salt));
        Svf filter;
        filter.Set(7000.0, 1.2);
        const double length = open ? 0.3 : 0.07;
        const int64_t frames = static_cast<int64_t>(length * kRate);
        const double pan = open ? 0.15 : -0.2;
        for (int64_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            filter.Run(noise.Next());
            const double env = std::exp(-t * (open ? 11.0 : 60.0)) * Edges(t, length, 0.0005, 0.01);
            const double v = filter.high * env * accent * (open ? 0.16 : 0.12);
            drums_.Add(t0 + i, v * (1.0 - pan), v * (1.0 + pan));
        }
    }

    void Bass(int64_t t0, double frames, double midi, double accent) {
        const double hz = NoteHz(midi);
        const double length = frames / kRate;
        Svf filter;
        double phase = 0.0;
        for (int64_t i = 0; i < static_cast<int64_t>(frames); ++i) {
            const double t = static_cast<double>(i) / kRate;
            phase += hz / kRate;
            filter.Set(style_.bassCutoff * 0.3 + style_.bassCutoff * accent * std::exp(-t * 14.0),
                       0.5);
            filter.Run(0.6 * Saw(phase) + 0.4 * Square(phase * 0.5 + 0.25));
            const double v =
                (0.75 * filter.low + 0.35 * Sine(phase)) * Edges(t, length, 0.003, 0.02) * 0.42;
            ducked_.Add(t0 + i, v, v);
        }
    }

    void Pad(int64_t t0, double frames, double midi) {
        const double hz = NoteHz(midi);
        const double length = frames / kRate + 0.6;  // the release rings into the next bar
        const int64_t total = static_cast<int64_t>(length * kRate);
        // Three saws a few cents apart, spread over the two sides.
        const std::array<double, 3> step = {hz * std::pow(2.0, -0.07 / 12.0) / kRate, hz / kRate,
                                            hz * std::pow(2.0, 0.08 / 12.0) / kRate};
        std::array<double, 3> phases = {0.1, 0.5, 0.8};
        OnePole lowL;
        OnePole lowR;
        lowL.Set(1100.0);
        lowR.Set(1300.0);
        for (int64_t i = 0; i < total; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double l = 0.0;
            double r = 0.0;
            for (size_t k = 0; k < 3; ++k) {
                phases[k] += step[k];
                const double s = Saw(phases[k]);
                l += s * (k == 0 ? 1.0 : 0.5);
                r += s * (k == 2 ? 1.0 : 0.5);
            }
            const double env = Edges(t, length, 0.35, 0.7);
            ducked_.Add(t0 + i, lowL.Run(l) * env * 0.05, lowR.Run(r) * env * 0.05);
        }
    }

    void Bell(int64_t t0, double midi, double pan) {
        const double hz = NoteHz(midi);
        const double length = 0.35;
        for (int64_t i = 0; i < static_cast<int64_t>(length * kRate); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double index = 2.0 * std::exp(-t * 12.0);
            const double v = std::sin(kTwoPi * hz * t + index * std::sin(kTwoPi * hz * 2.0 * t)) *
                             AttackDecay(t, 0.002, 9.0) * Edges(t, length, 0.0, 0.03) * 0.08;
            melodic_.Add(t0 + i, v * (1.0 - pan), v * (1.0 + pan));
        }
    }

    void Lead(int64_t t0, double frames, double midi, double brightness) {
        const double hz = NoteHz(midi);
        const double length = frames / kRate + 0.06;
        Svf filter;
        double phase = 0.0;
        for (int64_t i = 0; i < static_cast<int64_t>(length * kRate); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double vibrato = 1.0 + 0.004 * std::sin(kTwoPi * 5.5 * t) * std::min(1.0, t * 4);
            phase += hz * vibrato / kRate;
            filter.Set(hz * (1.5 + 5.0 * brightness * std::exp(-t * 6.0)), 0.6);
            filter.Run(0.55 * Square(phase, style_.leadWidth) + 0.45 * Saw(phase * 1.003));
            const double sustain = 0.55 + 0.45 * std::exp(-t * 8.0);
            const double v = filter.low * sustain * Edges(t, length, 0.004, 0.06) * 0.16;
            melodic_.Add(t0 + i, v * 0.9, v * 1.1);
        }
    }

    void Riser(int64_t t0, double frames, uint32_t salt) {
        Noise noiseL(seed_ * 31u + salt);
        Noise noiseR(seed_ * 37u + salt);
        Svf filterL;
        Svf filterR;
        const double length = frames / kRate;
        for (int64_t i = 0; i < static_cast<int64_t>(frames); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double x = t / length;
            const double cutoff = 300.0 * std::pow(20.0, x);
            filterL.Set(cutoff, 0.5);
            filterR.Set(cutoff * 1.05, 0.5);
            filterL.Run(noiseL.Next());
            filterR.Run(noiseR.Next());
            const double env = x * x * Edges(t, length, 0.0, 0.02) * 0.15;
            melodic_.Add(t0 + i, filterL.band * env, filterR.band * env);
        }
    }

    void Crash(int64_t t0, uint32_t salt) {
        Noise noiseL(seed_ * 41u + salt);
        Noise noiseR(seed_ * 43u + salt);
        Svf filterL;
        Svf filterR;
        filterL.Set(5000.0, 1.0);
        filterR.Set(5200.0, 1.0);
        const double length = 1.6;
        for (int64_t i = 0; i < static_cast<int64_t>(length * kRate); ++i) {
            const double t = static_cast<double>(i) / kRate;
            filterL.Run(noiseL.Next());
            filterR.Run(noiseR.Next());
            const double env = std::exp(-t * 2.6) * Edges(t, length, 0.001, 0.2) * 0.09;
            drums_.Add(t0 + i, filterL.high * env, filterR.high * env);
        }
    }

    void ApplyDuck() {
        for (size_t i = 0; i < duck_.size(); ++i) {
            ducked_.left[i] *= duck_[i];
            ducked_.right[i] *= duck_[i];
        }
    }

    // Echoes alternating between the sides. The delay runs twice around the loop so the
    // echoes of its end are already there at its start.
    static void PingPongDelay(Buffer& bus, int64_t delay, double feedback, double wet) {
        const int64_t n = bus.Frames();
        std::vector<float> echoL(static_cast<size_t>(n), 0.0f);
        std::vector<float> echoR(static_cast<size_t>(n), 0.0f);
        for (int lap = 0; lap < 2; ++lap) {
            for (int64_t i = 0; i < n; ++i) {
                const size_t from = static_cast<size_t>((i - delay % n + n) % n);
                const size_t to = static_cast<size_t>(i);
                echoL[to] = static_cast<float>(0.5 * (bus.left[from] + bus.right[from]) +
                                               feedback * echoR[from]);
                echoR[to] = static_cast<float>(feedback * echoL[from]);
            }
        }
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            bus.left[i] += static_cast<float>(wet * echoL[i]);
            bus.right[i] += static_cast<float>(wet * echoR[i]);
        }
    }

    double bpm_;
    int bars_;
    int key_;
    uint32_t seed_;
    std::string styleName_;
    Style style_{};
    int64_t step_;
    int64_t frames_;
    Buffer drums_;
    Buffer ducked_;
    Buffer melodic_;
    std::vector<float> duck_;
};

}  // namespace

std::string GenerateMusic(const assetgen::RecipeSection& section) {
    Song song(section);
    return song.Render();
}

}  // namespace soundgen

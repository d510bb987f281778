#!/usr/bin/env python3
"""A short stereo song for the music-video benchmark: 16-bit 44.1 kHz WAV.

Four bars at 96 beats a minute (10 s): a kick and a hi-hat in the middle, a bass line, a pad of
chords spread left and right, and a lead melody moving between the channels, so that the two
channels differ as a mixed record's do and the figure keeps changing.
    bench/make_song.py OUT.wav [SECONDS]
"""
import array
import math
import random
import sys
import wave

RATE = 44100
BEAT = 60.0 / 96.0

# Root note of each bar's chord (MIDI numbers) and its minor or major third.
CHORDS = [(57, 3), (53, 4), (48, 4), (55, 4)]  # A minor, F, C, G
MELODY = [76, 74, 72, 74, 76, 76, 76, 0, 74, 74, 74, 0, 76, 79, 79, 0]  # one note per beat


def freq(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def main():
    out = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    frames = int(round(seconds * RATE))
    rng = random.Random(33)
    left = [0.0] * frames
    right = [0.0] * frames

    def add(start, length, pan, voice):
        """Adds voice(t) (t in seconds from start) for length seconds, pan -1 left .. 1 right."""
        gl = math.cos((pan + 1.0) * math.pi / 4.0)
        gr = math.sin((pan + 1.0) * math.pi / 4.0)
        first = int(start * RATE)
        for i in range(first, min(frames, first + int(length * RATE))):
            v = voice((i - first) / RATE)
            left[i] += v * gl
            right[i] += v * gr

    beats = int(seconds / BEAT) + 1
    for b in range(beats):
        t0 = b * BEAT
        bar = (b // 4) % len(CHORDS)
        root, third = CHORDS[bar]
        # Kick on every beat: a falling sine with a fast decay.
        add(t0, 0.25, 0.0, lambda t: 0.5 * math.exp(-t * 18.0) * math.sin(2 * math.pi * (50.0 * t + 60.0 * (1 - math.exp(-t * 30.0)) / 30.0)))
        # Hi-hat off the beat: decaying noise, a little right.
        add(t0 + BEAT / 2, 0.06, 0.4, lambda t: 0.12 * math.exp(-t * 60.0) * (rng.random() * 2.0 - 1.0))
        # Bass: the root an octave down, eighth notes.
        for half in (0, 1):
            f = freq(root - 12 + (7 if half and b % 2 else 0))
            add(t0 + half * BEAT / 2, BEAT / 2, -0.1,
                lambda t, f=f: 0.3 * math.exp(-t * 4.0) * math.tanh(2.0 * math.sin(2 * math.pi * f * t)))
        # Lead: a soft square-ish tone with vibrato, panned by the beat.
        note = MELODY[b % len(MELODY)]
        if note:
            f = freq(note)
            pan = math.sin(b * 0.9) * 0.7
            add(t0, BEAT * 0.9, pan, lambda t, f=f: 0.18 * min(1.0, t * 40.0) * math.exp(-t * 1.5) * (
                math.sin(2 * math.pi * f * t + 0.3 * math.sin(2 * math.pi * 5.5 * t)) +
                0.3 * math.sin(6 * math.pi * f * t)))
    # Pad: each bar's triad, root and fifth left, third right, slowly swelling.
    bar_length = 4 * BEAT
    for bar in range(int(seconds / bar_length) + 1):
        root, third = CHORDS[bar % len(CHORDS)]
        for note, pan in ((root, -0.8), (root + third, 0.8), (root + 7, -0.4)):
            f = freq(note)
            add(bar * bar_length, bar_length, pan,
                lambda t, f=f: 0.07 * math.sin(math.pi * t / bar_length) * (
                    math.sin(2 * math.pi * f * t) + 0.5 * math.sin(2 * math.pi * f * 1.003 * t)))

    peak = max(max(abs(v) for v in left), max(abs(v) for v in right), 1e-9)
    scale = 0.9 * 32767.0 / peak
    samples = array.array("h", [0] * (2 * frames))
    for i in range(frames):
        samples[2 * i] = int(round(left[i] * scale))
        samples[2 * i + 1] = int(round(right[i] * scale))
    if sys.byteorder == "big":
        samples.byteswap()
    with wave.open(out, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


if __name__ == "__main__":
    main()

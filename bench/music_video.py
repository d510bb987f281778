#!/usr/bin/env python3
"""Music-video benchmark: a 10 s stereo song to a 1080p30 .mp4 with its sound, through the
command-line renderer, against ffmpeg alone encoding the same frames from raw RGBA with the same
settings (the job's floor: the encoder's own time). Each is run 3 times, alternating, in one run;
the medians and their ratio are printed, with the video's SSIM and PSNR against the lossless
frames.
    bench/music_video.py PHOSMIRA_BINARY
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = (1920, 1080)
FPS = 30
SECONDS = 10
RUNS = 3


def run(args, **kwargs):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)


def timed(args):
    start = time.monotonic()
    run(args)
    return time.monotonic() - start


def value_after(args, flag, start=0):
    return args.index(flag, start) + 1


def alone_arguments(recorded, frames, song, output):
    """The renderer's encoder arguments with the frames read from a raw RGBA file and the song as
    the sound: everything that chooses the encoding is kept."""
    args = ["ffmpeg"] + recorded[1:]
    video_input = args.index("pipe:0")
    # The raw input's own options come just before it: its pixel format and size.
    fmt = max(i for i in range(video_input) if args[i] == "-pix_fmt") + 1
    size = max(i for i in range(video_input) if args[i] == "-s") + 1
    args[fmt] = "rgba"
    args[size] = f"{SIZE[0]}x{SIZE[1]}"
    args[video_input] = "file:" + frames
    sound = value_after(args, "-i", video_input + 1)
    args[sound] = "file:" + song
    args[-1] = "file:" + output
    return args


def quality(video, frames):
    """SSIM and PSNR of the video's frames against the raw RGBA ones, in full-resolution RGB."""
    result = subprocess.run(
        ["ffmpeg", "-nostdin", "-i", video, "-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{SIZE[0]}x{SIZE[1]}",
         "-r", str(FPS), "-i", frames, "-lavfi",
         "[0:v]format=gbrp,split[a1][a2];[1:v]format=gbrp,split[b1][b2];[a1][b1]psnr;[a2][b2]ssim",
         "-f", "null", "-"], check=True, capture_output=True, text=True)
    ssim = psnr = None
    for line in result.stderr.splitlines():
        if "SSIM" in line and "All:" in line:
            ssim = float(line.split("All:")[1].split()[0])
        if "PSNR" in line and "average:" in line:
            psnr = float(line.split("average:")[1].split()[0])
    return ssim, psnr


def main():
    phosmira = os.path.abspath(sys.argv[1])
    if not shutil.which("ffmpeg"):
        print("music video: ffmpeg is not installed; there is nothing to encode with")
        return 0
    work = tempfile.mkdtemp()
    try:
        song = os.path.join(work, "song.wav")
        run([sys.executable, os.path.join(HERE, "make_song.py"), song, str(SECONDS)])
        render = [phosmira, "render", "--audio", song, "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", str(FPS), "--quiet"]

        # The renderer's encoder arguments, recorded by a stand-in found first on PATH that then
        # runs ffmpeg.
        os.mkdir(os.path.join(work, "bin"))
        recorder = os.path.join(work, "bin", "ffmpeg")
        recorded_file = os.path.join(work, "arguments")
        with open(recorder, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > "{recorded_file}"\nexec "{shutil.which("ffmpeg")}" "$@"\n')
        os.chmod(recorder, 0o755)
        env = dict(os.environ, PATH=os.path.join(work, "bin") + os.pathsep + os.environ.get("PATH", ""))
        run(render + ["-o", os.path.join(work, "recorded.mp4")], env=env)
        with open(recorded_file) as f:
            recorded = ["ffmpeg"] + f.read().splitlines()

        # The same frames, lossless: a PNG sequence, joined into one raw RGBA file.
        os.mkdir(os.path.join(work, "png"))
        run(render + ["-o", os.path.join(work, "png", "f_%04d.png")])
        frames = os.path.join(work, "frames.rgba")
        run(["ffmpeg", "-v", "error", "-i", os.path.join(work, "png", "f_%04d.png"), "-f", "rawvideo",
             "-pix_fmt", "rgba", frames])
        shutil.rmtree(os.path.join(work, "png"))
        count = os.path.getsize(frames) // (SIZE[0] * SIZE[1] * 4)
        if count != FPS * SECONDS:
            print(f"music video: the renderer gave {count} frames, not {FPS * SECONDS}")
            return 1

        ours_mp4 = os.path.join(work, "ours.mp4")
        alone_mp4 = os.path.join(work, "alone.mp4")
        alone = alone_arguments(recorded, frames, song, alone_mp4)
        ours, theirs = [], []
        for _ in range(RUNS):
            ours.append(timed(render + ["-o", ours_mp4]))
            theirs.append(timed(alone))
        m_ours = statistics.median(ours)
        m_alone = statistics.median(theirs)
        ssim, psnr = quality(ours_mp4, frames)
        preset = recorded[value_after(recorded, "-preset")] if "-preset" in recorded else "default"
        crf = recorded[value_after(recorded, "-crf")] if "-crf" in recorded else "default"
        print(f"music video {FPS * SECONDS} x {SIZE[1]}p{FPS} .mp4 with sound from a {SECONDS} s stereo song "
              f"(preset {preset}, crf {crf}): phosmira {m_ours:.2f} s, ffmpeg alone from raw RGBA {m_alone:.2f} s, "
              f"ratio {m_ours / m_alone:.2f}x (medians of {RUNS}); SSIM {ssim:.6f}, PSNR {psnr:.2f} dB "
              "against the lossless frames")
        print("  runs: phosmira " + " ".join(f"{t:.2f}" for t in ours) + ", ffmpeg alone " +
              " ".join(f"{t:.2f}" for t in theirs))
    except subprocess.CalledProcessError as e:
        print(f"music video: {' '.join(e.cmd[:2])} failed: {e.stderr.decode(errors='replace').strip()}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

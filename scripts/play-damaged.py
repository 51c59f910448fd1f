#!/usr/bin/env python3
"""Plays randomly damaged copies of a presentation with `dashdump play`.

    scripts/play-damaged.py PRESENTATION_DIR ROUNDS DASHDUMP [SEED]

Each round copies PRESENTATION_DIR (its MPDs untouched), damages a third of
its media files (bytes flipped, the file cut short, a run zeroed or
repeated, box sizes replaced with 0, 1, 8 or 0xFFFFFFFF) and plays
manifest.mpd. A damaged presentation may fail (exit status 1) but must
never crash, hang or trip a sanitizer: use the dashdump of `make asan`.
Rounds that do are kept under /tmp/play-damaged-SEED/ and listed; the exit
status is the number of them (at most 125).
"""
import os
import random
import shutil
import subprocess
import sys

SIZES = [b"\xff\xff\xff\xff", b"\x00\x00\x00\x00", b"\x00\x00\x00\x01", b"\x00\x00\x00\x08"]


def damage(data, rng):
    mode = rng.choice(["flip", "cut", "zero", "repeat", "size"])
    if mode == "flip":
        for _ in range(rng.randint(1, 50)):
            data[rng.randrange(len(data))] = rng.randrange(256)
    elif mode == "cut":
        del data[rng.randrange(len(data)):]
    elif mode == "zero":
        at = rng.randrange(len(data))
        run = min(rng.randint(1, 4096), len(data) - at)
        data[at:at + run] = bytes(run)
    elif mode == "repeat":
        at = rng.randrange(len(data))
        data[at:at] = data[at:at + rng.randint(1, 5000)]
    else:
        for _ in range(5):
            at = rng.randrange(max(1, len(data) - 4))
            data[at:at + 4] = rng.choice(SIZES)


def media_files(root):
    return [os.path.join(folder, name) for folder, _, names in os.walk(root)
            for name in names if not name.endswith(".mpd")]


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    source, rounds, tool = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    seed = int(sys.argv[4]) if len(sys.argv) == 5 else 1
    rng = random.Random(seed)
    work = f"/tmp/play-damaged-{seed}"
    shutil.rmtree(work, ignore_errors=True)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=1",
               UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1")
    bad = 0
    for r in range(rounds):
        copy = os.path.join(work, "round")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(source, copy)
        files = media_files(copy)
        for path in rng.sample(files, k=max(1, len(files) // 3)):
            with open(path, "rb") as f:
                data = bytearray(f.read())
            if data:
                damage(data, rng)
                with open(path, "wb") as f:
                    f.write(data)
        try:
            run = subprocess.run([tool, "play", "-q", os.path.join(copy, "manifest.mpd")],
                                 capture_output=True, timeout=60, env=env)
            verdict = None if run.returncode in (0, 1) else f"exit status {run.returncode}"
            detail = run.stderr.decode(errors="replace")[-1500:]
        except subprocess.TimeoutExpired:
            verdict, detail = "no end within 60 s", ""
        if verdict:
            bad += 1
            kept = os.path.join(work, f"round-{r}")
            shutil.copytree(copy, kept)
            print(f"round {r}: {verdict}, kept in {kept}\n{detail}", flush=True)
    print(f"{rounds} rounds, {bad} crashed or hung")
    shutil.rmtree(os.path.join(work, "round"), ignore_errors=True)
    sys.exit(min(bad, 125))


if __name__ == "__main__":
    main()

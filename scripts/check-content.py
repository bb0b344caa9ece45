#!/usr/bin/env python3
"""Damaged content: every file of a scratch copy of the sample, cut in half, with one
byte inverted, and replaced by random bytes of the same length, each played by the
player on the stepped clock for a few frames across the whole demo.

A run passes when the player neither crashes, hangs nor reports a sanitizer finding.
Each run is also sorted by what the author learns: "named" (a new message names the
damaged file), "unchanged" (same exit code, messages and pictures as the undamaged
sample) or "silent" (pictures or exit code changed without a word about the file). Silent
runs are listed for a look: a flipped byte inside a track value or a number can leave a
file that is still valid, only different, which no reader can tell from the real thing.
The exit code is 1 when any run crashed, hung or had a sanitizer finding.

  scripts/check-content.py [--player BUILD/demoplayer] [--jobs N] [--only TEXT]
                           [--kinds cut,flip,random] [--seed N] [--table FILE]
"""
import argparse
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KINDS = ("cut", "flip", "random")
# One frame every 8 s of demo time covers every section of the sample; a picture of
# each of those frames is compared with the undamaged run.
FRAMES = 13
STEP_MS = 8000
SHOTS = [0.0] + [k * 8 - 0.5 for k in range(1, 13)]
TIMEOUT_S = 120
PROGRESS = re.compile(r"^\s*demo time\s+[-\d.]+ / [-\d.]+ s\s+[\d.]+ fps\s*")
SANITIZER = re.compile(r"ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer|SUMMARY: UndefinedBehavior")


def make_scratch(sample, into):
    shutil.copytree(sample, into, ignore=shutil.ignore_patterns("datapack.dat", "loadlog.txt", "datafiles.txt"))
    # A small window keeps the runs quick; the config is damaged from this copy too.
    config = os.path.join(into, "config.xml")
    with open(config, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"<windowres>[^<]*</windowres>", "<windowres>320,180</windowres>", text)
    with open(config, "w", encoding="utf-8") as f:
        f.write(text)


def damage(data, kind, rng):
    if kind == "cut":
        return data[: len(data) // 2]
    if kind == "flip":
        if not data:
            return data
        at = rng.randrange(len(data))
        return data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]
    return bytes(rng.randrange(256) for _ in range(len(data)))


def messages(stderr):
    # Progress lines are rewritten in place with CR; only whole messages count.
    out = []
    for line in stderr.replace("\r", "\n").split("\n"):
        # A message can follow a progress line on the same line.
        line = PROGRESS.sub("", line).strip()
        if line and not line.startswith("demo time") and not line.startswith("capture:"):
            out.append(line)
    return out


def run_player(player, folder):
    shots = os.path.join(folder, ".shots")
    os.makedirs(shots, exist_ok=True)
    args = [player, "--headless", "--frames", str(FRAMES), "--step", str(STEP_MS)]
    for i, t in enumerate(SHOTS):
        args += ["--screenshot", "%g:%s" % (t, os.path.join(shots, "%02d.png" % i))]
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy",
               ASAN_OPTIONS="detect_leaks=0:abort_on_error=0", UBSAN_OPTIONS="print_stacktrace=1")
    try:
        p = subprocess.run(args, cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           timeout=TIMEOUT_S)
        code, err, hung = p.returncode, p.stderr.decode("utf-8", "replace"), False
    except subprocess.TimeoutExpired as e:
        code, err, hung = None, (e.stderr or b"").decode("utf-8", "replace"), True
    pictures = []
    for i in range(len(SHOTS)):
        path = os.path.join(shots, "%02d.png" % i)
        try:
            with open(path, "rb") as f:
                pictures.append(hashlib.sha1(f.read()).hexdigest())
        except OSError:
            pictures.append(None)
    shutil.rmtree(shots, ignore_errors=True)
    return {"code": code, "err": err, "hung": hung, "pictures": pictures}


def classify(result, base, noisy, rel):
    code, err = result["code"], result["err"]
    if result["hung"]:
        return "hang"
    if SANITIZER.search(err):
        return "sanitizer"
    if code is not None and code < 0:
        return "crash"  # ended by a signal
    if "terminate called" in err:
        return "crash"
    said = messages(err)
    names = (rel, os.path.basename(rel))
    if any(any(n in line for n in names) for line in said if line not in base["lines"]):
        return "named"
    pictures_same = all(a == b for i, (a, b) in enumerate(zip(result["pictures"], base["pictures"])) if i not in noisy)
    if code == base["code"] and pictures_same:
        # Nothing the viewer can see changed (a file not read, or damage that does not
        # matter); a new message without the file's name is still worth a look.
        return "unchanged" if set(said) <= set(base["lines"]) else "unnamed message"
    return "silent"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--player", default=os.path.join(ROOT, "build", "demoplayer"))
    ap.add_argument("--sample", default=os.path.join(ROOT, "sample"))
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--only", default="", help="only files whose path contains this")
    ap.add_argument("--kinds", default=",".join(KINDS))
    ap.add_argument("--seed", type=int, default=30)
    ap.add_argument("--table", default="", help="also write the table to this file")
    opts = ap.parse_args()
    player = os.path.abspath(opts.player)
    if not os.access(player, os.X_OK):
        sys.exit("check-content: no player at %s (build it first)" % player)
    kinds = [k for k in opts.kinds.split(",") if k]

    work = tempfile.mkdtemp(prefix="dp_check_content_")
    try:
        base_dir = os.path.join(work, "base")
        make_scratch(opts.sample, base_dir)
        # Two undamaged runs: pictures that differ between them are not compared.
        first = run_player(player, base_dir)
        second = run_player(player, base_dir)
        if first["code"] != 0 or first["hung"]:
            sys.exit("check-content: the undamaged sample does not play cleanly:\n" + first["err"][-2000:])
        noisy = {i for i, (a, b) in enumerate(zip(first["pictures"], second["pictures"])) if a != b}
        base = {"code": first["code"], "pictures": first["pictures"], "lines": messages(first["err"])}

        files = []
        for dirpath, _, names in os.walk(base_dir):
            for name in names:
                rel = os.path.relpath(os.path.join(dirpath, name), base_dir)
                if rel.startswith(".shots") or opts.only not in rel:
                    continue
                files.append(rel)
        files.sort()
        cases = [(rel, kind) for rel in files for kind in kinds]

        def one(case):
            rel, kind = case
            rng = random.Random("%d:%s:%s" % (opts.seed, rel, kind))
            folder = os.path.join(work, "run_%s_%s" % (kind, hashlib.sha1(rel.encode()).hexdigest()[:12]))
            shutil.copytree(base_dir, folder)
            path = os.path.join(folder, rel)
            with open(path, "rb") as f:
                data = f.read()
            with open(path, "wb") as f:
                f.write(damage(data, kind, rng))
            result = run_player(player, folder)
            shutil.rmtree(folder, ignore_errors=True)
            verdict = classify(result, base, noisy, rel)
            return rel, kind, verdict, result

        results = []
        with ThreadPoolExecutor(max_workers=opts.jobs) as pool:
            for n, r in enumerate(pool.map(one, cases), 1):
                results.append(r)
                print("\r%d / %d runs" % (n, len(cases)), end="", file=sys.stderr, flush=True)
        print(file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    columns = ["runs", "crash", "sanitizer", "hang", "silent", "unnamed message", "named", "unchanged"]
    groups = {}
    for rel, kind, verdict, _ in results:
        top = rel.split(os.sep)[0] if os.sep in rel else "(top)"
        for key in ((kind, top), (kind, "all"), ("all", "all")):
            row = groups.setdefault(key, dict.fromkeys(columns, 0))
            row["runs"] += 1
            row[verdict] += 1
    lines = ["| damage | folder | " + " | ".join(columns) + " |", "|---|---|" + "---|" * len(columns)]
    for key in sorted(groups, key=lambda k: (k[0] == "all", k[0], k[1] == "all", k[1])):
        row = groups[key]
        lines.append("| %s | %s | " % key + " | ".join(str(row[c]) for c in columns) + " |")
    bad = [r for r in results if r[2] in ("crash", "sanitizer", "hang")]
    odd = [r for r in results if r[2] in ("silent", "unnamed message")]
    for rel, kind, verdict, result in bad + odd:
        said = [l for l in messages(result["err"]) if l not in base["lines"]]
        lines.append("%s: %s %s (exit %s)%s" % (verdict, kind, rel, result["code"],
                                                 (": " + said[0][:200]) if said else ""))
    text = "\n".join(lines)
    print(text)
    if opts.table:
        with open(opts.table, "w", encoding="utf-8") as f:
            f.write(text + "\n")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()

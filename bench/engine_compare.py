#!/usr/bin/env python3
"""Engine cost of Bexil beside two open-source drum engines, on one beat with the same samples.

One 60 s beat (1035 hits on twelve instruments, 120 BPM, 44.1 kHz, 1024-frame blocks) is rendered by
  - Hydrogen's command-line renderer (h2cli, Debian package "hydrogen") as a song on the GMRockKit of
    "hydrogen-data", every hit on the kit's "Hard" velocity layer;
  - DrumGizmo's command-line renderer (drumgizmo, Debian package "drumgizmo") from a MIDI file, on the same twelve
    "Hard" WAV files repacked as a one-channel DrumGizmo kit;
  - Bexil (build/bexil_beat_render): the same notes as MIDI into processBlock with the host's transport stopped, the
    same WAV files loaded as the pads' user samples; only processBlock's thread CPU time counts, less what reading
    that clock around each block costs (bexil_beat_render measures it first: over a microsecond where the thread
    clock is a system call, as in virtual machines).

The peers' figures are engine-only: each is rendered twice, the beat five times over and its first four bars, and
the difference in CPU time (user + system of the process and all its threads) is divided by the difference in 1024-frame
blocks written; loading the kit, starting up and writing the files cancel out. Rounds are interleaved (every engine
once per round) so that a change in the machine's load touches all of them alike; the table gives medians with the
minimum and maximum over the rounds, and the ratios of the medians.

Several Bexil builds can be measured side by side (--bexil before=old/bexil_beat_render --bexil after=...); for each
the worst case (every pad Layer with drive and grit, 4-hit ratchets on every step, 48 kHz, 512-frame blocks) and the
idle cost (transport stopped, nothing sounding) are measured as well.

Run by hand, never in CI:
    apt-get install hydrogen hydrogen-data drumgizmo
    bench/engine_compare.py --bexil now=build/bexil_beat_render --rounds 7
"""

import argparse
import glob
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

RATE = 44100
BLOCK = 1024
BPM = 120
BARS = 30
SHORT_BARS = 4
# The peers' long render plays the beat this many times over: the engines' work then stands well clear of the
# variation in how long loading takes. Every pass is the same 60 s, so the cost per block is the beat's.
PEER_PASSES = 5
STEPS_PER_BAR = 16
KIT_DIR = "/usr/share/hydrogen/data/drumkits/GMRockKit"
TEMPLATE_SONG = "/usr/share/hydrogen/data/demo_songs/GM_kit_demo1.h2song"
VELOCITY = 0.7  # inside every "Hard" layer's range of the GMRockKit

# (GMRockKit instrument, General MIDI note that plays the matching Bexil pad, steps of each bar it plays on)
# The steps give 1035 hits in 30 bars; "crash" plays on every other bar only.
INSTRUMENTS = [
    ("Kick", 36, [0, 7, 8, 10]),
    ("Snare", 38, [4, 12]),
    ("Stick", 37, [2, 14]),
    ("Hand Clap", 39, [12]),
    ("Hat Closed", 42, [s for s in range(16) if s != 14]),
    ("Hat Open", 46, [14]),
    ("Floor Tom", 41, [15]),
    ("Tom 2", 45, [13]),
    ("Tom 1", 48, [11]),
    ("Crash", 49, [0]),
    ("Cowbell", 56, [0, 4, 8, 12]),
    ("Bell", 54, [3, 11]),
]


def beat(bars):
    """(step index from the start, instrument index) of every hit, in time order."""
    hits = []
    for bar in range(bars):
        for step in range(STEPS_PER_BAR):
            for i, (name, _, steps) in enumerate(INSTRUMENTS):
                if step in steps and (name != "Crash" or bar % 2 == 0):
                    hits.append((bar * STEPS_PER_BAR + step, i))
    return hits


def step_frame(step):
    return round(step * RATE * 60.0 / BPM / 4.0)


def kit_layers():
    """For each instrument: its id in the GMRockKit and the "Hard" layer's file."""
    root = ET.parse(os.path.join(KIT_DIR, "drumkit.xml")).getroot()
    ns = re.match(r"\{.*\}", root.tag)
    ns = ns.group(0) if ns else ""
    found = {}
    for inst in root.iter(ns + "instrument"):
        name = inst.findtext(ns + "name")
        layers = list(inst.iter(ns + "layer"))
        pick = None
        for layer in layers:
            lo, hi = float(layer.findtext(ns + "min")), float(layer.findtext(ns + "max"))
            if lo <= VELOCITY < hi or len(layers) == 1:
                pick = layer.findtext(ns + "filename")
        found[name] = (int(inst.findtext(ns + "id")), pick)
    out = []
    for name, _, _ in INSTRUMENTS:
        if name not in found or found[name][1] is None:
            sys.exit(f"GMRockKit has no layer of '{name}' for velocity {VELOCITY}")
        out.append(found[name])
    return out


def write_notes_file(path, hits, frames, layers):
    with open(path, "w") as f:
        f.write(f"rate {RATE}\nblock {BLOCK}\nframes {frames}\n")
        for (_, note, _), (_, file) in zip(INSTRUMENTS, layers):
            f.write(f"sample {note} {os.path.join(KIT_DIR, file)}\n")
        velocity = round(VELOCITY * 127)
        for step, i in hits:
            f.write(f"note {step_frame(step)} {INSTRUMENTS[i][1]} {velocity}\n")


def write_midi_file(path, hits):
    """A format-0 Standard MIDI File: tempo, then note on / note off pairs on channel 10."""
    ppq = 480
    tick = ppq // 4
    events = []
    for step, i in hits:
        note = INSTRUMENTS[i][1]
        events.append((step * tick, 1, bytes([0x99, note, round(VELOCITY * 127)])))
        events.append((step * tick + tick // 2, 0, bytes([0x89, note, 0])))
    events.sort(key=lambda e: (e[0], e[1]))

    def vlq(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.append(0x80 | (n & 0x7F))
            n >>= 7
        return bytes(reversed(out))

    body = bytearray(vlq(0) + b"\xff\x51\x03" + (60_000_000 // BPM).to_bytes(3, "big"))
    now = 0
    for t, _, data in events:
        body += vlq(t - now) + data
        now = t
    body += vlq(0) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ppq))
        f.write(b"MTrk" + struct.pack(">I", len(body)) + body)


def write_drumgizmo_kit(folder, layers):
    """The twelve WAV files as a one-channel DrumGizmo kit, one sample per instrument, and its MIDI map."""
    os.makedirs(folder, exist_ok=True)
    instruments = []
    for (name, note, _), (_, file) in zip(INSTRUMENTS, layers):
        ident = name.replace(" ", "")
        # DrumGizmo reads sample paths relative to the kit's folder.
        link = os.path.join(folder, file)
        if not os.path.lexists(link):
            os.symlink(os.path.join(KIT_DIR, file), link)
        with open(os.path.join(folder, ident + ".xml"), "w") as f:
            f.write(
                '<?xml version="1.0" encoding="UTF-8"?>\n'
                f'<instrument version="2.0" name="{ident}">\n <samples>\n'
                f'  <sample name="{ident}-1" power="1">\n'
                f'   <audiofile channel="mono" file="{file}" filechannel="1"/>\n'
                "  </sample>\n </samples>\n</instrument>\n"
            )
        instruments.append((ident, note))
    with open(os.path.join(folder, "drumkit.xml"), "w") as f:
        f.write(
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<drumkit version="2.0" name="GMRockKitHard" samplerate="{RATE}">\n'
            ' <channels>\n  <channel name="mono"/>\n </channels>\n <instruments>\n'
        )
        for ident, _ in instruments:
            f.write(
                f'  <instrument name="{ident}" file="{ident}.xml">\n'
                '   <channelmap in="mono" out="mono" main="true"/>\n  </instrument>\n'
            )
        f.write(" </instruments>\n</drumkit>\n")
    with open(os.path.join(folder, "midimap.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<midimap>\n')
        for ident, note in instruments:
            f.write(f' <map note="{note}" instr="{ident}"/>\n')
        f.write("</midimap>\n")


def write_hydrogen_song(path, hits, bars, layers):
    """The demo song's header and instruments (the GMRockKit), with this beat as one pattern per bar."""
    text = open(TEMPLATE_SONG, encoding="utf-8").read()
    head = text[: text.index("<patternList>")]
    tail = text[text.index("<ladspa>") :]
    head = re.sub(r"<bpm>[^<]*</bpm>", f"<bpm>{BPM}</bpm>", head)
    head = re.sub(r"<humanize_time>[^<]*</humanize_time>", "<humanize_time>0</humanize_time>", head)
    head = re.sub(r"<humanize_velocity>[^<]*</humanize_velocity>", "<humanize_velocity>0</humanize_velocity>", head)
    head = re.sub(r"<loopEnabled>[^<]*</loopEnabled>", "<loopEnabled>false</loopEnabled>", head)
    ticks_per_step = 12  # Hydrogen counts 48 ticks a quarter note
    out = [head, "<patternList>\n"]
    # The beat repeats every two bars: two patterns, played in turn.
    for bar in range(2):
        out.append(f"  <pattern>\n   <name>bar{bar}</name>\n   <category></category>\n   <size>192</size>\n")
        out.append("   <denominator>4</denominator>\n   <info></info>\n   <noteList>\n")
        for step, i in hits:
            if step // STEPS_PER_BAR != bar:
                continue
            out.append(
                f"    <note>\n     <position>{(step % STEPS_PER_BAR) * ticks_per_step}</position>\n"
                f"     <leadlag>0</leadlag>\n     <velocity>{VELOCITY}</velocity>\n     <pan>0</pan>\n"
                "     <pitch>0</pitch>\n     <probability>1</probability>\n     <key>C0</key>\n"
                f"     <length>-1</length>\n     <instrument>{layers[i][0]}</instrument>\n"
                "     <note_off>false</note_off>\n    </note>\n"
            )
        out.append("   </noteList>\n  </pattern>\n")
    out.append(" </patternList>\n <virtualPatternList/>\n <patternSequence>\n")
    for bar in range(bars):
        out.append(f"  <group>\n   <patternID>bar{bar % 2}</patternID>\n  </group>\n")
    out.append(" </patternSequence>\n ")
    out.append(tail)
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(out))


def child_cpu(cmd, env=None, cwd=None):
    """Runs cmd; returns its user + system CPU seconds (every thread) and its output."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, cwd=cwd)
    out = b""
    while True:
        chunk = proc.stdout.read(65536)
        if not chunk:
            break
        out += chunk
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    text = out.decode(errors="replace")
    if proc.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({proc.returncode}):\n{text[-3000:]}")
    return usage.ru_utime + usage.ru_stime, text


def wav_frames(path):
    """Frames in a WAV file of any sample format (DrumGizmo writes 32-bit float, which the wave module refuses)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, frame_bytes, frames = 12, 0, 0
    while pos + 8 <= len(data):
        ident, size = data[pos : pos + 4], struct.unpack("<I", data[pos + 4 : pos + 8])[0]
        if ident == b"fmt ":
            _, channels, _, _, block_align = struct.unpack("<HHIIH", data[pos + 8 : pos + 22])
            frame_bytes = block_align or channels * 4
        elif ident == b"data":
            # A writer that stopped early may leave the size unset; what is there counts.
            size = min(size, len(data) - pos - 8)
            frames = size // max(frame_bytes, 1)
        pos += 8 + size + (size & 1)
    return frames


class Peers:
    def __init__(self, work):
        self.work = work
        layers = kit_layers()
        self.kit = os.path.join(work, "dgkit")
        write_drumgizmo_kit(self.kit, layers)
        for name, bars in (("long", BARS * PEER_PASSES), ("short", SHORT_BARS)):
            hits = beat(bars)
            write_midi_file(os.path.join(work, name + ".mid"), hits)
            write_hydrogen_song(os.path.join(work, name + ".h2song"), hits, bars, layers)
        # Hydrogen reads and writes its settings in the home folder; it gets one of its own.
        self.env = dict(os.environ, HOME=os.path.join(work, "home"))
        os.makedirs(self.env["HOME"], exist_ok=True)

    def drumgizmo(self, name, bars):
        out = os.path.join(self.work, "dg-" + name)
        for f in glob.glob(out + "*.wav"):
            os.remove(f)
        frames = step_frame(bars * STEPS_PER_BAR)
        cpu, text = child_cpu(["drumgizmo", "-i", "midifile", "-I",
                               f"file={os.path.join(self.work, name + '.mid')},midimap={self.kit}/midimap.xml",
                               "-o", "wavfile", "-O", f"file={out},srate={RATE}", "-e", str(frames),
                               os.path.join(self.kit, "drumkit.xml")])
        files = sorted(glob.glob(out + "*.wav"))
        if not files:
            sys.exit("drumgizmo wrote no file:\n" + text[-3000:])
        return cpu, wav_frames(files[0])

    def hydrogen(self, name):
        out = os.path.join(self.work, "h2-" + name + ".wav")
        if os.path.exists(out):
            os.remove(out)
        cpu, text = child_cpu(["h2cli", "-s", os.path.join(self.work, name + ".h2song"), "-o", out,
                               "-r", str(RATE), "-b", "16"], env=self.env)
        if not os.path.exists(out):
            sys.exit("h2cli wrote no file:\n" + text[-3000:])
        return cpu, wav_frames(out)


def parse_bexil(text):
    return {k: float(v) for k, v in re.findall(r"(\w+)=([-+0-9.eE]+|inf|nan)", text)}


def spread(values):
    return statistics.median(values), min(values), max(values)


def fmt(values, unit=""):
    m, lo, hi = spread(values)
    return f"{m:.1f}{unit} ({lo:.1f}-{hi:.1f})"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bexil", action="append", default=[], metavar="LABEL=PATH",
                    help="a bexil_beat_render to measure (repeat to compare builds)")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--no-peers", action="store_true", help="only the Bexil builds")
    ap.add_argument("--keep", metavar="DIR", help="work in DIR and keep the files (beat, kit, renders)")
    args = ap.parse_args()
    builds = [b.split("=", 1) if "=" in b else (os.path.basename(b), b) for b in args.bexil]
    if not builds and args.no_peers:
        sys.exit("nothing to measure")

    work = args.keep or tempfile.mkdtemp(prefix="bexil-engines-")
    os.makedirs(work, exist_ok=True)
    long_hits = beat(BARS)
    layers = kit_layers()
    frames = step_frame(BARS * STEPS_PER_BAR)
    notes = os.path.join(work, "beat.notes")
    write_notes_file(notes, long_hits, frames, layers)
    peers = None if args.no_peers else Peers(work)
    print(f"beat: {len(long_hits)} hits on {len(INSTRUMENTS)} instruments, {frames / RATE:.1f} s at {RATE} Hz, "
          f"{BLOCK}-frame blocks; work folder {work}", flush=True)

    # The cost is the first pass's; the spread of single blocks comes from each block's smallest time over three
    # passes, so that an interrupt landing on one block in one pass does not count as the engine's.
    passes = ["--passes", "3"]
    cases = [("sample", ["notes", notes, "--mode", "sample"] + passes),
             ("analog", ["notes", notes, "--mode", "analog"] + passes),
             ("worst", ["worst", "--block", "512", "--seconds", "60"] + passes),
             ("idle", ["idle", "--block", "512", "--seconds", "60"] + passes)]
    results = {}  # name -> list of per-block microseconds
    spikes = {}   # name -> list of p99.9/mean
    clocks = []   # clock_us of every run that reports it
    uncorrected = set()  # builds from before bexil_beat_render took the clock's cost off

    def add(name, value, spike=None):
        results.setdefault(name, []).append(value)
        if spike is not None:
            spikes.setdefault(name, []).append(spike)

    for r in range(args.rounds):
        for label, path in builds:
            for case, extra in cases:
                _, text = child_cpu([path] + extra)
                v = parse_bexil(text)
                if "clock_us" in v:
                    clocks.append(v["clock_us"])
                else:
                    uncorrected.add(label)
                add(f"bexil {label} {case}", v["mean_us"], v.get("smallest_p999_over_mean", v["p999_over_mean"]))
        if peers:
            dg_long, dg_long_frames = peers.drumgizmo("long", BARS * PEER_PASSES)
            dg_short, dg_short_frames = peers.drumgizmo("short", SHORT_BARS)
            add("drumgizmo", (dg_long - dg_short) / ((dg_long_frames - dg_short_frames) / BLOCK) * 1e6)
            h2_long, h2_long_frames = peers.hydrogen("long")
            h2_short, h2_short_frames = peers.hydrogen("short")
            add("hydrogen", (h2_long - h2_short) / ((h2_long_frames - h2_short_frames) / BLOCK) * 1e6)
        print(f"round {r + 1}/{args.rounds} done", file=sys.stderr, flush=True)

    if uncorrected:
        # The clock costs the same whichever build reads it: an older build's figures are put on the same footing.
        if not clocks:
            sys.exit("no build reports clock_us: add one that does, so the older ones can be corrected")
        clock = statistics.median(clocks)
        for label in uncorrected:
            for case, _ in cases:
                key = f"bexil {label} {case}"
                results[key] = [value - clock for value in results[key]]
        print(f"\n{', '.join(sorted(uncorrected))}: less the median clock_us of the other builds, {clock:.2f}")

    print("\nper-block CPU time in microseconds: median (min-max) over rounds; for Bexil also the 99.9th percentile "
          "of single blocks over their mean (each block's smallest time over three passes)")
    for name, values in results.items():
        extra = f"   p99.9/mean {fmt(spikes[name])}" if name in spikes else ""
        print(f"  {name:28s} {fmt(values)}{extra}")

    med = {k: statistics.median(v) for k, v in results.items()}
    print("\nratios of the medians")
    for label, _ in builds:
        for case in ("sample", "analog"):
            key = f"bexil {label} {case}"
            for peer in ("drumgizmo", "hydrogen"):
                if peer in med:
                    print(f"  {key:28s} / {peer:10s} {med[key] / med[peer]:.2f}x")
    if len(builds) > 1:
        base = builds[0][0]
        for label, _ in builds[1:]:
            for case, _ in cases:
                a, b = med[f"bexil {base} {case}"], med[f"bexil {label} {case}"]
                print(f"  {case:8s} {base} / {label}: {a / b:.2f}x as fast")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

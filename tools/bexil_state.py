#!/usr/bin/env python3
"""Prints a Bexil plug-in state as text: kit, current pattern, the patterns that hold steps, the chain, and the
parameters that differ from a reference state (or all of them).

    tools/bexil_state.py ~/.config/Bexil.settings            # the standalone app's saved state
    tools/bexil_state.py state.bin                           # a raw state blob (as getStateInformation writes it)
    tools/bexil_state.py --all --xml ~/.config/Bexil.settings  # every parameter, then the XML itself
    tools/bexil_state.py --diff before.settings after.settings

A state blob is JUCE's binary XML: the magic 0x21324356, the text length (32-bit little endian), the XML text and
a zero byte. The standalone app keeps it base-64 encoded under "filterState" in its properties file.
"""

import argparse
import struct
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

MAGIC = 0x21324356


def state_from_settings(path):
    """The base-64 "filterState" of a JUCE standalone properties file, or None when there is none."""
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        return None
    for value in root.iter("VALUE"):
        if value.get("name") == "filterState" and value.get("val"):
            return value.get("val")
    return None


def blob_from_base64(text):
    """JUCE's MemoryBlock::toBase64Encoding writes "<size>.<characters>" in its own alphabet."""
    size_text, _, body = text.partition(".")
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    size = int(size_text)
    out = bytearray(size)
    bit = 0
    for ch in body:
        digit = alphabet.index(ch)
        for i in range(6):
            if bit >= size * 8:
                break
            if digit & (1 << i):
                out[bit // 8] |= 1 << (bit % 8)
            bit += 1
    return bytes(out)


def xml_from_blob(blob):
    """The XML text of a state blob; raises ValueError when the blob is not one."""
    if len(blob) < 9:
        raise ValueError("too short for a state")
    magic, length = struct.unpack_from("<II", blob)
    if magic != MAGIC:
        raise ValueError(f"not a state blob (magic {magic:#x})")
    return blob[8:8 + length].split(b"\0", 1)[0].decode("utf-8")


def load(path):
    """XML root of a settings file, a raw blob or an XML file."""
    data = Path(path).read_bytes()
    if data[:4] == struct.pack("<I", MAGIC):
        return ET.fromstring(xml_from_blob(data))
    encoded = state_from_settings(path)
    if encoded is not None:
        return ET.fromstring(xml_from_blob(blob_from_base64(encoded)))
    root = ET.fromstring(data)
    if root.tag == "PROPERTIES":
        raise ValueError(f"{path} holds no saved plug-in state")
    return root


def parameters(root):
    return {p.get("id"): p.get("value") for p in root.iter("PARAM")}


def describe(root, show_all=False, reference=None):
    lines = [f"version {root.get('version', '1')}, kit \"{root.get('kit', '')}\", pattern {root.get('pattern', '0')}"]
    patterns = root.find("PATTERNS")
    for p in (patterns.findall("P") if patterns is not None else []):
        data = p.get("data", "")
        if show_all or data.partition("|")[2].strip():  # "L16 S0 W50|" holds no step
            lines.append(f"pattern {p.get('i')} \"{p.get('name', '')}\": {data}")
    chain = root.find("CHAIN")
    if chain is not None and len(chain):
        lines.append("chain " + " ".join(f"{s.get('p')}x{s.get('r')}{'F' if s.get('f') == '1' else ''}"
                                         for s in chain.findall("S")))
    for s in root.iter("S"):
        if s.get("pad") is not None:
            lines.append(f"user sample pad {s.get('pad')}: \"{s.get('name', '')}\" ({s.get('path', '')})")
    base = parameters(reference) if reference is not None else {}
    for pid, value in parameters(root).items():
        if show_all or reference is None or base.get(pid) != value:
            lines.append(f"{pid} = {value}")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("state", help="settings file, raw state blob or state XML")
    parser.add_argument("--all", action="store_true", help="every pattern and parameter, not only the used ones")
    parser.add_argument("--xml", action="store_true", help="print the XML as well")
    parser.add_argument("--diff", metavar="OTHER", help="print OTHER's parameters that differ from STATE's")
    args = parser.parse_args()
    try:
        root = load(args.state)
        if args.diff:
            print(describe(load(args.diff), reference=root))
        else:
            print(describe(root, show_all=args.all))
        if args.xml:
            ET.indent(root)
            print(ET.tostring(root, encoding="unicode"))
    except (OSError, ValueError, ET.ParseError) as error:
        print(f"bexil_state: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

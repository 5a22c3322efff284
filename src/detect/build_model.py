#!/usr/bin/env python3
"""Builds the code-page detector's model (model.bin) and its held-out samples.

Text: the translations Debian packages install as gettext catalogues,
/usr/share/locale/<lang>/LC_MESSAGES/*.mo (each language's distinct
translated strings; for English, the original strings of the German and
French catalogues). Every string goes by a hash of its text either
to training (80%) or to the held-out set (20%); the held-out strings never
reach the model. The script prints which catalogues it read and how much
text each language had; model.log beside it is that output for model.bin.

Model, per language, of text in its Windows code page:
  single-byte code pages: each byte has a class (a letter of the language,
  either case, among its 61 most frequent, Latin letters being rare in the
  code pages of other scripts; a rarer letter; anything else; a
  byte the code page does not define or a control byte). The cost of a byte
  is that of its class after the previous byte's class plus that of the byte
  within its class.
  double-byte code pages: the cost of each character (a byte or a lead and
  trail pair) on its own; unassigned pairs are marked.
Costs are -log2(p) in eighths of a bit, saturated at 255.

  build_model.py OUT_MODEL HELDOUT_DIR > model.log
Uses python3's standard library only.
"""
import glob
import hashlib
import math
import os
import struct
import sys
import unicodedata

LANGS = [  # language, locale directories, code page
    ("pl", ["pl"], 1250), ("cs", ["cs"], 1250), ("sk", ["sk"], 1250),
    ("hu", ["hu"], 1250), ("sl", ["sl"], 1250), ("hr", ["hr"], 1250),
    ("ro", ["ro"], 1250),
    ("ru", ["ru"], 1251), ("uk", ["uk"], 1251), ("bg", ["bg"], 1251),
    ("be", ["be"], 1251), ("mk", ["mk"], 1251), ("sr", ["sr"], 1251),
    ("en", ["de", "fr"], 1252),  # the catalogues' original strings
    ("fr", ["fr"], 1252), ("de", ["de"], 1252), ("es", ["es"], 1252),
    ("it", ["it"], 1252), ("pt", ["pt", "pt_BR"], 1252), ("nl", ["nl"], 1252),
    ("sv", ["sv"], 1252),
    ("el", ["el"], 1253), ("tr", ["tr"], 1254), ("he", ["he"], 1255),
    ("ar", ["ar"], 1256), ("fa", ["fa"], 1256), ("ur", ["ur"], 1256),
    ("lt", ["lt"], 1257), ("lv", ["lv"], 1257), ("et", ["et"], 1257),
    ("vi", ["vi"], 1258), ("th", ["th"], 874),
    ("ja", ["ja"], 932), ("zh_CN", ["zh_CN"], 936), ("ko", ["ko"], 949),
    ("zh_TW", ["zh_TW", "zh_HK"], 950),
]
DOUBLE_BYTE = {932, 936, 949, 950}
OTHER_SCRIPTS = {874, 1251, 1253, 1255, 1256}
CLASSES = 64            # per single-byte language
OTHER, RARE, INVALID = 0, CLASSES - 2, CLASSES - 1
LEAD_FIRST, TRAIL_FIRST = 0x81, 0x40
LEADS, TRAILS = 0xFF - LEAD_FIRST, 0xFF - TRAIL_FIRST
HELDOUT_BYTES = 6144  # per language; twice that for a code page of one language
MAX = 255


def cost(p):
    return min(MAX, max(0, round(-math.log2(p) * 8)))


def mo_strings(path, originals):
    """The translated strings of a catalogue, or its original ones."""
    data = open(path, "rb").read()
    if len(data) < 28:
        return []
    magic = struct.unpack("<I", data[:4])[0]
    end = "<" if magic == 0x950412DE else ">" if magic == 0xDE120495 else None
    if end is None:
        return []
    n, orig, trans = struct.unpack(end + "3I", data[8:20])
    out = []
    for i in range(n):
        mlen, moff = struct.unpack(end + "2I", data[orig + 8 * i:orig + 8 * i + 8])
        tlen, toff = struct.unpack(end + "2I", data[trans + 8 * i:trans + 8 * i + 8])
        if mlen == 0:  # the header
            continue
        at, n = (moff, mlen) if originals else (toff, tlen)
        for s in data[at:at + n].split(b"\0"):
            try:
                out.append(s.decode("utf-8"))
            except UnicodeDecodeError:
                pass
    return out


def encode_1258(text):
    """Windows writes Vietnamese in 1258 with the tone marks as combining
    characters after a base letter that 1258 holds precomposed."""
    out = bytearray()
    for ch in unicodedata.normalize("NFC", text):
        try:
            out += ch.encode("cp1258")
            continue
        except UnicodeEncodeError:
            pass
        d = unicodedata.normalize("NFD", ch)
        for split in range(len(d), 0, -1):
            base = unicodedata.normalize("NFC", d[:split])
            try:
                out += base.encode("cp1258") + d[split:].encode("cp1258")
                break
            except UnicodeEncodeError:
                continue
        else:
            raise UnicodeEncodeError("cp1258", ch, 0, 1, "unmappable")
    return bytes(out)


# Characters Windows writes as their nearest neighbour in 1256: Farsi yeh,
# heh with yeh above, Arabic-Indic and Persian digits.
BEST_FIT = {0x06CC: 0x064A, 0x06C0: 0x0647, **{0x06F0 + i: 0x30 + i for i in range(10)},
            **{0x0660 + i: 0x30 + i for i in range(10)}}


def encode(text, cp):
    """The text as Windows writes it in code page cp: characters the code
    page lacks take their compatibility form or best fit, else are left out."""
    out = bytearray()
    for ch in text:
        for form in (ch, unicodedata.normalize("NFKC", ch), chr(BEST_FIT.get(ord(ch), 0xFFFD))):
            try:
                out += encode_1258(form) if cp == 1258 else form.encode("cp%d" % cp)
                break
            except UnicodeEncodeError:
                continue
    return bytes(out)


def decode_byte(b, cp):
    try:
        return bytes([b]).decode("cp%d" % cp)
    except UnicodeDecodeError:
        return None


def is_letter(ch):
    return ch is not None and unicodedata.category(ch)[0] in "LM"


def is_control(b):
    return b < 0x20 and b not in (0x09, 0x0A, 0x0C, 0x0D) or b == 0x7F


def gather(lang, dirs):
    files = sorted(f for d in dirs for f in glob.glob("/usr/share/locale/%s/LC_MESSAGES/*.mo" % d))
    seen = set()
    for f in files:
        for s in mo_strings(f, lang == "en"):
            s = " ".join(s.split())
            if len(s) >= 4:
                seen.add(s)
    return files, sorted(seen)


def split(strings, cp):
    train, held = [], []
    for s in strings:
        try:
            b = encode(s, cp)
        except UnicodeEncodeError:
            continue
        h = hashlib.md5(s.encode("utf-8")).digest()
        (held if h[0] % 5 == 0 else train).append((h, b))
    held.sort()
    return [b for _, b in train], [b for _, b in held]


def single_byte_model(cp, texts):
    chars = [decode_byte(b, cp) for b in range(256)]
    freq = {}
    for t in texts:
        for b in t:
            if is_letter(chars[b]):
                k = chars[b].lower()
                freq[k] = freq.get(k, 0) + 1
    # In the code pages of other scripts, Latin letters come from English
    # left untranslated: one class, so that those models do not learn English.
    if cp in OTHER_SCRIPTS:
        freq = {k: n for k, n in freq.items() if not "a" <= k <= "z"}
    top = sorted(freq, key=lambda k: (-freq[k], k))[:RARE - 1]
    letter_class = {k: i + 1 for i, k in enumerate(top)}
    classmap = bytearray(256)
    for b in range(256):
        ch = chars[b]
        if ch is None or is_control(b):
            classmap[b] = INVALID
        elif is_letter(ch):
            classmap[b] = letter_class.get(ch.lower(), RARE)
        else:
            classmap[b] = OTHER
    byte_count = [0] * 256
    pair = [[0] * CLASSES for _ in range(CLASSES)]
    total = 0
    for t in texts:
        prev = OTHER  # each string starts after a line break
        for b in t + b"\n":
            c = classmap[b]
            byte_count[b] += 1
            pair[prev][c] += 1
            prev = c
            total += 1
    class_count = [0] * CLASSES
    for b in range(256):
        class_count[classmap[b]] += byte_count[b]
    members = [sum(1 for b in range(256) if classmap[b] == c) for c in range(CLASSES)]
    emit = bytearray(256)
    for b in range(256):
        c = classmap[b]
        emit[b] = 0 if c == INVALID else cost((byte_count[b] + 0.1) / (class_count[c] + 0.1 * members[c]))
    bigram = bytearray(CLASSES * CLASSES)
    for p in range(CLASSES):
        row = sum(pair[p])
        for c in range(CLASSES):
            bigram[p * CLASSES + c] = MAX if INVALID in (p, c) else cost((pair[p][c] + 0.05) / (row + 0.05 * CLASSES))
    model = bytes(classmap) + bytes(emit) + bytes(bigram)
    return model, score_single(model, texts) / max(1, total)


def score_single(model, texts):
    classmap, emit, bigram = model[:256], model[256:512], model[512:]
    s = 0
    for t in texts:
        prev = OTHER
        for b in t + b"\n":
            c = classmap[b]
            s += bigram[prev * CLASSES + c] + emit[b]
            prev = c
    return s


def double_byte_model(cp, texts):
    codec = "cp%d" % cp
    lead = bytearray(256)
    assigned = set()
    for l in range(LEAD_FIRST, 0xFF):
        for t in range(TRAIL_FIRST, 0xFF):
            try:
                bytes([l, t]).decode(codec)
            except UnicodeDecodeError:
                continue
            lead[l] = 1
            assigned.add((l, t))
    for l in range(LEAD_FIRST, 0xFF):  # a decodable single byte is no lead
        if decode_byte(l, cp) is not None:
            lead[l] = 0
    counts = {}
    single = [0] * 256
    total = 0
    for t in texts:
        i, t = 0, t + b"\n"
        while i < len(t):
            if lead[t[i]] and i + 1 < len(t):
                counts[(t[i], t[i + 1])] = counts.get((t[i], t[i + 1]), 0) + 1
                i += 2
            else:
                single[t[i]] += 1
                i += 1
            total += 1
    smooth = 0.2
    vocab = len(assigned) + 256
    denom = total + smooth * vocab
    singles = bytearray(256)
    for b in range(256):
        ok = not lead[b] and not is_control(b) and (b < 0x80 or decode_byte(b, cp) is not None)
        singles[b] = cost((single[b] + smooth) / denom) if ok else MAX
    pairs = bytearray([MAX]) * (LEADS * TRAILS)
    for (l, t) in assigned:
        pairs[(l - LEAD_FIRST) * TRAILS + t - TRAIL_FIRST] = min(MAX - 1, cost((counts.get((l, t), 0) + smooth) / denom))
    model = bytes(lead) + bytes(singles) + bytes(pairs)
    s = 0
    for t in texts:
        i, t = 0, t + b"\n"
        while i < len(t):
            if lead[t[i]] and i + 1 < len(t):
                s += pairs[(t[i] - LEAD_FIRST) * TRAILS + t[i + 1] - TRAIL_FIRST]
                i += 2
            else:
                s += singles[t[i]]
                i += 1
    return model, s / max(1, sum(len(t) + 1 for t in texts))


def main():
    out_model, held_dir = sys.argv[1], sys.argv[2]
    os.makedirs(held_dir, exist_ok=True)
    singles, doubles = [], []
    for lang, dirs, cp in LANGS:
        files, strings = gather(lang, dirs)
        train, held = split(strings, cp)
        print("%-6s cp%-4d %3d catalogues, %6d strings: %7d bytes training, %6d held out" % (
            lang, cp, len(files), len(strings), sum(map(len, train)), sum(map(len, held))))
        print("       " + " ".join(sorted({os.path.basename(f)[:-3] for f in files})))
        if cp in DOUBLE_BYTE:
            model, typical = double_byte_model(cp, train)
            doubles.append((cp, lang, typical, model))
        else:
            model, typical = single_byte_model(cp, train)
            singles.append((cp, lang, typical, model))
        alone = sum(1 for _, _, c in LANGS if c == cp) == 1
        sample = b"\n".join(held)[:HELDOUT_BYTES * (2 if alone else 1)]
        with open(os.path.join(held_dir, "%s-%d.txt" % (lang, cp)), "wb") as f:
            f.write(sample[:sample.rfind(b"\n") + 1])
    blob = bytearray(b"I18NDET1")
    blob += struct.pack("<4H", len(singles), len(doubles), CLASSES, 0)
    for cp, lang, typical, model in singles + doubles:
        # typical: the training text's mean cost per byte, in 1/256 of a cost unit
        blob += struct.pack("<HH8s", cp, round(typical * 256), lang.encode()) + model
    open(out_model, "wb").write(blob)
    print("model: %d bytes" % len(blob))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Makes the toolkit's own songs from notes.txt: for every song NAME there, a
standard MIDI file NAME.mid (format 0, General MIDI: the lead on a square
lead, the bass on a finger bass) and an IMF file NAME.imf (type 0: the FM chip's
register writes at 560 ticks a second, with two instruments of its own).

    make_songs.py [NOTES [OUTDIR]]   (default: notes.txt beside it, and its folder)

The songs, the note list and this script were written for the toolkit and are
under its licence (LICENSE at the top of the tree). The same input gives the
same files, byte for byte."""
import os
import struct
import sys

NAMES = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}
VOICES = ('lead', 'bass')
PROGRAMS = {'lead': 80, 'bass': 33}  # General MIDI: Lead 1 (square), Electric Bass (finger)
IMF_HZ = 560
OPL_HZ = 49716.0

# Per voice: the FM chip's channel and its operators' registers
# (0x20 multiplier/sustain, 0x40 level, 0x60 attack/decay, 0x80 sustain/release,
# 0xE0 waveform; modulator then carrier), and 0xC0 feedback/connection.
INSTRUMENTS = {
    'lead': dict(channel=0, op20=(0x21, 0x21), op40=(0x1A, 0x02), op60=(0xF4, 0xF3), op80=(0x46, 0x36), opE0=(0x00, 0x01), c0=0x0C),
    'bass': dict(channel=1, op20=(0x21, 0x21), op40=(0x12, 0x04), op60=(0xF6, 0xF5), op80=(0x57, 0x48), opE0=(0x00, 0x00), c0=0x0A),
}
OPERATOR = [0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12]


def midi_key(note):
    """MIDI key number of a name such as C4 (60) or A#4, None for a rest."""
    if note == 'R':
        return None
    name, rest = note[0], note[1:]
    sharp = rest.startswith('#')
    octave = int(rest[1:] if sharp else rest)
    return 12 * (octave + 1) + NAMES[name] + (1 if sharp else 0)


def read_songs(path):
    songs, current = [], None
    for raw in open(path, encoding='utf-8'):
        line = raw.strip()
        if not line or line.startswith('#'):
            continue
        if line.startswith('song '):
            _, name, tempo = line.split()
            current = {'name': name, 'tempo': int(tempo), 'voices': {}}
            songs.append(current)
            continue
        voice, notes = line.split(':', 1)
        events = []
        for token in notes.split():
            note, length = token.rsplit(':', 1)
            events.append((midi_key(note), int(length)))
        current['voices'][voice.strip()] = events
    return songs


def timeline(song):
    """(time in sixteenths, 0 off / 1 on, voice, key), offs before ons at a time."""
    out = []
    for voice in VOICES:
        t = 0
        for key, length in song['voices'].get(voice, []):
            if key is not None:
                out.append((t, 1, voice, key))
                out.append((t + length, 0, voice, key))
            t += length
    return sorted(out, key=lambda e: (e[0], e[1], VOICES.index(e[2])))


def varlen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def make_midi(song):
    division = 96
    per_sixteenth = division // 4
    track = bytearray()
    track += b'\x00\xff\x51\x03' + struct.pack('>I', 60_000_000 // song['tempo'])[1:]
    for i, voice in enumerate(VOICES):
        track += bytes([0, 0xC0 | i, PROGRAMS[voice]])
    last = 0
    for t, on, voice, key in timeline(song):
        ch = VOICES.index(voice)
        track += varlen((t - last) * per_sixteenth)
        track += bytes([(0x90 if on else 0x80) | ch, key, 100 if on else 0])
        last = t
    track += b'\x00\xff\x2f\x00'
    return b'MThd' + struct.pack('>IHHH', 6, 0, 1, division) + b'MTrk' + struct.pack('>I', len(track)) + track


def fnum_block(key):
    freq = 440.0 * 2 ** ((key - 69) / 12)
    for block in range(8):
        fnum = round(freq * 2 ** (20 - block) / OPL_HZ)
        if fnum < 1024:
            return fnum, block
    return 1023, 7


def make_imf(song):
    # Type 0 (the whole file is the data): its first word is 0, so a first
    # write to register 0, which the chip does not have.
    writes = [[0x00, 0x00, 0], [0x01, 0x20, 0]]  # then waveform select on

    def reg(r, v):
        writes.append([r, v, 0])

    for voice in VOICES:
        ins = INSTRUMENTS[voice]
        ch = ins['channel']
        for base, pair in ((0x20, ins['op20']), (0x40, ins['op40']), (0x60, ins['op60']),
                           (0x80, ins['op80']), (0xE0, ins['opE0'])):
            reg(base + OPERATOR[ch], pair[0])
            reg(base + OPERATOR[ch] + 3, pair[1])
        reg(0xC0 + ch, ins['c0'])
    ticks_per_sixteenth = IMF_HZ * 60 / song['tempo'] / 4
    events = timeline(song)
    end = max(e[0] for e in events)
    time_of = lambda s: round(s * ticks_per_sixteenth)
    last = 0
    for t, on, voice, key in events:
        writes[-1][2] += time_of(t) - last
        last = time_of(t)
        ch = INSTRUMENTS[voice]['channel']
        fnum, block = fnum_block(key)
        if on:
            reg(0xA0 + ch, fnum & 0xFF)
            reg(0xB0 + ch, 0x20 | (block << 2) | (fnum >> 8))
        else:
            reg(0xB0 + ch, (block << 2) | (fnum >> 8))
    writes[-1][2] += time_of(end) - last
    data = b''.join(struct.pack('<BBH', r, v, d) for r, v, d in writes)
    return data


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    notes = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, 'notes.txt')
    outdir = sys.argv[2] if len(sys.argv) > 2 else here
    for song in read_songs(notes):
        for ext, make in (('mid', make_midi), ('imf', make_imf)):
            with open(os.path.join(outdir, f"{song['name']}.{ext}"), 'wb') as f:
                f.write(make(song))


if __name__ == '__main__':
    main()

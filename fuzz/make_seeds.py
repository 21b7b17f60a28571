#!/usr/bin/env python3
"""Writes the seed corpora under corpus/: small inputs that reach each
target's paths, from which libFuzzer starts. Run again after editing."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- hand-off files
handoffs = {
    "plain": "QVURN\n1\n",
    "dos_line_ends": "QVURN\r\n3\r\n",
    "lower_case_key": "qvurn\n0\n",
    "other_game": "Game2\n1\n",
    "key_only": "QVURN\n",
    "empty": "",
    "key_too_long": "TOOLONGKEY\n1\n",
    "beyond_the_file": "QVURN\n99\n",
    "negative": "QVURN\n-1\n",
    "parent_folder": "..\n1\n",
    "blanks": "QVURN\n 2 \t\n",
    "highest": "QVURN\n32767\n",
    "too_high": "QVURN\n32768\n",
    "backslash_key": "QV\\RN\n1\n",
    "long_number": "QVURN\n" + "0" * 60 + "1\n",
    "eight_characters": "LONGKEY8\n0\n",
    "missing_folder": "NOGAME\n0\n",
}
for name, data in handoffs.items():
    put("handoff", name, data)

# ---- IGMLIST.DAT walks: first byte picks the key (0 QVURN, 1 qvurn, 2 Game2, 3 A, 4 LONGKEY8)
lists = {
    "found_first": "\x00QVURN\n1\nGame\nGUNMO\n2\nShop\n",
    "found_second": "\x00GUNMO\n2\nShop\nQVURN\n1\nGame\n",
    "dos_line_ends": "\x01QVURN\r\n1\r\nGame\r\n",
    "no_entry": "\x02QVURN\n1\nGame\n",
    "key_last_line": "\x00GUNMO\n2\nShop\nQVURN\n",
    "bad_number": "\x00QVURN\nx1\nGame\n",
    "two_entries": "\x03A\n1\nFirst\nA\n2\nSecond\n",
    "long_line": "\x00" + "x" * 600 + "\nQVURN\n1\nGame\n",
    "zero_byte": "\x00\x00QVURN\n1\nGame\nQVURN\n1\nGame\n",
    "empty": "\x04",
    "blanks_around": "\x04LONGKEY8\n  7 \t\nTitle\n",
    "out_of_step": "\x00QVURN\n1\nQVURN\n2\nGame\n",
    "shops_own_entry": "\x00QVURN\n2\nGUNMO\n",
}
for name, data in lists.items():
    put("hand_back", name, data)

# ---- visits: a 236-byte record, the scene byte, then the caller's characters
def record(name=b"Bob", weapon=0, weapon_name=b"Fists!", gold=1000, strength=100, fill=0x5A):
    r = bytearray([(i * 37 + fill) & 0xFF for i in range(236)])
    r[0] = len(name)
    r[1:1 + len(name)] = name
    r[80:82] = struct.pack("<H", weapon)
    r[82] = len(weapon_name)
    r[83:83 + len(weapon_name)] = weapon_name
    r[83 + len(weapon_name)] = 0
    r[109:113] = struct.pack("<i", gold)
    r[119:121] = struct.pack("<H", strength)
    return bytes(r)

visits = {
    "buy_cigar": (record(), 1, b"b1\r?xy" b"q"),
    "buy_declined": (record(), 1, b"b3\rn\r" b"q"),
    "buy_no_gold": (record(gold=10), 1, b"b15\ry" b"r"),
    "buy_exact_gold": (record(gold=250), 2, b"b1\ry\r"),
    "sell_atom_bomb": (record(weapon=15, weapon_name=b"Atom Bomb", strength=2000), 1, b"s?xy" b"q"),
    "sell_declined": (record(weapon=3, weapon_name=b"Whip"), 1, b"sn" b"s\r" b"q"),
    "sell_fists": (record(), 1, b"s" b"q"),
    "buy_then_sell": (record(gold=5000), 1, b"b2\ry" b"sy" b"b2\ry" b"q" b"\x01" b"sy" b"q"),
    "weapon_unknown": (record(weapon=99, weapon_name=b"Spoon"), 1, b"s?y" b"b1\r" b"q"),
    "gold_at_the_top": (record(weapon=15, weapon_name=b"Atom Bomb", gold=0x7FFFFFF0), 1, b"sy" b"q"),
    "too_strong": (record(strength=32765), 1, b"b1\ry" b"q"),
    "too_weak": (record(weapon=15, weapon_name=b"Atom Bomb", strength=3), 1, b"sy" b"q"),
    "line_escape": (record(), 1, b"/any line\r" b"b/\r" b"5\r-\ry" b"-x\r" b"q"),
    "buy_odd_lines": (record(gold=10 ** 9), 1, b"b01\r" b"b 3\r" b"b3 3\r" b"b\r" b"b16\r" b"b" + b"9" * 300 + b"\r" b"bone\r" b"q"),
    "carrying_already": (record(weapon=2, weapon_name=b"Rusty Nail"), 1, b"b3\r" b"bx\r" b"q"),
    "turned_away": (record(), 1 | 8, b"x" b"b1\ry"),
    "cut_file": (record(), 3 | 4, b"b1\ry" b"q" b"\x02" b"q"),
    "name_too_long": (record(name=b"N" * 79), 0, b"?q"),
    "back_and_again": (record(), 0, b"q\x00q\x01b1\ryq\x02sy\r"),
    "editing_keys": (record(), 1, b"b1\x08\x7f2\r" b"y" b"q"),
}
for name, (rec, scene, keys) in visits.items():
    put("visit", name, rec + bytes([scene]) + keys)

# ---- message files
with open(os.path.join(HERE, "..", "defaults", "gunmo.mcv"), "rb") as f:
    put("messages", "shipped", f.read())
markers = "@option 1 yes\n" + "".join(
    "@message %d\n<%d%s>\n@end\n" % (n, n, ":%s:%s" if n in (9, 15) else ":%s" if n in (5, 14) else "")
    for n in range(3, 21))
put("messages", "markers", markers)
put("messages", "dos_line_ends", markers.replace("\n", "\r\n"))
put("messages", "turned_away", markers.replace("@option 1 yes", "@option 1 no"))
errors = {
    "unknown_directive": "@colour 1 red\n",
    "missing_end": "@message 5\ntext\n",
    "bad_escape": "@message 5\n\\q\n@end\n",
    "bad_percent": "@message 5\n%d\n@end\n",
    "twice": "@message 5\na\n@end\n@message 5\nb\n@end\n",
    "outside": "text\n",
    "option_malformed": "@option 1 maybe\n",
    "number_too_high": "@message 10000\na\n@end\n",
    "escapes": "# comment\n\n@message 4\n\\e[1m\\\\\\x41\\xdb%%%s\xdb\n\n@end\n",
    "empty": "",
}
for name, data in errors.items():
    put("messages", name, data)

# ---- the telnet stream: the first byte sets the size of each read
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
streams = {
    "plain_keys": bytes([7]) + b"vb1\r\nyq\r\n",
    "raw_line_feeds": bytes([1]) + b"b2\nyq\n",
    "carriage_return_nul": bytes([3]) + b"b3\r\x00y\r\x00",
    "negotiation": bytes([2, IAC, DO, 1, IAC, DO, 3, IAC, WILL, 0, IAC, DO, 0, IAC, DONT, 0]) + b"q",
    "subnegotiation": bytes([5, IAC, SB, 24, 0]) + b"xterm" + bytes([IAC, SE]) + b"?",
    "doubled_iac": bytes([4]) + b"b" + bytes([IAC, IAC]) + b"\r",
    "unfinished_subnegotiation": bytes([63, IAC, SB, 31]) + b"\x00\x50" * 20,
    "commands": bytes([1, IAC, 241, IAC, 243, IAC, 244, IAC, 246, IAC, 249]) + b"s",
    "high_bytes": bytes([9]) + bytes(range(128, 255)) + b"\r",
}
for name, data in streams.items():
    put("telnet", name, data)

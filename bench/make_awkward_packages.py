#!/usr/bin/env python3
"""Writes the packages that once made an install hold far more memory than the work
needed, each a valid game that installs but the second, which must be refused:

  long-pax.tar.gz      an extended header whose time stamp is 250 MiB long
  long-path.tar.gz     an extended header whose path is 250 MiB long
  big-directory.zip    2,000 entries whose directory records carry 64 KiB comments
                       (a 128 MiB central directory)
  shared-bytes.zip     an entry whose data holds another entry's local header and
                       its 200 MiB of data, so the entries cannot be read in one pass

usage: make_awkward_packages.py FOLDER VERSION
"""

import os
import struct
import sys
import zipfile
import zlib

MIB = 1024 * 1024


def tar_header(name, size, kind=b"0"):
    header = bytearray(512)
    header[0:len(name)] = name.encode()
    header[100:108] = b"0000644\0"
    header[108:116] = b"0000000\0"
    header[116:124] = b"0000000\0"
    header[124:136] = b"%011o\0" % size
    header[136:148] = b"00000000000\0"
    header[148:156] = b" " * 8
    header[156:157] = kind
    header[257:265] = b"ustar\x0000"
    header[148:156] = b"%06o\0 " % sum(header)
    return bytes(header)


def tar_member(name, data, kind=b"0"):
    return tar_header(name, len(data), kind) + data + b"\0" * (-len(data) % 512)


def pax_record(key, value):
    body = b" " + key + b"=" + value + b"\n"
    length = len(body) + 1
    while len(str(length)) + len(body) != length:
        length += 1
    return str(length).encode() + body


def game_members(version):
    return [("VERSION.txt", version.encode()), ("vostrel.exe", b"MZ" + b"v" * 4096)]


def long_pax(path, version, key):
    stream = tar_member("pax", pax_record(key, b"a" * (250 * MIB)), b"x")
    for name, data in game_members(version):
        stream += tar_member(name, data)
    stream += b"\0" * 1024
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    with open(path, "wb") as out:
        out.write(packer.compress(stream) + packer.flush())


def big_directory(path, version):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as package:
        for name, data in game_members(version):
            package.writestr(name, data)
        for index in range(2000):
            entry = zipfile.ZipInfo("data/f%04d.txt" % index)
            entry.comment = b"c" * 65535
            package.writestr(entry, b"x")


def shared_bytes(path, version):
    def local(name, data):
        return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, zlib.crc32(data),
                           len(data), len(data), len(name), 0) + name + data

    def central(name, data, offset):
        return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0,
                           zlib.crc32(data), len(data), len(data), len(name), 0, 0, 0, 0,
                           0o100644 << 16, offset) + name

    body = b""
    directory = b""
    for name, data in game_members(version):
        directory += central(name.encode(), data, len(body))
        body += local(name.encode(), data)
    inner = local(b"inner.bin", os.urandom(200 * MIB))
    outer_at = len(body)
    body += local(b"outer.bin", inner)
    directory += central(b"outer.bin", inner, outer_at)
    directory += central(b"inner.bin", inner[30 + len(b"inner.bin"):], outer_at + 30 + len(b"outer.bin"))
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 4, 4, len(directory), len(body), 0)
    with open(path, "wb") as out:
        out.write(body + directory + end)


def main():
    folder, version = sys.argv[1], sys.argv[2]
    long_pax(os.path.join(folder, "long-pax.tar.gz"), version, b"mtime")
    long_pax(os.path.join(folder, "long-path.tar.gz"), version, b"path")
    big_directory(os.path.join(folder, "big-directory.zip"), version)
    shared_bytes(os.path.join(folder, "shared-bytes.zip"), version)


if __name__ == "__main__":
    main()

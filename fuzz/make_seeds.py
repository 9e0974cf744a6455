#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora: small valid inputs of each kind.

    python3 fuzz/make_seeds.py FOLDER

makes FOLDER/<target>/ for every target of fuzz/ (inflate, archives, manifest,
settings, text_rules, signature). The seeds are made here each time, never kept as files.
"""
import base64
import hashlib
import io
import os
import sys
import tarfile
import zipfile
import zlib

GAME = {
    "vostrel.exe": b"MZ stand-in game 1.4.0\n",
    "VERSION.txt": b"1.4.0",
    "data/level1.txt": b"tile wall floor\n" * 40,
}


def deflate_raw(data, level, strategy=zlib.Z_DEFAULT_STRATEGY):
    packer = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return packer.compress(data) + packer.flush()


def zip_package(enclosed, method):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as archive:
        for name, data in GAME.items():
            archive.writestr(("Vostrel-1.4.0/" if enclosed else "") + name, data)
    return out.getvalue()


def tar_gz_package(enclosed, tar_format):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz", format=tar_format) as archive:
        for name, data in GAME.items():
            info = tarfile.TarInfo(("Vostrel-1.4.0/" if enclosed else "") + name)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
    return out.getvalue()


def seeds():
    text = b"".join(GAME.values()) * 3
    inflate = []
    for level in (0, 1, 6, 9):
        inflate.append(bytes([8, 1]) + deflate_raw(text, level))
    inflate.append(bytes([8, 200]) + deflate_raw(text, 6, zlib.Z_FIXED))
    inflate.append(bytes([1, 3]) + deflate_raw(b"a" * 2000, 9, zlib.Z_RLE))

    archives = [zip_package(enclosed, method)
                for enclosed in (False, True)
                for method in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED)]
    archives += [tar_gz_package(enclosed, tar_format)
                 for enclosed in (False, True)
                 for tar_format in (tarfile.USTAR_FORMAT, tarfile.PAX_FORMAT)]

    package = '{"url":"https://cdn.example.org/v/1.4.0.zip","sha256":"' + "a" * 64 + '"}'
    manifest = [
        '{"schema":1,"latest":"1.4.0","releases":[{"version":"1.4.0","windows":' + package +
        ',"linux":' + package + ',"notes":"https://example.org/notes"}]}',
        '{"schema":1,"latest":"1.0.0","releases":[]}',
    ]
    settings = [
        'VOSTREL_LAUNCHER 1\n"https://example.org/vostrel/launcher.json"\n"releases/1.4.0-1"\n"."\n',
        'VOSTREL_LAUNCHER 1\n"https://example.org/a\\"b.json"\n""\n""\n',
    ]
    text_rules = ["1.4.0", "007.0.01", "https://example.org/vostrel/launcher.json",
                  "game/data/level1.txt", "Vostrel-1.4.0/", "CON.txt", "a/../b"]
    # Signature files, keys and trust records in their exact forms (the signatures'
    # bytes are arbitrary: the readers judge the form, libsodium the bytes).
    key_id = bytes(range(1, 9))
    b64 = lambda data: base64.b64encode(data).decode()
    comment = "vostrel-manifest 1 serial=42 expires=1798761600"
    signature = [
        "untrusted comment: signature from minisign secret key\n" + b64(b"ED" + key_id + bytes(64)) +
        "\ntrusted comment: " + comment + "\n" + b64(bytes(range(64))) + "\n",
        "untrusted comment: x\r\n" + b64(b"Ed" + key_id + bytes(64)) + "\r\ntrusted comment: " +
        comment + "\r\n" + b64(bytes(64)),
        "untrusted comment: minisign public key 0807060504030201\n" + b64(b"Ed" + key_id + bytes(32)),
        "untrusted comment: minisign secret key\n" +
        b64(b"Ed\0\0B2" + bytes(48) + key_id + bytes(64) + bytes(32)) + "\n",
        "VOSTREL_TRUST 1\n0807060504030201\n42\n" + hashlib.sha256(b"list").hexdigest() + "\n",
        "VOSTREL_RESUME 1\nhttps://cdn.example.org/v/1.4.0.zip\n\"5e3a-1f\"\npartial\n",
    ]
    return {
        "signature": [s.encode() for s in signature],
        "inflate": inflate,
        "archives": archives,
        "manifest": [m.encode() for m in manifest],
        "settings": [s.encode() for s in settings],
        "text_rules": [t.encode() for t in text_rules],
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for target, inputs in seeds().items():
        folder = os.path.join(sys.argv[1], target)
        os.makedirs(folder, exist_ok=True)
        for number, data in enumerate(inputs):
            with open(os.path.join(folder, "seed-%02d" % number), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()

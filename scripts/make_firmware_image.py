#!/usr/bin/env python3
"""Writes the built-in Q8 firmware image.

The image is exactly 32768 bytes and always the same for the same arguments:

  offset  size  content
  0       4     magic "Q8FW"
  4       1     header format, 2
  5       1     device type the firmware is for (4)
  6       6     version text as the device reports it: right-aligned, blank-padded ("  1.12")
  12      4     CRC-32 of the whole image, little-endian (see below)
  16      ...   code: bytes of a xorshift32 sequence (seed 0x51380112), up to offset 0x6000
  0x6000  ...   erased flash, 0xFF, to the end

The CRC-32 is zlib's (polynomial 0x04C11DB7 reflected as 0xEDB88320, start 0xFFFFFFFF, final
XOR 0xFFFFFFFF; zlib.crc32) over all 32768 bytes of the image with bytes 12-15 taken as 0, and is
stored at bytes 12-15, lowest byte first. A program that flashes the image recomputes it and
refuses a file whose CRC differs: a damaged file never reaches a device.

Header format 1 is the same header without the check: bytes 12-15 are 0 and nothing covers the
content. The device (and the simulator) takes both formats; `--header-format 1` writes one.

A device that has taken the image reports the device type and version text of its header.

--sign KEYFILE (a PEM Ed25519 private key: `openssl genpkey -algorithm ed25519 -out KEYFILE`)
also writes the image's detached signature beside it, OUTPUT with ".sig" added, exactly 80 bytes:

  offset  size  content
  0       4     magic "Q8SG"
  4       1     signature file format, 1
  5       1     algorithm, 1: Ed25519 (pure) over all 32768 bytes of the image
  6       2     0
  8       8     key id: the first 8 bytes of the SHA-256 of the raw 32-byte public key
  16      64    the Ed25519 signature

The signing is OpenSSL's own (the openssl program: pkeyutl -sign -rawin); the public key that
verifies it is `openssl pkey -in KEYFILE -pubout`.
"""
import argparse
import hashlib
import pathlib
import subprocess
import sys
import tempfile
import zlib

IMAGE_SIZE = 32768
MAGIC = b"Q8FW"
HEADER_FORMAT = 2
HEADER_SIZE = 16
VERSION_FIELD_SIZE = 6
CRC_OFFSET = 12
CRC_SIZE = 4
CODE_END = 0x6000
SEED = 0x51380112
ERASED = 0xFF


def version_field(text: str) -> bytes:
    field = text.rjust(VERSION_FIELD_SIZE).encode("ascii")
    if len(field) != VERSION_FIELD_SIZE:
        raise ValueError(f"version text longer than {VERSION_FIELD_SIZE} characters: {text!r}")
    return field


def code_bytes(count: int):
    state = SEED
    for _ in range(count):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        yield state & 0xFF


def image_crc(image: bytes) -> int:
    """The CRC-32 of the image with its CRC field (bytes 12-15) taken as 0."""
    cleared = bytearray(image)
    cleared[CRC_OFFSET:CRC_OFFSET + CRC_SIZE] = bytes(CRC_SIZE)
    return zlib.crc32(bytes(cleared)) & 0xFFFFFFFF


def build_image(device_type: int, version: str, header_format: int = HEADER_FORMAT) -> bytes:
    image = bytearray([ERASED]) * IMAGE_SIZE
    header = MAGIC + bytes([header_format, device_type]) + version_field(version) + bytes(CRC_SIZE)
    image[0:HEADER_SIZE] = header
    image[HEADER_SIZE:CODE_END] = bytes(code_bytes(CODE_END - HEADER_SIZE))
    if header_format == 2:
        image[CRC_OFFSET:CRC_OFFSET + CRC_SIZE] = image_crc(image).to_bytes(CRC_SIZE, "little")
    return bytes(image)


SIGNATURE_MAGIC = b"Q8SG"
SIGNATURE_FORMAT = 1
SIGNATURE_ED25519 = 1
ED25519_SPKI_PREFIX = bytes.fromhex("302a300506032b6570032100")


def openssl(*arguments: str, data: bytes = b"") -> bytes:
    done = subprocess.run(["openssl", *arguments], input=data, capture_output=True, check=False)
    if done.returncode != 0:
        raise ValueError(f"openssl {arguments[0]}: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def raw_public_key(key_file: pathlib.Path) -> bytes:
    der = openssl("pkey", "-in", str(key_file), "-pubout", "-outform", "DER")
    if len(der) != len(ED25519_SPKI_PREFIX) + 32 or not der.startswith(ED25519_SPKI_PREFIX):
        raise ValueError(f"{key_file} is not an Ed25519 key")
    return der[len(ED25519_SPKI_PREFIX):]


def signature_file(image: bytes, key_file: pathlib.Path) -> bytes:
    key_id = hashlib.sha256(raw_public_key(key_file)).digest()[:8]
    with tempfile.TemporaryDirectory() as folder:
        message = pathlib.Path(folder) / "image"
        message.write_bytes(image)
        signature = openssl("pkeyutl", "-sign", "-rawin", "-inkey", str(key_file), "-in",
                            str(message))
    if len(signature) != 64:
        raise ValueError(f"openssl gave a signature of {len(signature)} bytes")
    return (SIGNATURE_MAGIC + bytes([SIGNATURE_FORMAT, SIGNATURE_ED25519, 0, 0]) + key_id +
            signature)


def write_replacing(path: pathlib.Path, content: bytes) -> None:
    temporary = path.with_suffix(path.suffix + ".tmp")
    temporary.write_bytes(content)
    temporary.replace(path)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True, type=pathlib.Path)
    parser.add_argument("--device-type", type=int, default=4)
    parser.add_argument("--version", default="1.12")
    parser.add_argument("--header-format", type=int, choices=(1, 2), default=HEADER_FORMAT)
    parser.add_argument("--sign", type=pathlib.Path, metavar="KEYFILE",
                        help="a PEM Ed25519 private key: also write OUTPUT.sig")
    args = parser.parse_args()
    if not 0 <= args.device_type <= 255:
        parser.error("--device-type must be 0..255")
    try:
        image = build_image(args.device_type, args.version, args.header_format)
    except ValueError as error:
        parser.error(str(error))
    signature = None
    if args.sign is not None:
        try:
            signature = signature_file(image, args.sign)
        except (ValueError, OSError) as error:
            parser.error(f"--sign: {error}")
    args.output.parent.mkdir(parents=True, exist_ok=True)
    write_replacing(args.output, image)
    if signature is not None:
        write_replacing(args.output.with_name(args.output.name + ".sig"), signature)
    return 0


if __name__ == "__main__":
    sys.exit(main())

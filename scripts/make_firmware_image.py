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
"""
import argparse
import pathlib
import sys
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


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True, type=pathlib.Path)
    parser.add_argument("--device-type", type=int, default=4)
    parser.add_argument("--version", default="1.12")
    parser.add_argument("--header-format", type=int, choices=(1, 2), default=HEADER_FORMAT)
    args = parser.parse_args()
    if not 0 <= args.device_type <= 255:
        parser.error("--device-type must be 0..255")
    try:
        image = build_image(args.device_type, args.version, args.header_format)
    except ValueError as error:
        parser.error(str(error))
    args.output.parent.mkdir(parents=True, exist_ok=True)
    temporary = args.output.with_suffix(args.output.suffix + ".tmp")
    temporary.write_bytes(image)
    temporary.replace(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())

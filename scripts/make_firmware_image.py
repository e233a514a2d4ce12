#!/usr/bin/env python3
"""Writes the built-in Q8 firmware image.

The image is exactly 32768 bytes and always the same for the same arguments:

  offset  size  content
  0       4     magic "Q8FW"
  4       1     header format, 1
  5       1     device type the firmware is for (4)
  6       6     version text as the device reports it: right-aligned, blank-padded ("  1.12")
  12      4     reserved, 0
  16      ...   code: bytes of a xorshift32 sequence (seed 0x51380112), up to offset 0x6000
  0x6000  ...   erased flash, 0xFF, to the end

A device that has taken the image reports the device type and version text of its header.
"""
import argparse
import pathlib
import sys

IMAGE_SIZE = 32768
MAGIC = b"Q8FW"
HEADER_FORMAT = 1
HEADER_SIZE = 16
VERSION_FIELD_SIZE = 6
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


def build_image(device_type: int, version: str) -> bytes:
    image = bytearray([ERASED]) * IMAGE_SIZE
    header = MAGIC + bytes([HEADER_FORMAT, device_type]) + version_field(version) + bytes(4)
    image[0:HEADER_SIZE] = header
    image[HEADER_SIZE:CODE_END] = bytes(code_bytes(CODE_END - HEADER_SIZE))
    return bytes(image)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True, type=pathlib.Path)
    parser.add_argument("--device-type", type=int, default=4)
    parser.add_argument("--version", default="1.12")
    args = parser.parse_args()
    if not 0 <= args.device_type <= 255:
        parser.error("--device-type must be 0..255")
    try:
        image = build_image(args.device_type, args.version)
    except ValueError as error:
        parser.error(str(error))
    args.output.parent.mkdir(parents=True, exist_ok=True)
    temporary = args.output.with_suffix(args.output.suffix + ".tmp")
    temporary.write_bytes(image)
    temporary.replace(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())

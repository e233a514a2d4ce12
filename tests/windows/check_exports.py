#!/usr/bin/env python3
"""Reads the export table of the built DLLs (objdump -p) and checks it: every function at its
fixed number, nothing else exported, no number without a name. Prints the tables it read."""
import argparse
import re
import subprocess
import sys

Q8USER = [
    "Q8_InitComm", "Q8_CloseComm", "Q8_SetBaudRate", "Q8_GetAllAngles", "Q8_GetAngle",
    "Q8_SetAngle", "Q8_GetAllAngleOffsets", "Q8_SetAngleOffset", "Q8_GetAllData",
    "Q8_GetAllDirections", "Q8_SetDirection", "Q8_GetDamping", "Q8_SetDamping",
    "Q8_GetAngleOutputRange", "Q8_SetAngleOutputRange", "Q8_GetDeviceInfo", "Q8_Read", "Q8_Send",
    "Q8_SetTimeout", "Q8_WaitOnCom", "Q8_PingAddress", "Q8_SetAddress",
    "Q8_GetLastTransactionTime", "Purge", "Q8_InitCommSettingProtocol", "Q8_SetProtocol",
    "Q8_SetParity", "Q8_GetProtocol", "Q8_InitCommSettingProtocolAndParity",
    "DecodeAcceleration", "DecodeAccelerationGain", "DecodeAccelerationOffset", "DecodeAngle",
    "DecodeTemperature", "DecodeUnsignedLong", "EncodeAccelerationGain",
    "EncodeAccelerationOffset", "EncodeAngle", "EncodeUnsignedLong", "GetLastStatus",
    "IsCRCValid", "IsCheckSumValid", "UpdateCRC", "UpdateCheckSum",
]
Q8FACTORY = [
    "Q8_GetTable", "Q8_GetAllFactoryAngleOffsets", "Q8_GetAllDataUncorrected", "Q8_GetPWMPeriod",
    "Q8_GetPWMPeriodTarget", "Q8_GetHeaterControl", "Q8_GetMaximumPower", "Q8_GetMultiDropDelay",
    "Q8_GetComType", "Q8_GetBoardID", "Q8_ClearAllTables", "Q8_WriteOneTable",
    "Q8_SetFactoryAngleOffset", "Q8_WriteSerialNumber", "Q8_SetPWMPeriodTarget",
    "Q8_SetHeaterControl", "Q8_SetMaximumPower", "Q8_SetComType", "Q8_SetMultiDropDelay",
    "Q8_SetMultiDropDelayEx", "Q8_SetMultiDropDelayRollCall", "Q8_EnableFirmwareUpdate",
    "Q8_EraseFlash", "Q8_UpdateFirmware", "Q8_ResetDevice",
]
EXPECTED = {"Q8User.dll": Q8USER, "Q8Factory.dll": Q8FACTORY}


def read_exports(objdump, dll):
    """Returns (number of address-table entries, {name: export number}, imported DLL names)."""
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True,
                          text=True).stdout
    base = int(re.search(r"Export Address Table -- Ordinal Base (\d+)", text).group(1))
    section = text.split("Export Address Table -- Ordinal Base", 1)[1]
    addresses = len(re.findall(r"^\s*\[\s*\d+\] \+base\[\s*\d+\]", section.split("[Ordinal/Name Pointer] Table")[0], re.M))
    names_part = section.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
    named = {m.group(2): int(m.group(1)) + base
             for m in re.finditer(r"^\s*\[\s*(\d+)\] (\S+)$", names_part, re.M)}
    imports = re.findall(r"DLL Name: (\S+)", text)
    return addresses, named, imports


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    parser.add_argument("dlls", nargs="+")
    args = parser.parse_args()
    failures = []
    for dll in args.dlls:
        name = dll.replace("\\", "/").rsplit("/", 1)[-1]
        expected = {n: i + 1 for i, n in enumerate(EXPECTED[name])}
        addresses, named, imports = read_exports(args.objdump, dll)
        by_number = sorted((number, n) for n, number in named.items())
        print(f"{name}: {addresses} exports; imports {', '.join(imports)}")
        print("  " + " ".join(f"{number}={n}" for number, n in by_number))
        if addresses != len(expected):
            failures.append(f"{name}: {addresses} numbered exports, expected {len(expected)}")
        for n, number in expected.items():
            if named.get(n) != number:
                failures.append(f"{name}: {n} at {named.get(n)}, expected @{number}")
        for n in sorted(set(named) - set(expected)):
            failures.append(f"{name}: unexpected export {n} @{named[n]}")
    for failure in failures:
        print("FAIL: " + failure)
    print("exports: " + ("FAILED" if failures else "all at their numbers, nothing else"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

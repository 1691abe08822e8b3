#!/usr/bin/env python3
"""Checks a Windows program built for 32-bit Windows from XP SP3 on: its import table (read with
i686-w64-mingw32-objdump -p) names only system DLLs that every such Windows has (no C++ runtime,
no winpthread), and no function that Windows XP lacks; optionally its size.

usage: check-imports.py PROGRAM [--max-size BYTES] [--objdump OBJDUMP]
Exit code 0 when the program passes, 1 with the problems listed otherwise."""
import argparse
import os
import re
import subprocess
import sys

# DLLs a program may import directly: always present, and known DLLs (never looked for beside
# the program). comctl32 and version are loaded from the system folder at run time instead.
SYSTEM_DLLS = {'kernel32.dll', 'user32.dll', 'gdi32.dll', 'advapi32.dll', 'shell32.dll',
               'ole32.dll', 'oleaut32.dll', 'msvcrt.dll'}

# Functions of Windows Vista and later (or of later runtimes) that a build might pull in.
NOT_ON_XP = {
    'GetTickCount64', 'InitializeConditionVariable', 'SleepConditionVariableCS',
    'SleepConditionVariableSRW', 'WakeConditionVariable', 'WakeAllConditionVariable',
    'InitializeSRWLock', 'AcquireSRWLockExclusive', 'AcquireSRWLockShared',
    'ReleaseSRWLockExclusive', 'ReleaseSRWLockShared', 'TryAcquireSRWLockExclusive',
    'InitOnceExecuteOnce', 'InitOnceBeginInitialize', 'InitializeCriticalSectionEx',
    'CreateEventExA', 'CreateEventExW', 'CreateMutexExA', 'CreateMutexExW',
    'CreateSemaphoreExA', 'CreateSemaphoreExW', 'CreateSymbolicLinkA', 'CreateSymbolicLinkW',
    'GetFinalPathNameByHandleA', 'GetFinalPathNameByHandleW', 'SetDefaultDllDirectories',
    'AddDllDirectory', 'RemoveDllDirectory', 'GetErrorMode', 'QueryFullProcessImageNameA',
    'QueryFullProcessImageNameW', 'CancelIoEx', 'GetFileInformationByHandleEx',
    'SetFileInformationByHandle', 'GetSystemTimePreciseAsFileTime', 'RegGetValueA',
    'RegGetValueW', 'RegDeleteTreeA', 'RegDeleteTreeW', 'RegSetKeyValueA', 'RegSetKeyValueW',
    'RegDeleteKeyExA', 'RegDeleteKeyExW', 'SHGetKnownFolderPath', 'FlsAlloc', 'FlsFree',
    'FlsGetValue', 'FlsSetValue', 'GetLocaleInfoEx', 'LCMapStringEx', 'CompareStringEx',
    'GetCurrentProcessorNumber', 'InitializeProcThreadAttributeList', 'Wow64DisableWow64FsRedirection',
}


def imports(program, objdump):
    text = subprocess.run([objdump, '-p', program], check=True, capture_output=True,
                          text=True).stdout
    found = {}
    dll = None
    for line in text.splitlines():
        m = re.match(r'\s*DLL Name: (\S+)', line)
        if m:
            dll = m.group(1).lower()
            found.setdefault(dll, [])
            continue
        m = re.match(r'\s*[0-9a-fA-F]+\s+[0-9a-fA-F]+\s+(\S+)\s*$', line)
        if dll and m:
            found[dll].append(m.group(1))
        elif not line.strip():
            pass
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('program')
    parser.add_argument('--max-size', type=int)
    parser.add_argument('--objdump', default='i686-w64-mingw32-objdump')
    args = parser.parse_args()
    problems = []
    found = imports(args.program, args.objdump)
    if not found:
        problems.append('no import table found')
    for dll, functions in sorted(found.items()):
        if dll not in SYSTEM_DLLS:
            problems.append(f'imports {dll}, which is not a system DLL every Windows has')
        for function in functions:
            if function in NOT_ON_XP:
                problems.append(f'imports {function} from {dll}; Windows XP lacks it')
            elif dll == 'msvcrt.dll' and function.endswith('_s'):
                problems.append(f'imports {function} from msvcrt.dll; the XP runtime lacks it')
    size = os.path.getsize(args.program)
    if args.max_size is not None and size > args.max_size:
        problems.append(f'{size} bytes, more than {args.max_size}')
    for problem in problems:
        print(f'{args.program}: {problem}')
    if problems:
        return 1
    print(f'{args.program}: {size} bytes; imports ' +
          ', '.join(f'{dll} ({len(f)})' for dll, f in sorted(found.items())))
    return 0


if __name__ == '__main__':
    sys.exit(main())

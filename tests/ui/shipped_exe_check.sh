#!/usr/bin/env bash
# Checks the shipped quorvanta.exe: at most 64 KiB, and importing nothing but KERNEL32, USER32,
# GDI32 and msvcrt.
#   shipped_exe_check.sh OBJDUMP QUORVANTA_EXE
set -euo pipefail

objdump=$1
exe=$2
limit=65536
allowed=" GDI32.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL "

size=$(stat -c %s "$exe")
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:lower:]' '[:upper:]')
echo "quorvanta.exe: $size bytes (limit $limit); imports" $imports
status=0
if [ "$size" -gt "$limit" ]; then
    echo "FAILED: quorvanta.exe is $size bytes, over its limit of $limit"
    status=1
fi
for dll in $imports; do
    if [[ $allowed != *" $dll "* ]]; then
        echo "FAILED: quorvanta.exe imports $dll"
        status=1
    fi
done
exit $status

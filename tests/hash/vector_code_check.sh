#!/bin/sh
# Fails when any function of the program, but those of the engine's vector
# files, holds an AVX instruction (one whose mnemonic starts with v): the
# program must run on processors without AVX, and an inline function shared
# with a plain file must not have been taken from a file compiled for AVX.
#
#   vector_code_check.sh OBJDUMP PROGRAM
set -eu
objdump=$1
program=$2
"$objdump" -d --no-show-raw-insn -C "$program" | awk '
    /^[0-9a-f]+ <.*>:$/ { function_name = $0; next }
    $2 ~ /^v/ && function_name !~ /quenvar::(avx2|avx512)::|quenvar::vector_blocks::\(anonymous namespace\)::/ {
        if (!(function_name in seen)) { seen[function_name] = 1; print "AVX code in " function_name; found = 1 }
    }
    END { exit found }
'

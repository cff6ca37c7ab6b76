#!/bin/bash
# Adds a fourth program, maxpair (the larger of two whole numbers), to a
# clone of this checkout's last commit as a newcomer would, following
# HACKING.md's "A new program": a folder in the house's style and texts
# and a line of programas.txt.  Then, as the newcomer meets it:
#
#   - ./run tests builds it and runs its short dialogue and the
#     terminal's cases, and the guide's check still holds;
#   - its own tests/test_maxpair.py, written after that first build, is
#     what the next ./run tests runs, with no configure by hand; taken
#     away again, the short dialogue comes back;
#
# and, unless --ci is given, what it ships in:
#
#   - the tarball and the .deb, with their checks, and the other
#     programs' manual pages naming it;
#   - the web page, its browser suites (Chromium, Firefox ESR, WebKitGTK,
#     offline) and its zip's check;
#   - the 64-bit Windows build, its tests under Wine, and the zip's, the
#     installer's and the MSI's checks.
#
#     tests/programa_nuevo.sh [--ci] [FOLDER]
#
# FOLDER, which must not exist, is made for the clone and left for a
# look; without it the clone goes in a temporary folder, removed once
# everything has passed and kept when something failed.  Nothing else
# is touched.  --ci takes some two minutes on two cores, everything
# some twenty; it needs what ./run setup tests (packages web browser
# windows) installs.
set -euo pipefail
origen=$(cd "$(dirname "$0")/.." && pwd)
todo=1
if [[ ${1-} == --ci ]]; then
    todo=
    shift
fi
if (($# > 1)) || [[ ${1-} == -* ]]; then
    echo "usage: tests/programa_nuevo.sh [--ci] [FOLDER]" >&2
    exit 2
fi
temporal=
if (($# == 1)); then
    arbol=$1
    if [[ -e $arbol || -L $arbol ]]; then
        echo "programa_nuevo: $arbol already exists: give a folder that does not" >&2
        exit 2
    fi
else
    temporal=$(mktemp -d)
    arbol=$temporal/arbol
fi
# Only the temporary folder made above is ever removed, and only when
# every step has passed; a failure leaves it for a look.
terminado=
limpiar() {
    if [[ -n $temporal && -n $terminado ]]; then
        rm -rf "$temporal"
    elif [[ -n $temporal ]]; then
        echo "programa_nuevo: the clone is kept in $arbol" >&2
    fi
}
trap limpiar EXIT
git clone -q "$origen" "$arbol"
cd "$arbol"
mkdir build
registro=$arbol/build/programa_nuevo.log
: >"$registro"

fallar() {
    echo "programa_nuevo: $*" >&2
    exit 1
}

# A step, its output kept in the log and the last step's in $ultimo;
# what its tests said of themselves is shown.  Any test skipped fails
# it: what a newcomer meets must run.
ultimo=$arbol/build/programa_nuevo.paso
# What CTest and unittest say of a test skipped (as CI's sin_saltos).
saltos="\(Skipped\)|skipped '|skipped="
paso() {
    echo "programa_nuevo: $*" >&2
    "$@" >"$ultimo" 2>&1 || {
        cat "$ultimo" >>"$registro"
        tail -n 60 "$ultimo" >&2
        fallar "failed: $* (the steps' output is in $registro)"
    }
    cat "$ultimo" >>"$registro"
    grep -E "^[0-9]+% tests passed|^Ran [0-9]+ test|^(OK|FAILED)|$saltos" "$ultimo" |
        sed 's/^/programa_nuevo:   /' >&2 || true
    if grep -qE "$saltos" "$ultimo"; then
        fallar "tests were skipped: $*"
    fi
}

# The script the default tests run for maxpair's dialogue through pipes.
guion() {
    ctest --test-dir build/default -N -V -R '^maxpair\.dialogo$' |
        sed -n 's/.*Test command: .*"[^"]*\/tests\/\([^"/]*\.py\)".*/\1/p'
}

mkdir maxpair
cat >maxpair/maxpair.cpp <<'FIN'
/*
 * maxpair: asks for two whole numbers and writes the larger.
 */

#include <cstdint>
#include <cstdio>

#include "consola.hpp"

static std::int32_t
mayor(std::int32_t a, std::int32_t b)
{
	return a > b ? a : b;
}

int
main()
{
	std::int32_t a, b;

	consola::preparar();
	std::puts("PROGRAMA QUE DICE EL MAYOR DE DOS NUMEROS");
	std::puts("Introduzca un n\xfa" "mero:");
	a = consola::pedir_numero();
	std::puts("Introduzca otro n\xfa" "mero:");
	b = consola::pedir_numero();
	std::printf("el mayor es: %i\n", mayor(a, b));
	return consola::terminar();
}
FIN
sed -e 's/adder/maxpair/g' adder/CMakeLists.txt >maxpair/CMakeLists.txt
cat >maxpair/maxpair.1 <<'FIN'
.TH MAXPAIR 1 "" "programas" "Programas de consola"
.nh
.SH NOMBRE
maxpair \- dice el mayor de dos n\['u]meros enteros
.SH SINOPSIS
.B maxpair
.SH DESCRIPCI\['O]N
.B maxpair
escribe el t\['i]tulo
.B PROGRAMA QUE DICE EL MAYOR DE DOS NUMEROS
y pide dos n\['u]meros enteros con
.B Introduzca un n\['u]mero:
y
.BR "Introduzca otro n\['u]mero:" ;
luego escribe
.BI "el mayor es: " mayor
en su propia l\['i]nea.
Los n\['u]meros se leen como los lee la conversi\['o]n
.B %i
de
.BR scanf (3).
.SH "ENTRADA INCORRECTA"
Una palabra que no es un n\['u]mero produce la l\['i]nea
.BR "ERROR, DEBE INTRODUCIR UN NUMERO ENTERO" ,
y uno que no cabe en 32 bits
.BR "ERROR, EL NUMERO DEBE ESTAR ENTRE \-2147483648 Y 2147483647" ;
en los dos casos se vuelve a leer el n\['u]mero.
.PP
Si la entrada se acaba antes de tiempo, escribe
.B ERROR, LA ENTRADA TERMINO ANTES DE TIEMPO
en la salida de errores; si no se puede leer,
.BI "ERROR, NO SE PUDO LEER LA ENTRADA: " motivo ;
si la salida no se puede escribir,
.BI "ERROR, NO SE PUDO ESCRIBIR LA SALIDA: " motivo .
.SH "ESTADO DE SALIDA"
.TP
.B 0
La respuesta se escribi\['o].
.TP
.B 1
La entrada se acab\['o] antes de tiempo, no se pudo leer o la salida no se pudo escribir.
.SH "V\['E]ASE TAMBI\['E]N"
@PROGRAMAS_VEASE@
FIN
cat >maxpair/pruebas.json <<'FIN'
{
    "comentario": "What every suite needs of maxpair.",
    "dialogo": [
        ["PROGRAMA QUE DICE EL MAYOR DE DOS NUMEROS\nIntroduzca un número:\n", "12"],
        ["Introduzca otro número:\n", "treinta"],
        ["ERROR, DEBE INTRODUCIR UN NUMERO ENTERO\n", "30"],
        ["el mayor es: 30\n"]
    ],
    "terminal": {"casos": "AtATerminal", "fin": "el mayor es: 5\r\n"}
}
FIN
echo "maxpair     Dice el mayor de dos números enteros" >>programas.txt
echo "programa_nuevo: the clone, with maxpair, is $arbol; what the steps print goes to $registro" >&2

paso ./run tests
[[ $(guion) == test_short_dialogue.py ]] ||
    fallar "maxpair's first tests are not its short dialogue: $(guion)"
for prueba in maxpair.dialogo maxpair.terminal guia.programas; do
    grep -q " $prueba .*Passed" "$ultimo" || fallar "no $prueba passed"
done

cat >tests/test_maxpair.py <<'FIN'
"""maxpair's dialogue, byte for byte, over pipes."""

import driver
from driver import CLOSE, EARLY_END, NOT_A_NUMBER, OUT_OF_RANGE

TITLE = b"PROGRAMA QUE DICE EL MAYOR DE DOS NUMEROS\n"
FIRST = b"Introduzca un n\xfamero:\n"
SECOND = b"Introduzca otro n\xfamero:\n"


def result(n):
    return b"el mayor es: %d\n" % n


class Larger(driver.DialogueTest):
    def test_the_larger_is_written(self):
        cases = [(b"12\n", b"30\n", 30), (b"30\n", b"12\n", 30),
                 (b"-5\n", b"-7\n", -5), (b"4\n", b"4\n", 4),
                 (b"-2147483648\n", b"2147483647\n", 2147483647),
                 (b"0x10\n", b"010\n", 16)]
        for a, b, larger in cases:
            with self.subTest(a=a, b=b):
                self.converse([(TITLE + FIRST, a), (SECOND, b),
                               (result(larger), None)])

    def test_a_word_or_a_number_too_big_is_read_again(self):
        for word, error in [(b"uno\n", NOT_A_NUMBER),
                            (b"2147483648\n", OUT_OF_RANGE)]:
            with self.subTest(word=word):
                self.converse([(TITLE + FIRST, word), (error, b"1\n"),
                               (SECOND, b"2\n"), (result(2), None)])

    def test_input_that_ends_early_fails(self):
        self.converse([(TITLE + FIRST, b"1\n"), (SECOND, CLOSE),
                       (EARLY_END, None)], status=1)


class Failures(driver.Failures):
    UNWRITABLE = b"1\n2\n"
    GONE_READER = b"abc "
    LOST_AT_END = [(TITLE + FIRST, b"1\n"), (SECOND, b"2\n")]
    UNREADABLE = TITLE + FIRST
    DIALOGUE = [(TITLE + FIRST, b"1\n"), (SECOND, b"2\n"), (result(2), None)]
    PAUSED_READER = (b"x " * 200_000 + b"1\n2\n",
                     TITLE + FIRST + NOT_A_NUMBER * 200_000 + SECOND +
                     result(2))


if __name__ == "__main__":
    driver.main()
FIN
paso ./run tests
[[ $(guion) == test_maxpair.py ]] ||
    fallar "./run tests did not take in tests/test_maxpair.py: it runs $(guion)"
grep -q " maxpair.dialogo .*Passed" "$ultimo" || fallar "test_maxpair.py did not pass"
echo "programa_nuevo: tests/test_maxpair.py, added after the first build, ran" >&2
mv tests/test_maxpair.py tests/aparte_maxpair.py
paso cmake --build --preset default
[[ $(guion) == test_short_dialogue.py ]] ||
    fallar "without tests/test_maxpair.py the build still runs $(guion)"
mv tests/aparte_maxpair.py tests/test_maxpair.py
echo "programa_nuevo: taken away, the short dialogue came back" >&2

if [[ -z $todo ]]; then
    terminado=1
    echo "programa_nuevo: maxpair is in the default build and its tests passed" >&2
    exit 0
fi

paso cmake --workflow --preset release
paso python3 paquetes/comprobar.py build/release tar.gz
paso cmake --workflow --preset deb
paso python3 paquetes/comprobar.py build/deb deb
manual=$(zcat build/deb/adder/adder.1.gz)
grep -q '^\.BR maxpair (1)' <<<"$manual" || fallar "adder's manual page does not name maxpair"

paso cmake --workflow --preset web
paso /usr/bin/python3 paquetes/comprobar.py build/web web
sitio=build/web/web/sitio
for comprobar in "test -f $sitio/maxpair.wasm" "test -f $sitio/maxpair.html" \
    "grep -q 'programa=maxpair' $sitio/index.html" \
    "grep -q 'maxpair' $sitio/manifiesto.json" \
    "grep -q 'maxpair.wasm' $sitio/trabajador.js"; do
    sh -c "$comprobar" || fallar "web: $comprobar failed"
done
echo "programa_nuevo: web: maxpair's page, link, shortcut and worker entry, in every browser" >&2

paso cmake --workflow --preset windows-x64
paso /usr/bin/python3 paquetes/comprobar.py build/windows-x64 zip instalador
terminado=1
echo "programa_nuevo: maxpair is in every build, its tests and its packages' checks passed" >&2

#!/bin/bash
# Adds a throw-away program, doble, to a clone of this checkout's last
# commit, as HACKING.md's "A new program" says (one folder and one line
# of programas.txt), and shows that everything takes it in: the default
# build and its tests, the release and .deb packages and their checks,
# the web page (its page, link, shortcut and the worker's list), and
# the 64-bit Windows build with its version resource.  The clone is
# removed at the end; nothing here is touched.
#
#     tests/programa_nuevo.sh [FOLDER]    (a temporary folder unless given)
#
# It needs what ./run setup tests packages web windows installs, and
# takes some ten minutes on two cores.
set -euo pipefail
origen=$(cd "$(dirname "$0")/.." && pwd)
arbol=${1:-$(mktemp -d)/arbol}
trap 'rm -rf "$arbol"' EXIT
git clone -q "$origen" "$arbol"
: >"$arbol.log"
cd "$arbol"

# A step, its output kept in the log; what its tests said of
# themselves is shown.
paso() {
    local desde
    echo "programa_nuevo: $*" >&2
    desde=$(($(wc -c <"$arbol.log") + 1))
    "$@" >>"$arbol.log" 2>&1 || {
        tail -n 60 "$arbol.log" >&2
        echo "programa_nuevo: failed: $*" >&2
        exit 1
    }
    tail -c "+$desde" "$arbol.log" |
        grep -E '^[0-9]+% tests passed|^Ran [0-9]+ test|^(OK|FAILED)' |
        sed 's/^/programa_nuevo:   /' >&2 || true
}

mkdir doble
cat >doble/doble.cpp <<'FIN'
/*
 * doble: asks for a whole number and writes its double.
 */

#include <cstdint>
#include <cstdio>

#include "consola.hpp"

int
main()
{
	std::int32_t n = 0;

	consola::preparar();
	std::puts("Introduzca un n\xfa" "mero:");
	while (consola::pedir_entero(n) != consola::resultado::numero)
		std::puts("ERROR, DEBE INTRODUCIR UN NUMERO ENTERO");
	std::printf("el doble es: %lld\n", 2LL * n);
	return consola::terminar();
}
FIN
sed -e 's/adder/doble/g' adder/CMakeLists.txt >doble/CMakeLists.txt
cat >doble/doble.1 <<'FIN'
.TH DOBLE 1 "" "programas" "Programas de consola"
.SH NOMBRE
doble \- escribe el doble de un n\['u]mero entero
.SH SINOPSIS
.B doble
.SH "DESCRIPCI\['O]N"
Pide un n\['u]mero entero y escribe su doble.
.SH "ENTRADA INCORRECTA"
Una palabra que no es un n\['u]mero se rechaza, y se lee otra.
.SH "ESTADO DE SALIDA"
0 si el di\['a]logo termin\['o]; 1 si la entrada termin\['o] antes.
.SH "V\['E]ASE TAMBI\['E]N"
@PROGRAMAS_VEASE@
FIN
cat >doble/pruebas.json <<'FIN'
{
    "dialogo": [
        ["Introduzca un número:\n", "uno"],
        ["ERROR, DEBE INTRODUCIR UN NUMERO ENTERO\n", "21"],
        ["el doble es: 42\n"]
    ]
}
FIN
echo "doble       Escribe el doble de un número entero" >>programas.txt
echo "programa_nuevo: the clone, with doble, is $arbol; the builds' output goes to $arbol.log" >&2

paso cmake --workflow --preset default
pruebas=$(ctest --test-dir build/default -N)
grep -q 'doble\.dialogo' <<<"$pruebas" ||
    { echo "programa_nuevo: no doble.dialogo test" >&2; exit 1; }
paso cmake --workflow --preset release
paso python3 paquetes/comprobar.py build/release tar.gz
paso cmake --workflow --preset deb
paso python3 paquetes/comprobar.py build/deb deb
manual=$(zcat build/deb/adder/adder.1.gz)
grep -q '^\.BR doble (1)' <<<"$manual" ||
    { echo "programa_nuevo: adder's manual page does not name doble" >&2; exit 1; }

paso cmake --preset web
paso cmake --build --preset web
sitio=build/web/web/sitio
for comprobar in "test -f $sitio/doble.wasm" "test -f $sitio/doble.html" \
    "grep -q 'programa=doble' $sitio/index.html" \
    "grep -q 'doble' $sitio/manifiesto.json" \
    "grep -q 'doble.wasm' $sitio/trabajador.js"; do
    sh -c "$comprobar" || { echo "programa_nuevo: web: $comprobar failed" >&2; exit 1; }
done
echo "programa_nuevo: web: doble.wasm, doble.html, its link, shortcut and worker entry" >&2
paso cpack --preset web
paso /usr/bin/python3 paquetes/comprobar.py build/web web

paso cmake --preset windows-x64
paso cmake --build --preset windows-x64
paso ctest --preset windows-x64 -R 'windows.ejecutables|doble'
echo "programa_nuevo: doble is in every build, its tests and its packages' checks passed" >&2

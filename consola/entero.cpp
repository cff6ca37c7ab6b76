/*
 * Reading integers, and asking for one until it comes.  The grammar is
 * that of scanf's "%i", but every outcome is told: a word that is no
 * number, a number too large for its type, and the end of the input.
 * All of a number is consumed, however long, in the memory of the
 * buffer alone.  The refusals are the programs' texts, the same in
 * every program that asks for a whole number.
 */

#include <cstdio>

#include "consola.hpp"
#include "interno.hpp"

namespace consola {

using namespace interno;

namespace {

/* The value of a digit in any base up to 16; 16 for anything else. */
unsigned
cifra(int c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return 16;
}

} // namespace

resultado
leer_entero(entrada &e, std::int32_t &n)
{
	int c = saltar_blancos(e);
	if (c == FIN)
		return resultado::fin;

	bool negativo = c == '-';
	std::size_t i = c == '+' || c == '-';
	if (!es_decimal(mirar(e, i)))
		return saltar_palabra(e);
	unsigned base = 10;
	if (mirar(e, i) == '0') {
		/* "0x" with no hexadecimal digit after it is the number 0. */
		c = mirar(e, i + 1);
		if ((c == 'x' || c == 'X') && cifra(mirar(e, i + 2)) < 16) {
			base = 16;
			i += 2;
		} else {
			base = 8;
		}
	}
	e.ini += i;

	std::uint64_t limite = negativo ? 2147483648u : 2147483647u;
	std::uint64_t v = 0;
	unsigned d;
	while ((d = cifra(mirar(e, 0))) < base) {
		e.ini++;
		if (v <= limite)
			v = v * base + d;
	}
	if (v > limite)
		return resultado::fuera_de_rango;
	std::uint32_t u = static_cast<std::uint32_t>(v);
	n = static_cast<std::int32_t>(negativo ? 0u - u : u);
	return resultado::numero;
}

resultado
leer_numero(entrada &e, std::int32_t &n)
{
	resultado r;

	while ((r = leer_entero(e, n)) != resultado::numero) {
		if (r == resultado::fin)
			return r;
		if (r == resultado::fuera_de_rango)
			std::puts("ERROR, EL NUMERO DEBE ESTAR ENTRE "
			    "-2147483648 Y 2147483647");
		else
			std::puts("ERROR, DEBE INTRODUCIR UN NUMERO ENTERO");
	}
	return r;
}

std::int32_t
pedir_numero()
{
	std::int32_t n;

	if (leer_numero(entrada_estandar(), n) == resultado::fin)
		fallar_entrada();
	return n;
}

} // namespace consola

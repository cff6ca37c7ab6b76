/*
 * Reading numbers.  The grammars are those of scanf's "%i" and "%f",
 * but every outcome is reported: a word that is no number, a number too
 * large for its type, and the end of the input.  All of a number is
 * consumed, however long, in the memory of the buffer alone.  Here are
 * the buffer and the integers; real numbers are in real.cpp.
 */

#include "consola.hpp"
#include "interno.hpp"

#include <cerrno>
#include <cstring>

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

int
interno::rellenar(entrada &e, std::size_t k)
{
	while (e.fin - e.ini <= k && !e.agotada) {
		if (e.ini > 0) {
			std::memmove(e.buf, e.buf + e.ini, e.fin - e.ini);
			e.fin -= e.ini;
			e.ini = 0;
		}
		long n = e.leer(e.dato, e.buf + e.fin, sizeof e.buf - e.fin);
		if (n > 0) {
			e.fin += static_cast<std::size_t>(n);
		} else {
			e.agotada = true;
			if (n < 0)
				e.error = errno;
		}
	}
	if (e.fin - e.ini <= k)
		return FIN;
	return static_cast<unsigned char>(e.buf[e.ini + k]);
}

void
abrir(entrada &e, fuente leer, void *dato)
{
	e.leer = leer;
	e.dato = dato;
	e.ini = 0;
	e.fin = 0;
	e.agotada = false;
	e.error = 0;
}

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

} // namespace consola

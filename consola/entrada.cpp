/*
 * The input: a buffer that the readers look ahead in, and standard
 * input behind it.  Before standard input is read, whatever the program
 * wrote is flushed, for the person may be waiting to read it before
 * answering.  The end of the input before a number, or a failure to
 * read it, ends the program here with the reason on standard error.
 */

#include "consola.hpp"
#include "interno.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace consola {

namespace {

entrada estandar;

long
leer_tras_vaciar(void *, char *destino, std::size_t n)
{
	/* What the program wrote must be out before it waits for an answer. */
	vaciar_salida();
	return interno::leer_estandar(destino, n);
}

} // namespace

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

entrada &
interno::entrada_estandar()
{
	if (estandar.leer == nullptr)
		abrir(estandar, leer_tras_vaciar, nullptr);
	return estandar;
}

void
interno::fallar_entrada()
{
	vaciar_salida();
	if (estandar.error != 0)
		informar("ERROR, NO SE PUDO LEER LA ENTRADA", estandar.error);
	else
		informar("ERROR, LA ENTRADA TERMINO ANTES DE TIEMPO", 0);
	std::exit(1);
}

} // namespace consola
